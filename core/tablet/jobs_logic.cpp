#include "core/tablet/jobs_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/runtime/guard.h"
#include "foundation/log.h"

namespace vorlan {

namespace L = jobs_layout;

namespace {

// Said by more than one action; macros keep them literals, as the format checks want.
#define kNoSignaturesText "De jobs van de game zijn niet gevonden (andere gameversie?)"
#define kNoEconomyText "De economie van de game is er nog niet. Laad eerst je profiel."
constexpr size_t kPage = 4096;

std::string VFormat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The status line, in Dutch for the log and translated for the page.
void Say(JobsState& state, Translator tr, JobStatusKind kind, const char* format, ...) VORLAN_PRINTF_FORMAT(4, 5);
void Say(JobsState& state, Translator tr, JobStatusKind kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    state.status.text = VFormat(format, args);
    va_end(args);
    va_start(args, format);
    // The translation keeps the Dutch conversions in order (the catalogue's build checks it).
    state.status.shown = VFormat(tr(format), args);
    va_end(args);
    state.status.kind = kind;
    Log("[jobs] %s", state.status.text.c_str());
}

bool ReadPointer(uintptr_t address, uintptr_t* out) {
    *out = 0;
    return address && SafeRead(address, out);
}

template <class T>
T FieldOf(const uint8_t* block, size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}

bool IsDottedId(std::string_view id) {
    size_t dot = id.find('.');
    if (dot == std::string_view::npos || id.find('.', dot + 1) != std::string_view::npos) return false;
    uint64_t token;
    return TextToToken(id.substr(0, dot), &token) && TextToToken(id.substr(dot + 1), &token);
}

std::string CityOf(std::string_view id) {
    size_t dot = id.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(id.substr(dot + 1));
}

struct CompanyRead {
    uintptr_t address = 0;
    std::string id;
    std::string name;
    std::string city_name;
    std::string city;
    uintptr_t parking = 0;
    uintptr_t offers = 0;
    uint32_t offer_count = 0;
};

// The company's identifier and names; false when it cannot be read or has no valid tokens.
bool ReadCompany(uintptr_t address, CompanyRead* out) {
    uint8_t block[L::kCompanySize];
    if (!address || !SafeRead(reinterpret_cast<const void*>(address), block, sizeof(block))) return false;
    std::string company = TokenToText(FieldOf<uint64_t>(block, L::kCompanyToken));
    std::string city = TokenToText(FieldOf<uint64_t>(block, L::kCompanyCityToken));
    if (company.empty() || city.empty()) return false;
    out->address = address;
    out->id = company + "." + city;
    out->city = city;
    if (!ReadGameText(FieldOf<uintptr_t>(block, L::kCompanyName), L::kNameBytes, &out->name) || out->name.empty())
        out->name = company;
    if (!ReadGameText(FieldOf<uintptr_t>(block, L::kCompanyCityName), L::kNameBytes, &out->city_name) ||
        out->city_name.empty())
        out->city_name = city;
    out->parking = FieldOf<uintptr_t>(block, L::kCompanyParking);
    out->offers = FieldOf<uintptr_t>(block, L::kCompanyOffers);
    out->offer_count = FieldOf<uint32_t>(block, L::kCompanyOfferCount);
    return true;
}

struct OfferRead {
    std::string destination;
    uintptr_t cargo = 0;
    uint16_t km = 0;
    uint32_t time_window = 0;
    uint32_t units = 0;
    uint32_t expiry = 0;
};

bool ReadOffer(uintptr_t address, OfferRead* out) {
    uint8_t block[L::kOfferSize];
    if (!address || !SafeRead(reinterpret_cast<const void*>(address), block, sizeof(block))) return false;
    const char* text = reinterpret_cast<const char*>(block + L::kOfferDestination);
    size_t length = strnlen(text, L::kOfferDestinationBytes);
    if (length == L::kOfferDestinationBytes) return false;  // no terminator inside the field
    out->destination.assign(text, length);
    if (!IsDottedId(out->destination)) return false;
    out->cargo = FieldOf<uintptr_t>(block, L::kOfferCargo);
    out->km = FieldOf<uint16_t>(block, L::kOfferDistance);
    out->time_window = FieldOf<uint32_t>(block, L::kOfferTimeWindow);
    out->units = FieldOf<uint32_t>(block, L::kOfferUnits);
    out->expiry = FieldOf<uint32_t>(block, L::kOfferExpiry);
    return true;
}

bool ReadCargo(uintptr_t address, JobCargo* out) {
    uint8_t block[L::kCargoSize];
    if (!address || !SafeRead(reinterpret_cast<const void*>(address), block, sizeof(block))) return false;
    out->id = TokenToText(FieldOf<uint64_t>(block, L::kCargoToken));
    if (out->id.empty()) return false;
    if (!ReadGameText(FieldOf<uintptr_t>(block, L::kCargoName), L::kNameBytes, &out->name) || out->name.empty())
        out->name = out->id;
    out->adr = FieldOf<uint32_t>(block, L::kCargoAdr) != 0;
    return true;
}

// The economy's company array, or false when it cannot be read or is not trusted.
bool ReadCompanyArray(uintptr_t economy, uintptr_t* array, uint32_t* count) {
    if (!ReadPointer(economy + L::kEconomyCompanies, array) || !SafeRead(economy + L::kEconomyCompanyCount, count))
        return false;
    if (*count > kMaxJobCompanies) {
        Log("[jobs] %u bedrijven: meer dan %u, de economie wordt niet vertrouwd", *count, kMaxJobCompanies);
        return false;
    }
    return *count == 0 || *array != 0;
}

// An economy pointer whose object cannot be read counts as no economy.
uintptr_t Economy(JobsGame& game) {
    uintptr_t economy = 0, field = 0;
    if (!ReadPointer(game.EconomyGlobal(), &economy) || !ReadPointer(economy + L::kEconomyCompanies, &field)) return 0;
    return economy;
}

void LogPlayer(const JobPlayer& p, const char* when, bool actor) {
    Log("[jobs] speler %s: leesbaar %d, eerste job klaar %d, jobs %p %p %p, actor %d", when, p.readable ? 1 : 0,
        p.first_job_done ? 1 : 0, reinterpret_cast<void*>(p.jobs[0]), reinterpret_cast<void*>(p.jobs[1]),
        reinterpret_cast<void*>(p.jobs[2]), actor ? 1 : 0);
}

void LogOffer(uintptr_t offer, const char* when) {
    OfferRead o;
    if (!ReadOffer(offer, &o)) {
        Log("[jobs] aanbieding %p (%s): niet leesbaar", reinterpret_cast<void*>(offer), when);
        return;
    }
    Log("[jobs] aanbieding %p (%s): naar %s, %u km, venster %u, eenheden %u, verloopt %u",
        reinterpret_cast<void*>(offer), when, o.destination.c_str(), o.km, o.time_window, o.units, o.expiry);
}

struct CompanySearch {
    bool found = false;
    CompanyRead company;
    std::vector<uintptr_t> matches;
    int first = -1;  // place of the first match among the company's offers
};

// The source company and its offers of `cargo` to `destination`.
CompanySearch FindOffers(uintptr_t economy, const std::string& source, const std::string& cargo,
                         const std::string& destination) {
    CompanySearch out;
    uintptr_t array = 0;
    uint32_t count = 0;
    if (!ReadCompanyArray(economy, &array, &count)) return out;
    for (uint32_t i = 0; i < count; ++i) {
        uintptr_t address = 0;
        CompanyRead c;
        if (!ReadPointer(array + i * sizeof(uintptr_t), &address) || !ReadCompany(address, &c) || c.id != source)
            continue;
        out.found = true;
        out.company = c;
        if (c.offer_count > kMaxJobOffersPerCompany || (c.offer_count && !c.offers)) break;
        for (uint32_t k = 0; k < c.offer_count; ++k) {
            uintptr_t offer = 0;
            OfferRead o;
            JobCargo g;
            if (!ReadPointer(c.offers + k * sizeof(uintptr_t), &offer) || !ReadOffer(offer, &o)) continue;
            if (o.destination != destination || !ReadCargo(o.cargo, &g) || g.id != cargo) continue;
            if (out.matches.empty()) out.first = static_cast<int>(k);
            out.matches.push_back(offer);
        }
        break;
    }
    return out;
}

void LogSearch(const CompanySearch& s, const std::string& source) {
    Log("[jobs] bedrijf %s: %p, %d aanbiedingen, %d passen, gekozen #%d", source.c_str(),
        reinterpret_cast<void*>(s.company.address), static_cast<int>(s.company.offer_count),
        static_cast<int>(s.matches.size()), s.first);
}

bool WriteDistance(uintptr_t offer, uint16_t km) {
    struct Write {
        uintptr_t at;
        uint16_t value;
    } w{offer + L::kOfferDistance, km};
    return RunGuarded(
        [](void* p) {
            auto* w = static_cast<Write*>(p);
            *reinterpret_cast<volatile uint16_t*>(w->at) = w->value;
        },
        &w, false);
}

void RemoveOffer(JobsState& state, const TakeJobRequest& r) {
    for (size_t i = 0; i < state.offers.size(); ++i) {
        const JobOffer& o = state.offers[i];
        if (state.cargos[o.cargo].id == r.cargo && state.places[o.source].id == r.source &&
            state.places[o.destination].id == r.destination) {
            state.offers.erase(state.offers.begin() + static_cast<ptrdiff_t>(i));
            ++state.list_version;
            return;
        }
    }
}

}  // namespace

// ---- Tokens ---------------------------------------------------------------------------------------

bool TextToToken(std::string_view text, uint64_t* token) {
    if (text.empty() || text.size() > 12) return false;
    uint64_t value = 0, scale = 1;
    for (char c : text) {
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0') + 1;
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<uint64_t>(c - 'a') + 11;
        else if (c == '_')
            digit = 37;
        else
            return false;
        value += digit * scale;
        scale *= 38;
    }
    *token = value;
    return true;
}

std::string TokenToText(uint64_t token) {
    std::string out;
    while (token) {
        uint64_t digit = token % 38;
        token /= 38;
        if (digit == 0 || out.size() == 12) return {};
        out += digit <= 10   ? static_cast<char>('0' + digit - 1)
               : digit <= 36 ? static_cast<char>('a' + digit - 11)
                             : '_';
    }
    return out;
}

// ---- Reading ------------------------------------------------------------------------------------

bool ReadGameText(uintptr_t address, size_t max, std::string* out) {
    out->clear();
    if (!address) return false;
    char chunk[kPage];
    while (out->size() < max) {
        size_t room = kPage - (address % kPage);
        size_t n = std::min(room, max - out->size());
        if (!SafeRead(reinterpret_cast<const void*>(address), chunk, n)) return false;
        size_t length = strnlen(chunk, n);
        out->append(chunk, length);
        if (length < n) return true;
        address += n;
    }
    out->clear();
    return false;
}

JobPlayer ReadJobPlayer(JobsGame& game) {
    JobPlayer p;
    uintptr_t economy = Economy(game);
    uint8_t block[L::kPlayerSize];
    if (!economy || !ReadPointer(economy + L::kEconomyPlayer, &p.entry) || !p.entry ||
        !SafeRead(reinterpret_cast<const void*>(p.entry), block, sizeof(block)))
        return p;
    p.readable = true;
    p.first_job_done = (block[L::kPlayerFlags] & L::kPlayerFirstJobDone) != 0;
    for (int i = 0; i < 3; ++i) p.jobs[i] = FieldOf<uintptr_t>(block, L::kPlayerJobs + 8 * static_cast<size_t>(i));
    return p;
}

TrailerView ReadTrailer(JobsGame& game) {
    TrailerView t;
    uintptr_t control = 0;
    if (!ReadPointer(game.ControlGlobal(), &control) || !ReadPointer(control + L::kControlActor, &t.actor) || !t.actor)
        return t;
    if (!ReadPointer(t.actor + L::kActorTrailer, &t.trailer) || !t.trailer) return t;
    ReadPointer(t.trailer + L::kTrailerSpot, &t.spot);
    ReadPointer(t.trailer + L::kTrailerCoupled, &t.coupled);
    return t;
}

// ---- FetchJobs --------------------------------------------------------------------------------------

void FetchJobs(JobsState& state, JobsGame& game, Translator tr) {
    if (!game.Usable()) return Say(state, tr, JobStatusKind::Error, kNoSignaturesText);
    uintptr_t economy = Economy(game);
    if (!economy) return Say(state, tr, JobStatusKind::Error, kNoEconomyText);

    std::vector<JobPlace> places;
    std::vector<JobCargo> cargos;
    std::vector<JobOffer> offers;
    std::unordered_map<std::string, uint32_t> place_of;
    std::unordered_map<uintptr_t, uint32_t> cargo_of;  // UINT32_MAX: unreadable
    // A destination met before its company shares the company's entry, so it gets its names too.
    auto place = [&](const std::string& id) -> uint32_t {
        auto [it, added] = place_of.try_emplace(id, static_cast<uint32_t>(places.size()));
        if (added) places.push_back(JobPlace{id, id, CityOf(id), id.substr(0, id.find('.')), CityOf(id)});
        return it->second;
    };

    size_t companies = 0;
    uintptr_t array = 0;
    uint32_t count = 0;
    if (ReadCompanyArray(economy, &array, &count)) {
        std::vector<uintptr_t> pointers(count);
        if (count && !SafeRead(reinterpret_cast<const void*>(array), pointers.data(), count * sizeof(uintptr_t)))
            pointers.clear();
        for (uintptr_t address : pointers) {
            CompanyRead c;
            if (!ReadCompany(address, &c)) continue;
            ++companies;
            uint32_t source = place(c.id);
            JobPlace& p = places[source];
            p.name = c.name;
            p.city_name = c.city_name;
            p.display = c.name + " (" + c.city_name + ")";
            if (c.offer_count > kMaxJobOffersPerCompany) {
                Log("[jobs] bedrijf %s: %u aanbiedingen, meer dan %u, niet vertrouwd", c.id.c_str(), c.offer_count,
                    kMaxJobOffersPerCompany);
                continue;
            }
            uintptr_t list[kMaxJobOffersPerCompany];
            if (!c.offer_count ||
                !SafeRead(reinterpret_cast<const void*>(c.offers), list, c.offer_count * sizeof(uintptr_t)))
                continue;
            for (uint32_t k = 0; k < c.offer_count; ++k) {
                OfferRead o;
                if (!ReadOffer(list[k], &o)) continue;
                auto [it, added] = cargo_of.try_emplace(o.cargo, static_cast<uint32_t>(cargos.size()));
                if (added) {
                    JobCargo g;
                    if (ReadCargo(o.cargo, &g))
                        cargos.push_back(std::move(g));
                    else
                        it->second = UINT32_MAX;
                }
                if (it->second == UINT32_MAX) continue;
                JobOffer offer;
                offer.source = source;
                offer.destination = place(o.destination);
                offer.cargo = it->second;
                offer.km = o.km;
                offer.adr = cargos[offer.cargo].adr;
                offer.takeable = c.parking != 0;
                if (!state.off.reward && !game.Reward(economy, list[k], &offer.reward)) {
                    game.ReportFault("beloning");
                    Log("[jobs] de beloning viel om; staat uit");
                    state.off.reward = true;
                }
                if (offers.size() < 3)
                    Log("[jobs] voorbeeld: %s -> %s, %s, %u km, beloning %lld", c.id.c_str(), o.destination.c_str(),
                        cargos[offer.cargo].id.c_str(), o.km, static_cast<long long>(offer.reward));
                offers.push_back(offer);
            }
        }
    }
    std::vector<std::string> cities;
    for (const JobOffer& o : offers) cities.push_back(places[o.source].city);
    std::sort(cities.begin(), cities.end());
    cities.erase(std::unique(cities.begin(), cities.end()), cities.end());

    state.places = std::move(places);
    state.cargos = std::move(cargos);
    state.offers = std::move(offers);
    state.cities = std::move(cities);
    ++state.list_version;
    if (!state.city.empty() && !std::binary_search(state.cities.begin(), state.cities.end(), state.city))
        state.city.clear();
    Say(state, tr, state.offers.empty() ? JobStatusKind::Error : JobStatusKind::Success,
        "%zu jobs bij %zu bedrijven in %zu steden", state.offers.size(), companies, state.cities.size());
}

// ---- Taking a job -------------------------------------------------------------------------------

bool CreateJobDirect(JobsState& state, JobsGame& game, const std::string& cargo, const std::string& source,
                     const std::string& destination) {
    if (state.off.create || !game.HasCreate()) return false;
    Log("[jobs] cheat job: %s van %s naar %s", cargo.c_str(), source.c_str(), destination.c_str());
    const char* words[5] = {"cheat", "job", cargo.c_str(), source.c_str(), destination.c_str()};
    CheatJobArgs args;
    args.words = words;
    args.count = 5;
    if (game.CheatJob(args)) return true;
    game.ReportFault("cheat job");
    state.off.create = true;
    return false;
}

bool TakeJob(JobsState& state, JobsGame& game, const TakeJobRequest& r, Translator tr) {
    Log("[jobs] aannemen gevraagd: %s van %s naar %s (lijst: %.0f km)", r.cargo.c_str(), r.source.c_str(),
        r.destination.c_str(), r.list_km);
    const JobStatusKind error = JobStatusKind::Error;
    if (!game.Usable()) return Say(state, tr, error, kNoSignaturesText), false;
    if (state.off.accept)
        return Say(state, tr, error,
                   "De game viel om bij het aannemen. Aannemen staat uit tot je de game herstart; stuur de log op."),
               false;
    if (!game.HasAccept())
        return Say(state, tr, error, "Aannemen is in deze gameversie niet gevonden; zie de log."), false;
    uintptr_t economy = Economy(game);
    if (!economy) return Say(state, tr, error, kNoEconomyText), false;
    uint64_t token;
    if (!TextToToken(r.cargo, &token) || !IsDottedId(r.source) || !IsDottedId(r.destination))
        return Say(state, tr, error, "Deze job kan niet aangenomen worden (onbekend bedrijf of lading)"), false;

    JobsThreads threads = game.Threads();
    Log("[jobs] thread: wij %lu, gamevenster %lu (%s)", static_cast<unsigned long>(threads.ours),
        static_cast<unsigned long>(threads.window), threads.title.c_str());
    if (!threads.window_found || threads.ours != threads.window)
        return Say(state, tr, error,
                   "De tablet draait niet op de thread van de game; aannemen is dan niet veilig. Zie de log."),
               false;

    JobPlayer player = ReadJobPlayer(game);
    TrailerView before = ReadTrailer(game);
    LogPlayer(player, "voor", before.actor != 0);
    if (!player.readable)
        return Say(state, tr, error, "Je spelergegevens zijn niet te lezen. Rij je al met een geladen profiel?"), false;
    if (!player.first_job_done)
        return Say(state, tr, error,
                   "De game laat je nog geen job uit de Vrachtmarkt nemen: rond eerst je allereerste job af."),
               false;
    if (player.has_job())
        return Say(state, tr, error,
                   "Je hebt al een job. Lever die eerst af, of annuleer hem in de game (Vrachtmarkt > huidige "
                   "job)."),
               false;
    if (!before.actor)
        return Say(state, tr, error, "Je truck is er nog niet. Rij eerst even en probeer het dan opnieuw."), false;

    CompanySearch search = FindOffers(economy, r.source, r.cargo, r.destination);
    LogSearch(search, r.source);
    if (!search.found)
        return Say(state, tr, error, "Het bedrijf %s bestaat niet in jouw game (andere DLC of kaartmod?)",
                   r.source.c_str()),
               false;

    bool made = false;
    if (search.matches.empty()) {
        bool was_off = state.off.create;
        made = CreateJobDirect(state, game, r.cargo, r.source, r.destination);
        if (!made && (state.off.create || was_off))
            return Say(state, tr, error,
                       "De game viel om bij het maken van de job; maken staat uit tot je de game herstart."),
                   false;
        search = FindOffers(economy, r.source, r.cargo, r.destination);
        LogSearch(search, r.source);
        if (search.matches.empty())
            return Say(state, tr, error,
                       "De game kon deze job niet maken. Past de lading niet bij een trailer, of heeft dit bedrijf "
                       "nu geen enkele job? Zie game.log.txt voor de reden."),
                   false;
        LogOffer(search.matches[0], "na cheat job");
        if (r.list_km >= 1 && r.list_km <= 65534)
            WriteDistance(search.matches[0], static_cast<uint16_t>(std::lround(r.list_km)));
    }
    uintptr_t offer = search.matches[0];

    if (!search.company.parking)
        return Say(state, tr, error, "Dit bedrijf staat niet op jouw kaart; de game kan er geen trailer neerzetten."),
               false;

    LogOffer(offer, "aannemen");
    int answer = 0;
    if (!game.Accept(economy, search.company.address, offer, &answer)) {
        game.ReportFault("aannemen");
        state.off.accept = true;
        return Say(state, tr, error,
                   "De game viel om bij het aannemen. Aannemen staat uit tot je de game herstart; stuur de log op."),
               false;
    }
    JobPlayer after = ReadJobPlayer(game);
    Log("[jobs] aannemen: antwoord %d, actief %d, gemaakt %d", answer, after.has_job() ? 1 : 0, made ? 1 : 0);
    TrailerView now = ReadTrailer(game);
    LogPlayer(after, "na", now.actor != 0);

    if (!after.has_job()) {
        return Say(state, tr, error,
                   "De game nam de job niet aan (antwoord %d). Zie game.log.txt; misschien is er bij het bedrijf "
                   "geen plek voor de trailer.",
                   answer),
               false;
    }
    if (!state.off.notify && game.HasNotify() && !game.CargoNotification(after.entry)) {
        game.ReportFault("je vracht wacht");
        Log("[jobs] de melding 'je vracht wacht' viel om; staat uit");
        state.off.notify = true;
    }
    Log("[jobs] trailer direct na aannemen: %p, plek %p, gekoppeld %p", reinterpret_cast<void*>(now.trailer),
        reinterpret_cast<void*>(now.spot), reinterpret_cast<void*>(now.coupled));
    state.wait.waiting = true;
    state.wait.start_ms = game.NowMs();
    state.wait.last_poll_ms = 0;
    state.wait.last_spot = now.spot;
    state.has_job = 1;
    RemoveOffer(state, r);
    Say(state, tr, JobStatusKind::Success,
        "Aangenomen: %s. Rij naar %s in %s om de trailer op te halen; je navigatie wijst de weg.",
        r.description.c_str(), search.company.name.c_str(), search.company.city_name.c_str());
    return true;
}

// ---- Route and trailer wait ---------------------------------------------------------------------

bool PlanRoute(JobsState& state, JobsGame& game, const char* reason) {
    JobPlayer player = ReadJobPlayer(game);
    if (state.off.route || !game.HasRoute() || !player.readable) {
        Log("[jobs] route (%s): kan niet (functie %d, speler %p)", reason, !state.off.route && game.HasRoute() ? 1 : 0,
            reinterpret_cast<void*>(player.entry));
        return false;
    }
    TrailerView t = ReadTrailer(game);
    uint32_t counter_before = 0, counter_after = 0, stand = 0;
    SafeRead(player.entry + L::kPlayerRouteCounter, &counter_before);
    bool ok = game.PlanRoute(player.entry);
    if (!ok) {
        game.ReportFault("route plannen");
        state.off.route = true;
    }
    SafeRead(player.entry + L::kPlayerRouteCounter, &counter_after);
    SafeRead(player.entry + L::kPlayerRouteState, &stand);
    Log("[jobs] route (%s): trailer %p, plek %p, gekoppeld %p -> %s, route-teller %u -> %u, stand %u", reason,
        reinterpret_cast<void*>(t.trailer), reinterpret_cast<void*>(t.spot), reinterpret_cast<void*>(t.coupled),
        ok ? "gepland" : "VIEL OM", counter_before, counter_after, stand);
    return ok;
}

void PlanRouteButton(JobsState& state, JobsGame& game, Translator tr) {
    if (!game.Usable()) return Say(state, tr, JobStatusKind::Error, kNoSignaturesText);
    JobPlayer player = ReadJobPlayer(game);
    if (!player.has_job())
        return Say(state, tr, JobStatusKind::Error, "Je hebt geen job om een route naar te plannen.");
    if (state.off.route || !game.HasRoute())
        return Say(state, tr, JobStatusKind::Error, "Route plannen is in deze gameversie niet gevonden.");
    if (PlanRoute(state, game, "knop"))
        Say(state, tr, JobStatusKind::Success, "Route opnieuw gepland.");
    else
        Say(state, tr, JobStatusKind::Error, "Route plannen lukte niet; zie de log.");
}

void TrailerWait(JobsState& state, JobsGame& game) {
    uint64_t now = game.NowMs();
    if (state.wait.waiting && (state.wait.last_poll_ms == 0 || now - state.wait.last_poll_ms >= kTrailerPollMs)) {
        state.wait.last_poll_ms = now;
        TrailerView t = ReadTrailer(game);
        uint64_t since = now - state.wait.start_ms;
        if (t.spot != state.wait.last_spot) {
            Log("[jobs] trailer na %llu ms: %p, plek %p, gekoppeld %p", static_cast<unsigned long long>(since),
                reinterpret_cast<void*>(t.trailer), reinterpret_cast<void*>(t.spot),
                reinterpret_cast<void*>(t.coupled));
            state.wait.last_spot = t.spot;
        }
        if (t.coupled) {
            state.wait.waiting = false;
        } else if (t.trailer && t.spot) {
            state.wait.waiting = false;
            PlanRoute(state, game, "trailer staat klaar");
        } else if (since >= kTrailerWaitMs) {
            state.wait.waiting = false;
            PlanRoute(state, game, "na 20 s zonder plek");
        }
    }
    if (!state.player_polled || now - state.last_player_poll_ms >= kPlayerPollMs) {
        state.player_polled = true;
        state.last_player_poll_ms = now;
        if (!game.Usable()) return;
        JobPlayer p = ReadJobPlayer(game);
        state.has_job = p.readable ? (p.has_job() ? 1 : 0) : -1;
        state.first_job_done = p.readable && p.first_job_done;
    }
}

bool CanTakeNewJob(const JobsState& state, JobsGame& game) {
    return game.Usable() && game.HasAccept() && !state.off.accept && state.has_job == 0 && state.first_job_done;
}

// ---- The page's list ------------------------------------------------------------------------------

std::string FirstUpper(std::string_view text) {
    std::string out(text);
    if (out.empty()) return out;
    unsigned char c = static_cast<unsigned char>(out[0]);
    if (c >= 'a' && c <= 'z') {
        out[0] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && out.size() > 1) {
        // Latin-1 letters à..þ (not ÷) lie 0x20 above their capitals in the same lead byte.
        unsigned char d = static_cast<unsigned char>(out[1]);
        if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[1] = static_cast<char>(d - 0x20);
    }
    return out;
}

bool ContainsIgnoringCase(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::vector<uint32_t> VisibleOffers(const JobsState& state) {
    std::vector<uint32_t> rows;
    rows.reserve(state.offers.size());
    for (uint32_t i = 0; i < state.offers.size(); ++i) {
        const JobOffer& o = state.offers[i];
        const JobPlace& source = state.places[o.source];
        if (!state.city.empty() && source.city != state.city) continue;
        if (!state.search.empty() && !ContainsIgnoringCase(state.cargos[o.cargo].id, state.search) &&
            !ContainsIgnoringCase(source.id, state.search) &&
            !ContainsIgnoringCase(state.places[o.destination].display, state.search) &&
            !ContainsIgnoringCase(source.display, state.search))
            continue;
        rows.push_back(i);
    }
    const auto& offers = state.offers;
    if (state.sort == 1)
        std::stable_sort(rows.begin(), rows.end(),
                         [&](uint32_t a, uint32_t b) { return offers[a].reward > offers[b].reward; });
    else
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return offers[a].km < offers[b].km; });
    return rows;
}

const std::vector<uint32_t>& VisibleOffersCache::Get(const JobsState& state) {
    if (valid_ && version_ == state.list_version && sort_ == state.sort && city_ == state.city &&
        search_ == state.search)
        return rows_;
    rows_ = VisibleOffers(state);
    valid_ = true;
    version_ = state.list_version;
    sort_ = state.sort;
    city_ = state.city;
    search_ = state.search;
    ++recomputed_;
    return rows_;
}

std::string OfferDescription(const JobsState& state, const JobOffer& offer, Translator tr) {
    std::string cargo = FirstUpper(state.cargos[offer.cargo].name);
    const char* format = tr("%s van %s naar %s");
    const std::string& from = state.places[offer.source].display;
    const std::string& to = state.places[offer.destination].display;
    int n = std::snprintf(nullptr, 0, format, cargo.c_str(), from.c_str(), to.c_str());
    if (n <= 0) return cargo;
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, cargo.c_str(), from.c_str(), to.c_str());
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace vorlan
