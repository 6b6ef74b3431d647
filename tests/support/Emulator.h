#pragma once
// Test support: programs of this build on a machine of another processor. A cross build's
// tests run under qemu-user, and a program they start (a tool of the build, or a script that
// starts one) must go through the same emulator: the kernel runs the build machine's own
// programs (sh, openssl, nginx) directly, but it has no binfmt_misc entry here that would hand
// it a foreign one. VORN_TEST_EMULATOR is the build's CMAKE_CROSSCOMPILING_EMULATOR, and
// ctest gives every test VORN_EMULATOR with the same value for the scripts it starts.
#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace VornTest {

// The emulator's path, "" when the tests run on the processor they were built for.
inline std::string Emulator() {
#ifdef VORN_TEST_EMULATOR
  return VORN_TEST_EMULATOR;
#else
  return "";
#endif
}

inline bool UnderEmulation() { return !Emulator().empty(); }

// True when `path` is an ELF program for the processor this file was compiled for (and so,
// under emulation, one the kernel cannot run by itself).
inline bool IsProgramOfThisBuild(const std::filesystem::path& path) {
#if defined(__aarch64__)
  constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
  constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__x86_64__)
  constexpr std::uint16_t kMachine = EM_X86_64;
#else
  constexpr std::uint16_t kMachine = EM_NONE;
#endif
  std::ifstream in(path, std::ios::binary);
  unsigned char ident[EI_NIDENT + 4] = {};
  if (!in.read(reinterpret_cast<char*>(ident), sizeof ident)) return false;
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
      ident[EI_MAG3] != ELFMAG3) {
    return false;
  }
  // e_type (2 bytes) then e_machine, in the file's byte order.
  const bool little = ident[EI_DATA] == ELFDATA2LSB;
  const std::uint16_t machine = little ? static_cast<std::uint16_t>(ident[EI_NIDENT + 2] | ident[EI_NIDENT + 3] << 8)
                                       : static_cast<std::uint16_t>(ident[EI_NIDENT + 2] << 8 | ident[EI_NIDENT + 3]);
  return machine == kMachine;
}

// The argument list that runs `program` (a full path) with `args`: the emulator in front
// when the program needs it.
inline std::vector<std::string> LaunchArgv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (UnderEmulation() && IsProgramOfThisBuild(program)) argv.push_back(Emulator());
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// What goes before `program` on a shell command line: the quoted emulator and a blank when
// the program needs it, else nothing.
inline std::string LaunchPrefix(const std::filesystem::path& program) {
  if (UnderEmulation() && IsProgramOfThisBuild(program)) return "'" + Emulator() + "' ";
  return "";
}

}  // namespace VornTest

// Skips the running test under emulation with the reason printed, for a test whose subject
// is the emulator's to get wrong rather than the program's.
#define VORN_SKIP_UNDER_EMULATION(reason) \
  if (VornTest::UnderEmulation()) GTEST_SKIP() << "under emulation (" << VornTest::Emulator() << "): " << (reason)
