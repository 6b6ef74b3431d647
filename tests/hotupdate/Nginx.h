#pragma once
// nginx as a static update server for tests: started by the test as a child process (no
// daemon, one process) with its own configuration in a temporary folder, on a free loopback
// port, serving a folder. With TLS it uses a certificate made at start by a test authority
// of its own (openssl command line), whose certificate a client can be told to trust.
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "ToolProcess.h"

namespace HotTest {

class Nginx {
 public:
  // The nginx program, or "" when it is not installed.
  static std::string Program();

  // gzipStatic: "gzip_static on", so a client that accepts gzip gets a file's ".gz" sibling.
  Nginx(const std::filesystem::path& root, bool tls, bool gzipStatic = false);
  ~Nginx();
  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }  // "http(s)://127.0.0.1:<port>"
  // Why it did not start: nginx's or openssl's own words.
  const std::string& problem() const { return problem_; }
  // The test authority's certificate (PEM), with TLS.
  std::filesystem::path caFile() const { return dir_.path() / "ca.pem"; }
  // The access log: one line per request, "<protocol> <status> <uri> <body bytes sent>
  // <bytes sent, headers included> <content encoding or ->".
  std::string AccessLog() const;

 private:
  bool MakeCertificates();
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string url_;
  std::string problem_;
};

}  // namespace HotTest
