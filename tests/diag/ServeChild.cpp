/*
 * Starts a server as a child process, learns its port from the first line it prints, and later
 * reads its reports from a file. The pipe serves only that first line; afterwards parent and child
 * share just the stats file, which Lines() rereads from the start on each call, so callers can
 * poll it.
 */
#include "ServeChild.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "../support/Emulator.h"

extern char** environ;

namespace DiagTest {

ServeChild::ServeChild(std::filesystem::path statsFile) : statsFile_(std::move(statsFile)) {
  const std::string exe = std::string(VORN_BINARY_DIR) + "/bin/vorn-serve";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("ServeChild: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string statsArg = statsFile_.string();
  std::vector<std::string> args = VornTest::LaunchArgv(exe, {"--port", "0", "--stats-out", statsArg});
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must stay unchanged until posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, fgets below would never see end of file if the child
  // exited without printing.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("ServeChild: cannot start " + exe);
  }
  // The first line names the port; the read blocks until the server has bound it.
  FILE* in = fdopen(out[0], "r");
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, in) != nullptr;
  std::fclose(in);
  if (!got || std::sscanf(line, "vorn-serve: listening on http://127.0.0.1:%d", &port_) != 1) {
    throw std::runtime_error(std::string("ServeChild: unexpected first line: ") + line);
  }
}

ServeChild::~ServeChild() {
  if (pid_ > 0) {
    // SIGKILL: a graceful stop would wait out the keep-alive of the engine's pooled connection.
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the killed child, which would otherwise stay a zombie.
    waitpid(pid_, &status, 0);
  }
}

std::vector<nlohmann::ordered_json> ServeChild::Lines() const {
  std::vector<nlohmann::ordered_json> lines;
  // A file that does not exist yet gives an empty list.
  std::ifstream in(statsFile_);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(nlohmann::ordered_json::parse(line));
  }
  return lines;
}

}  // namespace DiagTest
