// The crypto library, opened when the player first deciphers an asset or checks a signed
// release: mapping and binding it cost the loader more at start-up than every library the
// player needs from its first instruction. When it cannot be opened, the reason is logged and
// each function fails as the library reports a failure (0, null): the deciphering or the
// signature check then fails.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "OnFirstUse.h"

namespace {

Engine::SharedLibrary& Crypto() {
  // Never closed: its functions may be called while statics are torn down at exit.
  static Engine::SharedLibrary* library = new Engine::SharedLibrary("libcrypto.so.3");
  return *library;
}

}  // namespace

VORN_ON_FIRST_USE(Crypto, int, OPENSSL_init_crypto, (uint64_t opts, const OPENSSL_INIT_SETTINGS* settings),
                  (opts, settings), 0)
VORN_ON_FIRST_USE(Crypto, void, ERR_clear_error, (void), (), void())
VORN_ON_FIRST_USE(Crypto, EVP_CIPHER*, EVP_CIPHER_fetch,
                  (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties), (ctx, algorithm, properties),
                  nullptr)
VORN_ON_FIRST_USE(Crypto, EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), (), nullptr)
VORN_ON_FIRST_USE(Crypto, void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c), void())
VORN_ON_FIRST_USE(Crypto, int, EVP_CipherInit_ex2,
                  (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                   int enc, const OSSL_PARAM params[]),
                  (ctx, cipher, key, iv, enc, params), 0)
VORN_ON_FIRST_USE(Crypto, int, EVP_CipherUpdate,
                  (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
                  (ctx, out, outl, in, inl), 0)
VORN_ON_FIRST_USE(Crypto, int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* outm, int* outl),
                  (ctx, outm, outl), 0)
VORN_ON_FIRST_USE(Crypto, const EVP_MD*, EVP_sha256, (void), (), nullptr)
VORN_ON_FIRST_USE(Crypto, int, EVP_Digest,
                  (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                   ENGINE* impl),
                  (data, count, md, size, type, impl), 0)
VORN_ON_FIRST_USE(Crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), (), nullptr)
VORN_ON_FIRST_USE(Crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx), void())
VORN_ON_FIRST_USE(Crypto, EVP_PKEY*, EVP_PKEY_new_raw_public_key,
                  (int type, ENGINE* e, const unsigned char* pub, size_t len), (type, e, pub, len), nullptr)
VORN_ON_FIRST_USE(Crypto, void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey), void())
VORN_ON_FIRST_USE(Crypto, int, EVP_DigestVerifyInit,
                  (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
                  (ctx, pctx, type, e, pkey), 0)
VORN_ON_FIRST_USE(Crypto, int, EVP_DigestVerify,
                  (EVP_MD_CTX * ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs,
                   size_t tbslen),
                  (ctx, sigret, siglen, tbs, tbslen), 0)
VORN_ON_FIRST_USE(Crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl),
                  (ctx, type, impl), 0)
VORN_ON_FIRST_USE(Crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt), 0)
VORN_ON_FIRST_USE(Crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s),
                  (ctx, md, s), 0)
