/*
 * Runs a program as a child process and gathers its stdout and stderr, merged in one pipe, into
 * output_. The constructor returns only once the exec has succeeded or failed, and sets pid_ and
 * out_ only on success. WaitForOutput and Wait both take data in through ReadSome, which closes
 * out_ at the end of the output. Wait reads to that end before it reaps the child, because a child
 * blocked on a full pipe would never exit. Once Wait or Kill has reaped it, pid_ is -1 and no
 * signal can reach a reused process id.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Emulator.h"

extern char** environ;

namespace VornTest {

std::filesystem::path ToolPath(const std::string& name) {
  return std::filesystem::path(VORN_BINARY_DIR) / "bin" / name;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const Options& options) {
  int pipeFds[2];
  // Close-on-exec covers the original descriptors only; the copies that dup2 makes as 1 and 2 lack
  // the flag and stay open in the program.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  // Closed by a successful exec; otherwise it carries the errno of the step that failed.
  int errorFds[2];
  if (::pipe2(errorFds, O_CLOEXEC) != 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return;
  }
  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  const std::string path = program.find('/') != std::string::npos ? program : ToolPath(program).string();
  std::vector<std::string> argv = LaunchArgv(path, args);  // the emulator first in a cross build
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const std::string cwd = options.cwd.string();
  rlimit limit{};
  if (options.fileSizeLimit) limit.rlim_cur = limit.rlim_max = *options.fileSizeLimit;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    // With SIGXFSZ ignored, a write past the limit fails with an error the program can handle,
    // where the default action would kill it.
    if (options.fileSizeLimit) {
      ::sigaction(SIGXFSZ, &ignore, nullptr);  // an ignored signal stays ignored across exec
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (cwd.empty() || ::chdir(cwd.c_str()) == 0) ::execve(raw[0], raw.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(errorFds[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ::close(errorFds[1]);
  int error = 0;
  ssize_t n = -1;
  // The parent's write end must be closed by now, or this read would never see the end of the
  // pipe. Zero bytes mean the exec succeeded; an errno value means it did not.
  if (pid > 0) {
    while ((n = ::read(errorFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
  }
  ::close(errorFds[0]);
  if (pid < 0 || n > 0) {
    // A child that failed before running the program is reaped here, so it does not linger as a
    // zombie.
    if (pid > 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(pipeFds[0]);
    return;
  }
  pid_ = pid;
  out_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::ReadSome(int boundMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  int rc;
  while ((rc = ::poll(&p, 1, boundMs)) < 0 && errno == EINTR) {
  }
  if (rc <= 0) return false;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out_, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  if (n <= 0) {
    ::close(out_);
    out_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::size_t from, int boundMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (output_.find(text, from) == std::string::npos) {
    // The time left is worked out anew for each read, so a steady trickle of output cannot stretch
    // the total bound.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return output_.find(text, from) != std::string::npos;
  }
  return true;
}

int ChildProcess::Wait(int boundMs) {
  if (pid_ <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (out_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    // A false from ReadSome with out_ closed is the normal end of output; with out_ still open, it
    // means that time ran out.
    if (left <= 0 || (!ReadSome(static_cast<int>(left)) && out_ >= 0)) {
      Kill();
      return -1;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Death by a signal gives -1, the same value as a timeout or a child that was never started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Picks up what the child had written before it died, without waiting for more.
  while (ReadSome(0)) {
  }
}

}  // namespace VornTest
