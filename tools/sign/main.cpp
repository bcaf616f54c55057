// vorlan_sign: makes the publisher's key pair and signs an update folder for the launcher's
// self-update.
//
//   vorlan_sign keygen PRIVATE_KEY_FILE          new P-256 key pair; prints the public key
//   vorlan_sign public PRIVATE_KEY_FILE          prints the public key of an existing pair
//   vorlan_sign sign PRIVATE_KEY_FILE FOLDER VERSION [DAYS]
//       writes FOLDER/lijst.txt (every file of FOLDER with size and SHA-256, VERSION, and the end
//       of its validity DAYS days from now, 30 by default; the folder must hold
//       vorlan_launcher.exe),
//       FOLDER/lijst.sig (the signature) and FOLDER/manifest.json (for launchers that predate the
//       signed list), then checks the signature as the launcher does
//   vorlan_sign verify PUBLIC_KEY_HEX FOLDER     checks a signed folder as the launcher would
//
// The private key file is created with mode 0600 and never overwritten. Keep it off the server.
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/self_update.h"
#include "launcher/update_list.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace vorlan::launcher;

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

int Fail(const std::string& text) {
    std::fprintf(stderr, "vorlan_sign: %s\n", text.c_str());
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        std::fprintf(stderr, "  %s\n", buffer);
    }
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vorlan_sign keygen PRIVATE_KEY_FILE\n"
                 "       vorlan_sign public PRIVATE_KEY_FILE\n"
                 "       vorlan_sign sign PRIVATE_KEY_FILE FOLDER VERSION [DAYS]\n"
                 "       vorlan_sign verify PUBLIC_KEY_HEX FOLDER\n");
    return 2;
}

bool PublicKey(EVP_PKEY* key, UpdatePublicKey& out) {
    size_t size = 0;
    return EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(), &size) ==
               1 &&
           size == out.size() && out[0] == 0x04;
}

Pkey LoadPrivateKey(const std::string& file) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in) return nullptr;
    Pkey key(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
    std::fclose(in);
    if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return nullptr;
    char group[64] = {};
    size_t size = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &size) != 1 ||
        std::strcmp(group, "prime256v1") != 0)
        return nullptr;
    return key;
}

bool ReadWhole(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return static_cast<bool>(in) || in.eof();
}

// Through a temporary name, so that a server never serves half a list.
bool WriteReplacing(const fs::path& file, const std::string& text) {
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    return !ec;
}

bool IsOwnFile(const std::string& name) {
    return name == "manifest.json" || name == kUpdateListName || name == kUpdateSignatureName || name.ends_with(".tmp");
}

int KeyGen(const std::string& file) {
    Pkey key(EVP_EC_gen("P-256"));
    UpdatePublicKey pub;
    if (!key || !PublicKey(key.get(), pub)) return Fail("could not make a key pair");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return Fail(file + ": " + std::strerror(errno) + " (an existing key is never overwritten)");
    FILE* out = ::fdopen(fd, "w");
    const bool ok = out && PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out) std::fclose(out);
    if (!ok) return Fail("could not write " + file);
    std::printf("%s\n", HexText(pub.data(), pub.size()).c_str());
    return 0;
}

int Public(const std::string& file) {
    Pkey key = LoadPrivateKey(file);
    UpdatePublicKey pub;
    if (!key || !PublicKey(key.get(), pub)) return Fail(file + ": not a P-256 private key");
    std::printf("%s\n", HexText(pub.data(), pub.size()).c_str());
    return 0;
}

bool SignText(EVP_PKEY* key, const std::string& text, UpdateSignature& out) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
        return false;
    std::vector<unsigned char> der(size);
    if (EVP_DigestSign(md.get(), der.data(), &size, reinterpret_cast<const unsigned char*>(text.data()), text.size()) !=
        1)
        return false;
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(size)),
                                                              ECDSA_SIG_free);
    if (!sig) return false;
    return BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) == 32 &&
           BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) == 32;
}

// The launcher's own checks, minus the version comparison (that depends on who runs it).
int Verify(const UpdatePublicKey& pub, const fs::path& folder) {
    std::string list_text, signature_text;
    UpdateSignature signature;
    UpdateList list;
    if (!ReadWhole(folder / kUpdateListName, list_text) || !ReadWhole(folder / kUpdateSignatureName, signature_text))
        return Fail("no " + std::string(kUpdateListName) + " or " + kUpdateSignatureName + " in " + folder.string());
    if (!ReadUpdateSignature(signature_text, signature) || !VerifyUpdateSignature(pub, list_text, signature))
        return Fail("the signature does not verify with this key");
    if (!ReadUpdateList(list_text, list)) return Fail("the list is malformed");
    if (list.geldig_tot < static_cast<int64_t>(std::time(nullptr)))
        return Fail("the list has expired; sign the folder again");
    if (!FindUpdateFile(list, kLauncherFileName))
        return Fail(std::string("the list holds no ") + kLauncherFileName + "; launchers refuse it");
    std::string manifest;
    if (ReadWhole(folder / "manifest.json", manifest)) {
        for (const std::string& name : ReadStringArray(manifest, "\"files\""))
            if (!FindUpdateFile(list, name)) return Fail("manifest.json names " + name + ", the list does not");
    }
    for (const UpdateListFile& file : list.files) {
        std::string body;
        Sha256Value digest{};
        if (!ReadWhole(folder / file.name, body) || body.size() != file.size ||
            !vorlan::platform::Sha256Digest(body.data(), body.size(), digest.data()) || digest != file.sha256)
            return Fail(file.name + " does not match the list");
        if (body.size() < kUpdateMinBodyBytes) return Fail(file.name + " is shorter than 64 bytes");
    }
    std::printf("ok: version %d, %zu files, valid until %lld (seconds since 1970, UTC)\n", list.version,
                list.files.size(), static_cast<long long>(list.geldig_tot));
    return 0;
}

int Sign(const std::string& key_file, const fs::path& folder, const std::string& version_text,
         const std::string& days_text) {
    Pkey key = LoadPrivateKey(key_file);
    UpdatePublicKey pub;
    if (!key || !PublicKey(key.get(), pub)) return Fail(key_file + ": not a P-256 private key");
    UpdateList list;
    try {
        size_t used = 0;
        list.version = std::stoi(version_text, &used);
        if (used != version_text.size() || list.version < 1) throw std::invalid_argument("version");
    } catch (const std::exception&) {
        return Fail("VERSION must be a whole number such as 122 (for 1.2.2)");
    }
    // Launchers refuse the list after this moment: an old list cannot be served again for ever to
    // keep them on a version with a known fault. Sign again before it runs out.
    int days = 0;
    try {
        size_t used = 0;
        days = std::stoi(days_text, &used);
        if (used != days_text.size() || days < 1 || days > 3660) throw std::invalid_argument("days");
    } catch (const std::exception&) {
        return Fail("DAYS must be a whole number from 1 to 3660");
    }
    list.geldig_tot = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(days) * 86400;
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsOwnFile(name)) continue;
        if (!entry.is_regular_file()) return Fail(name + ": only plain files can be part of an update");
        if (!IsPlainUpdateName(name)) return Fail(name + ": not a name the launcher accepts");
        names.push_back(name);
    }
    if (ec) return Fail(folder.string() + ": " + ec.message());
    if (names.empty()) return Fail(folder.string() + " holds no files to sign");
    // Only a new launcher raises the version the launchers run; without it they would fetch the same
    // update at every start, so they refuse such a list.
    if (std::none_of(names.begin(), names.end(), [](const std::string& name) {
            UpdateList probe;
            probe.files.push_back({name, 0, {}});
            return FindUpdateFile(probe, kLauncherFileName) != nullptr;
        }))
        return Fail(folder.string() + " holds no " + kLauncherFileName + "; launchers refuse an update without it");
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        UpdateListFile file;
        std::string body;
        if (!ReadWhole(folder / name, body)) return Fail("cannot read " + name);
        if (body.size() < kUpdateMinBodyBytes) return Fail(name + " is shorter than 64 bytes; launchers refuse it");
        file.name = name;
        file.size = body.size();
        vorlan::platform::Sha256Digest(body.data(), body.size(), file.sha256.data());
        list.files.push_back(std::move(file));
    }
    const std::string text = WriteUpdateList(list);
    UpdateList check;
    if (!ReadUpdateList(text, check)) return Fail("the list would be refused (too many or too large files?)");
    UpdateSignature signature;
    if (!SignText(key.get(), text, signature)) return Fail("signing failed");

    std::string manifest = "{\n  \"version\": " + std::to_string(list.version) + ",\n  \"files\": [";
    for (size_t i = 0; i < names.size(); ++i) manifest += (i ? ", \"" : "\"") + names[i] + "\"";
    manifest += "]\n}\n";
    if (!WriteReplacing(folder / kUpdateListName, text) ||
        !WriteReplacing(folder / kUpdateSignatureName, HexText(signature.data(), signature.size()) + "\n") ||
        !WriteReplacing(folder / "manifest.json", manifest))
        return Fail("cannot write into " + folder.string());
    return Verify(pub, folder);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen") return KeyGen(args[1]);
    if (args.size() == 2 && args[0] == "public") return Public(args[1]);
    if ((args.size() == 4 || args.size() == 5) && args[0] == "sign")
        return Sign(args[1], args[2], args[3], args.size() == 5 ? args[4] : "30");
    if (args.size() == 3 && args[0] == "verify") {
        UpdatePublicKey pub;
        if (!ReadUpdateKey(args[1], pub)) return Fail("PUBLIC_KEY_HEX must be 130 hexadecimal digits starting 04");
        return Verify(pub, args[2]);
    }
    return Usage();
}
