/*
 * Checks the RSA wrapper against the openssl command line, so a mistake shared by our encrypting
 * and decrypting cannot cancel itself out. MakeKeyPair creates one key and keeps it in two forms:
 * a PEM file for openssl and XML text for EncryptWithKey and DecryptWithKey. The openssl helpers
 * pass their input through files in the test's TempDir and convert between raw bytes and the
 * Base64 text the wrapper uses. The last test needs no openssl, because it takes its pair from
 * Settings.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Peer.h"
#include "util/cipher/Base64.h"
#include "util/cipher/RSA.h"
#include "vorn/Settings.h"

namespace {

using CipherTest::Openssl;
using CipherTest::ReadFile;
using CipherTest::TempDir;
using CipherTest::WriteFile;
using Zephal::Core::RSA;

// A fresh 1024-bit pair made by openssl, as PEM for openssl and as XML key-value text for
// us. The XML is built from openssl's own printout of the numbers, not by our loader.
struct KeyPair {
  std::filesystem::path pem;
  std::string publicXml;
  std::string privateXml;
};

// Returns big-endian bytes, `width` of them as long as the value fits. openssl prints a 00 byte
// before a number whose top bit is set, so a 1024-bit modulus arrives as 258 digits, or 129 bytes,
// and loses the first one to become 128. A shorter number gets zeros in front, which leaves its
// value unchanged.
std::vector<std::uint8_t> FixedWidth(const std::string& hex, std::size_t width) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  while (bytes.size() > width && bytes.front() == 0) bytes.erase(bytes.begin());
  while (bytes.size() < width) bytes.insert(bytes.begin(), 0);
  return bytes;
}

KeyPair MakeKeyPair(const TempDir& dir) {
  KeyPair pair{dir / "key.pem", {}, {}};
  Openssl(dir, {"genrsa", "-out", pair.pem.string(), "1024"});
  const std::string text = Openssl(dir, {"rsa", "-in", pair.pem.string(), "-text", "-noout"});
  // "modulus:" followed by indented hex lines; "publicExponent: 65537 (0x10001)".
  std::map<std::string, std::string> hex;
  std::string current;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // An unindented line opens a section, and its text up to the colon becomes the map key. The
    // rest of that line is skipped, so publicExponent collects no digits here.
    if (!line.empty() && line[0] != ' ') {
      current = line.substr(0, line.find(':'));
      continue;
    }
    for (char c : line) {
      if (std::isxdigit(static_cast<unsigned char>(c))) hex[current] += c;
    }
  }
  auto b64 = [&](const char* name, std::size_t width) {
    // A section absent from the printout makes hex.at throw, so the test stops instead of building
    // a key with an empty number.
    return Zephal::Core::Base64::Encode(FixedWidth(hex.at(name), width));
  };
  const std::string modulus = b64("modulus", 128);
  // 01 00 01 is 65537, the exponent genrsa uses by default.
  const std::string exponent = Zephal::Core::Base64::Encode(std::vector<std::uint8_t>{1, 0, 1});
  pair.publicXml = "<RSAKeyValue><Modulus>" + modulus + "</Modulus><Exponent>" + exponent + "</Exponent></RSAKeyValue>";
  pair.privateXml = "<RSAKeyValue><Modulus>" + modulus + "</Modulus><Exponent>" + exponent + "</Exponent><P>" +
                    b64("prime1", 64) + "</P><Q>" + b64("prime2", 64) + "</Q><DP>" + b64("exponent1", 64) +
                    "</DP><DQ>" + b64("exponent2", 64) + "</DQ><InverseQ>" + b64("coefficient", 64) +
                    "</InverseQ><D>" + b64("privateExponent", 128) + "</D></RSAKeyValue>";
  return pair;
}

// Lengths run from one byte to 117, the most a 128-byte block holds once PKCS#1 v1.5 has taken its
// 11 bytes. The third text mixes characters of one to four UTF-8 bytes.
std::vector<std::string> Texts() {
  return {"x", "account=1001&token=abc",
          "\xE7\x99\xBB\xE5\xBD\x95 \xED\x95\x9C\xEA\xB5\xAD caf\xC3\xA9 \xF0\x9F\x98\x80",
          std::string(117, 'm')};
}

std::string OpensslDecrypt(const TempDir& dir, const KeyPair& pair, const std::string& base64) {
  const auto bytes = Zephal::Core::Base64::Decode(base64, "test");
  WriteFile(dir / "c.bin", std::string(bytes.begin(), bytes.end()));
  return Openssl(dir, {"pkeyutl", "-decrypt", "-inkey", pair.pem.string(), "-pkeyopt", "rsa_padding_mode:pkcs1",
                       "-in", (dir / "c.bin").string()});
}

std::string OpensslEncrypt(const TempDir& dir, const KeyPair& pair, const std::string& text) {
  WriteFile(dir / "p.txt", text);
  const std::string bytes = Openssl(dir, {"pkeyutl", "-encrypt", "-inkey", pair.pem.string(), "-pkeyopt",
                                          "rsa_padding_mode:pkcs1", "-in", (dir / "p.txt").string()});
  return Zephal::Core::Base64::Encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(CipherRsa, InteroperatesWithOpensslPkcs1BothWays) {
  TempDir dir;
  const KeyPair pair = MakeKeyPair(dir);
  for (const std::string& text : Texts()) {
    // The padding is random, so equal texts give different ciphertexts. The checks therefore look
    // at the length and at what openssl reads back, not at fixed bytes.
    const std::string ours = RSA::EncryptWithKey(pair.publicXml, text);
    EXPECT_EQ(Zephal::Core::Base64::Decode(ours, "test").size(), 128u);
    EXPECT_EQ(OpensslDecrypt(dir, pair, ours), text);
    EXPECT_EQ(RSA::DecryptWithKey(pair.privateXml, OpensslEncrypt(dir, pair, text)), text);
  }
}

TEST(CipherRsa, AtMost117BytesOfUtf8PerCall) {
  TempDir dir;
  const KeyPair pair = MakeKeyPair(dir);
  EXPECT_NO_THROW(RSA::EncryptWithKey(pair.publicXml, std::string(117, 'a')));
  EXPECT_THROW(RSA::EncryptWithKey(pair.publicXml, std::string(118, 'a')), std::invalid_argument);
  // The limit counts UTF-8 bytes: 39 three-byte characters fit, 40 do not.
  std::string zh39;
  for (int i = 0; i < 39; ++i) zh39 += "\xE4\xB8\xAD";
  EXPECT_EQ(OpensslDecrypt(dir, pair, RSA::EncryptWithKey(pair.publicXml, zh39)), zh39);
  try {
    RSA::EncryptWithKey(pair.publicXml, zh39 + "\xE4\xB8\xAD");
    // Reached only when nothing was thrown; without it an accepted text would pass unnoticed.
    ADD_FAILURE() << "120 bytes were accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("RSA.RSAEncrypt: content is 120 bytes"), std::string::npos) << e.what();
  }
}

TEST(CipherRsa, BadCiphertextsAndKeysAreErrors) {
  TempDir dir;
  const KeyPair pair = MakeKeyPair(dir);
  const std::string good = RSA::EncryptWithKey(pair.publicXml, "hello");
  EXPECT_THROW(RSA::DecryptWithKey(pair.privateXml, "@@@"), std::invalid_argument);  // not Base64
  EXPECT_THROW(RSA::DecryptWithKey(pair.privateXml, "AAAA"), std::invalid_argument);  // 3 bytes, not 128
  // 128 bytes that are no PKCS#1 v1.5 block under this key.
  const std::string zeros = Zephal::Core::Base64::Encode(std::vector<std::uint8_t>(128, 0));
  // Zero raised to the private exponent is still zero, so the decrypted block lacks the 00 02 that
  // must open it.
  EXPECT_THROW(RSA::DecryptWithKey(pair.privateXml, zeros), std::invalid_argument);
  // Another pair's private key cannot read it.
  TempDir other;
  EXPECT_THROW(RSA::DecryptWithKey(MakeKeyPair(other).privateXml, good), std::invalid_argument);
  EXPECT_THROW(RSA::EncryptWithKey("<Key/>", "x"), std::invalid_argument);
  EXPECT_THROW(RSA::EncryptWithKey("not xml <", "x"), std::invalid_argument);
  EXPECT_THROW(RSA::DecryptWithKey(pair.publicXml, good), std::invalid_argument);  // no <D>
}

TEST(CipherRsa, SettingsHoldAMatching1024BitPairAndTheKeyArgumentIsIgnored) {
  const std::string_view pub = Vorn::Settings::ZephalRSAPublicKey;
  const std::string_view priv = Vorn::Settings::ZephalRSAPrivateKey;
  // The layout of MakeKeyPair gives the same sizes: 172 characters of modulus, 4 of exponent and
  // 67 of tags make 243.
  EXPECT_EQ(pub.size(), 243u);
  EXPECT_EQ(priv.size(), 915u);
  EXPECT_NE(pub.find("<Exponent>AQAB</Exponent>"), std::string_view::npos);
  for (const std::string& text : Texts()) {
    // The first argument is not key text, so the call can succeed only by taking its key from
    // elsewhere.
    const std::string cipher = RSA::RSAEncrypt("whatever the caller passes", text);
    EXPECT_EQ(RSA::RSADecrypt("", cipher), text);
    EXPECT_EQ(RSA::DecryptWithKey(priv, RSA::EncryptWithKey(pub, text)), text);
  }
}

}  // namespace
