#include "launcher/mods.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "foundation/http.h"
#include "foundation/lang/lang.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "launcher/files.h"
#include "launcher/game.h"
#include "platform/platform.h"
#include "protocol/reader.h"

namespace vorlan::launcher {
namespace {

namespace fs = std::filesystem;
using lang::launcher::Tr;
using lang::launcher::TrFormat;

constexpr double kMegabyte = 1048576.0;

std::string Utf8(const fs::path& path) { return platform::PathUtf8(path); }
std::wstring Wide(std::string_view text) { return platform::WideFromUtf8(text); }

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ParseDecimal(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The unsigned decimal after the first ':' that follows the quoted key; 0 when the key is missing.
uint64_t ScanSize(std::string_view object, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    size_t at = object.find(quoted);
    if (at == std::string_view::npos) return 0;
    at = object.find(':', at + quoted.size());
    if (at == std::string_view::npos) return 0;
    ++at;
    while (at < object.size() && (object[at] == ' ' || object[at] == '\t' || object[at] == '\r' || object[at] == '\n'))
        ++at;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(object.data() + at, object.data() + object.size(), value);
    return ec == std::errc() ? value : 0;
}

std::string Field(std::string_view object, std::string_view key) {
    return ScanString(object, key).value_or(std::string());
}

std::string Utf8Megabytes(uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kMegabyte);
    return text;
}

bool WriteThroughTemporary(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return false;
        }
    }
    unsigned long error = 0;
    if (MoveReplacing(tmp, file, error)) return true;
    fs::remove(tmp, ec);
    return false;
}

// Hashes an open stream from its current position in 1 MiB blocks.
bool HashStream(std::istream& in, platform::Sha256& sha) {
    std::unique_ptr<char[]> block(new char[kHashBlock]);
    while (in) {
        in.read(block.get(), static_cast<std::streamsize>(kHashBlock));
        const std::streamsize got = in.gcount();
        if (got > 0 && !sha.Update(block.get(), static_cast<size_t>(got))) return false;
    }
    return in.eof() && !in.bad();
}

std::string FinishHex(platform::Sha256& sha) {
    uint8_t digest[32];
    return sha.Final(digest) ? HexLower(digest, sizeof digest) : std::string();
}

// Windows opens a device for these names whatever extension follows ("CON.scs" is the console).
bool IsDeviceName(std::string_view name) {
    std::string base = LowerAscii(std::string(name.substr(0, name.find('.'))));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

}  // namespace

// ---- mods.json ------------------------------------------------------------------------------------

ModsList ReadModsList(std::string_view text) {
    ModsList list;
    list.hash = Field(text, "hash");
    // The key followed by ':' (spaces allowed), so that a value "mods" is not taken for the key.
    size_t at = 0;
    for (;;) {
        at = text.find("\"mods\"", at);
        if (at == std::string_view::npos) return list;
        size_t p = at + 6;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
        if (p < text.size() && text[p] == ':') {
            at = p;
            break;
        }
        at += 6;
    }
    const size_t open = text.find('[', at);
    if (open == std::string_view::npos) return list;
    int depth = 0;
    bool in_string = false;
    size_t start = 0;
    for (size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            if (depth++ == 0) start = i;
        } else if (c == '}') {
            if (depth == 0) continue;
            if (--depth == 0) list.objects.emplace_back(text.substr(start, i - start + 1));
        } else if (c == ']' && depth == 0) {
            break;
        }
    }
    return list;
}

Mod ReadMod(std::string_view object) {
    Mod mod;
    mod.naam = Field(object, "naam");
    mod.bestand = Field(object, "bestand");
    mod.sha256 = Field(object, "sha256");
    mod.bron = Field(object, "bron");
    mod.link = Field(object, "link");
    mod.url = Field(object, "url");
    mod.grootte = ScanSize(object, "grootte");
    mod.naam = DisplayName(mod);
    return mod;
}

std::string DisplayName(const Mod& mod) {
    if (!mod.naam.empty()) return mod.naam;
    if (!mod.bestand.empty()) return mod.bestand;
    return mod.sha256.substr(0, 12);
}

bool IsValidSha256(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsSafeModPath(std::string_view url) {
    if (!url.starts_with("/mods/") || url.find("..") != std::string_view::npos) return false;
    return std::none_of(url.begin(), url.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= ' ' || c == 0x7f || c == '?' || c == '#' || c == '\\';
    });
}

bool IsValidMod(const Mod& mod) {
    if (!IsValidSha256(mod.sha256)) return false;
    if (!IsPlainModText(mod.naam) || !IsPlainModText(mod.link)) return false;
    if (mod.bron == "server") return IsSafeModFileName(mod.bestand) && IsSafeModPath(mod.url) && mod.grootte > 0;
    // A local mod's file name becomes a package name of a profile group, whose names "|" separates.
    return mod.bron == "lokaal" && IsPlainModText(mod.bestand) &&
           mod.bestand.find(kModsTxtGroupSeparator) == std::string::npos;
}

// ---- Hash cache -----------------------------------------------------------------------------------

void ParseHashCache(std::string_view text, HashCache& cache) {
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t t1 = line.find('\t');
        if (t1 == std::string_view::npos) continue;
        const size_t t2 = line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos) continue;
        const size_t t3 = line.find('\t', t2 + 1);
        if (t3 == std::string_view::npos) continue;
        HashCacheEntry entry;
        entry.hash = std::string(line.substr(0, t1));
        entry.path = std::string(line.substr(t3 + 1));
        if (entry.hash.size() != 64 || entry.path.empty()) continue;
        if (!ParseDecimal(line.substr(t1 + 1, t2 - t1 - 1), entry.size) ||
            !ParseDecimal(line.substr(t2 + 1, t3 - t2 - 1), entry.write_time))
            continue;
        cache.entries[LowerAscii(entry.path)] = std::move(entry);
    }
}

std::string FormatHashCache(const HashCache& cache) {
    std::string text;
    for (const auto& [key, e] : cache.entries)
        text += e.hash + "\t" + std::to_string(e.size) + "\t" + std::to_string(e.write_time) + "\t" + e.path + "\n";
    return text;
}

HashCache LoadHashCache(const fs::path& file) {
    HashCache cache;
    std::ifstream in(file, std::ios::binary);
    if (in) ParseHashCache(std::string(std::istreambuf_iterator<char>(in), {}), cache);
    return cache;
}

bool SaveHashCache(HashCache& cache, const fs::path& file) {
    if (!cache.changed) return true;
    HashCache present;
    for (const auto& [key, e] : cache.entries) {
        std::error_code ec;
        if (fs::is_regular_file(PathFromUtf8(e.path), ec)) present.entries.emplace(key, e);
    }
    if (!WriteThroughTemporary(file, FormatHashCache(present))) {
        Log("[mods] %s niet op te slaan", Utf8(file).c_str());
        return false;
    }
    cache.changed = false;
    return true;
}

fs::path HashCachePath() { return DataFolder() / "modhash.txt"; }

// ---- Hashing --------------------------------------------------------------------------------------

std::string HexLower(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

bool FileStamp(const fs::path& path, uint64_t& size, uint64_t& write_time) {
    return RegularFileStamp(path, size, write_time);
}

std::string FileSha256(HashCache& cache, const fs::path& path, const ModsProgress& progress, std::string_view label) {
    uint64_t size = 0, write_time = 0;
    if (!FileStamp(path, size, write_time)) return {};
    const std::string utf8 = Utf8(path);
    const std::string key = LowerAscii(utf8);
    if (const auto it = cache.entries.find(key);
        it != cache.entries.end() && it->second.size == size && it->second.write_time == write_time)
        return it->second.hash;
    if (progress) progress(TrFormat(L"Controleren: %s (%s)…", std::string(label).c_str(), Utf8Megabytes(size).c_str()));
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    platform::Sha256 sha;
    if (!HashStream(in, sha)) return {};
    std::string hex = FinishHex(sha);
    if (hex.empty()) return {};
    cache.entries[key] = {size, write_time, hex, utf8};
    cache.changed = true;
    return hex;
}

std::string CombinedModsHash(const std::vector<std::string>& hashes) {
    if (hashes.empty()) return {};
    std::vector<std::string> lower;
    lower.reserve(hashes.size());
    for (const std::string& h : hashes) lower.push_back(LowerAscii(h));
    std::sort(lower.begin(), lower.end());
    std::string joined;
    for (size_t i = 0; i < lower.size(); ++i) {
        if (i) joined += '\n';
        joined += lower[i];
    }
    uint8_t digest[32];
    return platform::Sha256Digest(joined.data(), joined.size(), digest) ? HexLower(digest, 32) : std::string();
}

// ---- Names and archives ---------------------------------------------------------------------------

bool IsSafeModFileName(std::string_view name) {
    if (name.empty() || name.size() > kModFileNameMax) return false;
    if (!IsAsciiAlnum(static_cast<unsigned char>(name[0]))) return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!IsAsciiAlnum(c) && c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.' && c != '_')
            return false;
    }
    if (name.find("..") != std::string_view::npos) return false;
    if (name.size() < 4) return false;
    const std::string tail = LowerAscii(std::string(name.substr(name.size() - 4)));
    if (tail != ".scs" && tail != ".zip") return false;
    return !IsDeviceName(name);
}

std::vector<fs::path> FindArchives(const std::vector<fs::path>& folders) {
    std::vector<fs::path> found;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            // Depth 0 holds the folder's own entries; a folder at the limit is not entered.
            if (it.depth() >= static_cast<int>(kArchiveDepth) && it->is_directory(ec)) it.disable_recursion_pending();
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            const std::string ext = LowerAscii(Utf8(it->path().extension()));
            if (ext == ".scs" || ext == ".zip") found.push_back(it->path());
        }
    }
    return found;
}

std::vector<std::string> ModPackageNames(const fs::path& archive, std::string_view bestand) {
    std::vector<std::string> names;
    const auto add = [&names](std::string name) {
        name = LowerAscii(std::move(name));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    add(Utf8(archive.stem()));
    if (!bestand.empty()) add(Utf8(PathFromUtf8(bestand).filename().stem()));
    for (fs::path folder = archive.parent_path(); folder.has_relative_path() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        if (folder.parent_path().filename() != "227300") continue;
        const std::string item = Utf8(folder.filename());
        uint64_t number = 0;
        if (item.empty() || item.size() > 20 ||
            !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !ParseDecimal(item, number))
            continue;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(number));
        add("mod_workshop_package." + std::string(hex));
        break;
    }
    return names;
}

// ---- Download -------------------------------------------------------------------------------------

bool DownloadMod(const std::wstring& base, const Mod& mod, const fs::path& target, const ModsProgress& progress,
                 std::wstring& error, int receive_timeout_ms) {
    const std::string naam = mod.naam;
    fs::path part = target;
    part += ".part";
    std::error_code ec;
    uint64_t kept = 0;
    if (fs::is_regular_file(part, ec)) {
        const uint64_t size = fs::file_size(part, ec);
        if (!ec && size > 0 && size < mod.grootte)
            kept = size;
        else
            fs::remove(part, ec);
    } else if (fs::exists(fs::symlink_status(part, ec))) {
        fs::remove_all(part, ec);
    }

    auto sha = std::make_unique<platform::Sha256>();
    if (kept > 0) {
        std::ifstream in(part, std::ios::binary);
        if (!in || !HashStream(in, *sha)) {
            in.close();
            fs::remove(part, ec);
            kept = 0;
            sha = std::make_unique<platform::Sha256>();
        }
    }
    std::wstring headers;
    if (kept > 0) {
        Log("[mods] %s: hervatten vanaf %llu bytes", naam.c_str(), static_cast<unsigned long long>(kept));
        headers = L"Range: bytes=" + std::to_wstring(kept) + L"-";
    }

    std::ofstream out;
    uint64_t received = 0;
    bool stopped = false;
    uint64_t last_report = 0;
    const auto on_status = [&](int status) {
        if (status == 206 && kept > 0) {
            out.open(part, std::ios::binary | std::ios::app);
            received = kept;
            stopped = !out;
            return !stopped;
        }
        if (status == 200) {
            if (kept > 0) sha = std::make_unique<platform::Sha256>();
            out.open(part, std::ios::binary | std::ios::trunc);
            received = 0;
            stopped = !out;
            return !stopped;
        }
        return false;
    };
    const auto on_data = [&](const char* data, size_t size) {
        received += size;
        if (received > mod.grootte) {
            stopped = true;
            return false;
        }
        out.write(data, static_cast<std::streamsize>(size));
        if (!out || !sha->Update(data, size)) {
            stopped = true;
            return false;
        }
        if (progress) {
            const uint64_t now = platform::SteadyMs();
            if (last_report == 0 || now - last_report >= kProgressIntervalMs) {
                last_report = now;
                progress(TrFormat(L"Mod downloaden: %s  %s / %s (%d%%)", naam.c_str(), Utf8Megabytes(received).c_str(),
                                  Utf8Megabytes(mod.grootte).c_str(), static_cast<int>(received * 100 / mod.grootte)));
            }
        }
        return true;
    };
    const int result = HttpGetStream(base + Wide(mod.url), headers, receive_timeout_ms, on_status, on_data);
    const bool opened = out.is_open();
    out.close();
    const bool write_failed = opened && out.fail();

    // A transfer that ends early is not always reported as an error (the Windows client takes a
    // closed connection for the end of the body): fewer bytes than promised is an interruption, and
    // the part is kept for resuming.
    if ((result != 200 && result != 206) || !opened || received < mod.grootte) {
        Log("[mods] %s downloaden mislukt (status %d, %llu bytes binnen)", naam.c_str(), result,
            static_cast<unsigned long long>(received));
        if (result == 404)
            error = TrFormat(L"De server heeft %s niet (meld het bij de beheerder).", naam.c_str());
        else if (stopped)
            error = TrFormat(L"Downloaden van %s ging mis (schijf vol of het bestand is groter dan beloofd).",
                             naam.c_str());
        else
            error =
                TrFormat(L"Downloaden van %s is afgebroken. Klik opnieuw op Start om verder te gaan.", naam.c_str());
        // More bytes than promised proves the part wrong; an interrupted one may be resumed.
        if (stopped && received > mod.grootte) fs::remove(part, ec);
        return false;
    }

    const std::string hex = write_failed ? std::string() : FinishHex(*sha);
    if (received == mod.grootte && hex == mod.sha256) {
        unsigned long system_error = 0;
        if (MoveReplacing(part, target, system_error)) {
            Log("[mods] %s binnen: %llu bytes, sha256 goed", naam.c_str(), static_cast<unsigned long long>(received));
            return true;
        }
        Log("[mods] %s hernoemen mislukt (%lu)", naam.c_str(), system_error);
        error = TrFormat(L"Kon %s niet opslaan in %s.", naam.c_str(), Utf8(target.parent_path()).c_str());
        return false;
    }
    Log("[mods] %s klopt niet: %llu bytes (verwacht %llu), sha256 %s (verwacht %s)", naam.c_str(),
        static_cast<unsigned long long>(received), static_cast<unsigned long long>(mod.grootte), hex.c_str(),
        mod.sha256.c_str());
    fs::remove(part, ec);
    error = TrFormat(L"Het gedownloade bestand van %s klopt niet. Klik opnieuw op Start.", naam.c_str());
    return false;
}

// ---- Preparation ----------------------------------------------------------------------------------

ModsUitkomst ModsVoorbereiden(const std::wstring& base, const fs::path& mods_dir,
                              const std::vector<fs::path>& search_dirs, const ModsProgress& progress,
                              const ModsTimeouts& timeouts) {
    ModsUitkomst outcome;
    if (progress) progress(Tr(L"Mods van de server opvragen…"));
    std::string body;
    const int status = HttpGetStream(
        base + L"/mods.json", L"", timeouts.list_ms, [](int s) { return s == 200; },
        [&body](const char* data, size_t size) {
            if (body.size() + size >= kModsListLimit) return false;
            body.append(data, size);
            return true;
        });
    if (status == 404) {
        Log("[mods] server kent /mods.json niet (oude server): geen mods");
        outcome.ok = outcome.lijst = true;
        return outcome;
    }
    if (status != 200) {
        Log("[mods] %s/mods.json niet bereikbaar (status %d): start zonder mods", platform::Utf8FromWide(base).c_str(),
            status);
        outcome.ok = true;
        outcome.melding = Tr(L"Kon de modlijst van de server niet ophalen; je start zonder mods.");
        return outcome;
    }
    outcome.lijst = true;

    const ModsList list = ReadModsList(body);
    std::vector<Mod> mods;
    for (const std::string& object : list.objects) {
        Mod mod = ReadMod(object);
        if (!IsValidMod(mod)) {
            Log("[mods] regel in de modlijst klopt niet: %s",
                platform::Utf8FromWide(Wide(object.substr(0, kLoggedEntryChars))).c_str());
            outcome.melding =
                TrFormat(L"De modlijst van de server klopt niet (%s). Meld het bij de beheerder.", mod.naam.c_str());
            return outcome;
        }
        // Windows sees one file where the names differ only in case: the second download would
        // overwrite the first and both would still count as present.
        const auto same_file = [&mod](const Mod& other) {
            return other.bron == "server" && mod.bron == "server" &&
                   LowerAscii(other.bestand) == LowerAscii(mod.bestand);
        };
        if (std::any_of(mods.begin(), mods.end(), same_file)) {
            Log("[mods] %s staat twee keer in de modlijst", mod.bestand.c_str());
            outcome.melding =
                TrFormat(L"De modlijst van de server klopt niet (%s). Meld het bij de beheerder.", mod.naam.c_str());
            return outcome;
        }
        mods.push_back(std::move(mod));
    }
    Log("[mods] server wil %zu mod(s), hash %s", mods.size(), list.hash.c_str());
    if (mods.empty()) {
        outcome.ok = true;
        return outcome;
    }

    HashCache cache = LoadHashCache(HashCachePath());
    std::error_code ec;
    fs::create_directories(mods_dir, ec);
    std::vector<fs::path> paths(mods.size());

    for (size_t i = 0; i < mods.size(); ++i) {
        const Mod& mod = mods[i];
        if (mod.bron != "server") continue;
        const fs::path target = mods_dir / PathFromUtf8(mod.bestand);
        uint64_t size = 0, write_time = 0;
        if (FileStamp(target, size, write_time) && size == mod.grootte &&
            FileSha256(cache, target, progress, mod.naam) == mod.sha256) {
            Log("[mods] %s staat er al (%s)", mod.naam.c_str(), Utf8(target).c_str());
        } else {
            std::wstring error;
            if (!DownloadMod(base, mod, target, progress, error, timeouts.download_ms)) {
                outcome.melding = error;
                SaveHashCache(cache, HashCachePath());
                return outcome;
            }
            // The download was hashed while it arrived: the file is not read a second time.
            if (FileStamp(target, size, write_time)) {
                cache.entries[LowerAscii(Utf8(target))] = {size, write_time, mod.sha256, Utf8(target)};
                cache.changed = true;
            }
        }
        paths[i] = target;
    }

    const bool any_local = std::any_of(mods.begin(), mods.end(), [](const Mod& m) { return m.bron != "server"; });
    std::vector<std::string> missing;
    if (any_local) {
        if (progress) progress(Tr(L"Je eigen mods doorzoeken…"));
        const std::vector<fs::path> archives = FindArchives(search_dirs);
        Log("[mods] %zu archieven gevonden in %zu zoekmap(pen)", archives.size(), search_dirs.size());
        for (size_t i = 0; i < mods.size(); ++i) {
            const Mod& mod = mods[i];
            if (mod.bron == "server") continue;
            for (const fs::path& archive : archives) {
                uint64_t size = 0, write_time = 0;
                if (!FileStamp(archive, size, write_time)) continue;
                if (mod.grootte != 0 && size != mod.grootte) continue;
                if (FileSha256(cache, archive, progress, Utf8(archive.filename())) != mod.sha256) continue;
                paths[i] = archive;
                break;
            }
            if (!paths[i].empty()) {
                Log("[mods] %s gevonden: %s", mod.naam.c_str(), Utf8(paths[i]).c_str());
                outcome.profiel.push_back(ModPackageNames(paths[i], mod.bestand));
            } else {
                Log("[mods] lokaal-mod ontbreekt: %s (sha256 %s)", mod.naam.c_str(), mod.sha256.c_str());
                std::string line = "- " + mod.naam;
                if (!mod.link.empty()) {
                    line += ":  " + mod.link;
                    outcome.links.push_back(Wide(mod.link));
                }
                missing.push_back(line);
            }
        }
    }
    SaveHashCache(cache, HashCachePath());

    if (!missing.empty()) {
        std::wstring text =
            Tr(L"Deze server rijdt met mods die Vorlan niet mag delen. Deze heb je niet (of een andere versie):\n\n");
        for (const std::string& line : missing) text += Wide(line) + L"\n";
        text +=
            Tr(L"\nInstalleer ze in Documenten\\Euro Truck Simulator 2\\mod (of via de Steam Workshop) en klik "
               L"opnieuw op Start.");
        outcome.melding = text;
        outcome.bestanden.clear();
        outcome.profiel.clear();
        return outcome;
    }

    std::vector<std::string> hashes;
    for (const Mod& mod : mods) hashes.push_back(mod.sha256);
    outcome.hash = CombinedModsHash(hashes);
    outcome.bestanden = paths;
    if (!list.hash.empty() && list.hash != outcome.hash)
        Log("[mods] let op: eigen hash %s wijkt af van die van de server %s", outcome.hash.c_str(), list.hash.c_str());
    outcome.ok = true;
    outcome.melding = TrFormat(L"%zu mod(s) klaar.", mods.size());
    Log("[mods] alles klaar: %zu mod(s), hash %s", mods.size(), outcome.hash.c_str());
    return outcome;
}

ModsUitkomst PrepareServerMods(const ModsProgress& progress) {
    const std::wstring base = WebBaseUrl();
    Log("[mods] lijst ophalen bij %s", platform::Utf8FromWide(base).c_str());
    ModsUitkomst outcome =
        ModsVoorbereiden(base, platform::ExecutableFolder() / "mods", FindWorkshopFolders(), progress);
    StoreModsOutcome(outcome);
    return outcome;
}

// ---- Result -----------------------------------------------------------------------------------------

std::string FormatModsTxt(const ModsUitkomst& outcome) {
    std::string text = std::string(kModsTxtHeader) + "\n";
    text += kModsTxtHashKey;
    if (!outcome.ok) return text + "\n";
    text += outcome.hash + "\n";
    for (const fs::path& file : outcome.bestanden) text += Utf8(file) + "\n";
    for (const auto& group : outcome.profiel) text += FormatModsTxtGroup(group) + "\n";
    return text;
}

bool WriteModsTxt(const fs::path& file, const ModsUitkomst& outcome) {
    if (WriteThroughTemporary(file, FormatModsTxt(outcome))) return true;
    Log("[mods] %s niet te schrijven", Utf8(file).c_str());
    return false;
}

void StoreModsOutcome(const ModsUitkomst& outcome) {
    WriteModsTxt(DataFolder() / "mods.txt", outcome);
    const std::string hash = outcome.ok ? outcome.hash : std::string();
    ConfigWrite(L"mods", Wide(hash));
    Log("[mods] vastgelegd: %zu mod(s), hash %s", outcome.ok ? outcome.bestanden.size() : size_t{0},
        hash.empty() ? "(geen)" : hash.c_str());
}

std::string FormatUitkomstTxt(const ModsUitkomst& outcome) {
    std::string melding = platform::Utf8FromWide(outcome.melding);
    std::replace(melding.begin(), melding.end(), '\n', ' ');
    std::string text = std::string("ok=") + (outcome.ok ? "1" : "0") + "\nlijst=" + (outcome.lijst ? "1" : "0") +
                       "\nhash=" + outcome.hash + "\nmelding=" + melding + "\n";
    for (const std::wstring& link : outcome.links) text += "link=" + platform::Utf8FromWide(link) + "\n";
    return text;
}

std::wstring ModsNoticeBeforeStart(const ModsUitkomst& outcome) {
    return outcome.ok && !outcome.lijst ? outcome.melding : std::wstring();
}

ModsFailureDialog BuildModsFailureDialog(const ModsUitkomst& outcome) {
    ModsFailureDialog dialog;
    dialog.text = outcome.melding.empty() ? std::wstring(Tr(L"De mods van deze server konden niet klaargezet worden."))
                                          : outcome.melding;
    if (outcome.links.empty()) return dialog;
    dialog.ask_open = true;
    dialog.text += L"\n\n";
    dialog.text += Tr(L"De downloadpagina's nu openen?");
    for (const std::wstring& link : outcome.links) {
        if (link.rfind(L"https://", 0) == 0 || link.rfind(L"http://", 0) == 0) dialog.open_links.push_back(link);
    }
    return dialog;
}

void ShowModsFailure(void* owner, const ModsUitkomst& outcome) {
    const ModsFailureDialog dialog = BuildModsFailureDialog(outcome);
    if (!dialog.ask_open) {
        ShowMessage(owner, dialog.text, L"Vorlan - mods", DialogKind::Warning);
        return;
    }
    if (!AskYesNoWarning(owner, dialog.text, L"Vorlan - mods")) return;
    for (const std::wstring& link : dialog.open_links) OpenInBrowser(link);
}

}  // namespace vorlan::launcher
