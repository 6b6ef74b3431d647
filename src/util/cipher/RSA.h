#pragma once
// The kit's RSA: RSAES-PKCS1-v1_5 (not OAEP), the text's UTF-8 bytes in and standard Base64
// out. Keys are in the XML key-value form (<RSAKeyValue> with Base64 <Modulus>, <Exponent>
// and, for a private key, <P>, <Q>, <DP>, <DQ>, <InverseQ>, <D>).
//
// RSAEncrypt and RSADecrypt load the key pair of the build settings ZephalRSAPublicKey and
// ZephalRSAPrivateKey on every call; their first argument is accepted and not used, which
// is what callers and the servers that read these texts were built against.
// Errors throw std::invalid_argument: bad key XML, bad Base64, ciphertext of the wrong
// length or padding, input longer than the key allows (117 bytes for 1024 bits).
#include <string>
#include <string_view>

namespace Zephal::Core {

class RSA {
 public:
  RSA() = delete;

  static std::string RSAEncrypt(std::string_view publickey, std::string_view content);
  static std::string RSADecrypt(std::string_view privatekey, std::string_view content);

  // The same with the key given as XML key-value text.
  static std::string EncryptWithKey(std::string_view publicKeyXml, std::string_view content);
  static std::string DecryptWithKey(std::string_view privateKeyXml, std::string_view content);
};

}  // namespace Zephal::Core
