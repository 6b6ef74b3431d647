/*
 * Runs AES over bytes through OpenSSL and hands back a new buffer, a shortened length or finished
 * text. The three public functions meet in Crypt, which checks the arguments, makes a cipher
 * context for that one call and then runs init, update and final in that order. Text decryption
 * stacks Base64 decoding and the in-place form on a single buffer. The state kept between calls is
 * the set of fetched algorithm pointers.
 */
#include "util/cipher/AesEngine.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "util/cipher/Base64.h"
#include "util/cipher/TextBytes.h"

namespace Zephal::Core {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Fetched once per algorithm: an explicit fetch spares each call the provider lookup.
const EVP_CIPHER* Algorithm(AesMode mode, std::size_t keySize) {
  // A throw leaves the static pointer unset, so the next call tries the fetch again. Pointers that
  // were fetched stay for the life of the process.
  auto fetch = [](const char* name) {
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!c) throw std::runtime_error(std::string("AES: the crypto library offers no ") + name);
    return c;
  };
  if (mode == AesMode::ECB) {
    static const EVP_CIPHER* ecb128 = fetch("AES-128-ECB");
    static const EVP_CIPHER* ecb192 = fetch("AES-192-ECB");
    static const EVP_CIPHER* ecb256 = fetch("AES-256-ECB");
    // Any size but 16 and 24 ends up at the 256-bit cipher, so CheckArguments must have passed the
    // key first.
    return keySize == 16 ? ecb128 : keySize == 24 ? ecb192 : ecb256;
  }
  static const EVP_CIPHER* cbc128 = fetch("AES-128-CBC");
  static const EVP_CIPHER* cbc192 = fetch("AES-192-CBC");
  static const EVP_CIPHER* cbc256 = fetch("AES-256-CBC");
  return keySize == 16 ? cbc128 : keySize == 24 ? cbc192 : cbc256;
}

void CheckArguments(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                    std::size_t inputSize, bool encrypt, const std::string& op) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    throw std::invalid_argument(op + ": key is " + std::to_string(key.size()) + " bytes; AES needs 16, 24 or 32");
  }
  // An IV given with ECB is ignored: Crypt passes OpenSSL a null pointer instead.
  if (mode == AesMode::CBC && iv.size() != 16) {
    throw std::invalid_argument(op + ": IV is " + std::to_string(iv.size()) + " bytes; CBC needs one 16-byte block");
  }
  // Plain input may have any length, even 0, because padding fills the block. Ciphertext has at
  // least one block, since even empty text gains 16 bytes of padding.
  if (!encrypt && (inputSize == 0 || inputSize % 16 != 0)) {
    throw std::invalid_argument(op + ": ciphertext is " + std::to_string(inputSize) +
                                " bytes; expected a positive multiple of 16");
  }
  // EVP lengths are int. The spare 32 bytes keep the padded length within int as well, so neither
  // the cast nor `written + last` in Crypt overflows.
  if (inputSize > static_cast<std::size_t>(INT32_MAX) - 32) {
    throw std::invalid_argument(op + ": input of " + std::to_string(inputSize) + " bytes is too large");
  }
}

// One pass from `input` to `out`, which has room for input.size() + 16 bytes and may be
// input itself; returns the bytes written.
std::size_t Crypt(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                  std::span<const std::uint8_t> input, std::uint8_t* out, bool encrypt, const char* operation) {
  const std::string op(operation);
  CheckArguments(mode, key, iv, input.size(), encrypt, op);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error(op + ": out of memory");
  const unsigned char* ivPtr = mode == AesMode::CBC ? iv.data() : nullptr;
  if (!EVP_CipherInit_ex2(ctx.get(), Algorithm(mode, key.size()), key.data(), ivPtr, encrypt ? 1 : 0, nullptr)) {
    throw std::runtime_error(op + ": cipher set-up failed");
  }
  int written = 0;
  // When decrypting, update holds back the last block because it carries the padding. For 32
  // ciphertext bytes with 20 bytes of text, update writes 16 and final the other 4.
  if (!EVP_CipherUpdate(ctx.get(), out, &written, input.data(), static_cast<int>(input.size()))) {
    throw std::runtime_error(op + ": cipher update failed");
  }
  int last = 0;
  if (!EVP_CipherFinal_ex(ctx.get(), out + written, &last)) {
    // The failure would otherwise stay in the thread's OpenSSL error queue and could be taken for
    // a later call's error.
    ERR_clear_error();
    throw std::invalid_argument(op + ": ciphertext padding is wrong (wrong key or damaged text)");
  }
  return static_cast<std::size_t>(written + last);
}

}  // namespace

std::vector<std::uint8_t> AesCrypt(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> input, bool encrypt, const char* operation) {
  // Crypt checks again, but an oversized input has to be refused before a buffer is allocated for
  // it.
  CheckArguments(mode, key, iv, input.size(), encrypt, operation);
  // Padding adds 1 to 16 bytes: 20 bytes become 32, and so do 16. The resize below cuts off what
  // was not written.
  std::vector<std::uint8_t> out(input.size() + 16);
  out.resize(Crypt(mode, key, iv, input, out.data(), encrypt, operation));
  return out;
}

std::size_t AesDecryptInPlace(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                              std::span<std::uint8_t> data, const char* operation) {
  // Decryption writes no more than it has read, so the output never overtakes the input.
  return Crypt(mode, key, iv, data, data.data(), false, operation);
}

std::string AesDecryptText(AesMode mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                           std::string_view base64, const char* operation) {
  // For 24 characters ending in "==" the limit is 24 / 4 * 3 + 3 = 21 bytes; decoding fills 16 of
  // them and decryption leaves at most 15.
  std::string text(Base64::DecodedSizeLimit(base64.size()), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(text.data());
  const std::size_t cipherSize = Base64::DecodeInto(base64, bytes, operation);
  text.resize(AesDecryptInPlace(mode, key, iv, {bytes, cipherSize}, operation));
  return TextFromBytes(std::move(text));
}

}  // namespace Zephal::Core
