#include "core/cb/cb_panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cb/cb_panel_logic.h"
#include "core/cb/cb_state.h"
#include "core/ui/hud_layout.h"
#include "core/ui/hud_placement.h"
#include "core/ui/page_layout.h"
#include "core/runtime/lifecycle.h"
#include "core/runtime/services.h"
#include "core/tablet/tablet.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "imgui.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

const char* Tr(const char* text) { return lang::core::Tr(text); }

constexpr ImU32 kInk = IM_COL32(35, 20, 5, 255);
constexpr ImU32 kInkFaint = IM_COL32(35, 20, 5, 90);
constexpr ImU32 kLabel = IM_COL32(170, 170, 175, 255);
constexpr float kStatusWidth = 146;

// The radio's markings (VOL, SQ, CH, TX, RX, the maker's name) are printed on the set, as on a
// real radio: they stay the same in every language.
void Knob(const HudPen& pen, float x, float y, float v, const char* label) {
    ImDrawList* d = pen.Draw();
    const ImVec2 c = pen.At(x, y);
    d->AddCircleFilled(c, 15, IM_COL32(45, 46, 50, 255), 32);
    d->AddCircle(c, 15, IM_COL32(150, 150, 155, 255), 32, 1.5f);
    const float angle = 2.35f + 4.7f * v;
    d->AddLine(c, ImVec2(c.x + 12 * std::cos(angle), c.y + 12 * std::sin(angle)), IM_COL32(230, 230, 230, 255), 2);
    pen.Centred(x, 64, 11, kLabel, label);
}

void Led(const HudPen& pen, float y, bool on, ImU32 lit, ImU32 ring, ImU32 off, const char* label) {
    ImDrawList* d = pen.Draw();
    if (on) {
        d->AddCircleFilled(pen.At(282, y), 5, lit, 16);
        d->AddCircle(pen.At(282, y), 8, ring, 16, 2);
    } else {
        d->AddCircleFilled(pen.At(282, y), 5, off, 16);
    }
    pen.Text(291, y - 6, 11, kLabel, label);
}

void DrawBody(const HudPen& pen, const CbPanelView& view) {
    ImDrawList* d = pen.Draw();
    d->AddRectFilledMultiColor(pen.At(0, 0), pen.At(360, 96), IM_COL32(70, 72, 76, 245), IM_COL32(70, 72, 76, 245),
                               IM_COL32(28, 29, 32, 245), IM_COL32(28, 29, 32, 245));
    d->AddRect(pen.At(0, 0), pen.At(360, 96), IM_COL32(120, 124, 130, 255), 8, 0, 2);
    d->AddRectFilled(pen.At(6, 6), pen.At(354, 90), IM_COL32(22, 23, 25, 235), 6);
    for (ImVec2 screw : {ImVec2(12, 12), ImVec2(12, 84), ImVec2(348, 12), ImVec2(348, 84)})
        d->AddCircleFilled(pen.At(screw.x, screw.y), 2.5f, IM_COL32(140, 140, 145, 255), 12);

    Knob(pen, 34, 42, static_cast<float>(view.volume) / 200.0f, "VOL");
    Knob(pen, 78, 42, 0.4f, "SQ");

    // The display.
    d->AddRectFilled(pen.At(104, 16), pen.At(262, 80),
                     view.lit ? IM_COL32(255, 150, 40, 255) : IM_COL32(170, 100, 30, 255), 4);
    d->AddRect(pen.At(104, 16), pen.At(262, 80), IM_COL32(10, 10, 10, 255), 4, 0, 2);
    pen.Text(110, 20, 11, kInk, "CH");
    char channel[8];
    std::snprintf(channel, sizeof channel, "%02d", view.channel);
    pen.Text(128, 17, 36, kInk, channel);
    if (view.transmitting)
        pen.Text(236, 20, 12, kInk, "TX");
    else if (view.receiving)
        pen.Text(236, 20, 12, kInk, "RX");
    const std::string status =
        ShortenUtf8(view.status, kStatusWidth, [&](std::string_view t) { return pen.Width(t, 15); });
    pen.Text(110, 60, 15, kInk, status);

    // Signal meter: swinging while a voice is on the air.
    const bool on_air = view.transmitting || view.receiving;
    const int filled = on_air ? CbMeterBars(view.now_ms) : 0;
    for (int k = 0; k < 8; ++k) {
        const float x = 198 + 7.0f * static_cast<float>(k);
        const float top = 50 - (2.5f * static_cast<float>(k) + 4);
        if (k < filled)
            d->AddRectFilled(pen.At(x, top), pen.At(x + 4, 50), kInk);
        else
            d->AddRect(pen.At(x, top), pen.At(x + 4, 50), kInkFaint, 0, 0, 1);
    }

    Led(pen, 26, view.transmitting, IM_COL32(255, 50, 40, 255), IM_COL32(255, 50, 40, 120), IM_COL32(80, 20, 20, 255),
        "TX");
    Led(pen, 50, view.receiving, IM_COL32(60, 255, 70, 255), IM_COL32(60, 255, 70, 120), IM_COL32(20, 70, 25, 255),
        "RX");

    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            d->AddCircleFilled(pen.At(318 + 10.0f * static_cast<float>(column), 24 + 11.0f * static_cast<float>(row)),
                               2.5f, IM_COL32(8, 8, 9, 255), 10);
    pen.Text(312, 78, 10, IM_COL32(150, 150, 155, 255), "Vorlan");
}

}  // namespace

bool DrawCbPanel(const CbPanelView& view, CbLook& look, bool tablet_open) {
    const ImGuiIO& io = ImGui::GetIO();
    CbPanelRect r = CbPanelPlacement(look.grootte, look.x, look.y, io.DisplaySize.x, io.DisplaySize.y);
    bool finished = false;
    if (tablet_open) {
        finished = HudPlacement("CB-bakkie", r.x, r.y, r.width, r.height, r.width / static_cast<float>(look.grootte),
                                look.grootte, look.x, look.y);
        // A resize in this frame draws at the new size already.
        r = CbPanelPlacement(look.grootte, look.x, look.y, io.DisplaySize.x, io.DisplaySize.y);
    }

    ReportHudPanelSize(false, r.width, r.height);

    // Under every window: the notices and the tablet lie over the panel, never under it.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const ImVec2 origin(r.x, r.y);
    const float reach = std::max(r.scale, 1.0f);
    // Wide enough for the panel before and after scaling, so nothing is clipped on the way.
    draw->PushClipRect(origin, ImVec2(origin.x + kCbPanelWidth * reach, origin.y + kCbPanelHeight * reach), false);
    const int first_vertex = draw->VtxBuffer.Size;
    DrawBody(HudPen(draw, origin), view);
    HudScaleAndFade(draw, first_vertex, origin, r.scale, static_cast<float>(look.zichtbaar) / 100.0f);
    draw->PopClipRect();
    if (tablet_open) DrawResizeHandle(r.x, r.y, r.width, r.height);
    return finished;
}

void CbPanelFrame(bool tablet_closed) {
    CbState* cb = TheCbState();
    if (!cb) return;
    if (tablet_closed && CbCaptureSlot() >= 0) {
        SetCbCaptureSlot(-1);
        Log("[cb] instellen geannuleerd");
    }
    const bool in_front = CbGameInFront();
    const int step = ChannelKeyStep(cb->panel.up_before, cb->panel.down_before,
                                    in_front && CbBindingDown(CbBinding(kCbSlotKanaalOp)),
                                    in_front && CbBindingDown(CbBinding(kCbSlotKanaalNeer)));
    if (step != 0 && tablet_closed) SetCbChannel(CbChannel() + step);

    CbLook look = CbLookSettings();
    if (!look.in_beeld || !DrivingView(IsDrivingMapShown())) return;

    CbPanelView view;
    view.channel = CbChannel();
    view.transmitting = CbTransmitting();
    const std::string talker = CbTalker();
    view.receiving = !talker.empty();
    view.lit = CbDisplayLit(view.transmitting, view.receiving, platform::SteadyMs(), CbChannelChangedMs());
    view.status = !view.transmitting && view.receiving
                      ? talker
                      : std::string(Tr(CbStatusText(view.transmitting, talker, CbOwnId(), CbCurrentStatus()).c_str()));
    view.volume = CbSoundSettings().volume;
    view.now_ms = platform::TickMs();
    const bool tablet_open = !tablet_closed;
    const CbLook before = look;
    const bool finished = DrawCbPanel(view, look, tablet_open);
    if (look.x != before.x || look.y != before.y || look.grootte != before.grootte) SetCbLookSettings(look);
    if (finished) RequestCbSave();
}

void CbFrameStep(FrameContext& frame) { CbPanelFrame(!frame.tablet_open); }

// ---- The tablet page ----------------------------------------------------------------------------

namespace {

const ImVec4 kWarning(1.0f, 0.4f, 0.3f, 1.0f);
const ImVec4 kCapturing(0.85f, 0.5f, 0.1f, 1.0f);
const ImVec4 kTalking(0.45f, 1.0f, 0.45f, 1.0f);

// A greyed note, wrapped at the page's edge: a translation may be longer than the Dutch.
void Hint(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", Tr(text));
    ImGui::PopStyleColor();
}

void ChannelRow(float column) {
    ImGui::TextUnformatted(Tr("Kanaal"));
    ImGui::SameLine(column);
    const int channel = CbChannel();
    if (ImGui::Button(" - ")) SetCbChannel(channel - 1);
    ImGui::SameLine();
    ImGui::Text(" %2d ", channel);
    ImGui::SameLine();
    if (ImGui::Button(" + ")) SetCbChannel(channel + 1);
    ImGui::SameLine();
    if (ImGui::SmallButton("19")) SetCbChannel(19);
}

// Applied while it moves; true when it is let go after a change (then it wants saving).
bool SliderRow(const char* label, const char* id, int& value, int low, int high, float column) {
    ImGui::TextUnformatted(Tr(label));
    ImGui::SameLine(column);
    ImGui::SetNextItemWidth(260);
    ImGui::SliderInt(id, &value, low, high, "%d%%", ImGuiSliderFlags_AlwaysClamp);
    return ImGui::IsItemDeactivatedAfterEdit();
}

void DeviceRow(CbDirection direction, const char* label, float column) {
    ImGui::PushID(direction);
    ImGui::TextUnformatted(Tr(label));
    ImGui::SameLine(column);
    const std::vector<std::string> devices = CbDevices(direction);
    const std::string chosen = CbChosenDevice(direction);
    std::string preview = Tr("Standaard van Windows");
    if (!chosen.empty()) {
        std::vector<std::wstring> names;
        for (const std::string& name : devices) names.push_back(platform::WideFromUtf8(name));
        preview = chosen;
        if (FindDevice(names, platform::WideFromUtf8(chosen)) < 0) preview += Tr(" (niet gevonden)");
    }
    ImGui::SetNextItemWidth(350);
    if (ImGui::BeginCombo("##apparaat", preview.c_str())) {
        if (ImGui::Selectable(Tr("Standaard van Windows"), chosen.empty())) ChooseCbDevice(direction, "");
        for (size_t i = 0; i < devices.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(devices[i].c_str(), devices[i] == chosen)) ChooseCbDevice(direction, devices[i]);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    const std::string error = CbDeviceError(direction);
    if (!error.empty()) ImGui::TextColored(kWarning, "%s", error.c_str());
    ImGui::PopID();
}

// One frame of a capture in progress: the previous snapshot against the keys and buttons now.
void CaptureFrame() {
    CbState* cb = TheCbState();
    const int slot = CbCaptureSlot();
    if (!cb || slot < 0) return;
    InputSnapshot now;
    TakeInputSnapshot(now);
    const CaptureOutcome outcome = CaptureStep(cb->panel.capture_before, now, CbTabletKey());
    cb->panel.capture_before = now;
    if (outcome.kind == CaptureOutcome::kCancelled) {
        SetCbCaptureSlot(-1);
        Log("[cb] instellen geannuleerd");
    } else if (outcome.kind == CaptureOutcome::kFound) {
        SetCbBinding(slot, outcome.binding);
        SetCbCaptureSlot(-1);
    }
}

void KeyRow(int slot, const char* label, float column) {
    ImGui::PushID(slot);
    ImGui::TextUnformatted(Tr(label));
    ImGui::SameLine(column);
    const bool capturing = CbCaptureSlot() == slot;
    if (capturing) {
        // Orange whether or not the mouse still rests on it after the click.
        ImGui::PushStyleColor(ImGuiCol_Button, kCapturing);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kCapturing);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kCapturing);
        ImGui::Button(Tr("Druk op een toets…"), ImVec2(300, 0));
        ImGui::PopStyleColor(3);
        ImGui::SameLine();
        ImGui::TextDisabled("%s", Tr("Esc = annuleren"));
    } else {
        const std::string name = CbBindingName(slot) + "##toets";
        CbState* cb = TheCbState();
        if (ImGui::Button(name.c_str(), ImVec2(300, 0)) && cb) {
            TakeInputSnapshot(cb->panel.capture_before);
            SetCbCaptureSlot(slot);
            Log("[cb] wacht op een nieuwe toets voor %s", CbSlotKey(slot));
        }
    }
    ImGui::PopID();
}

}  // namespace

void CbPage() {
    if (!CbOn()) {
        ImGui::TextUnformatted(Tr("Het CB-bakkie staat uit (cb=0 in config.ini)."));
        return;
    }
    // The rows' labels in the language in use decide where their controls start.
    const float column = LabelColumn(120, {Tr("Kanaal"), Tr("Volume"), Tr("Bakkie grootte"), Tr("Bakkie zichtbaar"),
                                           Tr("Microfoon"), Tr("Geluid uit")});
    const float key_column = LabelColumn(170, {Tr("Praatknop"), Tr("Kanaal omhoog"), Tr("Kanaal omlaag")});
    ImGui::Separator();
    ChannelRow(column);

    // Changes reach the shared settings before the save is asked for, so the CB thread never
    // writes the values of the frame before.
    bool save = false;
    CbSound sound = CbSoundSettings();
    const CbSound sound_before = sound;
    save |= SliderRow("Volume", "##volume", sound.volume, 0, 200, column);
    save |= ImGui::Checkbox(Tr("Bakkie-klank (bandfilter en ruis)"), &sound.effect);
    save |= ImGui::Checkbox(Tr("Microfoon automatisch op niveau"), &sound.agc);
    save |= ImGui::Checkbox(Tr("Piepje na loslaten (als een ander klaar is)"), &sound.piep);
    save |= ImGui::Checkbox(Tr("Microfoonklik bij je eigen indrukken en loslaten"), &sound.klik);
    if (sound.volume != sound_before.volume || sound.effect != sound_before.effect || sound.agc != sound_before.agc ||
        sound.piep != sound_before.piep || sound.klik != sound_before.klik)
        SetCbSoundSettings(sound);

    CbLook look = CbLookSettings();
    const CbLook look_before = look;
    save |= ImGui::Checkbox(Tr("Bakkie in beeld tijdens het rijden"), &look.in_beeld);
    save |= SliderRow("Bakkie grootte", "##grootte", look.grootte, 50, 200, column);
    save |= SliderRow("Bakkie zichtbaar", "##zichtbaar", look.zichtbaar, 20, 100, column);
    ImGui::SameLine();
    if (ImGui::SmallButton(Tr("Terug naar boven"))) {
        look.x = look.y = -1;
        save = true;
    }
    if (look.in_beeld != look_before.in_beeld || look.grootte != look_before.grootte ||
        look.zichtbaar != look_before.zichtbaar || look.x != look_before.x || look.y != look_before.y)
        SetCbLookSettings(look);
    if (save) RequestCbSave();
    Hint("Het bakkie kun je met de muis verslepen zolang de tablet open is.");

    ImGui::Spacing();
    DeviceRow(kCbCapture, "Microfoon", column);
    DeviceRow(kCbPlayback, "Geluid uit", column);
    if (ImGui::Button(Tr("Vernieuwen"))) RequestCbDeviceList();
    ImGui::SameLine();
    Hint("haalt de lijst opnieuw op, bijvoorbeeld na het aansluiten van een headset");
    CaptureFrame();

    ImGui::Spacing();
    KeyRow(kCbSlotToets, "Praatknop", key_column);
    KeyRow(kCbSlotKanaalOp, "Kanaal omhoog", key_column);
    KeyRow(kCbSlotKanaalNeer, "Kanaal omlaag", key_column);
    Hint("Toetsenbord, middelste muisknop, muisknop 4/5 en knoppen van stuur of joystick.");

    if (CbNoMicrophone()) ImGui::TextColored(kWarning, "%s", Tr("Geen microfoon gevonden: je kunt alleen luisteren."));
    if (CbOwnId() == 0)
        ImGui::TextColored(kWarning, "%s", Tr("Nog geen verbinding met de server."));
    else if (CbCurrentStatus() == CbStatus::NoAnswer)
        ImGui::TextColored(kWarning, "%s", Tr("De server kent het CB-bakkie niet (oude versie?)."));

    ImGui::Separator();
    ImGui::Text(Tr("Op kanaal %d:"), CbChannel());
    const std::vector<std::string> roster = CbRoster();
    const std::string talker = CbTalker();
    if (roster.empty()) ImGui::TextUnformatted(Tr("  niemand anders"));
    for (const std::string& name : roster) {
        if (!talker.empty() && name == talker)
            ImGui::TextColored(kTalking, Tr("  %s  (praat)"), name.c_str());
        else
            ImGui::Text("  %s", name.c_str());
    }
}

bool IsKeyCaptureActive() { return CbCaptureSlot() >= 0; }

}  // namespace vorlan
