#pragma once
// Runs the project's own tools from the build folder: vorn-pack to completion, vorn-serve as
// a child process on an ephemeral loopback port for the life of the object.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace HotTest {

std::filesystem::path ToolPath(const std::string& name);  // <build>/bin/<name>

// Runs the tool with the arguments; returns its exit code and, in output, what it printed.
int RunTool(const std::string& name, const std::vector<std::string>& args, std::string* output = nullptr);

class ServeProcess {
 public:
  explicit ServeProcess(const std::filesystem::path& root);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  const std::string& url() const { return url_; }  // "" when the server did not start

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
};

// Any of the project's tools (or, given a path with a "/", any program) as a child process, with its output (stdout and stderr together)
// collected as it comes. The child can be given a file size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored so a write past it fails with EFBIG the way a full disk fails a write).
// Waits are bounded only so that a broken child cannot hang the suite.
class ChildProcess {
 public:
  struct Options {
    std::optional<std::uint64_t> fileSizeLimit;
  };
  ChildProcess(const std::string& tool, const std::vector<std::string>& args, Options options);
  ChildProcess(const std::string& tool, const std::vector<std::string>& args) : ChildProcess(tool, args, Options{}) {}
  ~ChildProcess();  // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads output until it contains text; false when the child ended first or the bound passed.
  bool WaitForOutput(const std::string& text, int boundMs = 120000);
  // Reads output to its end and reaps the child: its exit code, or -1 after a signal or the bound.
  int Wait(int boundMs = 180000);
  // SIGKILL, then reaps the child: a crash at whatever point it had reached.
  void Kill();
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int boundMs);  // false at the end of output or when nothing came in time
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace HotTest
