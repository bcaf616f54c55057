#include "foundation/profiles.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {
namespace {

std::atomic<HomedirRule> g_homedir_rule{HomedirRule::Last};

constexpr char kDefaultSiiKey[] = "2a5fcb1791d22fb60245b3d8369ed0b2c27371563fbf1f3c9edf6b11825a5d0a";
constexpr size_t kHeaderSize = 56;
constexpr size_t kReserveCap = 64u << 20;
// Profiles are a few MiB at most; a stream that inflates beyond this is damaged or hostile and must
// not exhaust the game's memory.
constexpr size_t kInflateLimit = 256u << 20;

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool ParseKey(std::wstring_view text, uint8_t key[32]) {
    if (text.size() != 64) return false;
    for (size_t i = 0; i < 32; ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string ReadWholeFile(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!in) return {};
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return data;
}

void LowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

void SetHomedirRule(HomedirRule rule) { g_homedir_rule.store(rule); }

std::filesystem::path GameHome() {
    std::vector<std::wstring> args = platform::CommandLineArguments();
    bool first = g_homedir_rule.load() == HomedirRule::First;
    std::wstring chosen;
    bool found = false;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        std::wstring a = args[i];
        for (wchar_t& c : a)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (a != L"-homedir") continue;
        if (!found || !first) chosen = args[i + 1];
        found = true;
        if (first) break;
    }
    if (found) return std::filesystem::path(chosen) / L"Euro Truck Simulator 2";
    return DataFolder().parent_path() / L"Euro Truck Simulator 2";
}

bool HasProfiles(const std::filesystem::path& home) {
    for (const wchar_t* sub : {L"profiles", L"steam_profiles"}) {
        std::error_code ec;
        std::filesystem::directory_iterator it(home / sub, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            if (it->is_directory(ec2) && std::filesystem::is_regular_file(it->path() / L"profile.sii", ec2))
                return true;
        }
    }
    return false;
}

std::wstring ProfileLabel(const std::filesystem::path& folder) {
    std::wstring n = folder.filename().wstring();
    if (n.empty() && folder.has_parent_path()) n = folder.parent_path().filename().wstring();
    if (n.empty() || n.size() % 2 != 0) return n;
    std::string bytes;
    for (size_t i = 0; i < n.size(); i += 2) {
        int hi = HexValue(n[i]), lo = HexValue(n[i + 1]);
        if (hi < 0 || lo < 0) return n;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return platform::WideFromUtf8(bytes) + L" (" + n + L")";
}

bool SiiKey(uint8_t key[32]) {
    std::wstring configured = ConfigString(L"sii_sleutel", L"", 80);
    if (!configured.empty() && ParseKey(configured, key)) return true;
    if (!configured.empty())
        Log("config.ini: sii_sleutel is geen sleutel van 64 hexadecimale tekens; standaardsleutel gebruikt");
    return ParseKey(platform::WideFromUtf8(kDefaultSiiKey), key);
}

bool InflateZlib(std::string_view data, std::string& out, size_t reserve, size_t limit) {
    out.clear();
    if (data.size() < 2) return false;
    const auto b0 = static_cast<uint8_t>(data[0]), b1 = static_cast<uint8_t>(data[1]);
    if ((b0 & 0x0F) != 8 || ((b0 << 8) | b1) % 31 != 0 || (b1 & 0x20) != 0) return false;
    if (reserve > 0 && reserve < kReserveCap) out.reserve(reserve);

    // Raw inflation after the two header bytes: it ends with the final block, so a missing or wrong
    // Adler-32 trailer (and any padding behind it) does not matter.
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + 2));
    zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size() - 2, 0xFFFFFFFFu));
    char buffer[64 * 1024];
    int rc = Z_OK;
    bool ok = false;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        size_t produced = sizeof buffer - zs.avail_out;
        if (out.size() + produced > limit) break;
        out.append(buffer, produced);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK) break;                         // data error, memory error
        if (zs.avail_in == 0 && produced == 0) break;  // input ends before the final block
    }
    inflateEnd(&zs);
    if (!ok) out.clear();
    return ok;
}

std::string DecodeSii(std::string_view file, const uint8_t key[32]) {
    if (file.size() < 4 || std::memcmp(file.data(), "ScsC", 4) != 0) return std::string(file);
    if (file.size() <= kHeaderSize || file.size() - kHeaderSize < 16) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    uint8_t iv[16];
    std::memcpy(iv, bytes + 36, 16);
    uint32_t announced = static_cast<uint32_t>(bytes[52]) | static_cast<uint32_t>(bytes[53]) << 8 |
                         static_cast<uint32_t>(bytes[54]) << 16 | static_cast<uint32_t>(bytes[55]) << 24;
    size_t cipher_size = (file.size() - kHeaderSize) / 16 * 16;
    std::string plain(cipher_size, '\0');
    if (!platform::Aes256CbcDecrypt(key, iv, bytes + kHeaderSize, cipher_size,
                                    reinterpret_cast<uint8_t*>(plain.data())))
        return {};
    std::string out;
    if (!InflateZlib(plain, out, announced, kInflateLimit)) return {};
    return out;
}

std::string ReadSiiFile(const std::filesystem::path& path) {
    bool ok = false;
    std::string data = ReadWholeFile(path, ok);
    if (!ok) return {};
    if (data.size() < 4 || std::memcmp(data.data(), "ScsC", 4) != 0) return data;
    uint8_t key[32];
    if (!SiiKey(key)) return {};
    return DecodeSii(data, key);
}

std::set<std::string> ReadActiveMods(std::string_view text) {
    static constexpr std::string_view kKey = "active_mods[";
    std::set<std::string> names;
    size_t pos = 0;
    for (;;) {
        size_t k = text.find(kKey, pos);
        if (k == std::string_view::npos) break;
        size_t next = k + kKey.size();
        size_t eol = text.find('\n', k);
        if (eol == std::string_view::npos) eol = text.size();
        size_t open = text.find('"', next);
        if (open == std::string_view::npos || open > eol) {
            pos = next;
            continue;
        }
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view value = text.substr(open + 1, close - open - 1);
        std::string name(value.substr(0, value.find('|')));
        LowerAscii(name);
        names.insert(std::move(name));
        pos = next;
    }
    return names;
}

int ProfileModCheckData(std::string_view data, const std::vector<std::vector<std::string>>& groups,
                        std::vector<std::string>& missing) {
    missing.clear();
    bool text_mode;
    std::set<std::string> names;
    std::string haystack;
    if (data.substr(0, 8) == "SiiNunit") {
        text_mode = true;
        names = ReadActiveMods(data);
    } else if (data.substr(0, 4) == "BSII") {
        text_mode = false;
        haystack.assign(data);
        LowerAscii(haystack);
    } else {
        return -1;
    }
    for (const auto& group : groups) {
        bool satisfied = false;
        for (const auto& alternative : group) {
            if (text_mode ? names.count(alternative) > 0 : haystack.find(alternative + "|") != std::string::npos) {
                satisfied = true;
                break;
            }
        }
        if (!satisfied) missing.push_back(group.empty() ? std::string("?") : group.front());
    }
    return missing.empty() ? 1 : 0;
}

int ProfileModCheck(const std::filesystem::path& profile_sii, const std::vector<std::vector<std::string>>& groups,
                    std::vector<std::string>& missing) {
    return ProfileModCheckData(ReadSiiFile(profile_sii), groups, missing);
}

std::string ReadCfgValue(const std::filesystem::path& config_cfg, std::string_view name) {
    std::ifstream in(config_cfg, std::ios::binary);
    if (!in) return {};
    std::string needle = "uset " + std::string(name) + " \"";
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(needle);
        if (at == std::string::npos) continue;
        size_t open = at + needle.size() - 1;
        size_t close = line.find('"', open + 1);
        if (close == std::string::npos) continue;
        return line.substr(open + 1, close - open - 1);
    }
    return {};
}

}  // namespace vorlan
