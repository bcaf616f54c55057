#include <gtest/gtest.h>

#include <algorithm>

#include "core/cb/cb_panel.h"
#include "core/cb/cb_panel_logic.h"
#include "core/ui/hud_placement.h"
#include "imgui.h"

namespace vorlan {
namespace {

constexpr int kTabletKey = 9;

InputSnapshot Keys(std::initializer_list<int> down) {
    InputSnapshot s;
    for (int vk : down) s.keys[vk] = true;
    return s;
}

TEST(CbBindingCapture, KeysThatCanNeverBeBoundDoNothingAndEscapeCancels) {
    // The live key state reports Shift, Ctrl and Alt also as their left and right forms (0xA0-0xA5).
    for (int vk : {1, 2, 3, 9, 16, 17, 18, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 91, 92, 119, 229, 231}) {
        SCOPED_TRACE(vk);
        EXPECT_EQ(CaptureStep(Keys({}), Keys({vk}), kTabletKey).kind, CaptureOutcome::kNothing);
    }
    // The tablet key is withheld whatever it is set to.
    EXPECT_EQ(CaptureStep(Keys({}), Keys({0x70}), 0x70).kind, CaptureOutcome::kNothing);
    EXPECT_EQ(CaptureStep(Keys({}), Keys({27}), kTabletKey).kind, CaptureOutcome::kCancelled);
    // Escape wins over a key pressed in the same frame; Escape still held is no new cancel.
    EXPECT_EQ(CaptureStep(Keys({}), Keys({27, 0x41}), kTabletKey).kind, CaptureOutcome::kCancelled);
    EXPECT_EQ(CaptureStep(Keys({27}), Keys({27, 0x41}), kTabletKey).binding, 0x41u);
}

TEST(CbBindingCapture, TakesTheFirstNewlyPressedKeyOrMouseButton) {
    struct Case {
        std::initializer_list<int> before, now;
        KeyBinding expected;
    } cases[] = {
        {{}, {4}, 4},                    // middle mouse button
        {{}, {5}, 5},                    // mouse button 4
        {{}, {6}, 6},                    // mouse button 5
        {{0x41}, {0x41, 0x5A}, 0x5A},    // A held from before the capture does not count
        {{}, {0x5A, 0x41}, 0x41},        // lowest code first
        {{}, {16, 0x14}, 0x14},          // Shift beside Caps Lock: Caps Lock
        {{}, {0x14, 0xA0, 0xA1}, 0x14},  // and as the system reports Shift: both sides too
        {{}, {0xA2, 0xA4, 0xA6}, 0xA6},  // after left Ctrl and left Alt, browser back is a key
    };
    for (const Case& c : cases) {
        CaptureOutcome out = CaptureStep(Keys(c.before), Keys(c.now), kTabletKey);
        EXPECT_EQ(out.kind, CaptureOutcome::kFound);
        EXPECT_EQ(out.binding, c.expected);
    }
    EXPECT_EQ(CaptureStep(Keys({0x41}), Keys({0x41}), kTabletKey).kind, CaptureOutcome::kNothing);
}

TEST(CbBindingCapture, ControllerButtonsAreMatchedByProductNotByPlace) {
    InputSnapshot before, now;
    before.controller_count = 1;
    before.controllers[0] = {0xAAAA0001, {uint64_t{1} << 3, 0}};
    // A second controller appears in front; the first still holds button 3 and is not new.
    now.controller_count = 2;
    now.controllers[0] = {0xBBBB0002, {0, 0}};
    now.controllers[1] = {0xAAAA0001, {uint64_t{1} << 3, 0}};
    EXPECT_EQ(CaptureStep(before, now, kTabletKey).kind, CaptureOutcome::kNothing);
    // Button 70 on the new controller (second mask word).
    now.controllers[0].buttons[1] = uint64_t{1} << 6;
    CaptureOutcome out = CaptureStep(before, now, kTabletKey);
    ASSERT_EQ(out.kind, CaptureOutcome::kFound);
    EXPECT_TRUE(IsControllerBinding(out.binding));
    EXPECT_EQ(BindingProduct(out.binding), 0xBBBB0002u);
    EXPECT_EQ(BindingButton(out.binding), 70);
    EXPECT_EQ(FormatKeyBinding(out.binding), "joy:BBBB0002:71");
    EXPECT_EQ(ParseKeyBinding("joy:BBBB0002:71"), out.binding);
    // A key beats a controller button in the same frame.
    now.keys[0x41] = true;
    EXPECT_EQ(CaptureStep(before, now, kTabletKey).binding, 0x41u);
}

TEST(CbBindingSlots, ABindingTakenFromAnotherSlotSwapsTheTwo) {
    CbBindings slots = {0x14, 0x21, 0x22};
    EXPECT_TRUE(AssignBinding(slots, kCbSlotToets, 0x21));
    EXPECT_EQ(slots, (CbBindings{0x21, 0x14, 0x22}));
    EXPECT_FALSE(AssignBinding(slots, kCbSlotToets, 0x21));
    EXPECT_EQ(slots, (CbBindings{0x21, 0x14, 0x22}));
    EXPECT_TRUE(AssignBinding(slots, kCbSlotKanaalNeer, 0x41));
    EXPECT_EQ(slots, (CbBindings{0x21, 0x14, 0x41}));
    EXPECT_FALSE(AssignBinding(slots, 3, 0x42));
    EXPECT_STREQ(CbSlotKey(kCbSlotKanaalOp), "cb_kanaal_op");
}

TEST(CbKeyNames, DisplayNames) {
    struct Case {
        KeyBinding binding;
        const char *layout, *controller, *expected;
    } cases[] = {
        {4, "", "", "Middelste muisknop"},
        {5, "whatever", "", "Muisknop 4"},
        {6, "", "", "Muisknop 5"},
        {0x14, "Caps Lock", "", "Caps Lock"},
        {0xE8, "", "", "toets 0xE8"},
        {ControllerBinding(0x12345678, 0), "", "G29 Racing Wheel", "Knop 1 (G29 Racing Wheel)"},
        {ControllerBinding(0x12345678, 127), "", "", "Knop 128 (stuur/joystick)"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyDisplayNameFrom(c.binding, c.layout, c.controller), c.expected);
}

TEST(CbPanelGeometry, SizePositionAndClamp) {
    struct Case {
        int size, x, y;
        float w, h;
        CbPanelRect expected;
    } cases[] = {
        {100, -1, -1, 1920, 1080, {780, 12, 360, 96, 1}},    {200, -1, -1, 3840, 2160, {1200, 12, 1440, 384, 4}},
        {100, -1, -1, 1281, 720, {461, 12, 360, 96, 1}},      // centred, rounded to whole pixels
        {100, 5000, 40, 1920, 1080, {1560, 40, 360, 96, 1}},  // dragged past the edge: stops there
        {100, 10, -1, 1920, 1080, {780, 12, 360, 96, 1}},     // only both saved values count
        {200, -1, -1, 600, 150, {0, 0, 720, 192, 2}},         // larger than the display
    };
    for (const Case& c : cases) {
        CbPanelRect r = CbPanelPlacement(c.size, c.x, c.y, c.w, c.h);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
        EXPECT_FLOAT_EQ(r.scale, c.expected.scale);
    }
}

TEST(CbPanelGeometry, ResizeCarriesTheFractionAndStaysInRange) {
    const float per_percent = 360.0f / 100;  // width / size percent
    float remainder = 0;
    int size = 100;
    for (int i = 0; i < 4; ++i) size = HudResizeStep(size, remainder, 1, 1, per_percent);  // 0.28 % a frame
    EXPECT_EQ(size, 101);
    size = HudResizeStep(199, remainder, 5000, 5000, per_percent);
    EXPECT_EQ(size, 200);
    size = HudResizeStep(51, remainder, -5000, -5000, per_percent);
    EXPECT_EQ(size, 50);
}

TEST(CbPanelStatus, TextAndLighting) {
    EXPECT_EQ(CbStatusText(true, "Anna", 7, CbStatus::NoAnswer), "JIJ PRAAT");
    EXPECT_EQ(CbStatusText(false, "Anna", 0, CbStatus::Unknown), "Anna");
    EXPECT_EQ(CbStatusText(false, "", 7, CbStatus::NoAnswer), "server zonder CB");
    EXPECT_EQ(CbStatusText(false, "", 7, CbStatus::Answered), "stil");
    EXPECT_EQ(CbStatusText(false, "", 0, CbStatus::NoAnswer), "geen verbinding");

    EXPECT_FALSE(CbDisplayLit(false, false, 50000, 0));
    EXPECT_TRUE(CbDisplayLit(false, false, 52999, 50000));
    EXPECT_FALSE(CbDisplayLit(false, false, 53000, 50000));
    EXPECT_TRUE(CbDisplayLit(false, true, 90000, 50000));
    for (uint64_t t = 0; t < 100000; t += 37) {
        int n = CbMeterBars(t);
        ASSERT_GE(n, 3);
        ASSERT_LE(n, 8);
    }
}

TEST(CbPanelStatus, LongNamesAreCutAtWholeCharacters) {
    auto width = [](std::string_view s) { return static_cast<float>(s.size()); };  // one unit a byte
    EXPECT_EQ(ShortenUtf8("Jérôme", 4, width), "Jér");                             // "Jé" + "r" = 4 bytes
    EXPECT_EQ(ShortenUtf8("Jérôme", 5, width), "Jér");                             // would be "Jérô" minus half of ô
    EXPECT_EQ(ShortenUtf8("éé", 0, width), "é");                                   // never below one character
    EXPECT_EQ(ShortenUtf8("kort", 10, width), "kort");
}

TEST(CbKeys, ChannelKeysActOnFreshPressesOnly) {
    bool up = false, down = false;
    EXPECT_EQ(ChannelKeyStep(up, down, true, false), 1);
    EXPECT_EQ(ChannelKeyStep(up, down, true, false), 0);  // held
    EXPECT_EQ(ChannelKeyStep(up, down, false, true), -1);
    EXPECT_EQ(ChannelKeyStep(up, down, true, true), 1);
    EXPECT_EQ(WrapCbChannel(41), 1);
    EXPECT_EQ(WrapCbChannel(0), 40);
}

TEST(CbKeys, ANewPushToTalkKeyMustBeReleasedOnceBeforeItTransmits) {
    bool must_release = true;
    EXPECT_FALSE(PushToTalkPressed(true, must_release));  // still down from the binding
    EXPECT_TRUE(must_release);
    EXPECT_FALSE(PushToTalkPressed(false, must_release));
    EXPECT_FALSE(must_release);
    EXPECT_TRUE(PushToTalkPressed(true, must_release));
}

TEST(CbDevices, AChosenNameFindsItsDeviceExactlyFirstThenAsPartAnyCase) {
    const std::vector<std::wstring> devices = {L"Luidsprekers (Realtek High Definition Audio)",
                                               L"Headset Microphone (USB Audio)", L"USB Audio",
                                               L"Microfoon (\u00c9cho)"};
    struct Case {
        const wchar_t* chosen;
        int expected;
    } cases[] = {
        {L"USB Audio", 2},     // the exact name wins over an earlier name that contains it
        {L"usb audio", 2},     // any case
        {L"headset", 1},       // part of a name
        {L"REALTEK HIGH", 0},  // part of a name, any case
        {L"Microfoon (\u00c9cho)", 3},
        {L"Bluetooth", -1},  // on no device: the Windows default
        {L"", -1},           // nothing chosen
    };
    for (const Case& c : cases) EXPECT_EQ(FindDevice(devices, c.chosen), c.expected) << "chosen: " << c.chosen;
    EXPECT_EQ(FindDevice({}, L"USB"), -1);
}

// The panel drawn in a frame without a screen; what lands on the foreground layer is inspected.
class CbPanelDrawing : public ::testing::Test {
protected:
    CbPanelDrawing() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~CbPanelDrawing() override { ImGui::DestroyContext(); }

    struct Drawn {
        ImVec4 box{1e9f, 1e9f, -1e9f, -1e9f};
        unsigned max_alpha = 0;
        bool has_colour(ImU32 rgb) const { return std::find(colours.begin(), colours.end(), rgb) != colours.end(); }
        std::vector<ImU32> colours;  // without alpha
    };
    Drawn Frame(float display_w, float display_h, const CbPanelView& view, CbLook look) {
        ImGui::GetIO().DisplaySize = ImVec2(display_w, display_h);
        ImGui::NewFrame();
        DrawCbPanel(view, look, false);
        ImGui::Render();
        Drawn d;
        for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
            d.box.x = std::min(d.box.x, v.pos.x);
            d.box.y = std::min(d.box.y, v.pos.y);
            d.box.z = std::max(d.box.z, v.pos.x);
            d.box.w = std::max(d.box.w, v.pos.y);
            d.max_alpha = std::max(d.max_alpha, static_cast<unsigned>((v.col >> IM_COL32_A_SHIFT) & 0xFF));
            d.colours.push_back(v.col & ~IM_COL32_A_MASK);
        }
        return d;
    }
};

TEST_F(CbPanelDrawing, ScaledAboutItsCornerAndFadedByItsOpacity) {
    struct Case {
        float display_w, display_h;
        int grootte, zichtbaar;
        float x, y, w, h;  // where the panel must end up
        unsigned max_alpha;
    } cases[] = {
        {1920, 1080, 100, 100, 780, 12, 360, 96, 255},
        {3840, 2160, 200, 100, 1200, 12, 1440, 384, 255},  // scale 4 about the top-left corner
        {1920, 1080, 50, 100, 870, 12, 180, 48, 255},
        {1920, 1080, 100, 40, 780, 12, 360, 96, 102},  // every alpha times 0.4
    };
    for (const Case& c : cases) {
        CbLook look;
        look.grootte = c.grootte;
        look.zichtbaar = c.zichtbaar;
        CbPanelView view;
        view.status = "stil";
        const Drawn d = Frame(c.display_w, c.display_h, view, look);
        SCOPED_TRACE(testing::Message() << c.grootte << "% on " << c.display_h << " rows, opacity " << c.zichtbaar);
        // The outline of 2 units and its anti-aliasing reach 1.5 units past the body, scaled too.
        const float margin = 1.51f * c.w / 360;
        EXPECT_NEAR(d.box.x, c.x, margin);
        EXPECT_NEAR(d.box.y, c.y, margin);
        EXPECT_NEAR(d.box.z, c.x + c.w, margin);
        EXPECT_NEAR(d.box.w, c.y + c.h, margin);
        EXPECT_EQ(d.max_alpha, c.max_alpha);
    }
}

TEST_F(CbPanelDrawing, TheDisplayIsLitOnlyWhenTold) {
    const ImU32 lit = IM_COL32(255, 150, 40, 0), unlit = IM_COL32(170, 100, 30, 0);
    const ImU32 tx_on = IM_COL32(255, 50, 40, 0), rx_on = IM_COL32(60, 255, 70, 0);
    CbPanelView view;
    view.status = "stil";
    Drawn idle = Frame(1920, 1080, view, CbLook{});
    EXPECT_TRUE(idle.has_colour(unlit));
    EXPECT_FALSE(idle.has_colour(lit));
    EXPECT_FALSE(idle.has_colour(tx_on));
    EXPECT_FALSE(idle.has_colour(rx_on));

    view.lit = view.receiving = true;
    view.status = "Bert";
    Drawn receiving = Frame(1920, 1080, view, CbLook{});
    EXPECT_TRUE(receiving.has_colour(lit));
    EXPECT_FALSE(receiving.has_colour(unlit));
    EXPECT_TRUE(receiving.has_colour(rx_on));
    EXPECT_FALSE(receiving.has_colour(tx_on));
}

}  // namespace
}  // namespace vorlan
