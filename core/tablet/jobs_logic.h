// The jobs app's logic: reading the game's economy into a list of offers, the page's filter, search
// and sort, taking a job with every check, and the trailer wait after it. The game's routines sit
// behind `JobsGame`; its memory is read here, always through `SafeRead`, so a fake economy laid out
// in the test's own memory (with unreadable pages where it wants them) runs the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/format.h"

namespace vorlan {

// ---- The economy's layout in the game build we support -------------------------------------------
// Every offset of the game's economy objects the jobs app reads, in one place.
namespace jobs_layout {
// economy (the pointer held by the "cheat job" global)
constexpr size_t kEconomyPlayer = 24;
constexpr size_t kEconomyCompanies = 40;
constexpr size_t kEconomyCompanyCount = 48;
constexpr size_t kEconomyGameTime = 412;
// the player's economy entry
constexpr size_t kPlayerFlags = 28;
constexpr uint8_t kPlayerFirstJobDone = 1u << 3;
constexpr size_t kPlayerJobs = 40;  // three pointers
constexpr size_t kPlayerRouteCounter = 64;
constexpr size_t kPlayerRouteState = 68;
constexpr size_t kPlayerSize = 72;
// company
constexpr size_t kCompanyToken = 0;
constexpr size_t kCompanyCityToken = 8;
constexpr size_t kCompanyParking = 16;
constexpr size_t kCompanyName = 24;  // pointer to a zero-terminated UTF-8 text
constexpr size_t kCompanyCityName = 32;
constexpr size_t kCompanyOffers = 128;
constexpr size_t kCompanyOfferCount = 136;
constexpr size_t kCompanySize = 144;
// offer
constexpr size_t kOfferDestination = 24;
constexpr size_t kOfferDestinationBytes = 32;
constexpr size_t kOfferTimeWindow = 72;
constexpr size_t kOfferUnits = 76;
constexpr size_t kOfferDistance = 80;  // unsigned 16-bit km
constexpr size_t kOfferCargo = 88;
constexpr size_t kOfferExpiry = 204;
constexpr size_t kOfferSize = 208;
// cargo
constexpr size_t kCargoToken = 0;
constexpr size_t kCargoName = 8;
constexpr size_t kCargoAdr = 88;
constexpr size_t kCargoSize = 92;
// the game control object, the player's actor and the trailer
constexpr size_t kControlActor = 12720;
constexpr size_t kActorTrailer = 200;
constexpr size_t kTrailerSpot = 664;
constexpr size_t kTrailerCoupled = 4024;
// Longest name text read from the game (bytes, terminator included).
constexpr size_t kNameBytes = 128;
}  // namespace jobs_layout

// More companies or more offers at one company than this: the data is not trusted.
constexpr uint32_t kMaxJobCompanies = 20000;
constexpr uint32_t kMaxJobOffersPerCompany = 200;
constexpr size_t kJobsSearchBytes = 64;  // 63 bytes of text and the terminator
constexpr uint64_t kTrailerPollMs = 100;
constexpr uint64_t kPlayerPollMs = 500;
constexpr uint64_t kTrailerWaitMs = 20000;

// ---- Tokens ---------------------------------------------------------------------------------------
// The game names companies, cities and cargo by 64-bit tokens: up to 12 characters of "0-9a-z_",
// base 38, the first character lowest. False for a text that is no token.
bool TextToToken(std::string_view text, uint64_t* token);
// Empty for a value that is no token.
std::string TokenToText(uint64_t token);

// ---- Data ---------------------------------------------------------------------------------------

// A company, or a destination that is no company of this economy.
struct JobPlace {
    std::string id;       // company token "." city token
    std::string display;  // "Name (City)", or the id when the game has no names
    std::string city;     // city token
    std::string name;     // the company's name, or its token
    std::string city_name;
};

struct JobCargo {
    std::string id;
    std::string name;
    bool adr = false;
};

// One offer; its texts are those of the places and cargo it names.
struct JobOffer {
    uint32_t source = 0;       // JobsState::places
    uint32_t destination = 0;  // JobsState::places
    uint32_t cargo = 0;        // JobsState::cargos
    float km = 0;
    int64_t reward = 0;
    bool adr = false;
    bool takeable = false;
};

enum class JobStatusKind : uint8_t { Neutral, Success, Error };

struct JobStatusLine {
    std::string text;   // Dutch, as logged
    std::string shown;  // in the player's language
    JobStatusKind kind = JobStatusKind::Neutral;
};

struct TrailerWaitState {
    bool waiting = false;
    uint64_t start_ms = 0;
    uint64_t last_poll_ms = 0;
    uintptr_t last_spot = 0;
};

// Each game routine: unknown or found, off after a fault until the game restarts.
struct JobsRoutinesOff {
    bool create = false;
    bool accept = false;
    bool notify = false;
    bool route = false;
    bool reward = false;
};

struct JobsState {
    std::vector<JobPlace> places;
    std::vector<JobCargo> cargos;
    std::vector<JobOffer> offers;
    std::vector<std::string> cities;  // distinct source cities, sorted
    uint64_t list_version = 0;        // changes with every change of `offers`
    JobStatusLine status;
    int has_job = 0;  // 1 a job, 0 none, -1 unreadable
    bool first_job_done = false;
    uint64_t last_player_poll_ms = 0;
    bool player_polled = false;
    TrailerWaitState wait;
    JobsRoutinesOff off;
    std::string city;    // empty: every city
    std::string search;  // at most kJobsSearchBytes - 1 bytes
    int sort = 0;        // 0 "Kortste rit", 1 "Hoogste beloning"
};

// ---- The game side ------------------------------------------------------------------------------

// The cheat-job routine's argument list: pointers to the words and their count.
struct CheatJobArgs {
    const char* const* words = nullptr;
    uint64_t reserved[3] = {};
    uint64_t count = 0;
};
static_assert(sizeof(CheatJobArgs) == 40 && offsetof(CheatJobArgs, count) == 32, "CheatJobArgs layout");

struct JobsThreads {
    bool window_found = false;
    uint32_t ours = 0;
    uint32_t window = 0;
    std::string title;
};

// The game's routines and globals. Every call is guarded by the implementation: false means the
// routine faulted (the fault record tells why) or is not there.
class JobsGame {
public:
    virtual ~JobsGame() = default;
    // The eight lookups, run once: "cheat job", its global and "unit-namen" all found.
    virtual bool Usable() = 0;
    virtual bool HasAccept() = 0;
    virtual bool HasRoute() = 0;
    virtual bool HasCreate() = 0;
    virtual bool HasNotify() = 0;
    // Where the game keeps the economy pointer and the control object pointer (0 when unknown).
    virtual uintptr_t EconomyGlobal() = 0;
    virtual uintptr_t ControlGlobal() = 0;
    virtual bool Reward(uintptr_t economy, uintptr_t offer, int64_t* reward) = 0;
    virtual bool Accept(uintptr_t economy, uintptr_t company, uintptr_t offer, int* answer) = 0;
    virtual bool CheatJob(const CheatJobArgs& args) = 0;
    virtual bool PlanRoute(uintptr_t player) = 0;
    virtual bool CargoNotification(uintptr_t player) = 0;
    virtual JobsThreads Threads() = 0;
    virtual uint64_t NowMs() = 0;
    // Logs the last fault under "[jobs]".
    virtual void ReportFault(const char* what) = 0;
};

// ---- Reading ------------------------------------------------------------------------------------

// A zero-terminated text of at most `max` bytes (terminator included) at `address`; false when it
// cannot be read or has no terminator in time. Never reads past the terminator's page.
bool ReadGameText(uintptr_t address, size_t max, std::string* out);

struct JobPlayer {
    bool readable = false;
    uintptr_t entry = 0;
    bool first_job_done = false;
    uintptr_t jobs[3] = {};
    bool has_job() const { return jobs[0] || jobs[1] || jobs[2]; }
};
JobPlayer ReadJobPlayer(JobsGame& game);

struct TrailerView {
    uintptr_t actor = 0;
    uintptr_t trailer = 0;
    uintptr_t spot = 0;
    uintptr_t coupled = 0;
};
TrailerView ReadTrailer(JobsGame& game);

// ---- Actions --------------------------------------------------------------------------------------

// The "Jobs ophalen" / "Vernieuwen" button.
void FetchJobs(JobsState& state, JobsGame& game, Translator tr);

struct TakeJobRequest {
    std::string cargo;
    std::string source;       // company "." city
    std::string destination;  // company "." city
    std::string description;
    double list_km = 0;
};
// The "Aannemen" button (and "Rij mee"). True when the game gave the player the job.
bool TakeJob(JobsState& state, JobsGame& game, const TakeJobRequest& request, Translator tr);
// The cheat-job routine with "cheat", "job", cargo, source, destination. False when it faulted or
// is off.
bool CreateJobDirect(JobsState& state, JobsGame& game, const std::string& cargo, const std::string& source,
                     const std::string& destination);
// The game's route to the job; logs the outcome. False without routine or player, or on a fault.
bool PlanRoute(JobsState& state, JobsGame& game, const char* reason);
// The page's "Route opnieuw plannen".
void PlanRouteButton(JobsState& state, JobsGame& game, Translator tr);
// Every frame, also while the tablet is closed.
void TrailerWait(JobsState& state, JobsGame& game);
// Whether "Aannemen" and "Rij mee" may be pressed now.
bool CanTakeNewJob(const JobsState& state, JobsGame& game);

// ---- The page's list ------------------------------------------------------------------------------

// The first letter in upper case (ASCII and the Latin letters of two-byte UTF-8).
std::string FirstUpper(std::string_view text);
// Whether `needle` occurs in `hay`, ignoring ASCII case.
bool ContainsIgnoringCase(std::string_view hay, std::string_view needle);

// The visible offers (indices into state.offers) for the state's city, search and sort.
std::vector<uint32_t> VisibleOffers(const JobsState& state);

// The same, worked out again only when the list, the city, the search or the sort changed.
class VisibleOffersCache {
public:
    const std::vector<uint32_t>& Get(const JobsState& state);
    uint64_t recomputed() const { return recomputed_; }

private:
    bool valid_ = false;
    uint64_t version_ = 0;
    std::string city_;
    std::string search_;
    int sort_ = -1;
    uint64_t recomputed_ = 0;
    std::vector<uint32_t> rows_;
};

// The description handed to TakeJob for an offer of the list.
std::string OfferDescription(const JobsState& state, const JobOffer& offer, Translator tr);

}  // namespace vorlan
