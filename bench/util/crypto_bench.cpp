// The kit's MD5 and AES on 1 MiB against the same work done with direct OpenSSL EVP calls
// on the same buffers. The wrappers add a UTF-8 check of the text and Base64 of their own;
// the ratios show what that costs.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/Tools.h"
#include "util/cipher/AES.h"
#include "util/cipher/KitTools.h"
#include "util/cipher/LoginAES.h"
#include "vorn/Settings.h"

namespace {

// A power of two that is also a whole number of 16-byte AES blocks (65536), so padded encryption
// adds one full block and yields 1048592 bytes.
constexpr std::size_t kSize = 1 << 20;

// 1 MiB of well-formed UTF-8: mostly ASCII with Chinese text mixed in, as script data is.
const std::string& Text() {
  // Built once, on the first call; each benchmark calls this before its timed loop, so building
  // the text is not measured.
  static const std::string text = [] {
    std::string s;
    // One piece is 50 bytes, the two Chinese characters taking three each. 20971 pieces give
    // 1048550 bytes, and 26 'x' fill the rest. Filling with ASCII instead of cutting a piece keeps
    // a multi-byte character from being split.
    const std::string piece = "{\"role\":\"\xE8\xA7\x92\xE8\x89\xB2\",\"level\":42,\"name\":\"player_0001\"}\n";
    while (s.size() + piece.size() <= kSize) s += piece;
    while (s.size() < kSize) s += 'x';
    return s;
  }();
  return text;
}

// A view without a copy: the string must outlive the span, so don't pass a temporary whose span is
// kept.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// High nibble first, so 0xAF becomes "af"; an MD5 digest of 16 bytes gives 32 characters.
std::string LowerHex(const unsigned char* d, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[d[i] >> 4]);
    out.push_back(digits[d[i] & 15]);
  }
  return out;
}

std::string EvpBase64(const std::vector<unsigned char>& bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends. For 16 bytes that is 25, and the returned count of 24 trims the NUL off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// One-shot cipher run with OpenSSL's default padding; encrypt is 1 to encrypt and 0 to decrypt.
// The key and IV lengths are not passed on: OpenSSL reads as many bytes as the cipher needs, so
// the key must hold at least that many. A null iv suits ECB, which uses none.
std::vector<unsigned char> EvpCipher(const EVP_CIPHER* cipher, std::string_view key, const unsigned char* iv,
                                     const std::uint8_t* in, std::size_t size, int encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds 1 to 16 bytes, hence the spare block.
  std::vector<unsigned char> out(size + 16);
  int n = 0, last = 0;
  EVP_CipherInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()), iv, encrypt, nullptr);
  EVP_CipherUpdate(ctx, out.data(), &n, in, static_cast<int>(size));
  // The final call writes the last block behind the n bytes already produced, so the result's
  // length is the sum of both counts.
  EVP_CipherFinal_ex(ctx, out.data() + n, &last);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + last));
  return out;
}

// Call after the timed loop, when the iteration count is final. Decryption also counts plaintext
// bytes, not the longer Base64 input, so its throughput compares with encryption.
void SetBytes(benchmark::State& state) { state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize)); }

// ---- MD5 ----

void Md5_Baseline_OpenSSL(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(LowerHex(digest, n));
  }
  SetBytes(state);
}
// The part before the dot is shared by a baseline and its wrappers, so a filter such as ^Md5 runs
// them together.
BENCHMARK(Md5_Baseline_OpenSSL)->Name("Md5.Baseline_OpenSSL");

void Md5_ToolsGetMd5ByBytes(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(Vorn::Tools::GetMd5ByBytes(Bytes(text)));
  SetBytes(state);
}
BENCHMARK(Md5_ToolsGetMd5ByBytes)->Name("Md5.ToolsGetMd5ByBytes");

void Md5_ToolsGetMD5HashFromString(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(Vorn::Tools::GetMD5HashFromString(text));
  SetBytes(state);
}
BENCHMARK(Md5_ToolsGetMD5HashFromString)->Name("Md5.ToolsGetMD5HashFromString");

void Md5_ZephalTools(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(Zephal::Tools::Md5(text));
  SetBytes(state);
}
BENCHMARK(Md5_ZephalTools)->Name("Md5.ZephalTools");

// ---- AES-256-ECB with Base64 ----

void AesEcb_Baseline_OpenSSL(benchmark::State& state) {
  const std::string& text = Text();
  // Fetched outside the loop, but EvpCipher still creates a context and sets up the key in every
  // iteration.
  const EVP_CIPHER* cipher = EVP_aes_256_ecb();
  for (auto _ : state) {
    auto bytes = EvpCipher(cipher, Vorn::Settings::ZephalAESDefalutKey, nullptr, Bytes(text).data(), text.size(), 1);
    benchmark::DoNotOptimize(EvpBase64(bytes));
  }
  SetBytes(state);
}
BENCHMARK(AesEcb_Baseline_OpenSSL)->Name("AesEcb.Baseline_OpenSSL");

void AesEcb_ZephalAESEncrypt(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(Zephal::Core::AES::Encrypt(text));
  SetBytes(state);
}
BENCHMARK(AesEcb_ZephalAESEncrypt)->Name("AesEcb.ZephalAESEncrypt");

void AesEcbBytes_Baseline_OpenSSL(benchmark::State& state) {
  const std::string& text = Text();
  const EVP_CIPHER* cipher = EVP_aes_256_ecb();
  for (auto _ : state) {
    // No Base64 here, so the gap to AesEcb.Baseline_OpenSSL is the cost of encoding.
    benchmark::DoNotOptimize(
        EvpCipher(cipher, Vorn::Settings::ZephalAESDefalutKey, nullptr, Bytes(text).data(), text.size(), 1));
  }
  SetBytes(state);
}
BENCHMARK(AesEcbBytes_Baseline_OpenSSL)->Name("AesEcbBytes.Baseline_OpenSSL");

void AesEcbBytes_ZephalAESEncryptBytes(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Zephal::Core::AES::EncryptBytes(Bytes(text), Vorn::Settings::ZephalAESDefalutKey));
  }
  SetBytes(state);
}
BENCHMARK(AesEcbBytes_ZephalAESEncryptBytes)->Name("AesEcbBytes.ZephalAESEncryptBytes");

void AesEcbDecrypt_Baseline_OpenSSL(benchmark::State& state) {
  // Prepared untimed through the wrapper, so both decryption benchmarks read the same input.
  const std::string base64 = Zephal::Core::AES::Encrypt(Text());
  const EVP_CIPHER* cipher = EVP_aes_256_ecb();
  for (auto _ : state) {
    // 1398124 characters decode to 1048593 bytes; the single "=" takes that to 1048592, a multiple
    // of 16 again, which the padded decryption needs.
    std::vector<unsigned char> raw(base64.size() / 4 * 3);
    int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                            static_cast<int>(base64.size()));
    // EVP_DecodeBlock counts the bytes that "=" padding stands for as well.
    for (auto it = base64.rbegin(); it != base64.rend() && *it == '='; ++it) --n;
    auto plain = EvpCipher(cipher, Vorn::Settings::ZephalAESDefalutKey, nullptr, raw.data(),
                           static_cast<std::size_t>(n), 0);
    benchmark::DoNotOptimize(std::string(plain.begin(), plain.end()));
  }
  SetBytes(state);
}
BENCHMARK(AesEcbDecrypt_Baseline_OpenSSL)->Name("AesEcbDecrypt.Baseline_OpenSSL");

void AesEcbDecrypt_ZephalAESDecrypt(benchmark::State& state) {
  const std::string base64 = Zephal::Core::AES::Encrypt(Text());
  for (auto _ : state) benchmark::DoNotOptimize(Zephal::Core::AES::Decrypt(base64));
  SetBytes(state);
}
BENCHMARK(AesEcbDecrypt_ZephalAESDecrypt)->Name("AesEcbDecrypt.ZephalAESDecrypt");

// ---- AES-128-CBC with Base64 (the statistics bodies) ----

void AesCbc_Baseline_OpenSSL(benchmark::State& state) {
  const std::string& text = Text();
  const std::string_view key = Vorn::Settings::LoginAESDefalutKey;
  const EVP_CIPHER* cipher = EVP_aes_128_cbc();
  for (auto _ : state) {
    // The key's first 16 bytes serve as the IV too, so the same pointer is passed twice.
    auto bytes = EvpCipher(cipher, key, reinterpret_cast<const unsigned char*>(key.data()), Bytes(text).data(),
                           text.size(), 1);
    benchmark::DoNotOptimize(EvpBase64(bytes));
  }
  SetBytes(state);
}
BENCHMARK(AesCbc_Baseline_OpenSSL)->Name("AesCbc.Baseline_OpenSSL");

void AesCbc_LoginAESEncrypt(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(LoginAES::AESEncrypt(text));
  SetBytes(state);
}
BENCHMARK(AesCbc_LoginAESEncrypt)->Name("AesCbc.LoginAESEncrypt");

}  // namespace

BENCHMARK_MAIN();
