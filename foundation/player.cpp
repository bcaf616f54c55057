#include "foundation/player.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/platform.h"

namespace vorlan {

std::string LoadPlayerKey(const std::filesystem::path& config_ini) {
    std::wstring stored = platform::IniReadString(config_ini, L"Vorlan", L"sleutel", L"", 80);
    std::string key;
    for (wchar_t c : stored)
        if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')) key += static_cast<char>(c);
    if (key.size() == 32) return key;

    // The key is what an admin is recognised by: one made from guessable values (a clock, a process
    // id) could be reproduced by someone else, so without real random bytes there is no key.
    uint8_t bytes[16];
    if (!platform::RandomBytes(bytes, sizeof bytes)) {
        Log("Spelerssleutel niet gemaakt: de toevalsgenerator van het systeem faalt");
        return {};
    }
    key.clear();
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        key += hex;
    }
    platform::IniWriteString(config_ini, L"Vorlan", L"sleutel", platform::WideFromUtf8(key));
    return key;
}

bool IsGenericName(std::wstring_view name) {
    static constexpr std::array<std::wstring_view, 17> kGeneric = {
        L"admin", L"administrator", L"administrateur", L"beheerder", L"user",  L"gebruiker", L"owner",   L"eigenaar",
        L"pc",    L"trucker",       L"player",         L"speler",    L"guest", L"gast",      L"default", L"windows",
        L"home"};
    std::wstring folded;
    for (wchar_t c : name) {
        if (c == L' ') continue;
        folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    if (folded.size() < 2) return true;
    return std::find(kGeneric.begin(), kGeneric.end(), folded) != kGeneric.end();
}

std::wstring ProposePlayerName() {
    std::wstring configured = ConfigString(L"name");
    if (!configured.empty() && !IsGenericName(configured)) return configured;
    std::wstring steam;
    if (platform::RegistryReadString(platform::RegistryRoot::CurrentUser, L"Software\\Valve\\Steam",
                                     L"LastGameNameUsed", steam, 256) &&
        !steam.empty() && !IsGenericName(steam))
        return steam;
    if (!configured.empty()) return configured;
    std::wstring user = platform::UserName();
    if (user.size() > 64) user.resize(64);
    return user.empty() ? L"Trucker" : user;
}

std::string SanitizeNameText(std::wstring_view configured, std::wstring_view fallback) {
    std::wstring name(configured.empty() ? fallback : configured);
    std::string utf8 = platform::Utf8FromWide(name);
    std::string out;
    for (char c : utf8) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '"' || c == '\\') continue;
        out += c;
    }
    // Cutting at 32 bytes may split a multi-byte character; the server sees the same bytes the
    // plug-in logs, so the cut is kept as it is.
    if (out.size() > 32) out.resize(32);
    if (out.empty()) out = "Trucker";
    return out;
}

std::string SanitizeName() {
    std::wstring fallback = platform::UserName();
    if (fallback.empty()) fallback = L"Trucker";
    if (fallback.size() > 63) fallback.resize(63);
    std::wstring configured = ConfigString(L"name", fallback, 64);
    return SanitizeNameText(configured, fallback);
}

}  // namespace vorlan
