#pragma once
// The project's player and tools as child processes, started from a chosen working folder,
// their stdout and stderr read together as they come.
#include <filesystem>
#include <string>
#include <vector>

#include "../support/ChildProcess.h"

namespace PlayerTest {

using ToolChild = VornTest::ChildProcess;

struct Result {
  int code = -1;
  std::string output;
};
// Runs to the end; `cwd` empty = the test's own.
inline Result RunTool(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {}) {
  ToolChild child(program, args, {.cwd = cwd});
  Result result;
  result.code = child.Wait();
  result.output = child.output();
  return result;
}

}  // namespace PlayerTest
