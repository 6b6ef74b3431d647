#pragma once
// Test support: a command line run through the shell to its end, its output collected.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace VornTest {

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// Runs the command through the shell with stdout and stderr together.
inline Outcome RunShell(const std::string& command) {
  Outcome outcome;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) outcome.output.append(buffer, n);
  const int status = ::pclose(pipe);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The path in single quotes, for a command line.
inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace VornTest
