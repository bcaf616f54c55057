// The settings page (language, lock screen, the features' switches, backgrounds, test switches)
// and the background pictures it chooses.
#include <filesystem>
#include <string>
#include <vector>

#include "core/tablet/tablet_internal.h"
#include "core/tablet/tablet_platform.h"
#include "core/ui/colours.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "imgui.h"
#include "platform/platform.h"

namespace vorlan {

namespace {

std::filesystem::path PictureFolder() { return DataFolder() / "tablet"; }

void ReadBackgroundSettings() {
    TheTablet().shell.lock_first = ConfigInt(L"tablet_vergrendel", 1) != 0;
    TheTablet().lock_slot.chosen = platform::Utf8FromWide(ConfigString(L"tablet_plaatje_slot", L"", 512));
    TheTablet().home_slot.chosen = platform::Utf8FromWide(ConfigString(L"tablet_plaatje_thuis", L"", 512));
}

void SaveBackgroundSettings() {
    ConfigWrite(L"tablet_vergrendel", TheTablet().shell.lock_first ? L"1" : L"0");
    ConfigWrite(L"tablet_plaatje_slot", platform::WideFromUtf8(TheTablet().lock_slot.chosen));
    ConfigWrite(L"tablet_plaatje_thuis", platform::WideFromUtf8(TheTablet().home_slot.chosen));
}

void SyncBackground(BackgroundSlot& slot) {
    if (slot.chosen == slot.loaded) return;
    ReleasePlaatje(slot.plaatje);
    slot.loaded = slot.chosen;
    // Names come from the folder listing or config.ini: only a plain file name inside the folder.
    if (slot.chosen.empty()) return;
    std::filesystem::path name = platform::WideFromUtf8(slot.chosen);
    if (name.has_parent_path() || name.filename() != name) return;
    slot.plaatje = LoadPlaatje((PictureFolder() / name).wstring());
}

void Separator() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void Header(const char* text) { ImGui::TextColored(kMessageOrange, "%s", T(text)); }
void Note(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", T(text));
    ImGui::PopStyleColor();
}

bool PictureCombo(const char* id, BackgroundSlot& slot) {
    bool changed = false;
    ImGui::SetNextItemWidth(340);
    const char* preview = slot.chosen.empty() ? T("Standaard (Vorlan)") : slot.chosen.c_str();
    if (ImGui::BeginCombo(id, preview)) {
        if (ImGui::Selectable(T("Standaard (Vorlan)"), slot.chosen.empty())) {
            slot.chosen.clear();
            changed = true;
        }
        for (const std::string& name : TheTablet().pictures) {
            if (ImGui::Selectable(name.c_str(), name == slot.chosen)) {
                slot.chosen = name;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

void SwitchBox(const TabletSwitchRow& row) {
    bool on = row.get && row.get();
    if (ImGui::Checkbox(T(row.label), &on) && row.set) row.set(on);
}

}  // namespace

void SyncBackgrounds() {
    TabletContext& t = TheTablet();
    if (!t.backgrounds_read) {
        t.backgrounds_read = true;
        ReadBackgroundSettings();
        t.pictures = ScanPictureFolder(PictureFolder());
    }
    SyncBackground(t.lock_slot);
    SyncBackground(t.home_slot);
}

void SettingsPage(const TabletPageInput&) {
    Header("Taal");
    ImGui::SetNextItemWidth(360);
    int current = lang::core::CurrentLanguage();
    std::string preview = lang::core::FollowsGame() ? std::string(T("Automatisch (taal van de game)")) + ": " +
                                                          lang::core::LanguageName(current)
                                                    : lang::core::LanguageName(current);
    if (ImGui::BeginCombo("##taal", preview.c_str())) {
        if (ImGui::Selectable(T("Automatisch (taal van de game)"), lang::core::FollowsGame()))
            lang::core::SetLanguage(-1);
        for (int i = 0; i < lang::core::LanguageCount(); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(lang::core::LanguageName(i), !lang::core::FollowsGame() && i == current))
                lang::core::SetLanguage(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (lang::core::LanguageScript(lang::core::CurrentLanguage()) != TheTablet().script)
        ImGui::TextColored(kMessageOrange, "%s", T("Start de game opnieuw om de letters van deze taal te laden."));
    Separator();

    Header("Vergrendelscherm");
    if (ImGui::Checkbox(T("Bij openen eerst het vergrendelscherm"), &TheTablet().shell.lock_first))
        SaveBackgroundSettings();
    Separator();

    Header("In beeld tijdens het rijden");
    std::vector<TabletSwitchRow> panels = SwitchesNow(TabletSwitchGroup::Panels);
    for (size_t i = 0; i < panels.size(); ++i) {
        if (i % 2 == 1) ImGui::SameLine(330);
        SwitchBox(panels[i]);
    }
    Note("Verborgen CB werkt gewoon door (praten en luisteren); de VDO blijft je rijtijden bijhouden.");
    Separator();

    Header("Achtergronden");
    Note("Zet je eigen plaatjes (jpg, png of bmp) in de map Documenten\\Vorlan\\tablet.");
    ImGui::TextUnformatted(T("Vergrendelscherm"));
    ImGui::SameLine(230);
    if (PictureCombo("##slot", TheTablet().lock_slot)) SaveBackgroundSettings();
    ImGui::TextUnformatted(T("Startscherm"));
    ImGui::SameLine(230);
    if (PictureCombo("##thuis", TheTablet().home_slot)) SaveBackgroundSettings();
    if (ImGui::Button(T("Map met plaatjes openen"))) {
        TheTablet().pictures = ScanPictureFolder(PictureFolder());
        OpenFolderInExplorer(PictureFolder());
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Lijst vernieuwen"))) {
        TheTablet().pictures = ScanPictureFolder(PictureFolder());
        TheTablet().lock_slot.loaded = TheTablet().home_slot.loaded = "?";
    }
    ImGui::SameLine();
    ImGui::Text(T("%zu plaatje(s) gevonden"), TheTablet().pictures.size());
    if (!TheTablet().lock_slot.chosen.empty() && !TheTablet().lock_slot.plaatje.view)
        ImGui::TextColored(kMessageRed, T("Vergrendelscherm: kan %s niet laden."),
                           TheTablet().lock_slot.chosen.c_str());
    if (!TheTablet().home_slot.chosen.empty() && !TheTablet().home_slot.plaatje.view)
        ImGui::TextColored(kMessageRed, T("Startscherm: kan %s niet laden."), TheTablet().home_slot.chosen.c_str());
    Separator();

    Header("Test");
    for (const TabletSwitchRow& row : SwitchesNow(TabletSwitchGroup::Test)) {
        SwitchBox(row);
        if (row.note) Note(row.note);
    }
    Separator();

    Header("Over");
    ImGui::TextUnformatted(T("Vorlan-tablet. Openen en sluiten met Tab (of Esc)."));
    ImGui::TextUnformatted(T("CB en VDO kun je met de tablet open verslepen en met het oranje hoekje groter maken."));
}
}  // namespace vorlan
