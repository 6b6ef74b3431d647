#pragma once
// The project's player and tools as child processes, started from a chosen working folder,
// their stdout and stderr read together as they come. Waits are bounded only so that a
// broken child cannot hang the suite; nothing here passes or fails on how long a step took.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace PlayerTest {

std::filesystem::path BinaryPath(const std::string& tool);  // <build>/bin/<tool>

class ToolChild {
 public:
  // `program` is a tool name under <build>/bin or a path; `cwd` empty = the test's own.
  ToolChild(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
  ~ToolChild();  // kills a child that still runs
  ToolChild(const ToolChild&) = delete;
  ToolChild& operator=(const ToolChild&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads output until it holds `text` (counting from byte `from`); false when the child
  // ended first or the bound passed.
  bool WaitForOutput(const std::string& text, std::size_t from = 0, int boundMs = 120000);
  // Reads output to its end and reaps the child: its exit code, or -1 after a signal or the bound.
  int Wait(int boundMs = 180000);
  void Signal(int signal) const;
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int boundMs);
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

struct Result {
  int code = -1;
  std::string output;
};
// Runs to the end.
Result RunTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

}  // namespace PlayerTest
