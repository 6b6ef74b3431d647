#include <httplib.h>

#include <CLI/CLI.hpp>
#include <sys/socket.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "RequestLog.h"
#include "Routes.h"
#include "Workers.h"
#include "echo.h"

namespace {

// The listening socket, seen as the server makes it (before it is bound).
socket_t listenSocket = INVALID_SOCKET;

// SO_REUSEADDR only: a port left in TIME_WAIT can be taken again, but one that a live server
// listens on cannot (SO_REUSEPORT would let a second server share it and split the requests).
void ListenSocketOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  listenSocket = sock;
}

// The server listens with a backlog of 5: a burst of connections past it waits out the
// client's SYN retries (a second, then two, then four...), so a request that comes after a
// few hundred idle connections can wait many seconds before it is even accepted. Listening
// again on the bound socket lets the system's own limit apply.
void WidenBacklog() {
  if (listenSocket != INVALID_SOCKET && ::listen(listenSocket, SOMAXCONN) != 0) {
    std::fprintf(stderr, "vorn-serve: warning: cannot widen the listen backlog: %s\n", std::strerror(errno));
  }
}

// What the update tree lacks for a hot update to find anything, or "" when it looks right.
std::string UpdateTreeProblem(const std::string& root) {
  std::error_code ec;
  for (const char* name : {"revision", "src_revision", "res_revision"}) {
    if (std::filesystem::is_regular_file(std::filesystem::path(root) / name, ec)) return {};
  }
  return "--root \"" + root +
         "\" holds no revision, src_revision or res_revision, so a hot update finds nothing there (serve the "
         "server/ folder that vorn-pack release writes)";
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vorn-serve: development update server, statistics receiver and game echo server on loopback"};
  VornServe::Options options;
  bool quiet = false;
  app.add_option("--root", options.root,
                 "folder served as the update tree (the server/ folder of a vorn-pack release); without it only "
                 "the statistics receiver (and --echo-port) run")
      ->check(CLI::ExistingDirectory);
  app.add_option("--port", options.port, "HTTP port on 127.0.0.1 (0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--stats-out", options.statsOut, "append received statistics reports to this file as JSON lines");
  app.add_option("--echo-port", options.echoPort,
                 "also run a game echo server on this TCP port of 127.0.0.1 (0 picks a free one and prints it)")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--quiet", quiet, "print no line per request (method, path, status, bytes, milliseconds)");
  CLI11_PARSE(app, argc, argv);

  // SIGINT and SIGTERM are taken by one thread with sigwait, blocked everywhere else (set
  // here, before any thread starts, so every thread inherits it): a stop that arrives while
  // the server is still starting is kept until it runs, instead of killing the process or
  // being lost before the listen loop begins.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The request lines go to stdout; a reader that has closed it (a test that read the port
  // and went) must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  server.set_socket_options(ListenSocketOptions);
  // A connection holds its worker while it is open: idle ones are closed after a few
  // seconds, and a request that finds every worker held gets a new one.
  server.new_task_queue = [] { return new VornServe::Workers; };
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(5);
  if (!quiet) VornServe::AddRequestLog(server);
  VornServe::AddUpdateRoutes(server, options);
  VornServe::AddStatsRoutes(server, options);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "vorn-serve: cannot listen on 127.0.0.1:%d: the port is in use or not allowed (--port 0 picks "
                 "a free one)\n", port);
    return 1;
  }
  if (port < 0) {
    std::fprintf(stderr, "vorn-serve: cannot listen on 127.0.0.1\n");
    return 1;
  }
  WidenBacklog();
  // The echo server's line comes first: once the HTTP line is out, both ports are known.
  std::unique_ptr<VornServe::EchoServer> echo;
  if (options.echoPort >= 0) {
    try {
      echo = std::make_unique<VornServe::EchoServer>(options.echoPort);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "vorn-serve: %s\n", e.what());
      return 1;
    }
    std::printf("vorn-serve: echo server on 127.0.0.1:%d\n", echo->port());
  }
  std::printf("vorn-serve: listening on http://127.0.0.1:%d\n", port);
  // After the listening line, which readers take as the first line of the HTTP server.
  if (options.root.empty()) {
    std::printf("vorn-serve: no --root: serving no update tree (every update request gets 404), only the statistics "
                "receiver%s\n", options.echoPort >= 0 ? " and the echo server" : "");
  } else if (const std::string problem = UpdateTreeProblem(options.root); !problem.empty()) {
    std::printf("vorn-serve: warning: %s\n", problem.c_str());
  }
  std::fflush(stdout);
  std::atomic<bool> listening{true};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // stop() only ends a listen loop that runs; wait for it to start (or to have ended).
    while (listening.load() && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  });
  server.listen_after_bind();
  listening.store(false);
  // The loop ended without a signal (a socket error): wake the stopper.
  if (stopper.joinable()) {
    ::kill(::getpid(), SIGTERM);
    stopper.join();
  }
  return 0;
}
