/*
 * Starts a private nginx that serves one folder on loopback, and reports whether it came up. The
 * constructor does all the work: it finds the program, has certificates made when TLS is asked
 * for, then writes a configuration and launches nginx until one attempt answers. Keys,
 * configuration, logs and the pid file all sit in one temporary folder, which is how the steps
 * pass data to each other. An empty url_ is the shared sign of failure, with problem_ giving the
 * reason.
 */
#include "Nginx.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "HotUpdateApp.h"

namespace HotTest {

namespace {

// The usual paths win over PATH, and an empty result means not found. With PATH "/opt/bin::/bin"
// and name "nginx" it tries /opt/bin/nginx, skips the empty entry, then tries /bin/nginx.
std::string FindProgram(const std::string& name, const std::vector<std::string>& usual) {
  for (const auto& path : usual) {
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  const char* pathList = std::getenv("PATH");
  // getenv gives null when PATH is unset, and a string must not be built from null.
  std::stringstream folders(pathList ? pathList : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string path = folder + "/" + name;
    if (!folder.empty() && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// A true result shows only that something listens on the port, not that it is this nginx; the
// constructor checks the pid file for that.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string Nginx::Program() { return FindProgram("nginx", {"/usr/sbin/nginx", "/usr/local/sbin/nginx"}); }

// The order of the steps matters: the last one signs server.csr with the ca.pem and ca.key made
// before it.
bool Nginx::MakeCertificates() {
  const std::string openssl = FindProgram("openssl", {"/usr/bin/openssl"});
  if (openssl.empty()) {
    problem_ = "the openssl program is not installed";
    return false;
  }
  const std::string d = dir_.path().string() + "/";
  WriteFile(dir_.path() / "server.ext",
            "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  const std::vector<std::vector<std::string>> steps = {
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "ca.key",
       "-out", d + "ca.pem", "-days", "2", "-subj", "/CN=Vorn test authority", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "server.key",
       "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
       "-out", d + "server.pem", "-days", "2", "-extfile", d + "server.ext"},
  };
  for (const auto& args : steps) {
    std::string output;
    if (RunTool(openssl, args, &output) != 0) {
      problem_ = "openssl " + args[0] + " failed: " + output;
      return false;
    }
  }
  return true;
}

// Failure to start is told through started(), so test that and not problem_, which keeps the text
// of a failed attempt even if a later one succeeds.
Nginx::Nginx(const std::filesystem::path& root, bool tls, bool gzipStatic) {
  const std::string program = Program();
  if (program.empty()) {
    problem_ = "nginx is not installed";
    return;
  }
  if (tls && !MakeCertificates()) return;
  const std::string d = dir_.path().string() + "/";
  // nginx creates the last folder of each temp path itself, but not its parent.
  std::filesystem::create_directories(dir_.path() / "temp");
  // A port that was free a moment ago can be taken in between: a few tries.
  for (int attempt = 0; attempt < 3 && url_.empty(); ++attempt) {
    const int port = ClosedPort();
    const std::string listen = "127.0.0.1:" + std::to_string(port) + (tls ? " ssl http2" : "");
    std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " + d + "error.log;\npid " + d +
                       "nginx.pid;\nevents { worker_connections 256; }\nhttp {\n"
                       "  log_format plain '$server_protocol $status $uri $body_bytes_sent $bytes_sent $sent_http_content_encoding';\n"
                       "  access_log " + d + "access.log plain;\n"
                       "  client_body_temp_path " + d + "temp/body;\n  proxy_temp_path " + d + "temp/proxy;\n"
                       "  fastcgi_temp_path " + d + "temp/fastcgi;\n  uwsgi_temp_path " + d + "temp/uwsgi;\n"
                       "  scgi_temp_path " + d + "temp/scgi;\n  default_type application/octet-stream;\n"
                       "  server {\n    listen " + listen + ";\n    root " + root.string() + ";\n";
    if (gzipStatic) conf += "    gzip_static on;\n";
    if (tls) conf += "    ssl_certificate " + d + "server.pem;\n    ssl_certificate_key " + d + "server.key;\n";
    conf += "  }\n}\n";
    WriteFile(dir_.path() / "nginx.conf", conf);
    // The wait below reads both files, so leftovers from an earlier attempt would mislead it: an
    // old "[emerg]" would end this attempt at once.
    std::filesystem::remove(dir_.path() / "error.log");
    std::filesystem::remove(dir_.path() / "nginx.pid");
    // The -e option sends errors to this log even before the configuration has been read.
    process_ = std::make_unique<ChildProcess>(program, std::vector<std::string>{"-p", d, "-c", d + "nginx.conf", "-e", d + "error.log"});
    // Bounded only so that an nginx that cannot start does not hang the suite.
    // nginx writes its pid file only once it holds its port, so a connection then is one to
    // this nginx, not to whatever else took the port in between.
    for (int i = 0; i < 2000 && process_->started(); ++i) {
      if (std::filesystem::exists(dir_.path() / "nginx.pid") && Accepts(port)) {
        url_ = (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
        break;
      }
      // A fatal start error ends the wait early; otherwise 2000 rounds of 5 ms allow about 10
      // seconds per attempt.
      if (ReadFile(dir_.path() / "error.log").find("[emerg]") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (url_.empty()) {
      problem_ = "nginx did not start: " + ReadFile(dir_.path() / "error.log");
      process_.reset();
    }
  }
}

// The child is dropped first because its files live in dir_.
Nginx::~Nginx() { process_.reset(); }

// nginx logs a request after finishing it, so a client may have its answer shortly before the line
// appears here.
std::string Nginx::AccessLog() const { return ReadFile(dir_.path() / "access.log"); }

}  // namespace HotTest
