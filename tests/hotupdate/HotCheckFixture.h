#pragma once
// The fixture of controller tests: one app on the virtual clock, one update server on
// loopback, helpers that write the three copies and run the checks, and the stages seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HotUpdateApp.h"
#include "core/AppMgr.h"
#include "hotupdate/HotUpdateController.h"
#include "hotupdate/files/VersionFiles.h"

namespace HotTest {

using Vorn::AppMgr;
using Vorn::HotUpdateController;

struct Stage {
  int code;
  int done;
  int count;
  std::string text;
  bool operator==(const Stage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Stage& s) {
  return out << "(" << s.code << "," << s.done << "," << s.count << ",\"" << s.text << "\")";
}

inline std::vector<int> Codes(const std::vector<Stage>& stages) {
  std::vector<int> codes;
  for (const auto& s : stages) codes.push_back(s.code);
  return codes;
}

inline std::vector<std::string> Names(const std::string& manifestText) {
  std::vector<std::string> names;
  for (const auto& e : Vorn::Exclude::ParseManifest(manifestText).table) names.push_back(e->fileName + "=" + e->md5);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One app and one server; helpers set up the three copies and run the checks.
struct HotUpdateTest : ::testing::Test {
  UpdateServer server;
  std::unique_ptr<App> app = std::make_unique<App>(server.url());
  std::vector<Stage> stages;
  int endCalls = 0;

  void Inner(const std::string& name, const std::string& text) { WriteFile(app->inner() / name, text); }
  void Outer(const std::string& name, const std::string& text) { WriteFile(app->outer() / name, text); }
  void Server(const std::string& name, const std::string& text) { server.Put(name, text); }

  void Revisions(int inner, int outer, int net) {
    Inner("src_revision", std::to_string(inner));
    if (outer) Outer("src_revision", std::to_string(outer));
    Server("src_revision", std::to_string(net));
    Inner("res_revision", "1");
    Server("res_revision", "0");
  }

  void RunInOut() {
    bool done = false;
    HotUpdateController::Builder()->StartCheckInOut([&] { done = true; });
    ASSERT_TRUE(app->RunUntil([&] { return done; }));
  }

  HotUpdateController* StartHot() {
    stages.clear();
    HotUpdateController* hot = HotUpdateController::Builder();
    hot->checkCall = [this](int code, int done, int count, const std::string& text) {
      stages.push_back({code, done, count, text});
    };
    hot->endCall = [this] { ++endCalls; };
    hot->StartHotCheck();
    return hot;
  }

  // Builder, the in/out check, then the network check to its end.
  void RunFullCheck() {
    RunInOut();
    const int before = endCalls;
    StartHot();
    ASSERT_TRUE(app->RunUntil([&] { return endCalls > before; }));
  }

  std::vector<std::string>& SrcList() { return AppMgr::Inst().outSideSrcLst; }
};

}  // namespace HotTest
