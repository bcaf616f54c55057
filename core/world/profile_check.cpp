#include "core/world/profile_check.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "core/ui/hud_layout.h"
#include "core/world/game_log.h"
#include "core/world/world_system.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/mods_txt.h"
#include "foundation/profiles.h"
#include "platform/platform.h"

namespace vorlan {

std::atomic<bool> ProfileWarning{false};

namespace {

namespace fs = std::filesystem;

constexpr int kPollSteps = 7;
constexpr unsigned kPollStepMs = 100;
constexpr char kTitle[] = "Dit profiel past niet bij deze server";
constexpr char kBody[] =
    "Het mist de mods van deze server (zoals ProMods) en heeft al saves. Laden laat de game waarschijnlijk crashen. "
    "Kies een ander profiel of maak een nieuw profiel.";

struct Watcher {
    std::atomic<bool> stop{false};
    ModGroups groups;
    fs::path home;
    platform::Worker* worker = nullptr;
};

std::mutex g_watcher_lock;
Watcher* g_watcher = nullptr;

std::string Utf8(const fs::path& p) { return platform::PathUtf8(p); }

fs::path FromUtf8(const std::string& text) { return PathFromUtf8(text); }

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

void WatchLog(void* argument) {
    auto* w = static_cast<Watcher*>(argument);
    const fs::path log = w->home / "game.log.txt";
    const LogClock start = world_system::ProcessStartClock();
    LogFollower follower;
    ProfileLineState state;
    while (!w->stop.load()) {
        for (int i = 0; i < kPollSteps && !w->stop.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        if (w->stop.load()) break;
        uint64_t size = 0;
        if (!world_system::FileSize(log, size)) continue;
        PollGameLog(
            follower, size,
            [&](uint64_t offset, char* out, size_t n) { return world_system::ReadFileAt(log, offset, out, n); }, start,
            [&](std::string_view line) {
                const ProfileLineOutcome outcome = HandleProfileLogLine(state, line, ProfileWarning.load());
                if (outcome.action == ProfileLineAction::Check) {
                    ProfileWarning.store(false);
                    ProfileWarning.store(CheckProfile(w->home, outcome.name, outcome.type, w->groups));
                } else if (outcome.action == ProfileLineAction::SaveLoaded) {
                    Log("[profiel] LET OP: save wordt toch geladen met een profiel dat niet past");
                    ProfileWarning.store(false);
                }
            });
    }
}

}  // namespace

std::vector<fs::path> SteamCloudProfileFolders(const std::string& folder_name) {
    std::vector<fs::path> out;
    fs::path steam;
    if (!world_system::SteamPath(steam)) return out;
    const fs::path tail = fs::path("227300") / "remote" / "profiles" / FromUtf8(folder_name);
    const fs::path userdata = steam / "userdata";
    uint32_t user = 0;
    if (world_system::SteamActiveUser(user)) out.push_back(userdata / std::to_string(user) / tail);
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(userdata, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        fs::path candidate = entry / tail;
        if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
    }
    return out;
}

bool HasSaves(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder / "save", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_directory(ec2) && IsFile(it->path() / "game.sii")) return true;
    }
    return false;
}

fs::path RememberedProfilesPath(const fs::path& home) { return home / "vorlan_profielen.txt"; }

bool IsRememberedProfile(const fs::path& home, const std::string& key) {
    std::ifstream in(RememberedProfilesPath(home), std::ios::binary);
    std::string line;
    while (in && std::getline(in, line))
        if (TrimLine(line) == key) return true;
    return false;
}

bool CheckProfile(const fs::path& home, const std::string& name, const std::string& type, const ModGroups& groups) {
    const std::string folder_name = ProfileFolderName(name);
    const std::string label = name + " (" + folder_name + ")";
    std::vector<fs::path> candidates;
    if (type.find("cloud") == std::string::npos) candidates.push_back(home / "profiles" / FromUtf8(folder_name));
    if (type.find("local") == std::string::npos)
        for (fs::path& p : SteamCloudProfileFolders(folder_name)) candidates.push_back(std::move(p));
    fs::path folder;
    for (const fs::path& c : candidates)
        if (IsFile(c / "profile.sii")) {
            folder = c;
            break;
        }
    if (folder.empty()) {
        Log("[profiel] %s: profielmap niet gevonden, niet te controleren", label.c_str());
        return false;
    }
    std::vector<std::string> missing;
    const int result = ProfileModCheck(folder / "profile.sii", groups, missing);
    if (result < 0) {
        Log("[profiel] %s: profile.sii niet te lezen (%s), niet te controleren", label.c_str(), Utf8(folder).c_str());
        return false;
    }
    if (result == 1) {
        Log("[profiel] %s: past, heeft alle %zu lokaal-mods van de server", label.c_str(), groups.size());
        return false;
    }
    const std::string key = type + "|" + folder_name;
    if (!HasSaves(folder)) {
        const fs::path file = RememberedProfilesPath(home);
        if (!IsRememberedProfile(home, key)) {
            // A failed append is not reported: the profile is judged again next time.
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << key << '\n';
        }
        Log("[profiel] %s: nieuw profiel zonder save, past (onthouden in %s)", label.c_str(), Utf8(file).c_str());
        return false;
    }
    if (IsRememberedProfile(home, key)) {
        Log("[profiel] %s: op deze server nieuw begonnen, past", label.c_str());
        return false;
    }
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) names += (i ? ", " : "") + missing[i];
    Log("[profiel] LET OP %s: mist %zu van %zu lokaal-mods (%s) en heeft saves; laden laat de game crashen. Melding in "
        "beeld.",
        label.c_str(), missing.size(), groups.size(), names.c_str());
    return true;
}

void StartProfileCheck(const ModGroups& groups) {
    std::lock_guard lock(g_watcher_lock);
    if (groups.empty() || g_watcher) return;
    auto* w = new Watcher;
    w->groups = groups;
    w->home = GameHome();
    Log("[profiel] wacht aan: %zu lokaal-mod(s) moeten in het gekozen profiel staan", groups.size());
    w->worker = platform::StartWorker(&WatchLog, w);
    if (w->worker)
        g_watcher = w;
    else
        delete w;
}

void StopProfileCheck() {
    std::lock_guard lock(g_watcher_lock);
    Watcher* w = std::exchange(g_watcher, nullptr);
    if (!w) return;
    w->stop.store(true);
    // The watcher leaves within one poll step; one that does not is left with its state.
    if (platform::StopWorker(w->worker, 2 * kPollStepMs + 300)) delete w;
}

ProfileWarningBox PlaceProfileWarning(float w, float h, float title_w, float title_h, float body_w, float body_h) {
    ProfileWarningBox box{};
    box.scale = std::max(1.0f, h / 1080.0f);
    box.wrap = std::min(760.0f * box.scale, 0.6f * w);
    box.margin = 14.0f * box.scale;
    box.width = std::max(title_w, body_w) + 2 * box.margin;
    box.height = title_h + body_h + 2.6f * box.margin;
    box.x = std::floor(w / 2 - box.width / 2);
    // The top of the place the shared layout keeps for it, below the notices' column.
    box.y = std::floor(CurrentHudLayout(w, h).profile.y);
    return box;
}

void DrawProfileWarning() {
    if (!ProfileWarning.load()) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImFont* font = ImGui::GetFont();
    const float s = std::max(1.0f, display.y / 1080.0f);
    const float wrap = std::min(760.0f * s, 0.6f * display.x);
    const char* title = lang::core::Tr(kTitle);
    const char* body = lang::core::Tr(kBody);
    const ImVec2 title_size = font->CalcTextSizeA(22 * s, FLT_MAX, wrap, title);
    const ImVec2 body_size = font->CalcTextSizeA(15 * s, FLT_MAX, wrap, body);
    const ProfileWarningBox box =
        PlaceProfileWarning(display.x, display.y, title_size.x, title_size.y, body_size.x, body_size.y);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const ImVec2 a(box.x, box.y), b(box.x + box.width, box.y + box.height);
    draw->AddRectFilled(a, b, IM_COL32(60, 8, 8, 235), 6 * s);
    draw->AddRect(a, b, IM_COL32(235, 70, 60, 255), 6 * s, 0, 2 * s);
    draw->AddText(font, 22 * s, ImVec2(box.x + box.margin, box.y + box.margin), IM_COL32(255, 255, 255, 255), title,
                  nullptr, wrap);
    draw->AddText(font, 15 * s, ImVec2(box.x + box.margin, box.y + 1.6f * box.margin + title_size.y),
                  IM_COL32(255, 215, 205, 245), body, nullptr, wrap);
}

}  // namespace vorlan
