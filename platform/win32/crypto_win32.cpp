// Random bytes, SHA-256 and AES-256-CBC with CNG.
#include <windows.h>
#include <bcrypt.h>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vorlan::platform {

bool RandomBytes(void* out, size_t size) {
    if (RandomFailureSimulated()) return false;
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

Sha256::Sha256() {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
        BCryptCloseAlgorithmProvider(alg, 0);
        return;
    }
    state_ = hash;
    extra_ = alg;
}

Sha256::~Sha256() {
    if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    if (extra_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(extra_), 0);
}

bool Sha256::Update(const void* data, size_t size) {
    if (!state_) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ULONG piece = static_cast<ULONG>(size > 0x40000000 ? 0x40000000 : size);
        if (!BCRYPT_SUCCESS(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(p), piece, 0)))
            return false;
        p += piece;
        size -= piece;
    }
    return true;
}

bool Sha256::Final(uint8_t digest[32]) {
    if (!state_) return false;
    bool ok = BCRYPT_SUCCESS(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest, 32, 0));
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    state_ = nullptr;
    return ok;
}

bool Sha256Digest(const void* data, size_t size, uint8_t digest[32]) {
    Sha256 h;
    return h.Update(data, size) && h.Final(digest);
}

namespace {
bool AesCbc(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out) {
    if (size % 16 != 0 || size > 0xFFFFFFF0u) return false;
    if (size == 0) return true;
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_KEY_HANDLE k = nullptr;
    bool ok = false;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(BCryptSetProperty(alg, BCRYPT_CHAINING_MODE,
                                         reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                         sizeof(BCRYPT_CHAIN_MODE_CBC), 0)) &&
        BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(alg, &k, nullptr, 0, const_cast<PUCHAR>(key), 32, 0))) {
        uint8_t chain[16];
        memcpy(chain, iv, 16);
        ULONG done = 0;
        NTSTATUS st = encrypt ? BCryptEncrypt(k, const_cast<PUCHAR>(in), static_cast<ULONG>(size), nullptr, chain, 16,
                                              out, static_cast<ULONG>(size), &done, 0)
                              : BCryptDecrypt(k, const_cast<PUCHAR>(in), static_cast<ULONG>(size), nullptr, chain, 16,
                                              out, static_cast<ULONG>(size), &done, 0);
        ok = BCRYPT_SUCCESS(st) && done == size;
    }
    if (k) BCryptDestroyKey(k);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}
}  // namespace

bool Aes256CbcDecrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out) {
    return AesCbc(false, key, iv, in, size, out);
}

bool Aes256CbcEncrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out) {
    return AesCbc(true, key, iv, in, size, out);
}

}  // namespace vorlan::platform
