#pragma once
// Test support: the project's tools (or, given a path with a "/", any program) as child
// processes, their stdout and stderr read together as they come. A child can start in a
// chosen working folder, and can be given a file size limit (RLIMIT_FSIZE, with SIGXFSZ
// ignored so a write past it fails with EFBIG the way a full disk fails a write). Waits
// are bounded only so that a broken child cannot hang the suite; nothing here passes or
// fails on how long a step took.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VornTest {

std::filesystem::path ToolPath(const std::string& name);  // <build>/bin/<name>

class ChildProcess {
 public:
  struct Options {
    std::filesystem::path cwd = {};  // empty = the test's own
    std::optional<std::uint64_t> fileSizeLimit = {};
  };
  // `program` is a tool name under <build>/bin or a path. started() is false when the
  // program could not be run (or the folder entered).
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options);
  ChildProcess(const std::string& program, const std::vector<std::string>& args)
      : ChildProcess(program, args, Options{}) {}
  ~ChildProcess();  // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads output until it holds `text` (counting from byte `from`); false when the child
  // ended first or the bound passed.
  bool WaitForOutput(const std::string& text, std::size_t from = 0, int boundMs = 120000);
  // Reads output to its end and reaps the child: its exit code, or -1 after a signal or
  // the bound (the child is then killed).
  int Wait(int boundMs = 180000);
  void Signal(int signal) const;
  // SIGKILL, then reaps the child: a crash at whatever point it had reached.
  void Kill();
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int boundMs);  // false at the end of output or when nothing came in time
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace VornTest
