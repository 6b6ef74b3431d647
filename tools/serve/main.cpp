#include <httplib.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Routes.h"
#include "echo.h"

namespace {
httplib::Server* g_server = nullptr;
void StopOnSignal(int) {
  if (g_server) g_server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vorn-serve: development update server, statistics receiver and game echo server on loopback"};
  VornServe::Options options;
  app.add_option("--root", options.root, "folder served as the update tree")->check(CLI::ExistingDirectory);
  app.add_option("--port", options.port, "HTTP port on 127.0.0.1 (0 picks a free one)");
  app.add_option("--stats-out", options.statsOut, "append received statistics reports to this file as JSON lines");
  app.add_option("--echo-port", options.echoPort,
                 "also run a game echo server on this TCP port of 127.0.0.1 (0 picks a free one and prints it)")
      ->check(CLI::Range(0, 65535));
  CLI11_PARSE(app, argc, argv);

  httplib::Server server;
  VornServe::AddUpdateRoutes(server, options);
  VornServe::AddStatsRoutes(server, options);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "vorn-serve: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  if (port < 0) {
    std::fprintf(stderr, "vorn-serve: cannot listen on 127.0.0.1\n");
    return 1;
  }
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
  std::fflush(stdout);
  g_server = &server;
  std::signal(SIGINT, StopOnSignal);
  std::signal(SIGTERM, StopOnSignal);
  server.listen_after_bind();
  return 0;
}
