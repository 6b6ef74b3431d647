/*
 * Encrypts and decrypts one RSA block of text, with keys given as XML and ciphertext as Base64.
 * LoadKey turns the XML into an OpenSSL key, CipherContext prepares a context for one operation
 * with PKCS#1 v1.5 padding, and the two WithKey functions join these to the text conversion. Bad
 * keys and bad content throw std::invalid_argument, while failures of the library's set-up throw
 * std::runtime_error. No key or context is kept between calls, so each call parses its key again.
 */
#include "util/cipher/RSA.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <pugixml.hpp>

#include <memory>
#include <stdexcept>
#include <vector>

#include "util/cipher/Base64.h"
#include "util/cipher/TextBytes.h"
#include "vorn/Settings.h"

namespace Zephal::Core {
namespace {

// The free function is part of the type, so a handle stores no function pointer and each OpenSSL
// type gets its matching release call, also when an exception is thrown.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

[[noreturn]] void Fail(const std::string& operation, const std::string& why) {
  ERR_clear_error();  // leave no stale entries for the next caller of the library
  throw std::invalid_argument(operation + ": " + why);
}

// The key elements as OpenSSL names them, beside their XML element names.
struct Element {
  const char* xml;
  const char* param;
};
constexpr Element kPublic[] = {{"Modulus", OSSL_PKEY_PARAM_RSA_N}, {"Exponent", OSSL_PKEY_PARAM_RSA_E}};
// D has to stay first: LoadKey requires entry 0 and treats all later entries as the optional CRT
// group.
constexpr Element kPrivate[] = {{"D", OSSL_PKEY_PARAM_RSA_D},
                                {"P", OSSL_PKEY_PARAM_RSA_FACTOR1},
                                {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2},
                                {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1},
                                {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2},
                                {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};

// Builds a key from the XML elements. For a public key only Modulus and Exponent are read, even if
// the XML holds more; `needPrivate` adds D and, when complete, the CRT values.
PKey LoadKey(std::string_view xml, bool needPrivate, const std::string& operation) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) Fail(operation, "the key is not XML");
  const pugi::xml_node root = doc.child("RSAKeyValue");
  if (!root) Fail(operation, "the key has no <RSAKeyValue> element");

  ParamBld bld(OSSL_PARAM_BLD_new());
  std::vector<Bignum> numbers;  // must outlive the built parameters
  auto push = [&](const Element& e, bool required) {
    const pugi::xml_node node = root.child(e.xml);
    if (!node) {
      if (required) Fail(operation, std::string("the key has no <") + e.xml + "> element");
      return false;
    }
    // The label passed as the operation makes a Base64 error name the element it came from.
    const auto bytes = Base64::Decode(node.text().get(), (operation + " key <" + e.xml + ">").c_str());
    if (bytes.empty()) Fail(operation, std::string("the key's <") + e.xml + "> is empty");
    // The bytes are read as one big-endian number: "AQAB" decodes to 01 00 01, which is 65537. The
    // vector owns the number at once, and its growth moves only the handles, so the pointer given
    // to the builder stays valid.
    numbers.emplace_back(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!numbers.back() || !OSSL_PARAM_BLD_push_BN(bld.get(), e.param, numbers.back().get())) {
      throw std::runtime_error(operation + ": out of memory");
    }
    return true;
  };
  for (const Element& e : kPublic) push(e, true);
  if (needPrivate) {
    push(kPrivate[0], true);
    // The CRT values are all there or all left out; OpenSSL accepts n, e, d alone.
    bool crt = true;
    // One absent element clears the flag for good, so a key with P and Q but no InverseQ is loaded
    // from Modulus, Exponent and D. Only presence is tested: an empty element in a full set still
    // makes push fail.
    for (std::size_t i = 1; i < std::size(kPrivate); ++i) crt = root.child(kPrivate[i].xml) && crt;
    if (crt) {
      for (std::size_t i = 1; i < std::size(kPrivate); ++i) push(kPrivate[i], true);
    }
  }
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  // The order matters: the null tests come first, and the context must be initialised for import
  // before the values are handed over.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, needPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    Fail(operation, "the key values do not form an RSA key");
  }
  // Ownership of the new key passes to the caller's handle here.
  return PKey(raw);
}

PKeyCtx CipherContext(const PKey& key, bool encrypt, const std::string& operation) {
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // The operation must be chosen before the padding, which OpenSSL sets on an initialised context.
  // Failure can be zero or negative, hence the comparisons with <= 0.
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    throw std::runtime_error(operation + ": RSA set-up failed");
  }
  return ctx;
}

}  // namespace

std::string RSA::RSAEncrypt(std::string_view /*publickey*/, std::string_view content) {
  // The key argument has no effect: the key comes from the build settings. EncryptWithKey is the
  // form that uses a caller's key.
  return EncryptWithKey(Vorn::Settings::ZephalRSAPublicKey, content);
}

std::string RSA::RSADecrypt(std::string_view /*privatekey*/, std::string_view content) {
  return DecryptWithKey(Vorn::Settings::ZephalRSAPrivateKey, content);
}

std::string RSA::EncryptWithKey(std::string_view publicKeyXml, std::string_view content) {
  // Errors carry this name even when EncryptWithKey is called directly.
  const std::string op = "RSA.RSAEncrypt";
  const PKey key = LoadKey(publicKeyXml, false, op);
  // For RSA this is the modulus length in bytes, which is also the ciphertext length: 256 for a
  // 2048-bit key.
  const std::size_t modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
  return WithTextBytes(content, [&](std::span<const std::uint8_t> plain) {
    // PKCS#1 v1.5 needs 11 bytes of the block for its padding.
    if (plain.size() + 11 > modulus) {
      Fail(op, "content is " + std::to_string(plain.size()) + " bytes of UTF-8; a " + std::to_string(modulus * 8) +
                   "-bit key takes at most " + std::to_string(modulus - 11));
    }
    const PKeyCtx ctx = CipherContext(key, true, op);
    std::vector<std::uint8_t> out(modulus);
    std::size_t outLen = out.size();
    // `outLen` goes in as the room available and comes back as the bytes written. The padding
    // holds random bytes, so the same content gives different text each time.
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, plain.data(), plain.size()) <= 0) {
      throw std::runtime_error(op + ": encryption failed");
    }
    out.resize(outLen);
    return Base64::Encode(out);
  });
}

std::string RSA::DecryptWithKey(std::string_view privateKeyXml, std::string_view content) {
  const std::string op = "RSA.RSADecrypt";
  const PKey key = LoadKey(privateKeyXml, true, op);
  const std::size_t modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
  const auto cipher = Base64::Decode(content, op.c_str());
  // Only a single block is accepted. For a 256-byte modulus that is 344 Base64 characters; empty
  // content decodes to 0 bytes and is refused here.
  if (cipher.size() != modulus) {
    Fail(op, "ciphertext is " + std::to_string(cipher.size()) + " bytes; the key's blocks are " +
                 std::to_string(modulus));
  }
  const PKeyCtx ctx = CipherContext(key, false, op);
  std::vector<std::uint8_t> out(modulus);
  std::size_t outLen = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, cipher.data(), cipher.size()) <= 0) {
    Fail(op, "ciphertext padding is wrong (wrong key or damaged text)");
  }
  // The plain text is shorter than the block, and without this cut the unused rest of the buffer
  // would be read as text.
  out.resize(outLen);
  return TextFromBytes(out);
}

}  // namespace Zephal::Core
