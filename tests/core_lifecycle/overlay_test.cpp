// The overlay's portable half: the switch, the frame copy, the statistics line; and the research
// snapshot file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/runtime/lifecycle.h"
#include "core/runtime/overlay.h"
#include "core/runtime/research.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"
#include "protocol/blocks.h"
#include "tests/support/temp_documents.h"

namespace vorlan {
namespace {

class OverlaySwitch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(docs_.Data());
        test::SetEnv("VORLAN_SHM_SUFFIX", "_ovl" + std::to_string(platform::ProcessId()));
        OpenLog(L"core");
    }
    void TearDown() override {
        OverlayStop();
        platform::SharedMemory::Unlink(std::wstring(BlockName(BlockKind::State)));
        test::SetEnv("VORLAN_SHM_SUFFIX", "");
    }
    test::TempDocuments docs_;
};

TEST_F(OverlaySwitch, OffMeansNoMappingAndNoHook) {
    ConfigWrite(L"overlay", L"0");
    EXPECT_FALSE(OverlayStart());
    EXPECT_FALSE(OverlayEnabled());
    EXPECT_EQ(OwnStateView(), nullptr);
    EXPECT_NE(test::ReadFile(LogFilePath()).find("Overlay staat uit in config.ini"), std::string::npos);
}

TEST_F(OverlaySwitch, OnMapsTheOwnStateBlockShared) {
    OverlayStart();  // off Windows nothing to hook; on Windows it hooks this process's Present too
    ASSERT_NE(OwnStateView(), nullptr);
    platform::SharedMemory plugin;
    ASSERT_TRUE(plugin.CreateOrOpen(std::wstring(BlockName(BlockKind::State)), sizeof(StateBlock)));
    auto* block = static_cast<StateBlock*>(plugin.Data());
    block->x = 1234.5;
    block->active = 1;
    FrameContext frame;
    OwnStateFrameStep(frame);
    ASSERT_NE(frame.state, nullptr);
    EXPECT_EQ(frame.state->x, 1234.5);
    EXPECT_NE(frame.state, OwnStateView()) << "the schedule works on a private copy";
    OverlayStop();
    EXPECT_EQ(OwnStateView(), nullptr);
    FrameContext after;
    OwnStateFrameStep(after);
    EXPECT_EQ(after.state, nullptr);
}

TEST(FrameCopy, ValidOnlyWithViewAndSecondWord) {
    auto block = std::make_unique<StateBlock>();
    auto copy = std::make_unique<StateBlock>();
    std::memset(copy.get(), 0xAB, sizeof(StateBlock));
    EXPECT_FALSE(CopyOwnState(nullptr, *copy));
    block->version = kStateBlockVersion;
    block->z = -77.25;
    EXPECT_FALSE(CopyOwnState(block.get(), *copy)) << "second word 0: the plug-in does not publish";
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(copy.get())[0], 0xAB) << "an invalid copy leaves the buffer";
    block->active = 1;
    block->players[63].id = 42;
    block->steering = 0.5f;
    ASSERT_TRUE(CopyOwnState(block.get(), *copy));
    EXPECT_EQ(std::memcmp(block.get(), copy.get(), sizeof(StateBlock)), 0);
}

TEST(FrameStatistics, LineEveryFiveSeconds) {
    struct Step {
        uint64_t duration;  // counter ticks (1 MHz: microseconds)
        uint64_t now_ms;
        const char* line;  // null: no line expected
    };
    // 1 MHz counter. The period starts at the first frame (1000 ms).
    const Step steps[] = {
        {2000, 1000, nullptr},
        {4000, 3000, nullptr},
        {3000, 5999, nullptr},  // 4999 ms: not yet
        {1000, 6000, "Overlay: 2.50 ms gemiddeld, 4.00 ms piek, 4 frames (1 fps)"},
        {500, 6100, nullptr},  // a new period from 6000
        {1500, 11000, "Overlay: 1.00 ms gemiddeld, 1.50 ms piek, 2 frames (0 fps)"},
    };
    FrameStats stats;
    stats.frequency = 1000000;
    for (const Step& s : steps) {
        char line[128] = {};
        bool wrote = AddFrameTime(stats, s.duration, s.now_ms, line, sizeof line);
        EXPECT_EQ(wrote, s.line != nullptr) << s.now_ms;
        if (s.line) {
            EXPECT_STREQ(line, s.line);
        }
    }
    EXPECT_DOUBLE_EQ(stats.last_frame_ms, 1.5);
}

TEST(FrameStatistics, FpsOverThePeriod) {
    FrameStats stats;
    stats.frequency = 10000000;
    char line[128] = {};
    bool wrote = false;
    for (int i = 0; i <= 300; ++i) wrote = AddFrameTime(stats, 50000, 100000 + i * 1000 / 60, line, sizeof line);
    ASSERT_TRUE(wrote);
    EXPECT_STREQ(line, "Overlay: 5.00 ms gemiddeld, 5.00 ms piek, 301 frames (60 fps)");
}

TEST(ResearchSnapshot, BothBlocksAsText) {
    test::TempDocuments docs;
    auto state = std::make_unique<StateBlock>();
    state->version = kStateBlockVersion;
    state->active = 1;
    state->x = -1500.25;
    state->player_count = 1;
    state->players[0].id = 7;
    std::memcpy(state->players[0].name, "Jan", 3);
    auto remote = std::make_unique<RemoteBlock>();
    remote->version = kRemoteBlockVersion;
    remote->ring_count = 2;
    remote->ring[0].sequence = 1;
    remote->ring[0].id = 9;
    std::memcpy(remote->ring[0].name, "Piet", 4);
    remote->ring[5].sequence = 2;
    remote->ring[5].id = 11;
    std::filesystem::path written;
    ASSERT_TRUE(WriteResearchSnapshot(state.get(), remote.get(), docs.Data() / "logs", &written));
    EXPECT_EQ(written.parent_path(), docs.Data() / "logs");
    std::string text = test::ReadFile(written);
    EXPECT_NE(text.find("x -1500.250000"), std::string::npos);
    EXPECT_NE(text.find("player 0: id 7 name \"Jan\""), std::string::npos);
    EXPECT_NE(text.find("slot 0: seq 1 id 9"), std::string::npos);
    EXPECT_NE(text.find("name \"Piet\""), std::string::npos);
    EXPECT_NE(text.find("slot 5: seq 2 id 11"), std::string::npos);
    EXPECT_EQ(text.find("slot 1:"), std::string::npos) << "slots never written are left out";

    std::filesystem::path none;
    ASSERT_TRUE(WriteResearchSnapshot(nullptr, nullptr, docs.Data() / "logs", &none));
    EXPECT_NE(test::ReadFile(none).find("[remote]\nniet beschikbaar"), std::string::npos);
}

}  // namespace
}  // namespace vorlan
