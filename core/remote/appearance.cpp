#include "core/remote/appearance.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/remote/remote_motion.h"
#include "foundation/log.h"
#include "foundation/mods_txt.h"
#include "platform/platform.h"
#include "protocol/utf8.h"

namespace vorlan {

namespace {

constexpr std::array<std::string_view, 9> kVolatileKeys = {"_wear",          "odometer",      "fuel_relative",
                                                           "trip_",          "cargo_damage",  "integrity_",
                                                           "wear_unfixable", "purchase_time", "license_plate_time"};
constexpr std::string_view kSiiMagic = "SiiNunit";
constexpr double kUploadTickMs = 5000;
constexpr double kUploadRepeatMs = 60000;
constexpr size_t kMissingLogged = 10;
constexpr size_t kRootShown = 39;
constexpr size_t kTrailerDefinitionShown = 95;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first place of `key` in `text`. Each letter of a key word is on nearly every line of a big
// vehicle file, so a search by the first letter stops everywhere; 16 places at a time, only where
// the key's first and last bytes both match, are compared whole.
size_t FindKey(std::string_view text, std::string_view key) {
#if defined(__SSE2__)
    const size_t k = key.size();
    if (k >= 2 && text.size() >= k + 15) {
        const __m128i first = _mm_set1_epi8(key.front()), last = _mm_set1_epi8(key.back());
        size_t i = 0;
        for (; i + k + 15 <= text.size(); i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + k - 1));
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            for (; mask; mask &= mask - 1) {
                const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
                if (std::memcmp(text.data() + at + 1, key.data() + 1, k - 2) == 0) return at;
            }
        }
        const size_t rest = text.substr(i).find(key);
        return rest == std::string_view::npos ? rest : i + rest;
    }
#endif
    return text.find(key);
}

const char* KindWord(bool trailer) { return trailer ? "trailer" : "truck"; }

// The game's lookup must find a file every game has and must not find an invented one, or it tells
// nothing about the paths in a vehicle file.
bool LookupWorks(GameFileSystem& files) {
    if (files.verdict < 0) {
        const bool known = files.lookup && files.lookup("/def/vehicle/truck/scania.s_2016/data.sii");
        const bool invented = files.lookup && files.lookup("/def/vorlan_bestaat_niet_42.sii");
        files.verdict = known && !invented ? 1 : 0;
        Log("[spawn] bestandscontrole (ufs %p): bekend bestand %d, onzin %d - %s", files.root, known ? 1 : 0,
            invented ? 1 : 0, files.verdict ? "werkt" : "NIET bruikbaar, alleen de wortel wordt gecontroleerd");
    }
    return files.verdict == 1;
}

bool ReadLimited(const std::filesystem::path& file, std::string& out, bool& too_large) {
    too_large = false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(kAppearanceReadLimit + 1, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
    if (out.size() > kAppearanceReadLimit) {
        too_large = true;
        out.clear();
    }
    return true;
}

std::wstring Decimal(uint32_t v) { return std::to_wstring(v); }

}  // namespace

// ---- Texts --------------------------------------------------------------------------------------

std::string StripVolatileLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && line.find('{') == std::string_view::npos) {
            const std::string_view key = line.substr(0, colon);
            const bool changing = std::any_of(kVolatileKeys.begin(), kVolatileKeys.end(),
                                              [&](std::string_view word) { return key.find(word) != key.npos; });
            if (changing) continue;
        }
        out.append(line);
    }
    return out;
}

bool AppearanceBodyAcceptable(std::string_view body) {
    if (body.find('\0') != std::string_view::npos) return false;
    size_t i = 0;
    while (i < body.size()) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (!(IsBlank(body[i]) || c == 0xEF || c == 0xBB || c == 0xBF)) break;
        ++i;
    }
    return body.size() - i >= kSiiMagic.size() && body.compare(i, kSiiMagic.size(), kSiiMagic) == 0;
}

bool HomeFileOf(std::string_view game_path, std::filesystem::path& relative) {
    constexpr std::string_view kHome = "/home/";
    if (game_path.substr(0, kHome.size()) != kHome) return false;
    const std::string_view rest = game_path.substr(kHome.size());
    if (rest.empty()) return false;
    // Malformed UTF-8 names no file on either system (and cannot be made a path without a fault).
    for (size_t i = 0; i < rest.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(rest, i, cp);
        if (n == 0 || cp < 0x20 || cp == 0x7F || cp == '\\' || cp == ':') return false;
        i += n;
    }
    std::filesystem::path out;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        out /= PathFromUtf8(part);
        start = end + 1;
    }
    relative = std::move(out);
    return true;
}

// ---- Check --------------------------------------------------------------------------------------

bool CheckAppearanceText(uint32_t id, std::string_view game_path, bool trailer, std::string_view text,
                         GameFileSystem& files) {
    const std::string path(game_path);
    const char* kind = KindWord(trailer);
    // A zero byte makes it no text file, wherever it is: the game's text reader and this check would
    // see different files, and downloads are refused for it already.
    if (text.substr(0, kSiiMagic.size()) != kSiiMagic || text.find('\0') != std::string_view::npos) {
        Log("[veilig] id %u %s: %s is geen tekst-SII (begint niet met SiiNunit) - standaard", id, kind, path.c_str());
        return false;
    }
    // The root unit: the first thing after the first brace and whatever braces and blanks follow it.
    size_t at = text.find('{');
    at = at == std::string_view::npos ? text.size() : at + 1;
    while (at < text.size() && (text[at] == '{' || IsBlank(text[at]))) ++at;
    const std::string_view root = text.substr(at);
    const std::string_view expected = trailer ? "trailer :" : "vehicle :";
    if (root.substr(0, expected.size()) != expected) {
        std::string shown(root.substr(0, std::min(root.find_first_of("\r\n"), kRootShown)));
        Log("[veilig] id %u %s: wortel is '%s', verwacht '%s' - standaard", id, kind, shown.c_str(),
            std::string(expected).c_str());
        return false;
    }

    const bool checkable = LookupWorks(files);
    size_t checked = 0;
    size_t missing = 0;
    if (checkable) {
        size_t pos = 0;
        std::string game_file;  // one buffer for every path: a file holds thousands
        while ((pos = text.find('"', pos)) != std::string_view::npos) {
            const size_t close = text.find('"', pos + 1);
            if (close == std::string_view::npos) break;
            const std::string_view quoted = text.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            if (quoted.empty() || quoted[0] != '/') continue;
            ++checked;
            game_file.assign(quoted);
            if (!files.lookup(game_file)) {
                if (missing < kMissingLogged) {
                    Log("[veilig] id %u %s: ontbreekt bij jou: %s", id, kind, game_file.c_str());
                }
                ++missing;
            }
        }
    }
    constexpr std::string_view kDefinition = "trailer_definition:";
    if (size_t def = FindKey(text, kDefinition); def != std::string_view::npos) {
        def += kDefinition.size();
        while (def < text.size() && text[def] == ' ') ++def;
        size_t end = def;
        while (end < text.size() && end - def < kTrailerDefinitionShown && !IsBlank(text[end])) ++end;
        const std::string value(text.substr(def, end - def));
        Log("[veilig] id %u %s: trailer_definition %s (niet te controleren, wel de paden)", id, kind, value.c_str());
    }
    Log("[veilig] id %u %s: %s - %zu paden gecontroleerd, %zu ontbreken%s", id, kind, path.c_str(), checked, missing,
        missing ? " - we bouwen de standaard" : " - goed");
    return missing == 0;
}

bool CheckAppearanceFile(uint32_t id, const char* game_path, bool trailer, const std::filesystem::path& home,
                         GameFileSystem& files) {
    const std::string_view path = game_path ? game_path : "";
    const std::string shown(path);
    const char* kind = KindWord(trailer);
    std::filesystem::path relative;
    if (!HomeFileOf(path, relative)) {
        Log("[veilig] id %u %s: %s niet te lezen - standaard", id, kind, shown.c_str());
        return false;
    }
    std::string text;
    bool too_large = false;
    if (!ReadLimited(home / relative, text, too_large) || too_large || text.empty()) {
        Log("[veilig] id %u %s: %s %s - standaard", id, kind, shown.c_str(),
            too_large ? "is groter dan 512 KiB" : "niet te lezen");
        return false;
    }
    return CheckAppearanceText(id, path, trailer, text, files);
}

// ---- Sync ---------------------------------------------------------------------------------------

AppearanceSync::AppearanceSync(AppearanceQueues& queues, std::filesystem::path home, Environment environment)
    : queues_(queues), home_(std::move(home)), env_(std::move(environment)) {}

bool AppearanceSync::Stopping() {
    std::lock_guard<std::mutex> lock(queues_.mutex);
    return queues_.stop;
}

bool AppearanceSync::Download(uint32_t id, bool trailer, int& status, size_t& size) {
    std::wstring path = L"/uiterlijk/" + Decimal(id);
    if (trailer) path += L"?trailer=1";
    std::string body;
    status = env_.http(L"GET", path, nullptr, &body);
    size = body.size();
    // A body cut at the limit would be half a vehicle file.
    if (status != 200 || body.size() > kAppearanceBodyLimit || !AppearanceBodyAcceptable(body)) return false;
    const std::string name = "vorlan_" + std::to_string(id) + (trailer ? "_t.sii" : ".sii");
    return platform::WriteFileReplacing(home_ / name, body);
}

void AppearanceSync::DownloadRequested() {
    std::vector<std::pair<uint32_t, uint32_t>> trucks, trailers;
    {
        std::lock_guard<std::mutex> lock(queues_.mutex);
        trucks.swap(queues_.truck_requests);
    }
    for (const auto& [id, version] : trucks) {
        int status = 0;
        size_t size = 0;
        const bool ok = Download(id, false, status, size);
        Log("[remote] uiterlijk van speler %u (versie %u): %s (%d, %zu bytes)", id, version,
            ok ? "klaar" : "niet gelukt", status, size);
        std::lock_guard<std::mutex> lock(queues_.mutex);
        queues_.truck_results.push_back({id, version, ok});
    }
    {
        std::lock_guard<std::mutex> lock(queues_.mutex);
        trailers.swap(queues_.trailer_requests);
    }
    for (const auto& [id, version] : trailers) {
        int status = 0;
        size_t size = 0;
        const bool ok = Download(id, true, status, size);
        Log("[remote] trailer-uiterlijk van speler %u (versie %u): %s (%d, %zu bytes)", id, version,
            ok ? "klaar" : "niet gelukt", status, size);
        // Only a trailer that can be shown is reported: without its file it keeps waiting, hidden.
        if (!ok) continue;
        std::lock_guard<std::mutex> lock(queues_.mutex);
        queues_.trailer_results.emplace_back(id, version);
    }
}

void AppearanceSync::UploadOwn(Upload& upload, uint32_t own_id, double now_ms) {
    if (own_id == 0) return;
    const std::filesystem::path file = home_ / upload.file;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec || written < start_time_) return;
    const bool changed = !upload.uploaded || own_id != upload.last_id || written != upload.last_time;
    if (!changed && now_ms - upload.last_upload_ms < kUploadRepeatMs) return;
    std::string text;
    bool too_large = false;
    if (!ReadLimited(file, text, too_large) || text.empty()) return;
    if (too_large) {
        if (!upload.failure_logged) {
            Log("[remote] eigen %s is groter dan 512 KiB en gaat niet naar de server", upload.label);
            upload.failure_logged = true;
        }
        return;
    }
    const std::string body = StripVolatileLines(text);
    std::string version;
    const std::wstring path = L"/uiterlijk?id=" + Decimal(own_id) + upload.query;
    const int status = env_.http(L"POST", path, &body, &version);
    if (status == 200) {
        if (changed) {
            if (version.size() > 32) version.resize(32);
            Log("[remote] eigen %s naar de server (%zu bytes zonder vluchtige regels, versie %s)", upload.label,
                body.size(), version.c_str());
        }
        upload.uploaded = true;
        upload.last_id = own_id;
        upload.last_time = written;
        upload.last_upload_ms = now_ms;
        upload.failure_logged = false;
    } else if (!upload.failure_logged) {
        Log("[remote] eigen %s versturen lukt niet (%d)", upload.label, status);
        upload.failure_logged = true;
    }
}

void AppearanceSync::UploadWhenDue(double now_ms) {
    if (now_ms - last_upload_tick_ms_ < kUploadTickMs) return;
    last_upload_tick_ms_ = now_ms;
    const uint32_t own = env_.own_id ? env_.own_id() : 0;
    UploadOwn(truck_, own, now_ms);
    UploadOwn(trailer_, own, now_ms);
}

void AppearanceSync::Run() {
    while (!Stopping()) {
        if (env_.world_absent && env_.world_absent()) {
            env_.sleep_ms(200);
            continue;
        }
        DownloadRequested();
        UploadWhenDue(env_.now_ms());
        for (int i = 0; i < 5 && !Stopping(); ++i) env_.sleep_ms(100);
    }
}

}  // namespace vorlan
