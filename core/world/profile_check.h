// The profile check: follows game.log.txt in the game's own home folder, and when the player picks
// a profile that lacks the server's local mods but already has saves (loading one makes the game
// crash), shows a warning over the game until a fitting profile is chosen.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlan {

using ModGroups = std::vector<std::vector<std::string>>;

// Set while the warning is shown; the watcher sets and clears it, the frame step reads it.
extern std::atomic<bool> ProfileWarning;

// Starts the watcher thread unless `groups` is empty or a watcher runs already.
void StartProfileCheck(const ModGroups& groups);
// Tells the watcher to stop; it ends within one poll step (100 ms) and is not waited for.
void StopProfileCheck();
// Frame step: draws the warning while ProfileWarning is set.
void DrawProfileWarning();

// Steam's copies of a cloud profile: userdata\<active user>\227300\remote\profiles\<folder> first,
// then the same below every other entry of userdata. Empty without Steam.
std::vector<std::filesystem::path> SteamCloudProfileFolders(const std::string& folder_name);
// Some subfolder of folder\save holds a game.sii.
bool HasSaves(const std::filesystem::path& folder);
// vorlan_profielen.txt in `home`.
std::filesystem::path RememberedProfilesPath(const std::filesystem::path& home);
bool IsRememberedProfile(const std::filesystem::path& home, const std::string& key);

// One profile chosen in the game (name and lower-case type from its log lines), judged against
// the groups, with its log lines. Returns whether the warning is to be shown.
bool CheckProfile(const std::filesystem::path& home, const std::string& name, const std::string& type,
                  const ModGroups& groups);

// The warning's box for a display of w x h pixels: where it goes and its inner margin (tests).
struct ProfileWarningBox {
    float x, y, width, height, margin, scale, wrap;
};
ProfileWarningBox PlaceProfileWarning(float display_w, float display_h, float title_w, float title_h, float body_w,
                                      float body_h);

}  // namespace vorlan
