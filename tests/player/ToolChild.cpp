/*
 * Starts a program with stdout and stderr joined in one pipe and gathers what it prints. ReadSome
 * does the reading; WaitForOutput and Wait call it in a loop until a deadline, and the text
 * collects in output_. An out_ of -1 means there is nothing more to read. Wait drains the pipe
 * before it reaps the child, so a child that prints a lot cannot hang on a full pipe.
 */
#include "ToolChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace PlayerTest {

std::filesystem::path BinaryPath(const std::string& tool) { return std::filesystem::path(VORN_BINARY_DIR) / "bin" / tool; }

ToolChild::ToolChild(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd) {
  int fds[2];
  // Both pipe ends close on exec, but the copies made by dup2 stay open as the child's 1 and 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const std::string path = program.find('/') == std::string::npos ? BinaryPath(program).string() : program;
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // These pointers lead into argv's strings, so argv must not change from here until the spawn.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
}

ToolChild::~ToolChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool ToolChild::ReadSome(int boundMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  const int ready = ::poll(&p, 1, boundMs);
  if (ready <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(out_);
    // End of output and a read error end up alike: later calls return at once.
    out_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool ToolChild::WaitForOutput(const std::string& text, std::size_t from, int boundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (output_.find(text, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return output_.find(text, from) != std::string::npos;
  }
  return true;
}

int ToolChild::Wait(int boundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (out_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) break;
  }
  if (pid_ <= 0) return -1;
  if (out_ >= 0) return -1;  // the bound passed; the destructor kills it
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The pid may be reused once the child is reaped; clearing it keeps Signal and the destructor
  // away from a stranger. A child ended by a signal reports -1.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ToolChild::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

Result RunTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  ToolChild child(program, args, cwd);
  Result result;
  result.code = child.Wait();
  result.output = child.output();
  return result;
}

}  // namespace PlayerTest
