/*
 * Checks the AES and Base64 helpers for exact bytes, using the openssl command-line tool as an
 * outside reference. Sample texts are encrypted on one side and deciphered on the other, through
 * files in a temporary folder that goes away with the test. Where the host has two routes to the
 * same result, they are also compared with each other. The remaining tests fix which input is
 * refused and which words the error must contain.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Peer.h"
#include "util/cipher/AES.h"
#include "util/cipher/Aes128Cbc.h"
#include "util/cipher/AesEngine.h"
#include "util/cipher/Association.h"
#include "util/cipher/Base64.h"
#include "util/cipher/LoginAES.h"
#include "vorn/Settings.h"

namespace {

using CipherTest::Hex;
using CipherTest::Openssl;
using CipherTest::ReadFile;
using CipherTest::TempDir;
using CipherTest::WriteFile;
using Zephal::Association;
using Zephal::Core::AES;

// Applied to openssl's Base64 output only. Deciphered text is returned untrimmed, because a line
// break at its end would belong to the text.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Chosen by padded length: the empty text becomes one 16-byte block made of padding alone, "hello"
// fills up to 16, the 16-byte text grows to 32, and the last one is 1002 bytes, padded to 1008.
// The multi-byte text shows that bytes, not characters, are encrypted.
std::vector<std::string> Texts() {
  return {
      "",
      "hello",
      "0123456789abcdef",  // a whole block: the padding adds a second one
      "\xE4\xB8\xAD\xE6\x96\x87\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 "
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 caf\xC3\xA9 \xF0\x9F\x98\x80",
      std::string(1000, 'x') + "\xC3\xA9",
  };
}

std::string EncryptWithOpenssl(const TempDir& dir, const std::string& cipher, const std::string& key,
                               const std::string* iv, const std::string& plain) {
  // The same file names are reused on each call, so calls sharing a folder must run one after
  // another.
  WriteFile(dir / "plain", plain);
  // -K expects the key in hexadecimal, and -A keeps the Base64 on a single line so that it can be
  // compared with ours directly.
  std::vector<std::string> args = {"enc", "-" + cipher, "-K", Hex(key), "-in", (dir / "plain").string(),
                                   "-base64", "-A"};
  // The IV is null for ECB, which takes none; CBC needs the argument.
  if (iv) args.insert(args.end(), {"-iv", Hex(*iv)});
  return Trimmed(Openssl(dir, args));
}

std::string DecryptWithOpenssl(const TempDir& dir, const std::string& cipher, const std::string& key,
                               const std::string* iv, const std::string& base64) {
  WriteFile(dir / "cipher.b64", base64 + "\n");
  std::vector<std::string> args = {"enc", "-d", "-" + cipher, "-K", Hex(key), "-in", (dir / "cipher.b64").string(),
                                   "-base64", "-A"};
  if (iv) args.insert(args.end(), {"-iv", Hex(*iv)});
  return Openssl(dir, args);
}

TEST(CipherAesEcb, MatchesOpensslBothWaysForEveryKeySize) {
  TempDir dir;
  struct Key {
    const char* cipher;
    std::string key;
  };
  // AES::Encrypt is given no cipher name: the key's length of 16, 24 or 32 bytes selects AES-128,
  // AES-192 or AES-256, and the name here is only for openssl.
  const Key keys[] = {
      {"aes-128-ecb", "0123456789abcdef"},
      {"aes-192-ecb", "0123456789abcdefGHIJKLMN"},
      {"aes-256-ecb", std::string(Vorn::Settings::ZephalAESDefalutKey)},
  };
  for (const Key& k : keys) {
    for (const std::string& text : Texts()) {
      const std::string ours = AES::Encrypt(text, k.key);
      // ECB has no IV, so the two texts must be equal, not merely both decipherable.
      EXPECT_EQ(ours, EncryptWithOpenssl(dir, k.cipher, k.key, nullptr, text)) << k.cipher << " " << text;
      EXPECT_EQ(DecryptWithOpenssl(dir, k.cipher, k.key, nullptr, ours), text) << k.cipher;
      EXPECT_EQ(AES::Decrypt(EncryptWithOpenssl(dir, k.cipher, k.key, nullptr, text), k.key), text) << k.cipher;
    }
  }
}

// Pins the default key: the one-argument call must equal the call with the setting passed
// explicitly, and Association must give the same result as AES in both forms.
TEST(CipherAesEcb, OneArgumentFormsUseTheSettingAndAssociationForwards) {
  const std::string text = "r\xC3\xB4le \xE8\xA7\x92\xE8\x89\xB2";
  const std::string key(Vorn::Settings::ZephalAESDefalutKey);
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(AES::Encrypt(text), AES::Encrypt(text, key));
  EXPECT_EQ(Association::Encrypt(text), AES::Encrypt(text));
  EXPECT_EQ(Association::Encrypt(text, "0123456789abcdef"), AES::Encrypt(text, "0123456789abcdef"));
  EXPECT_EQ(Association::Decrypt(Association::Encrypt(text)), text);
  EXPECT_EQ(Association::Decrypt(Association::Encrypt(text, "0123456789abcdef"), "0123456789abcdef"), text);
}

TEST(CipherAesCbc, LoginAesMatchesOpensslWithTheKeyAsIv) {
  TempDir dir;
  const std::string key(Vorn::Settings::LoginAESDefalutKey);
  // Fatal on failure: the same string also serves as the IV, which has to be exactly one 16-byte
  // block.
  ASSERT_EQ(key.size(), 16u);
  for (const std::string& text : Texts()) {
    const std::string ours = LoginAES::AESEncrypt(text);
    EXPECT_EQ(ours, LoginAES::Encrypt(text, key));
    EXPECT_EQ(ours, EncryptWithOpenssl(dir, "aes-128-cbc", key, &key, text)) << text;
    EXPECT_EQ(DecryptWithOpenssl(dir, "aes-128-cbc", key, &key, ours), text);
    const std::string theirs = EncryptWithOpenssl(dir, "aes-128-cbc", key, &key, text);
    EXPECT_EQ(LoginAES::AESDecrypt(theirs), text);
    EXPECT_EQ(LoginAES::Decrypt(theirs, key), text);
  }
}

// Short report texts are encrypted by the host's own code, long ones by the library: both
// sides of the switch give the same bytes.
TEST(CipherAesCbc, LoginAesGivesTheSameBytesEitherSideOfItsLongTextSwitch) {
  const std::string key(Vorn::Settings::LoginAESDefalutKey);
  // The sizes also straddle a block boundary: 65,535 bytes pad to 65,536, while 65,536 and 65,537
  // both pad to 65,552.
  for (std::size_t size : {std::size_t{64 * 1024 - 1}, std::size_t{64 * 1024}, std::size_t{64 * 1024 + 1}}) {
    const std::string text(size, 'r');
    EXPECT_EQ(LoginAES::AESEncrypt(text), LoginAES::Encrypt(text, key)) << size;
  }
}

// The host's own AES-128-CBC against the crypto library's, for many keys and IVs and every
// length around the padding's edges.
TEST(CipherAesCbc, OwnAes128CbcGivesTheCryptoLibrarysBytes) {
  // The seed is fixed, so a failing round can be repeated. The unsigned arithmetic wraps by
  // definition, and the top byte is taken because the low bits of such a generator repeat after
  // short periods.
  std::uint32_t seed = 2024;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  std::vector<std::uint8_t> plain(200);
  for (auto& b : plain) b = next();
  for (int round = 0; round < 20; ++round) {
    std::array<std::uint8_t, 16> key{};
    std::array<std::uint8_t, 16> iv{};
    for (auto& b : key) b = next();
    for (auto& b : iv) b = next();
    // Round 0 tries all lengths from 0 to 200. Later rounds step by 7, which shares no factor with
    // 16, so their 29 lengths still reach each possible remainder of a block.
    for (std::size_t n = 0; n <= plain.size(); n += round == 0 ? 1 : 7) {
      const std::span<const std::uint8_t> input(plain.data(), n);
      EXPECT_EQ(Zephal::Core::Aes128CbcEncrypt(key, iv, input),
                Zephal::Core::AesCrypt(Zephal::Core::AesMode::CBC, key, iv, input, true, "test"))
          << n << " bytes, round " << round;
    }
  }
}

// Each failure names the operation, so a script's error message says what went wrong.
void ExpectFails(const std::function<void()>& call, const std::string& words) {
  // Only std::invalid_argument is caught. An exception of another type leaves this function and
  // fails the test, so the type is checked as well as the words.
  try {
    call();
    ADD_FAILURE() << "no error; expected one mentioning " << words;
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
  }
}

TEST(CipherAesErrors, KeysTextsAndCiphertextsThatCannotWork) {
  // ECB with a fixed key and text gives the same block on each run, so the outcome of the
  // wrong-key case below cannot vary.
  const std::string good = AES::Encrypt("x", "0123456789abcdef");
  ExpectFails([] { AES::Encrypt("x", "short"); }, "AES.Encrypt: key is 5 bytes");
  ExpectFails([] { AES::Encrypt("x", std::string(33, 'k')); }, "key is 33 bytes");
  ExpectFails([&] { AES::Decrypt(good, "0123456789abcde"); }, "AES.Decrypt: key is 15 bytes");
  ExpectFails([] { AES::Decrypt("not base64!", "0123456789abcdef"); }, "not Base64");
  ExpectFails([] { AES::Decrypt("QUJD=", "0123456789abcdef"); }, "not Base64");
  // Valid Base64 is not enough: this decodes to the six bytes "ABCDEF", which is no whole number
  // of blocks.
  ExpectFails([] { AES::Decrypt("QUJDREVG", "0123456789abcdef"); }, "ciphertext is 6 bytes");
  // Even an empty plain text encrypts to one padding block, so an empty ciphertext is refused
  // instead of giving an empty text.
  ExpectFails([] { AES::Decrypt("", "0123456789abcdef"); }, "ciphertext is 0 bytes");
  // The right length under the wrong key: the padding check catches it.
  ExpectFails([&] { AES::Decrypt(good, "fedcba9876543210"); }, "padding");
  // LoginAES takes 16-byte keys only, so a 32-byte key that AES would accept is an error here.
  ExpectFails([] { LoginAES::Encrypt("x", std::string(32, 'k')); }, "LoginAES.Encrypt: key is 32 bytes");
  // "AAAA" decodes to three bytes and would fail too, so the expected words show that the key is
  // checked first.
  ExpectFails([] { LoginAES::Decrypt("AAAA", "0123456789abcdef0123456789abcdef"); }, "LoginAES.Decrypt: key");
  ExpectFails([] { LoginAES::AESDecrypt("***"); }, "LoginAES.Decrypt");
}

TEST(CipherBase64, StandardAlphabetPaddingAndWhiteSpace) {
  using Zephal::Core::Base64::Decode;
  using Zephal::Core::Base64::Encode;
  struct Case {
    std::string bytes;
    const char* text;
  };
  // The texts cover one, two and no leftover bytes after groups of three. The last pair of bytes
  // splits into the values 62, 63 and 60, which gives "+/8" and so reaches the alphabet's two
  // symbols.
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                        {"\xFB\xFF", "+/8="}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(Encode(bytes), c.text);
    EXPECT_EQ(Decode(c.text, "test"), bytes);
  }
  // White space is skipped wherever it stands, even between the two padding signs.
  EXPECT_EQ(Decode(" Zm9v\r\nYg= =\n", "test"), std::vector<std::uint8_t>({'f', 'o', 'o', 'b'}));
  // In order: padding missing, padding one short, a lone character that cannot hold a byte, data
  // after the padding, the URL-safe "-", and bytes outside ASCII.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v-A==", "Zm9\xC3\xA9"}) {
    EXPECT_THROW(Decode(bad, "test"), std::invalid_argument) << bad;
  }
}

// Whole groups of four are read in bulk; white space, padding and bad characters at any
// place after such groups must give what the character-by-character rules give.
TEST(CipherBase64, BreaksAnywhereInALongTextReadTheSame) {
  using Zephal::Core::Base64::Decode;
  using Zephal::Core::Base64::Encode;
  std::vector<std::uint8_t> bytes;
  // 47 bytes are 15 groups of three and two left over, hence 16 groups of four characters with a
  // single "=".
  for (int i = 0; i < 47; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  const std::string text = Encode(bytes);  // 64 characters, "=" at the end
  // Runs up to and including text.size(), so a gap is also tried before the first character and
  // after the last.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    for (const char* gap : {" ", "\r\n", "\t  "}) {
      const std::string spaced = text.substr(0, at) + gap + text.substr(at);
      EXPECT_EQ(Decode(spaced, "test"), bytes) << spaced;
    }
    if (at < text.size() && text[at] != '=') {
      std::string bad = text;
      bad[at] = '-';
      EXPECT_THROW(Decode(bad, "test"), std::invalid_argument) << bad;
    }
  }
  // Each text starts with two valid groups, so the fault comes only after some have been read; the
  // check after this loop is the valid counterpart, with 12 characters giving 8 bytes.
  for (const char* bad : {"Zm9vZm9vZg==Zm9v", "Zm9vZm9vZ", "Zm9vZm9vZ===", "Zm9vZm9v=Zm9"}) {
    EXPECT_THROW(Decode(bad, "test"), std::invalid_argument) << bad;
  }
  EXPECT_EQ(Decode("Zm9vZm9vZm8=", "test"), std::vector<std::uint8_t>({'f', 'o', 'o', 'f', 'o', 'o', 'f', 'o'}));
}

}  // namespace
