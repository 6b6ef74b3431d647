#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/Md5.h"
#include "util/Tools.h"
#include "util/cipher/KitTools.h"

namespace {

using Zephal::Tools;

bool IsLowerHex(const std::string& s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(CipherMd5, TextFormsOfCaseAndSeparators) {
  EXPECT_EQ(Tools::Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Tools::Md5("abc", "utf-8"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Tools::Md5("abc", "utf-8", false), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(Tools::Md5("abc", "utf-8", true, true), "90-01-50-98-3c-d2-4f-b0-d6-96-3f-7d-28-e1-7f-72");
  EXPECT_EQ(Tools::Md5("abc", "utf-8", false, true), "90-01-50-98-3C-D2-4F-B0-D6-96-3F-7D-28-E1-7F-72");
  for (const char* text : {"", "a", "\xE4\xB8\xAD\xE6\x96\x87", "file.lua_1024"}) {
    const std::string plain = Tools::Md5(text);
    EXPECT_EQ(plain.size(), 32u) << text;
    EXPECT_TRUE(IsLowerHex(plain)) << plain;
    EXPECT_EQ(Tools::Md5(text, "utf-8", true, true).size(), 47u) << text;
    // The same text form as the general tools: manifests and statistics compare them.
    EXPECT_EQ(plain, Vorn::Tools::GetMD5HashFromString(text));
  }
}

TEST(CipherMd5, CharsetChoosesTheBytesAndUnknownNamesMeanUtf8) {
  const std::string zh = "\xE4\xB8\xAD\xE6\x96\x87";
  // GBK bytes D6 D0 CE C4, UTF-16LE bytes of "A" 41 00.
  EXPECT_EQ(Tools::Md5(zh, "gbk"), Vorn::Tools::GetMd5ByBytes(std::string_view("\xD6\xD0\xCE\xC4")));
  EXPECT_EQ(Tools::Md5(zh, "GB2312"), Tools::Md5(zh, "gbk"));
  EXPECT_EQ(Tools::Md5("A", "utf-16"), Vorn::Tools::GetMd5ByBytes(std::string_view("A\0", 2)));
  for (const char* unknown : {"x-no-such-charset", "", "utf-9", "\xE4\xB8\xAD"}) {
    EXPECT_EQ(Tools::Md5(zh, unknown), Tools::Md5(zh, "utf-8")) << unknown;
  }
  // A character the charset lacks becomes "?" as the encoding writes it.
  EXPECT_EQ(Tools::Md5("\xE4\xB8\xAD", "us-ascii"), Tools::Md5("?"));
}

// The digest against the crypto library's at every length around the padding's edges (55,
// 56, 63, 64 bytes and their multiples) and for a buffer of a few blocks' worth of pages.
TEST(CipherMd5, SameDigestAsTheCryptoLibraryAtEveryPaddingLength) {
  std::vector<std::uint8_t> bytes(1 << 20);
  std::uint32_t seed = 12345;
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 4095u, 65536u + 7u, 1u << 20}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    Vorn::Md5::Digest expected{};
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), n, expected.data(), &size, EVP_md5(), nullptr), 1);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(Vorn::Md5::Compute(std::span<const std::uint8_t>(bytes.data(), n)), expected) << n << " bytes";
  }
}

}  // namespace
