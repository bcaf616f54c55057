// The main window's decisions that need no window: the version texts, what an update result shows
// and what a press on Start leads to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/server_test.h"
#include "vorlan/version.h"

namespace vorlan::launcher {

inline constexpr int kLauncherVersion = kVersionNumber;

// 121 -> "1.2.1"; numbers below 100 as plain decimal.
std::wstring VersionText(int version);

inline constexpr uint32_t kStatusNeutral = Rgb(235, 238, 245);
inline constexpr uint32_t kStatusWarning = Rgb(200, 120, 0);
inline constexpr uint32_t kStatusGood = Rgb(20, 140, 60);
inline constexpr uint32_t kStatusDevelopment = Rgb(110, 110, 110);

struct StatusLine {
    std::wstring text;
    uint32_t colour = 0;
};

enum class UpdateState { Unknown, UpToDate, Needed };
struct UpdateOutcome {
    StatusLine status;
    UpdateState state = UpdateState::Unknown;  // Unknown: the buttons stay as they are
};
// `answered`: the update server answered; `announced`: the version it announced; `refused`: a
// newer version was announced without a signed list the launcher accepts (the player may start).
UpdateOutcome DescribeUpdateResult(bool answered, int announced, bool refused = false);
// Without an update address.
StatusLine DevelopmentVersionLine();

enum class StartStep {
    Refused,  // show `status` (colour given or kept) and stop
    Ignore,   // Start is busy or disabled
    RunMods,  // save the settings and start the mods preparation
};
enum class StartFocus { None, UpdateButton, NameEdit };
struct StartDecision {
    StartStep step = StartStep::Ignore;
    std::wstring status;
    std::optional<uint32_t> colour;  // none: leave the status colour as it is
    StartFocus focus = StartFocus::None;
};
struct StartState {
    bool update_nodig = false;
    bool selected_open = true;
    bool start_enabled = true;
    bool start_bezig = false;
    std::wstring name;  // as typed
};
StartDecision DecideStart(const StartState& state);

}  // namespace vorlan::launcher
