// The statistics receiver: the six report paths. Each body is Base64 text of the report's
// JSON enciphered with the login AES key; it is deciphered and printed, or appended to the
// --stats-out file, as one JSON line per report, so a team sees its reports while it works.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Routes.h"
#include "engine/JsonNesting.h"
#include "util/cipher/LoginAES.h"

namespace VornServe {
namespace {

constexpr std::string_view kReportPaths[] = {"/appStartUp", "/loadingStart", "/loadingEnd",
                                             "/event",      "/appforce",     "/errevent"};

// The server answers on several threads; one report line is written at a time.
class ReportSink {
 public:
  explicit ReportSink(std::string file) : file_(std::move(file)) {}

  void Write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (file_.empty()) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return;
    }
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    out << line << '\n';
    out.flush();
    if (!out) std::fprintf(stderr, "vorn-serve: stats: cannot append to \"%s\"\n", file_.c_str());
  }

 private:
  std::mutex mutex_;
  std::string file_;
};

void Reject(httplib::Response& res, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "vorn-serve: stats: %s: %s\n", path.c_str(), why.c_str());
  res.status = 400;
  res.set_content(why + "\n", "text/plain");
}

}  // namespace

void AddStatsRoutes(httplib::Server& server, const Options& options) {
  auto sink = std::make_shared<ReportSink>(options.statsOut);
  for (const std::string_view path : kReportPaths) {
    server.Post(std::string(path), [sink, path = std::string(path)](const httplib::Request& req,
                                                                   httplib::Response& res) {
      std::string text;
      try {
        text = LoginAES::AESDecrypt(req.body);
      } catch (const std::exception& e) {
        Reject(res, path, std::string("body does not decipher with the login key (") + e.what() + ")");
        return;
      }
      // Printing the report recurses once per level: a body nested without end would
      // overflow the stack of the thread that answers it.
      if (const auto at = Engine::JsonNesting::FirstTooDeep(text)) {
        Reject(res, path, "deciphered body nests arrays and objects deeper than " +
                              std::to_string(Engine::JsonNesting::kDefaultLimit) + " levels (at byte " +
                              std::to_string(*at) + ")");
        return;
      }
      auto report = nlohmann::ordered_json::parse(text, nullptr, false);
      if (report.is_discarded() || !report.is_object()) {
        Reject(res, path, "deciphered body is not a JSON object: " + text.substr(0, 200));
        return;
      }
      nlohmann::ordered_json line;
      line["path"] = path;
      line["contentType"] = req.get_header_value("Content-Type");
      line["report"] = std::move(report);
      sink->Write(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      res.status = 200;
      res.set_content("ok\n", "text/plain");
    });
  }
}

}  // namespace VornServe
