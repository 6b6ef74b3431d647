// vorn-demo-encipher IN OUT: writes IN enciphered with the build's byte key to OUT, the way
// the package ships script files.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorn-demo-encipher IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vorn-demo-encipher: cannot read \"%s\"\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto key = Zephal::Interpreter::GenerateKey(Vorn::Settings::GameByteKey, Vorn::Settings::GameByteLockKey, true);
  Zephal::Interpreter::Encrypt(bytes, *key);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "vorn-demo-encipher: cannot write \"%s\"\n", argv[2]);
    return 1;
  }
  return 0;
}
