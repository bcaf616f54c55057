// The update list's signature check with libcrypto (the native build: tests and tools).
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "launcher/update_list.h"

namespace vorlan::launcher {
namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

}  // namespace

bool VerifyUpdateSignature(const UpdatePublicKey& key, std::string_view data, const UpdateSignature& signature) {
    if (key[0] != 0x04) return false;
    Owned<EVP_PKEY_CTX> from(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!from || EVP_PKEY_fromdata_init(from.get()) != 1) return false;
    char group[] = "prime256v1";
    UpdatePublicKey point = key;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                           OSSL_PARAM_construct_end()};
    EVP_PKEY* raw_key = nullptr;
    if (EVP_PKEY_fromdata(from.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params) != 1) return false;
    Owned<EVP_PKEY> pkey(raw_key);

    // libcrypto wants the DER form of (r, s); the wire form is the fixed 64 bytes that CNG uses.
    Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
    Owned<BIGNUM> r(BN_bin2bn(signature.data(), 32, nullptr)), s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
    r.release();
    s.release();
    unsigned char* der_raw = nullptr;
    const int der_size = i2d_ECDSA_SIG(sig.get(), &der_raw);
    if (der_size <= 0) return false;
    Owned<unsigned char> der(der_raw);

    Owned<EVP_MD_CTX> md(EVP_MD_CTX_new());
    return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(md.get(), der.get(), static_cast<size_t>(der_size),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace vorlan::launcher
