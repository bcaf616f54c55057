// The objects behind game_jobs.S, at the byte offsets of the game build the core supports: the
// economy (player entry +24, company array +40 and count +48, game time +412), the player's entry
// (flags +28, bit 3 = first job done; three job pointers +40; route counter +64 and state +68),
// companies (token +0, city token +8, parking +16, name +24, city name +32, offers +128, count
// +136), offers (destination text +24, time window +72, units +76, km +80, cargo +88, expiry
// +204), cargo (token +0, name +8, ADR +88), the control object (actor +12720), the actor (trailer
// +200) and the trailer (parking spot +664, coupled trailer +4024).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/standin/game_jobs.h"

extern "C" {
uintptr_t vorlan_standin_economy_pointer = 0;
uintptr_t vorlan_standin_control_pointer = 0;
uint64_t vorlan_standin_unit_names[16] = {};
uint64_t vorlan_standin_reward_global = 45;  // euros a kilometre
char vorlan_standin_empty_text[8] = "";
}

namespace vorlan::standin {
namespace {

constexpr size_t kEconomySize = 416, kPlayerSize = 72, kCompanySize = 144, kOfferSize = 208, kCargoSize = 92;
constexpr size_t kControlActor = 12720, kActorTrailer = 200, kTrailerSpot = 664, kTrailerCoupled = 4024;

// Everything the economy holds lives until the process ends, as the game's does while a profile is
// loaded.
std::vector<std::unique_ptr<uint8_t[]>> g_blocks;
uintptr_t New(size_t n) {
    g_blocks.push_back(std::make_unique<uint8_t[]>(n));
    std::memset(g_blocks.back().get(), 0, n);
    return reinterpret_cast<uintptr_t>(g_blocks.back().get());
}
template <class T>
void Put(uintptr_t at, T value) {
    std::memcpy(reinterpret_cast<void*>(at), &value, sizeof(T));
}
template <class T>
T Get(uintptr_t at) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof(T));
    return value;
}
uintptr_t Text(const std::string& s) {
    uintptr_t at = New(s.size() + 1);
    std::memcpy(reinterpret_cast<void*>(at), s.c_str(), s.size() + 1);
    return at;
}

// The game's tokens: up to 12 characters of "0-9a-z_", base 38, the first character lowest.
uint64_t Token(const std::string& text) {
    uint64_t value = 0, scale = 1;
    for (char c : text) {
        uint64_t digit = c >= '0' && c <= '9' ? c - '0' + 1 : c >= 'a' && c <= 'z' ? c - 'a' + 11 : c == '_' ? 37 : 0;
        value += digit * scale;
        scale *= 38;
    }
    return value;
}
std::string TokenText(uint64_t token) {
    std::string out;
    for (; token; token /= 38) {
        uint64_t d = token % 38;
        out += d <= 10 ? static_cast<char>('0' + d - 1) : d <= 36 ? static_cast<char>('a' + d - 11) : '_';
    }
    return out;
}

struct Company {
    uintptr_t at;
    std::string id;
    std::vector<uintptr_t> offers;
    std::vector<uintptr_t> array;  // what the game's pointer shows
};
struct Cargo {
    uintptr_t at;
    std::string id;
    uint32_t price;
};

uintptr_t g_economy = 0, g_player = 0, g_actor = 0;
std::vector<Company> g_companies;
std::vector<uintptr_t> g_company_array;
std::vector<Cargo> g_cargos;
uintptr_t g_taken_company = 0;
double g_taken_at = -1, g_now = 0;
uintptr_t g_last_job = 0;

void PublishOffers(Company& c) {
    c.array = c.offers;
    Put<uintptr_t>(c.at + 128, reinterpret_cast<uintptr_t>(c.array.data()));
    Put<uint32_t>(c.at + 136, static_cast<uint32_t>(c.array.size()));
}

void AddCompany(const char* company, const char* city, const char* name, const char* city_name, bool on_map) {
    uintptr_t c = New(kCompanySize);
    Put<uint64_t>(c + 0, Token(company));
    Put<uint64_t>(c + 8, Token(city));
    if (on_map) Put<uintptr_t>(c + 16, New(64));
    Put<uintptr_t>(c + 24, Text(name));
    Put<uintptr_t>(c + 32, Text(city_name));
    g_companies.push_back(Company{c, std::string(company) + "." + city, {}, {}});
}

void AddCargo(const char* id, const char* name, bool adr, uint32_t price) {
    uintptr_t g = New(kCargoSize);
    Put<uint64_t>(g + 0, Token(id));
    Put<uintptr_t>(g + 8, Text(name));
    Put<uint32_t>(g + 88, adr ? 1u : 0u);
    g_cargos.push_back(Cargo{g, id, price});
}

Company* CompanyOf(const std::string& id) {
    for (Company& c : g_companies)
        if (c.id == id) return &c;
    return nullptr;
}
const Cargo* CargoOf(const std::string& id) {
    for (const Cargo& g : g_cargos)
        if (g.id == id) return &g;
    return nullptr;
}
const Cargo* CargoAt(uintptr_t at) {
    for (const Cargo& g : g_cargos)
        if (g.at == at) return &g;
    return nullptr;
}

uintptr_t AddOffer(Company& c, const Cargo& cargo, const std::string& destination, uint16_t km) {
    uintptr_t o = New(kOfferSize);
    std::memcpy(reinterpret_cast<void*>(o + 24), destination.c_str(), std::min<size_t>(destination.size(), 31));
    Put<uint32_t>(o + 72, 600);
    Put<uint32_t>(o + 76, 12);
    Put<uint16_t>(o + 80, km);
    Put<uintptr_t>(o + 88, cargo.at);
    Put<uint32_t>(o + 204, 480 + 3000);
    c.offers.push_back(o);
    PublishOffers(c);
    return o;
}

std::string Destination(uintptr_t offer) {
    char text[32] = {};
    std::memcpy(text, reinterpret_cast<const void*>(offer + 24), 31);
    return text;
}

}  // namespace

void OpenGameJobs(bool economy) {
    uintptr_t control = New(kControlActor + 8);
    g_actor = New(kActorTrailer + 8);
    Put<uintptr_t>(control + kControlActor, g_actor);
    vorlan_standin_control_pointer = control;
    for (int i = 0; i < 16; ++i) vorlan_standin_unit_names[i] = static_cast<uint64_t>(i) * 38;
    if (!economy) return;

    AddCompany("tree_et", "amsterdam", "Tree-ET", "Amsterdam", true);
    AddCompany("wgcc", "amsterdam", "WGCC", "Amsterdam", true);
    AddCompany("posped", "berlin", "Posped", "Berlin", true);
    AddCompany("lisette", "brussel", "Lisette", "Brussel", true);
    AddCompany("stokes", "rotterdam", "Stokes", "Rotterdam", true);
    AddCompany("fcp", "paris", "FCP", "Parijs", true);
    AddCompany("nbfc", "gent", "NBFC", "Gent", false);  // not on the player's map
    AddCargo("apples", "appels", false, 900);
    AddCargo("chemicals", "chemicaliën", true, 2400);
    AddCargo("lumber", "hout", false, 700);
    AddCargo("cars", "auto's", false, 3100);
    struct Row {
        const char *from, *cargo, *to;
        uint16_t km;
    } rows[] = {
        {"tree_et.amsterdam", "apples", "posped.berlin", 655},  {"tree_et.amsterdam", "lumber", "stokes.rotterdam", 78},
        {"wgcc.amsterdam", "chemicals", "fcp.paris", 503},      {"wgcc.amsterdam", "cars", "lisette.brussel", 210},
        {"posped.berlin", "apples", "tree_et.amsterdam", 660},  {"posped.berlin", "cars", "fcp.paris", 1050},
        {"lisette.brussel", "lumber", "wgcc.amsterdam", 208},   {"lisette.brussel", "chemicals", "posped.berlin", 765},
        {"stokes.rotterdam", "apples", "lisette.brussel", 148}, {"stokes.rotterdam", "cars", "posped.berlin", 620},
        {"fcp.paris", "lumber", "stokes.rotterdam", 440},       {"nbfc.gent", "apples", "fcp.paris", 290},
    };
    for (const Row& r : rows) AddOffer(*CompanyOf(r.from), *CargoOf(r.cargo), r.to, r.km);

    g_economy = New(kEconomySize);
    g_player = New(kPlayerSize);
    Put<uint8_t>(g_player + 28, 1u << 3);  // the first job is done
    Put<uintptr_t>(g_economy + 24, g_player);
    for (const Company& c : g_companies) g_company_array.push_back(c.at);
    Put<uintptr_t>(g_economy + 40, reinterpret_cast<uintptr_t>(g_company_array.data()));
    Put<uint32_t>(g_economy + 48, static_cast<uint32_t>(g_company_array.size()));
    Put<uint32_t>(g_economy + 412, 480);
    vorlan_standin_economy_pointer = g_economy;
    std::printf("[standin] economy: %zu companies, %zu offers in 6 cities\n", g_companies.size(),
                static_cast<size_t>(sizeof rows / sizeof rows[0]));
    std::fflush(stdout);
}

void RunGameJobsFrame(double t) {
    g_now = t;
    if (!g_player) return;
    uintptr_t trailer = Get<uintptr_t>(g_actor + kActorTrailer);
    if (trailer && g_taken_at >= 0 && t >= g_taken_at + 0.5 && !Get<uintptr_t>(trailer + kTrailerSpot)) {
        Put<uintptr_t>(trailer + kTrailerSpot, Get<uintptr_t>(g_taken_company + 16));
        std::printf("[standin] the trailer stands on its spot at the company\n");
        std::fflush(stdout);
    }
    uintptr_t job = Get<uintptr_t>(g_player + 40);
    if (job != g_last_job) {
        g_last_job = job;
        std::printf("[standin] player's job: %s\n", job ? Destination(job).c_str() : "none");
        std::fflush(stdout);
    }
}

}  // namespace vorlan::standin

using namespace vorlan::standin;

extern "C" {

// Words 2..4: cargo, source company and destination company.
void vorlan_standin_cheat_job_work(const uint64_t* args) {
    const char* const* words = reinterpret_cast<const char* const*>(args[0]);
    const uint64_t count = args[4];
    if (count < 5) return;
    Company* c = CompanyOf(words[3]);
    const Cargo* g = CargoOf(words[2]);
    std::printf("[standin] cheat job %s %s %s: %s\n", words[2], words[3], words[4],
                c && g ? "made" : "unknown company or cargo");
    if (c && g) AddOffer(*c, *g, words[4], 999);
    std::fflush(stdout);
}

uint8_t vorlan_standin_accept_work(uintptr_t economy, uintptr_t offer, uintptr_t company) {
    if (economy != g_economy || !g_player) return 0;
    const Cargo* cargo = CargoAt(Get<uintptr_t>(offer + 88));
    std::string from = TokenText(Get<uint64_t>(company)) + "." + TokenText(Get<uint64_t>(company + 8));
    Put<uintptr_t>(g_player + 40, offer);
    uintptr_t trailer = New(kTrailerCoupled + 8);
    Put<uintptr_t>(g_actor + kActorTrailer, trailer);
    g_taken_company = company;
    g_taken_at = g_now;
    std::printf("[standin] job accepted: %s from %s to %s (%u km), trailer waits at the company\n",
                cargo ? cargo->id.c_str() : "?", from.c_str(), Destination(offer).c_str(),
                static_cast<unsigned>(Get<uint16_t>(offer + 80)));
    std::fflush(stdout);
    return 1;
}

void vorlan_standin_route_work(uintptr_t player) {
    uint32_t counter = Get<uint32_t>(player + 64) + 1;
    Put<uint32_t>(player + 64, counter);
    Put<uint32_t>(player + 68, 2);
    uintptr_t trailer = Get<uintptr_t>(g_actor + kActorTrailer);
    std::printf("[standin] route planned to the trailer (%s), route counter %u\n",
                trailer && Get<uintptr_t>(trailer + kTrailerSpot) ? "on its spot" : "no spot yet", counter);
    std::fflush(stdout);
}

void vorlan_standin_cargo_waiting(uintptr_t) {
    std::printf("[standin] notice: je vracht wacht\n");
    std::fflush(stdout);
}

// The reward's input: the distance and the cargo's price; the reward: km × the rate + the price.
void vorlan_standin_reward_input(void* input, uintptr_t offer) {
    const Cargo* cargo = CargoAt(Get<uintptr_t>(offer + 88));
    uint64_t values[2] = {Get<uint16_t>(offer + 80), cargo ? cargo->price : 0};
    std::memcpy(input, values, sizeof values);
}
int64_t vorlan_standin_reward(const void* input, uintptr_t rate) {
    uint64_t values[2];
    std::memcpy(values, input, sizeof values);
    return static_cast<int64_t>(values[0] * rate + values[1]);
}
}
