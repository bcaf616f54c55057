// The radio as a subsystem: key bindings in config.ini, the settings' ranges, a start that
// registers with the server under the own id the plug-in published, a stop that ends it, and (off
// Windows, where the tests set the keys, the window in front and the devices) push-to-talk.
#include "core/cb/cb_radio.h"
#include "core/cb/cb_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/cb/cb_panel_logic.h"
#include "core/runtime/input.h"
#include "core/runtime/services.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/access.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

std::string ReadLogs(const std::filesystem::path& folder) {
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(folder)) log += test::ReadFile(f.path());
    return log;
}

TEST(KeyBinding, ConfigTexts) {
    struct Case {
        const char* text;
        std::optional<KeyBinding> binding;
        const char* written;  // how it is stored again
    };
    const Case cases[] = {
        {"0x14", 0x14, "0x14"},
        {"20", 20, "0x14"},
        {"0xFF", 0xFF, "0xFF"},
        {"0", std::nullopt, nullptr},
        {"256", std::nullopt, nullptr},
        {"-5", std::nullopt, nullptr},
        {"Caps", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
        {"0x14x", std::nullopt, nullptr},
        {"joy:0A1B2C3D:5", (KeyBinding{0x0A1B2C3D} << 32) | (KeyBinding{5} << 16), "joy:0A1B2C3D:5"},
        {"joy:c216:128", (KeyBinding{0xC216} << 32) | (KeyBinding{128} << 16), "joy:0000C216:128"},
        {"joy:c216:0", std::nullopt, nullptr},
        {"joy:c216:129", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<KeyBinding> b = ParseKeyBinding(c.text);
        EXPECT_EQ(b, c.binding);
        if (b && c.written) {
            EXPECT_EQ(FormatKeyBinding(*b), c.written);
        }
    }
}

TEST(CbSettings, DefaultsAndRanges) {
    test::TempDocuments docs;
    CbSettings s = ReadCbSettings();
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.link.channel, 19);
    EXPECT_EQ(s.link.volume, 100);
    EXPECT_EQ(s.toets, 0x14u);
    EXPECT_EQ(s.kanaal_op, 0x21u);
    EXPECT_EQ(s.kanaal_neer, 0x22u);
    EXPECT_EQ(s.server, "127.0.0.1:27500");

    struct Case {
        int kanaal, expected_kanaal, volume, expected_volume;
    };
    for (const Case& c : {Case{0, 1, -5, 0}, Case{99, 40, 300, 200}, Case{12, 12, 150, 150}}) {
        ConfigWriteInt(L"cb_kanaal", c.kanaal);
        ConfigWriteInt(L"cb_volume", c.volume);
        s = ReadCbSettings();
        EXPECT_EQ(s.link.channel, c.expected_kanaal);
        EXPECT_EQ(s.link.volume, c.expected_volume);
    }
    ConfigWrite(L"cb_toets", L"joy:0000C216:3");
    ConfigWrite(L"cb_kanaal_op", L"onzin");
    s = ReadCbSettings();
    EXPECT_EQ(s.toets, (KeyBinding{0xC216} << 32) | (KeyBinding{3} << 16));
    EXPECT_EQ(s.kanaal_op, 0x21u);
    // The dial wraps where the setting clamps.
    EXPECT_EQ(WrapCbChannel(41), 1);
    EXPECT_EQ(WrapCbChannel(0), 40);
}

TEST(CbRadio, OffStaysOff) {
    test::TempDocuments docs;
    OpenLog(L"core");
    ConfigWriteInt(L"cb", 0);
    CbStart();
    EXPECT_EQ(CbCurrentStatus(), CbStatus::Unknown);
    CbStop();
    CloseLog();
    EXPECT_NE(ReadLogs(docs.Data() / "logs").find("[cb] staat uit (cb=0 in config.ini)"), std::string::npos);
}

TEST(CbRadio, RegistersWithTheIdThePlugInPublished) {
    test::TempDocuments docs;
    test::SetEnv("VORLAN_SHM_SUFFIX", "_cb" + std::to_string(platform::ProcessId()));
    platform::SharedMemory remote;
    ASSERT_TRUE(remote.CreateOrOpen(std::wstring(BlockName(BlockKind::Remote)), sizeof(RemoteBlock)));
    auto* block = static_cast<RemoteBlock*>(remote.Data());
    StoreField(block->own_id, int32_t{77});
    StoreField(block->version, kRemoteBlockVersion);

    platform::UdpSocket server;
    platform::SocketAddress local, bound, from;
    ASSERT_TRUE(platform::ResolveAddress("127.0.0.1", "0", local));
    ASSERT_TRUE(server.Bind(local));
    ASSERT_TRUE(server.LocalAddress(bound));
    ConfigWrite(L"server", L"127.0.0.1:" + std::to_wstring(bound.Port()));
    ConfigWriteInt(L"cb_kanaal", 5);

    const std::filesystem::path log_folder = docs.Data() / "logs";
    OpenLog(L"core");
    CbStart();
    std::optional<CbDatagram> got;
    char buf[1500];
    std::string bytes;
    for (int i = 0; i < 100 && !got; ++i) {
        if (!server.WaitReadable(50)) continue;
        const int n = server.ReceiveFrom(buf, sizeof buf, from);
        if (n <= 0) continue;
        bytes.assign(buf, static_cast<size_t>(n));
        got = ParseCbDatagram(bytes);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, CbType::Register);
    EXPECT_EQ(got->player, 77u);
    EXPECT_EQ(got->channel, 5);
    EXPECT_EQ(CbOwnId(), 77u);
    // The answer reaches the radio's status.
    const std::string roster = BuildCbDatagram(CbType::Roster, 5, 0, 0, 0, "Bert");
    server.SendTo(roster.data(), roster.size(), from);
    for (int i = 0; i < 100 && CbCurrentStatus() != CbStatus::Answered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(CbCurrentStatus(), CbStatus::Answered);
    // A frame that took the state before the stop still draws with it after (the panel runs until
    // the overlay goes, later in the unload): under the sanitizers a freed state is a finding.
    CbState* held_by_a_frame = TheCbState();
    ASSERT_NE(held_by_a_frame, nullptr);
    CbStop();
    EXPECT_EQ(TheCbState(), nullptr) << "new frames see the radio off";
    held_by_a_frame->panel.up_before = true;
    EXPECT_TRUE(held_by_a_frame->panel.up_before);
    CloseLog();
    CloseSharedBlocks();
    remote.Close();
    platform::SharedMemory::Unlink(std::wstring(BlockName(BlockKind::Remote)));
    test::SetEnv("VORLAN_SHM_SUFFIX", "");
    const std::string log = ReadLogs(log_folder);
#if defined(_WIN32)
    // The key names come from the keyboard layout (wine's differ from Windows'); the rest is fixed.
    const size_t start = log.find("[cb] aan: kanaal 5, praatknop ");
    ASSERT_NE(start, std::string::npos) << log;
    const std::string line = log.substr(start, log.find('\n', start) - start);
    EXPECT_NE(line.find(" (0x14), kanaal "), std::string::npos) << line;
    EXPECT_NE(line.find(", volume 100%, bakkie-klank aan, niveauregeling aan"), std::string::npos) << line;
#else
    // Natively there is no keyboard layout to name the keys: the names fall back to their codes.
    EXPECT_NE(log.find("[cb] aan: kanaal 5, praatknop toets 0x14 (0x14), kanaal toets 0x21/toets 0x22, volume 100%, "
                       "bakkie-klank aan, niveauregeling aan"),
              std::string::npos)
        << log;
#endif
    EXPECT_NE(log.find("[cb] verbonden met 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("[cb] server kent CB: kanaal 5, 1 andere(n) op het kanaal"), std::string::npos) << log;
}

// What the panel and the tablet change goes to the shared settings at once and is written by the
// radio's own thread when asked: every key in its config form, booleans as 1/0.
TEST(CbRadio, ChangesFromThePanelAndThePageAreSavedByTheRadiosThread) {
    test::TempDocuments docs;
    platform::UdpSocket server;
    platform::SocketAddress local, bound;
    ASSERT_TRUE(platform::ResolveAddress("127.0.0.1", "0", local));
    ASSERT_TRUE(server.Bind(local));
    ASSERT_TRUE(server.LocalAddress(bound));
    ConfigWrite(L"server", L"127.0.0.1:" + std::to_wstring(bound.Port()));
    ConfigWriteInt(L"cb_kanaal", 40);
#if !defined(_WIN32)
    // A microphone to fall back to, as wine's default device is.
    SetTestCbDevices(kCbCapture, {L"Ingebouwde microfoon"});
#endif
    OpenLog(L"core");
    CbStart();
    ASSERT_TRUE(CbOn());

    SetCbChannel(CbChannel() + 1);  // the dial wraps
    EXPECT_EQ(CbChannel(), 1);
    EXPECT_NE(CbChannelChangedMs(), 0u);
    CbSound sound;
    sound.volume = 150;
    sound.effect = false;
    sound.klik = false;
    SetCbSoundSettings(sound);
    CbLook look;
    look.in_beeld = false;
    look.grootte = 130;
    look.zichtbaar = 60;
    look.x = 10;
    look.y = 20;
    SetCbLookSettings(look);
    SetCbBinding(kCbSlotKanaalOp, 0x22);  // channel down's key: the two slots swap
    ChooseCbDevice(kCbCapture, "Headset-die-er-niet-is");
    RequestCbSave();
    for (int i = 0; i < 150 && ConfigStringA("cb_microfoon", "") != "Headset-die-er-niet-is"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A name on no device opens the default and says why (once the radio has reopened it).
    const std::string not_found = "\"Headset-die-er-niet-is\" niet gevonden: de standaard van Windows wordt gebruikt.";
    for (int i = 0; i < 150 && CbDeviceError(kCbCapture) != not_found; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(DeviceIdFor(kCbCapture), -1);
    EXPECT_EQ(CbDeviceError(kCbCapture), not_found);
    CbStop();
    CloseLog();
    CloseSharedBlocks();
#if !defined(_WIN32)
    SetTestCbDevices(kCbCapture, {});
#endif

    const struct {
        const char* key;
        const char* value;
    } saved[] = {
        {"cb_kanaal", "1"},
        {"cb_volume", "150"},
        {"cb_effect", "0"},
        {"cb_agc", "1"},
        {"cb_piep", "1"},
        {"cb_klik", "0"},
        {"cb_in_beeld", "0"},
        {"cb_grootte", "130"},
        {"cb_zichtbaar", "60"},
        {"cb_x", "10"},
        {"cb_y", "20"},
        {"cb_toets", "0x14"},
        {"cb_kanaal_op", "0x22"},
        {"cb_kanaal_neer", "0x21"},
        {"cb_microfoon", "Headset-die-er-niet-is"},
    };
    for (const auto& s : saved) EXPECT_EQ(ConfigStringA(s.key, "?"), s.value) << s.key;
    const std::string log = ReadLogs(docs.Data() / "logs");
    EXPECT_NE(log.find("[cb] tablet: microfoon = Headset-die-er-niet-is"), std::string::npos) << log;
    EXPECT_NE(log.find("[cb] cb_kanaal_op = "), std::string::npos) << log;
}

#if !defined(_WIN32)
constexpr uint32_t kOwnId = 77;
constexpr int kCapsLock = 0x14;
constexpr int kKeyT = 0x54;

// The radio with the stand-ins of the input capture and the sound card: a microphone (of silence),
// the own id published, this process's window in front and a server socket on loopback.
class PushToTalk : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTestInput();
        SetTestCbDevices(kCbCapture, {L"Testmicrofoon"});
        SetTestCbDevices(kCbPlayback, {L"Testluidspreker"});
        test::SetEnv("VORLAN_SHM_SUFFIX", "_cbptt" + std::to_string(platform::ProcessId()));
        ASSERT_TRUE(remote_.CreateOrOpen(std::wstring(BlockName(BlockKind::Remote)), sizeof(RemoteBlock)));
        auto* block = static_cast<RemoteBlock*>(remote_.Data());
        StoreField(block->own_id, static_cast<int32_t>(kOwnId));
        StoreField(block->version, kRemoteBlockVersion);
        platform::SocketAddress local, bound;
        ASSERT_TRUE(platform::ResolveAddress("127.0.0.1", "0", local));
        ASSERT_TRUE(server_.Bind(local));
        ASSERT_TRUE(server_.LocalAddress(bound));
        ConfigWrite(L"server", L"127.0.0.1:" + std::to_wstring(bound.Port()));
        OpenLog(L"core");
        CbStart();
        ASSERT_TRUE(CbOn());
        SetTestOwnProcessInForeground(true);
        ASSERT_GT(Await(CbType::Register), 0);
    }

    void TearDown() override {
        CbStop();
        CloseLog();
        CloseSharedBlocks();
        remote_.Close();
        platform::SharedMemory::Unlink(std::wstring(BlockName(BlockKind::Remote)));
        test::SetEnv("VORLAN_SHM_SUFFIX", "");
        SetTestCbDevices(kCbCapture, {});
        SetTestCbDevices(kCbPlayback, {});
        ResetTestInput();
    }

    // Takes datagrams until `count` of `type` have come (at most about 3 s); how many came.
    int Await(CbType type, int count = 1) {
        int seen = 0;
        char buf[1500];
        platform::SocketAddress from;
        for (int i = 0; i < 150 && seen < count; ++i) {
            if (!server_.WaitReadable(20)) continue;
            const int n = server_.ReceiveFrom(buf, sizeof buf, from);
            if (n <= 0) continue;
            const std::optional<CbDatagram> d = ParseCbDatagram(std::string_view(buf, static_cast<size_t>(n)));
            if (d && d->type == type && d->player == kOwnId) ++seen;
        }
        return seen;
    }

    // Whether the radio reaches the transmit state `on` within about 3 s.
    static bool AwaitTransmitting(bool on) {
        for (int i = 0; i < 150 && CbTransmitting() != on; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return CbTransmitting() == on;
    }

    // Long enough for several rounds of the radio's loop, to see that something does not happen.
    static void SeveralRounds() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

    test::TempDocuments docs_;
    platform::SharedMemory remote_;
    platform::UdpSocket server_;
};

TEST_F(PushToTalk, HoldingCapsLockTalksAndLettingGoEndsAndPutsTheLightBack) {
    EXPECT_TRUE(TestKeyReserved(kCapsLock));
    SetTestKeyDown(kCapsLock, true);
    ASSERT_TRUE(AwaitTransmitting(true));
    EXPECT_GT(Await(CbType::Voice, 3), 2);
    EXPECT_TRUE(TakeTestSentKeys().empty());  // nothing while held
    SetTestKeyDown(kCapsLock, false);
    ASSERT_TRUE(AwaitTransmitting(false));
    EXPECT_EQ(Await(CbType::End, 2), 2);
    // Holding Caps Lock toggled its light: one press and release, once, puts it back.
    SeveralRounds();
    EXPECT_EQ(TakeTestSentKeys(), std::vector<int>{kCapsLock});
}

TEST_F(PushToTalk, NoTalkWhileAnotherWindowIsInFrontOrABindingIsCaptured) {
    struct Case {
        const char* what;
        bool in_front;
        int capture_slot;
    };
    for (const Case& c : {Case{"another window in front", false, -1}, Case{"capturing a binding", true, 1}}) {
        SCOPED_TRACE(c.what);
        SetTestOwnProcessInForeground(c.in_front);
        SetCbCaptureSlot(c.capture_slot);
        SetTestKeyDown(kCapsLock, true);
        SeveralRounds();
        EXPECT_FALSE(CbTransmitting());
        // Back in front, capture over: the key held all along talks.
        SetTestOwnProcessInForeground(true);
        SetCbCaptureSlot(-1);
        EXPECT_TRUE(AwaitTransmitting(true));
        SetTestKeyDown(kCapsLock, false);
        EXPECT_TRUE(AwaitTransmitting(false));
        SeveralRounds();
        TakeTestSentKeys();
    }
}

TEST_F(PushToTalk, ANewKeyStillHeldFromItsCaptureTalksOnlyAfterARelease) {
    SetTestKeyDown(kKeyT, true);
    SetCbBinding(kCbSlotToets, KeyboardBinding(kKeyT));
    EXPECT_TRUE(TestKeyReserved(kKeyT));
    EXPECT_FALSE(TestKeyReserved(kCapsLock));
    SeveralRounds();
    EXPECT_FALSE(CbTransmitting());
    SetTestKeyDown(kKeyT, false);
    SeveralRounds();
    SetTestKeyDown(kKeyT, true);
    ASSERT_TRUE(AwaitTransmitting(true));
    SetTestKeyDown(kKeyT, false);
    ASSERT_TRUE(AwaitTransmitting(false));
    // Only Caps Lock has a light to put back.
    SeveralRounds();
    EXPECT_TRUE(TakeTestSentKeys().empty());
}

TEST_F(PushToTalk, AControllerButtonTalksAndIsWithheldFromTheGame) {
    constexpr uint32_t kWheel = 0x0A1B2C3D;
    SetTestControllerButton(kWheel, "Teststuur", 4, false);
    SetCbBinding(kCbSlotToets, ControllerBinding(kWheel, 4));
    EXPECT_TRUE(TestJoystickButtonReserved(kWheel, 4));
    EXPECT_EQ(CbBindingName(kCbSlotToets), "Knop 5 (Teststuur)");
    SeveralRounds();  // the must-release rule sees the button up
    SetTestControllerButton(kWheel, "Teststuur", 4, true);
    ASSERT_TRUE(AwaitTransmitting(true));
    EXPECT_GT(Await(CbType::Voice), 0);
    SetTestControllerButton(kWheel, "Teststuur", 4, false);
    ASSERT_TRUE(AwaitTransmitting(false));
    EXPECT_EQ(Await(CbType::End, 2), 2);
}
#endif

}  // namespace
}  // namespace vorlan
