/*
 * Pins down how a word grows into a 32-byte key and how that key is XORed over a byte vector.
 * TranWord expands one word, InterKey mixes two expansions byte by byte, and Encrypt and Decrypt
 * apply the result in place. GenerateKey stands in front of InterKey and answers an empty word
 * with null, while the word forms of the transform throw. The expected keys are literal bytes, so
 * a change in the expansion or the mixing shows up even when encrypting and decrypting still
 * cancel out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/cipher/ByteCore.h"
#include "util/cipher/Interpreter.h"

namespace {

using Zephal::Interpreter;
using Zephal::Core::ByteCore;
using Zephal::Core::DisplaceBytes;

std::string AsText(const DisplaceBytes& b) { return std::string(b.begin(), b.end()); }

// Needs two hex digits per key byte, 64 in all. Text that ends a whole byte early makes stoi throw
// on the empty piece instead of leaving zeros at the end.
DisplaceBytes FromHex(const std::string& hex) {
  DisplaceBytes out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

TEST(ByteCoreTranWord, RepeatsCountsUnitsAndCutsBytes) {
  struct Case {
    const char* name;
    std::string word;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";          // U+00E9, one unit, two bytes
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two units, four bytes
  std::string abc10;
  for (int i = 0; i < 10; ++i) abc10 += "abc";
  std::string ae10;
  for (int i = 0; i < 10; ++i) ae10 += "a" + e;
  std::string e16, grin8;
  for (int i = 0; i < 16; ++i) e16 += e;
  for (int i = 0; i < 8; ++i) grin8 += grin;
  // "a" plus U+00E9 is two units but three bytes: ten copies fill 30 bytes, then "a" and the first
  // byte of the next character reach 32. An expansion may therefore end in ill-formed UTF-8, which
  // is why the results are compared as bytes.
  const Case cases[] = {
      {"abc written ten times then ab", "abc", abc10 + "ab"},
      {"one letter", "x", std::string(32, 'x')},
      {"40 letters are only cut", "0123456789abcdefghijklmnopqrstuvwxyzABCD", "0123456789abcdefghijklmnopqrstuv"},
      {"non-ASCII counted in units, cut in bytes", e, e16},
      {"cut inside a character", "a" + e, ae10 + "a\xC3"},
      {"a pair is two units", grin, grin8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsText(ByteCore::TranWord(c.word)), c.expected) << c.name;
  }
}

TEST(ByteCoreTranWord, EmptyWordCannotBeExpanded) {
  EXPECT_THROW(ByteCore::TranWord(std::string_view()), std::out_of_range);
}

// Known answers, worked out by hand from the expansion and the doubling rule.
TEST(InterKeyBuilding, OneAndTwoWordFormsGiveKnownKeys) {
  // With one word, the second operand is the word reversed, and its bytes are doubled before the
  // XOR: 0x61 ^ (2 * 0x63) = 0x61 ^ 0xC6 = 0xA7.
  EXPECT_EQ(Interpreter::InterKey("abc").GetByte(),
            FromHex("a7a6a1a7a6a1a7a6a1a7a6a1a7a6a1a7a6a1a7a6a1a7a6a1a7a6a1a7a6a1a7a6"));
  // With false the second word goes in undoubled: 0x61 ^ 0x78 = 0x19.
  EXPECT_EQ(Interpreter::InterKey("abc", "xyz", false).GetByte(),
            FromHex("191b19191b19191b19191b19191b19191b19191b19191b19191b19191b19191b"));
  // With true 0x78 doubles to 0xF0, and 0x61 ^ 0xF0 = 0x91. Doubling drops the carry, as the last
  // key shows: 0xEF becomes 0xDE, and 0xF0 ^ 0xDE = 0x2E. From its fourth byte on, the values fit
  // surrogate halves that join into a whole pair again where two repeats meet: 0x80 ^ 0xE0 = 0x60.
  EXPECT_EQ(Interpreter::InterKey("abc", "xyz", true).GetByte(),
            FromHex("9190979190979190979190979190979190979190979190979190979190979190"));
  // Reversing a surrogate pair leaves two lone surrogates, each encoded as U+FFFD.
  EXPECT_EQ(Interpreter::InterKey("\xF0\x9F\x98\x80").GetByte(),
            FromHex("2ee1e260ceaf9860ceaf9860ceaf9860ceaf9860ceaf9860ceaf9860ceaf9860"));
}

TEST(InterpreterGenerateKey, GuardsEmptyWords) {
  EXPECT_EQ(Interpreter::GenerateKey(""), nullptr);
  EXPECT_EQ(Interpreter::GenerateKey("", "lock"), nullptr);
  EXPECT_EQ(Interpreter::GenerateKey("", "lock", true), nullptr);

  // An empty lock is replaced by the word itself, so only an empty first word yields null.
  for (bool complex : {false, true}) {
    auto withEmptyLock = Interpreter::GenerateKey("word", "", complex);
    auto withWordAsLock = Interpreter::GenerateKey("word", "word", complex);
    ASSERT_TRUE(withEmptyLock && withWordAsLock);
    EXPECT_EQ(withEmptyLock->GetByte(), withWordAsLock->GetByte()) << complex;
  }
  // The two-argument form is the plain (not doubled) two-word form.
  EXPECT_EQ(Interpreter::GenerateKey("abc", "xyz")->GetByte(), Interpreter::InterKey("abc", "xyz", false).GetByte());
  EXPECT_EQ(Interpreter::GenerateKey("abc")->GetByte(), Interpreter::InterKey("abc").GetByte());
  // The word forms of the transform have no guard.
  std::vector<std::uint8_t> data{1, 2, 3};
  EXPECT_THROW(Interpreter::Encrypt(data, ""), std::out_of_range);
  EXPECT_THROW(Interpreter::Decrypt(data, "", "", true), std::out_of_range);
}

TEST(InterpreterXor, EveryLengthUsesKeyByteNMod32InPlace) {
  const Interpreter::InterKey key("abc", "xyz", true);
  const DisplaceBytes& k = key.GetByte();
  // The lengths sit on both sides of 32 and 64, where the key index wraps back to 0, and include
  // an empty vector.
  for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 100u}) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t n = 0; n < length; ++n) data[n] = static_cast<std::uint8_t>(n * 7 + 3);
    const std::vector<std::uint8_t> original = data;
    const std::uint8_t* storage = data.data();

    std::vector<std::uint8_t>& result = Interpreter::Encrypt(data, key);
    EXPECT_EQ(&result, &data) << length;
    EXPECT_EQ(result.data(), storage) << length;
    for (std::size_t n = 0; n < length; ++n) {
      ASSERT_EQ(data[n], original[n] ^ k[n % 32]) << "length " << length << " byte " << n;
    }
    Interpreter::Decrypt(data, key);
    EXPECT_EQ(data, original) << length;
  }
}

TEST(InterpreterXor, WordFormsMatchKeyForms) {
  const std::vector<std::uint8_t> plain{'p', 'r', 'i', 'n', 't', '(', '1', ')'};
  auto byKey = plain, byWord = plain, byTwoKey = plain, byTwoWords = plain;
  Interpreter::Encrypt(byKey, *Interpreter::GenerateKey("abc"));
  Interpreter::Encrypt(byWord, "abc");
  Interpreter::Encrypt(byTwoKey, *Interpreter::GenerateKey("abc", "xyz", true));
  Interpreter::Encrypt(byTwoWords, "abc", "xyz", true);
  EXPECT_EQ(byKey, byWord);
  EXPECT_EQ(byTwoKey, byTwoWords);
  // Without this check the two equalities above would also hold if Encrypt did nothing.
  EXPECT_NE(byKey, plain);
  Interpreter::Decrypt(byTwoWords, "abc", "xyz", true);
  EXPECT_EQ(byTwoWords, plain);
}

}  // namespace
