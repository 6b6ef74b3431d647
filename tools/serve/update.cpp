// The update tree: every file under --root is served read-only at its relative path, so
// "/src_revision" and "/Lua/main.lua" come straight from the folder a release wrote. A file
// with a ".gz" sibling (vorn-pack release --gzip) goes out as that sibling, with
// "Content-Encoding: gzip", to a client that accepts gzip and asks for no range, as a static
// server with precompressed files does.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "Routes.h"

namespace VornServe {

namespace fs = std::filesystem;

namespace {

// A request path maps to a file only when every segment is an ordinary name: no "..", no
// ".", no empty segment inside, no backslash or control character. Anything else could
// reach outside the root or alias another file, and is refused before the disk is touched.
bool IsPlainRequestPath(std::string_view path) {
  if (!path.starts_with('/') || path.size() == 1) return false;
  path.remove_prefix(1);
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\') return false;
  }
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string_view::npos) to = path.size();
    const std::string_view segment = path.substr(from, to - from);
    if (segment.empty() || segment == "." || segment == "..") return false;
    from = to + 1;
  }
  return true;
}

bool IsInside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

// True when the request's Accept-Encoding names gzip with a weight above 0.
bool AcceptsGzip(const httplib::Request& req) {
  const std::string accepted = req.get_header_value("Accept-Encoding");
  std::size_t from = 0;
  while (from < accepted.size()) {
    std::size_t to = accepted.find(',', from);
    if (to == std::string::npos) to = accepted.size();
    std::string item = accepted.substr(from, to - from);
    from = to + 1;
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    if (item == "gzip") return true;
    if (!item.starts_with("gzip;")) continue;
    // "gzip;q=<weight>": accepted unless the weight is 0.
    const std::size_t q = item.find("q=");
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
  }
  return false;
}

void SetError(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain");
}

}  // namespace

void AddUpdateRoutes(httplib::Server& server, const Options& options) {
  if (options.root.empty()) return;
  std::error_code ec;
  const fs::path root = fs::canonical(options.root, ec);
  if (ec) {
    std::fprintf(stderr, "vorn-serve: --root %s: %s\n", options.root.c_str(), ec.message().c_str());
    return;
  }

  // A hot update fetches many small files over few connections; keep them open while they
  // are busy, but let an idle one go after a second so that stopping the server (which waits
  // for every open connection) is quick.
  server.set_keep_alive_max_count(10000);
  server.set_keep_alive_timeout(1);
  // Headers and body leave in separate writes; without this each small answer waits for the
  // client's delayed acknowledgement before its body goes out.
  server.set_tcp_nodelay(true);

  // Get handlers also answer HEAD, with the same status and headers and no body.
  server.Get(R"(/.*)", [root](const httplib::Request& req, httplib::Response& res) {
    if (!IsPlainRequestPath(req.path)) return SetError(res, 400, "bad path: " + req.path);
    std::error_code error;
    const fs::path target = fs::weakly_canonical(root / fs::path(req.path.substr(1)), error);
    // Symbolic links are followed, but never to a place outside the root.
    if (error || !IsInside(root, target)) return SetError(res, 404, "not found: " + req.path);
    const auto status = fs::status(target, error);
    if (error || !fs::is_regular_file(status)) return SetError(res, 404, "not found: " + req.path);
    fs::path served = target;
    res.set_header("Vary", "Accept-Encoding");
    if (!req.has_header("Range") && AcceptsGzip(req)) {
      const fs::path packed = target.string() + ".gz";
      if (IsInside(root, fs::weakly_canonical(packed, error)) && !error && fs::is_regular_file(packed, error)) {
        served = packed;
        res.set_header("Content-Encoding", "gzip");
      }
    }
    const auto size = fs::file_size(served, error);
    if (error) return SetError(res, 404, "not found: " + req.path);
    auto in = std::make_shared<std::ifstream>(served, std::ios::binary);
    if (!*in) return SetError(res, 403, "cannot read: " + req.path);
    // No status of our own: httplib answers 200, or 206 with the asked range.
    res.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          in->seekg(static_cast<std::streamoff>(offset));
          const std::size_t want = std::min(length, sizeof buffer);
          in->read(buffer, static_cast<std::streamsize>(want));
          const auto got = in->gcount();
          if (got <= 0) return false;  // the file shrank under us: drop the connection
          return sink.write(buffer, static_cast<std::size_t>(got));
        });
  });
}

}  // namespace VornServe
