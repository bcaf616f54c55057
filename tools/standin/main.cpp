// vorlan_standin: a stand-in for the game's side of the telemetry interface. It loads a plug-in the
// way the game does and drives a truck along a scripted route so that the plug-in and the core can
// be tested end to end without the game. On Windows it also hosts the core: the core is loaded at
// start as the launcher injects it, and the game window, swap chain, input devices and console
// function it hooks are here (game_win32.h).
//
// Index
//   Options       command line
//   Route         the truck's pose over time
//   Script        configuration and gameplay events along the drive
//   Frame loop    event order of one game frame
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/standin/game_jobs.h"
#include "tools/standin/game_rules.h"
#include "tools/standin/host.h"
#include "tools/standin/input_script.h"
#if defined(_WIN32)
#include "tools/standin/game_files.h"
#include "tools/standin/game_win32.h"
#include "tools/standin/traffic_world.h"
#endif

namespace vorlan::standin {
namespace {

// ---- Options ------------------------------------------------------------------------------------
struct Options {
    std::filesystem::path plugin;  // empty: every plug-in in bin/win_x64/plugins beside the program
    double duration_s = 10.0;      // driving time
    double fps = 60.0;
    std::string route = "loop";    // loop | straight | still
    double load_wait_s = 0.0;      // after init, before the first frame (the game loading)
    double shutdown_wait_s = 0.0;  // after the drive, no frames (menus), before shutdown
    double pause_at_s = -1.0;
    double pause_for_s = 0.0;
    bool no_plugin = false;
    HostOptions host;
    // Windows only: the core and the game window.
    std::filesystem::path core;
    double unload_core_at_s = -1.0;
    bool window = false;
    bool proxy_present = false;
    bool flip = false;
    bool rgba = false;
    double resize_at_s = -1.0;
    int window_width = 800, window_height = 600;  // the game window's client area
    int traffic_cars = 0;                         // AI cars on the traffic world's loop road
    bool trucks = false;                          // the player has a truck, the game makes vehicles
    // The player's horn button held from `at_s` for `for_s` seconds (the drive's clock).
    struct Press {
        double at_s, for_s;
    };
    std::vector<Press> horn;
    bool economy = false;                         // the jobs app's economy is laid out (game_jobs.h)
    // Repeatable: one picture per --screenshot, in time order as given.
    struct Shot {
        double at_s;
        std::filesystem::path file;
    };
    std::vector<Shot> screenshots;
    std::vector<InputAction> input;
    // The input script and the screenshots count from the frame in which a core log (core_*.log in
    // this folder) first holds this text; empty: from the start of the drive.
    std::filesystem::path script_log_folder;
    std::string script_log_text;
    // The drive's clock counts frames (frames / fps) instead of wall time: on a slow machine
    // everything timed waits for its frames, so no scripted press falls between two frames.
    bool frame_clock = false;
    // The console window, the limiter, the sky and the dashboard clock (game_rules.h).
    RulesOptions rules;
};

void PrintUsage() {
    std::printf(
        "usage: vorlan_standin [options]\n"
        "  --plugin PATH         load this plug-in (default: bin/win_x64/plugins beside the program)\n"
        "  --duration S          seconds of driving (default 10)\n"
        "  --fps N               game frames per second (default 60)\n"
        "  --route NAME          loop, straight, still or brake (default loop)\n"
        "  --load-wait S         seconds between init and the first frame (default 0)\n"
        "  --shutdown-wait S     seconds without frames before shutdown (default 0)\n"
        "  --pause-at S          pause the game S seconds into the drive\n"
        "  --pause-for S         for this long (default 1)\n"
        "  --game-id ID          game id handed to the plug-in (default eut2)\n"
        "  --legacy-trailer      offer only the old trailer channel names\n"
        "  --no-plugin           run the frames without a telemetry plug-in\n"
        "  --frame-clock         the drive's seconds are frames / fps, not wall time\n"
        "  --game-clock MIN      game.time at the start of the drive (default 480)\n"
        "Windows build only:\n"
        "  --core PATH           load this library (vorlan_core.dll) with LoadLibraryW at start\n"
        "  --unload-core-at S    FreeLibrary of the core S seconds into the drive\n"
        "  --traffic N           N AI cars on the traffic world's loop road (default 0)\n"
        "  --trucks              the player sits in a truck and the game makes vehicles and sounds\n"
        "  --horn S:D            the player holds the horn at S for D seconds (repeatable)\n"
        "  --economy             the jobs app's economy: cities, companies, offers (Windows only)\n"
        "  --window              a window with a Direct3D 11 swap chain, presented every frame\n"
        "  --proxy-present       dxgi.dll acts as a proxy: swap chains with their own Present\n"
        "  --flip                flip-sequential swap chain with two buffers (default discard, one)\n"
        "  --rgba                R8G8B8A8 back buffers (default B8G8R8A8)\n"
        "  --size WxH            the window's client area (default 800x600)\n"
        "  --resize-at S         resize the window and call ResizeBuffers S seconds into the drive\n"
        "  --screenshot S FILE   save what the window shows S seconds into the drive as a PNG\n"
        "  --send-input SCRIPT   SendInput at given seconds: 2.0:keydown:0x1E,2.5:keyup:0x1E,\n"
        "                        3.0:click:0, down:N, up:N, move:DX:DY, wheel:DELTA\n"
        "  --script-after-log DIR TEXT  the --send-input and --screenshot seconds count from the frame\n"
        "                        in which a core_*.log in DIR holds TEXT\n"
        "  --type-console S TEXT type TEXT into the console window at S (script seconds)\n"
        "  --own-limiter KMH:ON  the player's own limiter (default 100:0)\n"
        "  --game-files, --mount-user-at S, --profile S:NAME:TYPE, --load-save-at S, --truncate-log-at S,\n"
        "  --mount-later-at S, --no-dlc-mount, --no-game-log   the game's file system (README)\n");
}

// The game's own arguments (what a launcher passes: -pure, -nointro, -homedir DIR) mean nothing
// here; they are shown so that a test can see what the game was given.
bool IsGameArgument(const std::string& a) { return a.size() > 1 && a[0] == '-' && a[1] != '-' && a != "-h"; }

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        const int rules = ParseRulesOption(argc, argv, i, o.rules);
        if (rules < 0) return false;
        if (rules > 0) {
            // taken with its values
        } else if (IsGameArgument(a)) {
            std::printf("[standin] game argument ignored: %s", a.c_str());
            if (a == "-homedir" && i + 1 < argc) std::printf(" %s", argv[++i]);
            std::printf("\n");
        } else if (a == "--legacy-trailer") {
            o.host.legacy_trailer = true;
        } else if (a == "--economy") {
            o.economy = true;
        } else if (a == "--no-plugin") {
            o.no_plugin = true;
        } else if (a == "--frame-clock") {
            o.frame_clock = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--proxy-present") {
            o.proxy_present = o.window = true;
        } else if (a == "--flip") {
            o.flip = true;
        } else if (a == "--rgba") {
            o.rgba = true;
        } else if (a == "--trucks") {
            o.trucks = true;
        } else if (a == "--help" || a == "-h") {
            return false;
#if defined(_WIN32)
        } else if (const int taken = ParseGameFilesOption(argc, argv, i); taken != 0) {
            if (taken < 0) return false;
#endif
        } else if (!value(v)) {
            std::printf("[standin] missing or unknown option: %s\n", a.c_str());
            return false;
        } else if (a == "--plugin") {
            o.plugin = v;
        } else if (a == "--traffic") {
            o.traffic_cars = std::atoi(v);
        } else if (a == "--horn") {
            Options::Press press{};
            if (std::sscanf(v, "%lf:%lf", &press.at_s, &press.for_s) != 2 || press.for_s <= 0) {
                std::printf("[standin] --horn wants S:D, not %s\n", v);
                return false;
            }
            o.horn.push_back(press);
        } else if (a == "--duration") {
            o.duration_s = std::atof(v);
        } else if (a == "--fps") {
            o.fps = std::atof(v);
        } else if (a == "--route") {
            o.route = v;
        } else if (a == "--load-wait") {
            o.load_wait_s = std::atof(v);
        } else if (a == "--shutdown-wait") {
            o.shutdown_wait_s = std::atof(v);
        } else if (a == "--pause-at") {
            o.pause_at_s = std::atof(v);
            if (o.pause_for_s <= 0) o.pause_for_s = 1.0;
        } else if (a == "--pause-for") {
            o.pause_for_s = std::atof(v);
        } else if (a == "--game-id") {
            o.host.game_id = v;
        } else if (a == "--core") {
            o.core = v;
        } else if (a == "--unload-core-at") {
            o.unload_core_at_s = std::atof(v);
        } else if (a == "--size") {
            if (std::sscanf(v, "%dx%d", &o.window_width, &o.window_height) != 2 || o.window_width < 320 ||
                o.window_height < 240 || o.window_width > 7680 || o.window_height > 4320) {
                std::printf("[standin] --size needs WxH between 320x240 and 7680x4320: %s\n", v);
                return false;
            }
        } else if (a == "--resize-at") {
            o.resize_at_s = std::atof(v);
        } else if (a == "--screenshot") {
            const double at_s = std::atof(v);
            const char* file = nullptr;
            if (!value(file)) {
                std::printf("[standin] --screenshot needs a time and a file\n");
                return false;
            }
            o.screenshots.push_back({at_s, file});
        } else if (a == "--script-after-log") {
            const char* text = nullptr;
            if (!value(text) || !*text) {
                std::printf("[standin] --script-after-log needs a folder and a text\n");
                return false;
            }
            o.script_log_folder = v;
            o.script_log_text = text;
        } else if (a == "--send-input") {
            std::string error;
            if (!ParseInputScript(v, o.input, error)) {
                std::printf("[standin] --send-input: %s\n", error.c_str());
                return false;
            }
        } else {
            std::printf("[standin] unknown option: %s\n", a.c_str());
            return false;
        }
    }
    if (!(o.fps >= 1.0 && o.fps <= 1000.0) || !(o.duration_s >= 0.0)) {
        std::printf("[standin] --fps must be 1-1000 and --duration not negative\n");
        return false;
    }
    if (o.route != "loop" && o.route != "straight" && o.route != "still" && o.route != "brake") {
        std::printf("[standin] unknown route: %s\n", o.route.c_str());
        return false;
    }
    const bool sized = o.window_width != 800 || o.window_height != 600;
    const bool needs_window = sized || o.resize_at_s >= 0 || !o.screenshots.empty() || !o.input.empty() || o.flip ||
                              o.rgba || !o.script_log_text.empty() || RulesNeedWindows(o.rules);
#if defined(_WIN32)
    if (needs_window && !o.window) {
        std::printf(
            "[standin] --size, --resize-at, --screenshot, --send-input, --script-after-log, --flip, --rgba, "
            "--type-console and --own-limiter need --window\n");
        return false;
    }
    if (o.unload_core_at_s >= 0 && o.core.empty()) {
        std::printf("[standin] --unload-core-at needs --core\n");
        return false;
    }
#else
    if (needs_window || o.window || !o.core.empty() || o.unload_core_at_s >= 0 || o.traffic_cars != 0 || o.trucks ||
        !o.horn.empty() || o.economy) {
        std::printf("[standin] the core and the game window exist only in the Windows build\n");
        return false;
    }
#endif
    return true;
}

std::filesystem::path ProgramFolder(const char* argv0) {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    if (n > 0 && n < std::size(buffer)) return std::filesystem::path(buffer).parent_path();
#else
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path();
#endif
    return std::filesystem::absolute(argv0).parent_path();
}

// ---- Route --------------------------------------------------------------------------------------
struct Pose {
    double x, y, z;
    float heading, pitch, roll;  // turns
    float speed;                 // m/s
    float steering;
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kStartX = -31250.5, kStartY = 48.25, kStartZ = 9876.125;  // never the (0,0,0) "no world"

// "brake": north as "straight" to 22 m/s in 5 s, held until 8 s, braked to a stop by 12 s.
Pose BrakingAt(Pose p, double t) {
    const double top = 22.0;
    double speed = 0, distance = 0;
    if (t < 5) {
        speed = top * t / 5;
        distance = 0.5 * speed * t;
    } else if (t < 8) {
        speed = top;
        distance = 55 + top * (t - 5);
    } else if (t < 12) {
        speed = top * (12 - t) / 4;
        distance = 121 + (top + speed) / 2 * (t - 8);
    } else {
        distance = 165;
    }
    p.speed = static_cast<float>(speed);
    p.z -= distance;
    return p;
}

// Speed ramps up over 5 s to 22 m/s. "loop" drives a circle of 250 m radius, "straight" heads north
// (heading 0 = towards -z in the game's world), "still" stands at the start with the engine idling.
Pose RouteAt(const std::string& route, double t) {
    Pose p{kStartX, kStartY, kStartZ, 0.f, 0.f, 0.f, 0.f, 0.f};
    if (route == "still") return p;
    if (route == "brake") return BrakingAt(p, t);
    const double top = 22.0, ramp = 5.0;
    const double speed = t < ramp ? top * t / ramp : top;
    const double distance = t < ramp ? 0.5 * top * t * t / ramp : 0.5 * top * ramp + top * (t - ramp);
    p.speed = static_cast<float>(speed);
    if (route == "straight") {
        p.z -= distance;
        p.pitch = 0.005f;  // a slight climb
        p.y += distance * std::sin(0.005 * 2 * kPi);
        return p;
    }
    const double radius = 250.0;
    const double angle = distance / radius;  // radians driven around the centre
    p.x = kStartX + radius * (1.0 - std::cos(angle));
    p.z = kStartZ - radius * std::sin(angle);
    double turns = -angle / (2 * kPi);  // turning right: heading decreases
    turns -= std::floor(turns);
    p.heading = static_cast<float>(turns);
    p.roll = -0.004f;
    p.steering = -0.12f;
    return p;
}

// The trailer follows 9.5 m behind the truck along its heading.
scs::DPlacement TrailerBehind(const Pose& p) {
    const double h = p.heading * 2 * kPi;
    scs::DPlacement d{};
    d.position = {p.x + 9.5 * std::sin(h), p.y, p.z + 9.5 * std::cos(h)};
    d.orientation = {p.heading, p.pitch, 0.f};
    return d;
}

// ---- Script -------------------------------------------------------------------------------------
scs::NamedValue Attr(const char* name, scs::ValueType type) {
    scs::NamedValue v{};
    v.name = name;
    v.index = scs::kIndexNone;
    v.value.type = type;
    return v;
}
scs::NamedValue StringAttr(const char* name, const char* text) {
    scs::NamedValue v = Attr(name, scs::kTypeString);
    v.value.value_string = text;
    return v;
}

std::vector<scs::NamedValue> JobAttributes(bool second) {
    std::vector<scs::NamedValue> a;
    a.push_back(StringAttr("cargo.id", second ? "wood" : "cement"));
    a.push_back(StringAttr("cargo", second ? "Hout" : "Cement \"premium\""));
    a.push_back(StringAttr("source.company.id", "bouwmat"));
    a.push_back(StringAttr("source.company", "BouwMat"));
    a.push_back(StringAttr("source.city.id", "amsterdam"));
    a.push_back(StringAttr("source.city", "Amsterdam"));
    a.push_back(StringAttr("destination.company.id", "stokes"));
    a.push_back(StringAttr("destination.company", "Stokes"));
    a.push_back(StringAttr("destination.city.id", "koln"));
    a.push_back(StringAttr("destination.city", second ? "Köln" : "Rotterdam"));
    scs::NamedValue income = Attr("income", scs::kTypeU64);
    income.value.value_u64 = second ? 9100 : 12345;
    a.push_back(income);
    scs::NamedValue km = Attr("planned_distance.km", scs::kTypeU32);
    km.value.value_u32 = second ? 264 : 321;
    a.push_back(km);
    scs::NamedValue loaded = Attr("cargo.loaded", scs::kTypeBool);
    loaded.value.value_bool = 1;
    a.push_back(loaded);
    return a;
}

std::vector<scs::NamedValue> TruckAttributes() {
    scs::NamedValue cabin = Attr("cabin.position", scs::kTypeFVector);
    cabin.value.value_fvector = {0.0f, 1.45f, -1.2f};
    scs::NamedValue head = Attr("head.position", scs::kTypeFVector);
    head.value.value_fvector = {-0.6f, 1.3f, 0.35f};
    return {cabin, head};
}

std::vector<scs::NamedValue> Delivered() {
    scs::NamedValue revenue = Attr("revenue", scs::kTypeS64);
    revenue.value.value_s64 = 12345;
    scs::NamedValue km = Attr("distance.km", scs::kTypeFloat);
    km.value.value_float = 321.5f;
    scs::NamedValue damage = Attr("cargo.damage", scs::kTypeFloat);
    damage.value.value_float = 0.02f;
    return {revenue, km, damage};
}

std::vector<scs::NamedValue> Cancelled() {
    scs::NamedValue penalty = Attr("cancel.penalty", scs::kTypeS64);
    penalty.value.value_s64 = 2500;
    return {penalty};
}

// Milestones of the drive, as fractions of its duration.
struct Script {
    bool truck_config = false, job_a = false, delivered = false, job_b = false, cancelled = false, detached = false;
};

void Say(const char* what) {
    std::printf("[standin] %s\n", what);
    std::fflush(stdout);
}

// ---- Frame loop ---------------------------------------------------------------------------------
scs::Value MakeBool(bool on) {
    scs::Value v{};
    v.type = scs::kTypeBool;
    v.value_bool = on ? 1 : 0;
    return v;
}
scs::Value MakeFloat(float f) {
    scs::Value v{};
    v.type = scs::kTypeFloat;
    v.value_float = f;
    return v;
}
scs::Value MakeU32(uint32_t u) {
    scs::Value v{};
    v.type = scs::kTypeU32;
    v.value_u32 = u;
    return v;
}

void SendChannels(GameHost& host, const Options& o, const Pose& p, double t, bool trailer, uint32_t game_minutes) {
    scs::Value placement{};
    placement.type = scs::kTypeDPlacement;
    placement.value_dplacement.position = {p.x, p.y, p.z};
    placement.value_dplacement.orientation = {p.heading, p.pitch, p.roll};
    host.DispatchChannel("truck.world.placement", &placement);
    const scs::Value speed = MakeFloat(p.speed);
    host.DispatchChannel("truck.speed", &speed);

    const char* connected = o.host.legacy_trailer ? "trailer.connected" : "trailer.0.connected";
    const char* trailer_placement = o.host.legacy_trailer ? "trailer.world.placement" : "trailer.0.world.placement";
    const scs::Value attached = MakeBool(trailer);
    host.DispatchChannel(connected, &attached);
    if (trailer) {
        scs::Value tp{};
        tp.type = scs::kTypeDPlacement;
        tp.value_dplacement = TrailerBehind(p);
        host.DispatchChannel(trailer_placement, &tp);
    } else {
        host.DispatchChannel(trailer_placement, nullptr);  // no trailer: the channel is unavailable
    }

    scs::Value cabin{};
    cabin.type = scs::kTypeFPlacement;
    cabin.value_fplacement = {{0.f, 0.02f * std::sin(static_cast<float>(t)), 0.f}, {0.f, 0.001f, 0.f}};
    host.DispatchChannel("truck.cabin.offset", &cabin);
    scs::Value head{};
    head.type = scs::kTypeFPlacement;
    head.value_fplacement = {{0.01f, 0.f, 0.f}, {0.02f, 0.f, 0.f}};
    host.DispatchChannel("truck.head.offset", &head);

    const bool blink = std::fmod(t, 1.0) < 0.5;
    const bool braking = p.speed > 0 && std::fmod(t, 7.0) > 6.0;
    const scs::Value on = MakeBool(true), off = MakeBool(false);
    host.DispatchChannel("truck.light.parking", &on);
    host.DispatchChannel("truck.light.beam.low", &on);
    host.DispatchChannel("truck.light.beam.high", &off);
    host.DispatchChannel("truck.light.brake", braking ? &on : &off);
    host.DispatchChannel("truck.light.reverse", &off);
    host.DispatchChannel("truck.lblinker", &off);
    host.DispatchChannel("truck.rblinker", (o.route == "loop" && blink) ? &on : &off);
    host.DispatchChannel("truck.hazard.warning", &off);
    host.DispatchChannel("truck.light.beacon", &off);
    const scs::Value aux_front = MakeU32(0), aux_roof = MakeU32(2);
    host.DispatchChannel("truck.light.aux.front", &aux_front);
    host.DispatchChannel("truck.light.aux.roof", &aux_roof);

    const scs::Value steering = MakeFloat(p.steering);
    host.DispatchChannel("truck.effective.steering", &steering);
    const scs::Value rpm = MakeFloat(650.f + 60.f * p.speed);
    host.DispatchChannel("truck.engine.rpm", &rpm);
    const scs::Value throttle = MakeFloat(p.speed < 21.9f && o.route != "still" ? 0.8f : 0.3f);
    host.DispatchChannel("truck.effective.throttle", &throttle);
    const scs::Value minutes = MakeU32(game_minutes);
    host.DispatchChannel("game.time", &minutes);
    host.DispatchChannel("truck.engine.enabled", &on);
}

#if defined(_WIN32)
// The game's Windows side over one drive: the injected core, the window and what happens to them
// at given seconds. Every step prints what it did, for the tests that read the output.
class WindowsSide {
public:
    explicit WindowsSide(const Options& o) : o_(o) {}
    ~WindowsSide() {
        if (o_.window) {
            CloseInputDevices();
            CloseGameWindow();
        }
    }

    // Before anything else, as the launcher injects the core into a suspended game.
    bool LoadCore() {
        if (o_.proxy_present && !InstallProxyDxgi()) return false;
        if (o_.core.empty()) {
            StartGameFiles();
            return true;
        }
        core_ = LoadLibraryW(o_.core.wstring().c_str());
        if (!core_) {
            std::printf("[standin] core %s could not be loaded (%lu)\n", o_.core.string().c_str(), GetLastError());
            return false;
        }
        const auto console = reinterpret_cast<uintptr_t>(&vorlan_standin_console);
        std::printf("[standin] core loaded: %s (console function at RVA 0x%llX)\n", o_.core.string().c_str(),
                    static_cast<unsigned long long>(console - reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr))));
        std::fflush(stdout);
        StartGameFiles();  // the game's file system starts after the injection
        return true;
    }
    bool OpenWindow() {
        StartTrafficWorld(o_.traffic_cars);
        if (o_.trucks || !o_.horn.empty()) SetPlayerTruck(o_.trucks, MakePlayerSoundSet());
        SetPlayerInWorld(true);  // loading is over: the player stands in the world
        OpenGameRules(o_.rules);
        OpenGameJobs(o_.economy);
        if (!o_.window) return true;
        WindowOptions w;
        w.proxy = o_.proxy_present;
        w.width = o_.window_width;
        w.height = o_.window_height;
        w.flip = o_.flip;
        w.rgba = o_.rgba;
        if (!OpenGameWindow(w)) return false;
        OpenInputDevices();  // a game without input devices still draws; the lines say what failed
        return true;
    }
    // Start of a frame: messages, input, and the scripted events that are due.
    void BeginFrame(double t) {
        GameFilesFrame(t);
        bool horn = false;
        for (const Options::Press& p : o_.horn) horn = horn || (t >= p.at_s && t < p.at_s + p.for_s);
        if (horn != horn_held_) SetOwnHorn(horn_held_ = horn);
        RunGameWorldFrame();
        RunTrafficFrame((t - last_frame_t_) * 1000.0);
        RunGameJobsFrame(t);
        last_frame_t_ = t;
        if (!o_.window) {
            UnloadCoreIfDue(t);
            return;
        }
        PumpWindowMessages();
        ReadInputDevices();
        script_t_ = ScriptTime(t);
        while (script_t_ >= 0 && next_input_ < o_.input.size() && o_.input[next_input_].at_s <= script_t_)
            SendScriptedInput(o_.input[next_input_++]);
        if (!resized_ && o_.resize_at_s >= 0 && t >= o_.resize_at_s) {
            resized_ = true;
            ResizeGameWindow(1024, 640);
        }
        UnloadCoreIfDue(t);
    }
    // The game's clock of this frame: the console window, the limiter, the sky and the dashboard.
    void GameClock(double t, uint32_t game_minutes) {
        RunGameRulesFrame(o_.rules, o_.window ? script_t_ : t, game_minutes);
    }
    // End of a frame: draw and present, then what must see the presented picture.
    void EndFrame(double) {
        if (!o_.window) return;
        PresentFrame();
        while (script_t_ >= 0 && next_shot_ < o_.screenshots.size() && script_t_ >= o_.screenshots[next_shot_].at_s) {
            const std::filesystem::path& file = o_.screenshots[next_shot_++].file;
            const bool ok = SaveScreenshot(file);
            std::printf("[standin] screenshot %s: %s\n", ok ? "saved" : "failed", file.string().c_str());
            std::fflush(stdout);
        }
    }
    void Finish() {
        SetPlayerInWorld(false);  // back to the menus
        // An unload asked for beyond the drive happens here, with the player out of the world.
        if (core_ && o_.unload_core_at_s >= 0) UnloadCoreIfDue(o_.unload_core_at_s);
        if (!o_.window) return;
        if (script_start_ < 0 && !o_.script_log_text.empty())
            std::printf("[standin] log line never seen, script not run: %s\n", o_.script_log_text.c_str());
        std::printf("[standin] frames presented: %llu\n", static_cast<unsigned long long>(PresentedFrames()));
        std::fflush(stdout);
    }

private:
    // Seconds into the script, negative while it waits for its log line (looked for every fifth
    // frame: the log is small, but read whole).
    double ScriptTime(double t) {
        if (o_.script_log_text.empty()) return t;
        if (script_start_ < 0 && frames_waited_++ % 5 == 0 &&
            LogFolderHas(o_.script_log_folder, "core_", o_.script_log_text)) {
            script_start_ = t;
            std::printf("[standin] log line seen at %.2f s, the script starts: %s\n", t, o_.script_log_text.c_str());
            std::fflush(stdout);
        }
        return script_start_ < 0 ? -1.0 : t - script_start_;
    }

    void UnloadCoreIfDue(double t) {
        if (!core_ || o_.unload_core_at_s < 0 || t < o_.unload_core_at_s) return;
        const BOOL freed = FreeLibrary(core_);
        core_ = nullptr;
        std::printf("[standin] core unloaded at %.2f s (FreeLibrary %s, %llu frames presented)\n", t,
                    freed ? "ok" : "failed", static_cast<unsigned long long>(PresentedFrames()));
        if (o_.window)
            std::printf("[standin] window procedure %s\n", WindowProcedureIsOurs() ? "restored" : "still replaced");
        PrintGameRulesCode();
        std::fflush(stdout);
    }

    const Options& o_;
    HMODULE core_ = nullptr;
    size_t next_input_ = 0;
    bool resized_ = false;
    size_t next_shot_ = 0;
    double script_start_ = -1.0;
    double script_t_ = -1.0;     // this frame's
    double last_frame_t_ = 0.0;  // the drive's seconds at the previous frame (the traffic's step)
    bool horn_held_ = false;
    uint64_t frames_waited_ = 0;
};
#else
// The Linux build hosts only the plug-in.
class WindowsSide {
public:
    explicit WindowsSide(const Options&) {}
    bool LoadCore() { return true; }
    bool OpenWindow() { return true; }
    void BeginFrame(double) {}
    void GameClock(double, uint32_t) {}
    void EndFrame(double) {}
    void Finish() {}
};
#endif

int Run(const Options& o, const char* argv0) {
    WindowsSide side(o);
    if (!side.LoadCore()) return 2;
    GameHost host(o.host);
    std::vector<std::filesystem::path> candidates;
    if (o.no_plugin) {
        // frames without a plug-in: the core and the window alone
    } else if (!o.plugin.empty()) {
        candidates.push_back(o.plugin);
    } else {
        // Installed as the game (in bin/win_x64) its plug-ins are beside it, as the game's are.
        auto folder = ProgramFolder(argv0) / "plugins";
        std::error_code exists_ec;
        if (!std::filesystem::is_directory(folder, exists_ec))
            folder = ProgramFolder(argv0) / "bin" / "win_x64" / "plugins";
#if defined(_WIN32)
        const char* ext = ".dll";
#else
        const char* ext = ".so";
#endif
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
            if (e.path().extension() == ext) candidates.push_back(e.path());
        }
    }
    // The game keeps every plug-in that accepts; this stand-in drives the first one that does.
    bool loaded = false;
    for (const auto& file : candidates) {
        if (host.Load(file)) {
            std::printf("[standin] loaded %s\n", file.string().c_str());
            loaded = true;
            break;
        }
    }
    if (!loaded && !o.no_plugin) {
        Say(candidates.empty() ? "no plug-in found" : "no plug-in accepted");
        return 2;
    }

    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::duration<double>(1.0 / o.fps);
    if (o.load_wait_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(o.load_wait_s));
    if (!side.OpenWindow()) return 2;

    Script script;
    bool clear_job = false;
    bool paused = true;  // the game starts paused until the world is loaded
    uint64_t frames = 0;
    const auto start = Clock::now();
    auto next = start;
    double paused_time = 0.0;  // simulation time stands still while paused
    double sim_time = 0.0;
    for (;;) {
        const double t = o.frame_clock ? static_cast<double>(frames) / o.fps
                                       : std::chrono::duration<double>(Clock::now() - start).count();
        if (t >= o.duration_s) break;
        const double f = o.duration_s > 0 ? t / o.duration_s : 1.0;
        side.BeginFrame(t);

        // 1. Configuration events (when something changed).
        if (!script.truck_config) {
            script.truck_config = true;
            host.DispatchNamedEvent(scs::kEventConfiguration, "truck", TruckAttributes());
            Say("configuration truck");
        }
        if (!script.job_a) {
            script.job_a = true;
            host.DispatchNamedEvent(scs::kEventConfiguration, "job", JobAttributes(false));
            Say("configuration job A");
        }
        // A job that ended in the previous frame's gameplay event is dropped from the
        // configuration one frame later, so the plug-in still holds it when the event arrives.
        if (clear_job) {
            clear_job = false;
            host.DispatchNamedEvent(scs::kEventConfiguration, "job", {});
            Say("configuration job (none)");
        }
        bool deliver_now = false, cancel_now = false;
        if (!script.delivered && f >= 0.4) script.delivered = deliver_now = clear_job = true;
        if (!script.job_b && f >= 0.5) {
            script.job_b = true;
            host.DispatchNamedEvent(scs::kEventConfiguration, "job", JobAttributes(true));
            Say("configuration job B");
        }
        if (!script.cancelled && f >= 0.7) script.cancelled = cancel_now = clear_job = true;
        // 2. Paused or started (when it changed).
        const bool want_paused = o.pause_at_s >= 0 && t >= o.pause_at_s && t < o.pause_at_s + o.pause_for_s;
        if (want_paused != paused) {
            paused = want_paused;
            host.DispatchEvent(paused ? scs::kEventPaused : scs::kEventStarted, nullptr);
            Say(paused ? "paused" : "started");
        }
        if (!paused)
            sim_time = t - paused_time;
        else
            paused_time = t - sim_time;

        // 3. Frame start.
        scs::FrameStartInfo info{};
        info.flags = frames == 0 ? 1u : 0u;
        info.render_time = static_cast<uint64_t>(t * 1e6);
        info.simulation_time = static_cast<uint64_t>(sim_time * 1e6);
        info.paused_simulation_time = static_cast<uint64_t>(paused_time * 1e6);
        host.DispatchEvent(scs::kEventFrameStart, &info);

        // 4. Gameplay events.
        if (deliver_now) {
            host.DispatchNamedEvent(scs::kEventGameplay, "job.delivered", Delivered());
            Say("gameplay job.delivered");
        }
        if (cancel_now) {
            host.DispatchNamedEvent(scs::kEventGameplay, "job.cancelled", Cancelled());
            Say("gameplay job.cancelled");
        }

        // 5. Channels.
        if (!script.detached && f >= 0.75) {
            script.detached = true;
            Say("trailer detached");
        }
        const Pose pose = RouteAt(o.route, sim_time);
        const uint32_t game_minutes = o.rules.game_clock + static_cast<uint32_t>(sim_time);
        side.GameClock(t, game_minutes);
        SendChannels(host, o, pose, t, !script.detached, game_minutes);

        // 6. Frame end.
        host.DispatchEvent(scs::kEventFrameEnd, nullptr);
        ++frames;
        side.EndFrame(t);

        next += std::chrono::duration_cast<Clock::duration>(frame);
        const auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now;  // a slow frame does not cause a burst afterwards
    }
    std::printf("[standin] drove %llu frames\n", static_cast<unsigned long long>(frames));
    std::fflush(stdout);
    side.Finish();
    if (o.shutdown_wait_s > 0) {
        Say("menu (no frames)");
        std::this_thread::sleep_for(std::chrono::duration<double>(o.shutdown_wait_s));
    }
    host.Unload();
    return 0;
}

}  // namespace
}  // namespace vorlan::standin

int main(int argc, char** argv) {
    // Started by a launcher the stand-in gets the game's command line, so its own options can also
    // come from VORLAN_STANDIN_OPTIONS (split at spaces), read before the command line's.
    std::vector<std::string> words;
    if (const char* extra = std::getenv("VORLAN_STANDIN_OPTIONS")) {
        std::istringstream in(extra);
        for (std::string w; in >> w;) words.push_back(w);
    }
    std::vector<char*> args{argv[0]};
    for (auto& w : words) args.push_back(w.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    vorlan::standin::Options options;
    if (!vorlan::standin::ParseOptions(static_cast<int>(args.size()) - 1, args.data(), options)) {
        vorlan::standin::PrintUsage();
        return 1;
    }
    return vorlan::standin::Run(options, argv[0]);
}
