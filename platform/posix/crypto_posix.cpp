// Random bytes, SHA-256 and AES-256-CBC with OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vorlan::platform {

bool RandomBytes(void* out, size_t size) {
    if (RandomFailureSimulated()) return false;
    return size <= INT_MAX && RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

Sha256::Sha256() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1)
        state_ = ctx;
    else if (ctx)
        EVP_MD_CTX_free(ctx);
}

Sha256::~Sha256() {
    if (state_) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
}

bool Sha256::Update(const void* data, size_t size) {
    return state_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size) == 1;
}

bool Sha256::Final(uint8_t digest[32]) {
    if (!state_) return false;
    unsigned int len = 0;
    bool ok = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), digest, &len) == 1 && len == 32;
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
    state_ = nullptr;
    return ok;
}

bool Sha256Digest(const void* data, size_t size, uint8_t digest[32]) {
    Sha256 h;
    return h.Update(data, size) && h.Final(digest);
}

namespace {
bool AesCbc(bool encrypt, const uint8_t key[32], const uint8_t iv[16], const uint8_t* in, size_t size, uint8_t* out) {
    if (size % 16 != 0 || size > static_cast<size_t>(INT_MAX)) return false;
    if (size == 0) return true;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int len = 0, tail = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(size)) == 1 &&
              EVP_CipherFinal_ex(ctx, out + len, &tail) == 1 && static_cast<size_t>(len + tail) == size;
    EVP_CIPHER_CTX_free(ctx);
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
