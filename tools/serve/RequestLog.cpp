#include "RequestLog.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace VornServe {
namespace {
// A request is handled and logged on one worker thread, so the start time is per thread.
thread_local std::chrono::steady_clock::time_point requestStart;
}  // namespace

void AddRequestLog(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart).count();
    // A file is streamed: its length is in the header, not in the body.
    std::string bytes = res.get_header_value("Content-Length");
    if (bytes.empty()) bytes = std::to_string(res.body.size());
    std::printf("vorn-serve: %s %s %d %s bytes %.1f ms\n", req.method.c_str(), req.path.c_str(), res.status,
                bytes.c_str(), ms);
    std::fflush(stdout);
  });
}

}  // namespace VornServe
