#include "ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace HotTest {

namespace {

pid_t Spawn(const std::string& name, const std::vector<std::string>& args, int& outFd) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // A name with a "/" is a program's own path; any other name is one of the project's tools.
  const std::string path = name.find('/') != std::string::npos ? name : ToolPath(name).string();
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  outFd = pipeFds[0];
  return pid;
}

}  // namespace

std::filesystem::path ToolPath(const std::string& name) {
  return std::filesystem::path(VORN_BINARY_DIR) / "bin" / name;
}

int RunTool(const std::string& name, const std::vector<std::string>& args, std::string* output) {
  int fd = -1;
  const pid_t pid = Spawn(name, args, fd);
  if (pid < 0) return -1;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServeProcess::ServeProcess(const std::filesystem::path& root) {
  // --quiet: nothing reads the pipe after the first line, and a log line per request would
  // fill it and stop the server inside a large update.
  pid_ = Spawn("vorn-serve", {"--root", root.string(), "--port", "0", "--quiet"}, out_);
  if (pid_ < 0) return;
  // The first line names the port; read until it arrives (bounded: 30 s without output).
  std::string text;
  const std::string marker = "listening on ";
  auto lineComplete = [&] {
    const auto at = text.find(marker);
    return at != std::string::npos && text.find('\n', at) != std::string::npos;
  };
  while (!lineComplete()) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return;
    char buffer[256];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const auto at = text.find(marker) + marker.size();
  url_ = text.substr(at, text.find('\n', at) - at);
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ >= 0) ::close(out_);
}

ChildProcess::ChildProcess(const std::string& tool, const std::vector<std::string>& args, Options options) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
  const std::string path = ToolPath(tool).string();
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  rlimit limit{};
  if (options.fileSizeLimit) limit.rlim_cur = limit.rlim_max = *options.fileSizeLimit;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    if (options.fileSizeLimit) {
      ::sigaction(SIGXFSZ, &ignore, nullptr);  // an ignored signal stays ignored across exec
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(path.c_str(), raw.data(), environ);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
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

bool ChildProcess::WaitForOutput(const std::string& text, int boundMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (output_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return output_.find(text) != std::string::npos;
  }
  return true;
}

int ChildProcess::Wait(int boundMs) {
  if (pid_ <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (out_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || (!ReadSome(static_cast<int>(left)) && out_ >= 0)) {
      Kill();
      return -1;
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  while (ReadSome(0)) {
  }
}

}  // namespace HotTest
