#pragma once
// A real vorn-serve on loopback, started as a child process on a free port, that appends
// every statistics report it deciphers to a JSON-lines file.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace DiagTest {

class ServeChild {
 public:
  // Starts vorn-serve with --port 0 --stats-out `statsFile`; throws when it does not come up.
  explicit ServeChild(std::filesystem::path statsFile);
  ~ServeChild();
  ServeChild(const ServeChild&) = delete;
  ServeChild& operator=(const ServeChild&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The report lines received so far, each {"path", "contentType", "report"}.
  std::vector<nlohmann::ordered_json> Lines() const;

 private:
  std::filesystem::path statsFile_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace DiagTest
