// The update list's signature check with CNG.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "launcher/update_list.h"
#include "platform/platform.h"

namespace vorlan::launcher {

bool VerifyUpdateSignature(const UpdatePublicKey& key, std::string_view data, const UpdateSignature& signature) {
    if (key[0] != 0x04) return false;
    uint8_t digest[32];
    if (!platform::Sha256Digest(data.data(), data.size(), digest)) return false;

    std::vector<uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.data() + 1, 64);

    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    bool ok = false;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(),
                                           static_cast<ULONG>(blob.size()), 0))) {
        UpdateSignature copy = signature;
        ok = BCRYPT_SUCCESS(BCryptVerifySignature(handle, nullptr, digest, sizeof digest, copy.data(),
                                                  static_cast<ULONG>(copy.size()), 0));
    }
    if (handle) BCryptDestroyKey(handle);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

}  // namespace vorlan::launcher
