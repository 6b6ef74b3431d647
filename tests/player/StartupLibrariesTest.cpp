// What the loader maps for the player before main runs: the libraries it needs from the
// first instruction, and none of those it opens at first use or links in. The list comes
// from the system's loader itself (LD_TRACE_LOADED_OBJECTS), resolving the built player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/Emulator.h"
#include "ToolChild.h"

namespace {

TEST(StartupLibraries, ThePlayerLoadsNeitherTheLibrariesItOpensAtFirstUseNorTheOnesItLinksIn) {
  // Under emulation the variable passes through the emulator to the player's own loader.
  std::vector<std::string> traced = {"LD_TRACE_LOADED_OBJECTS=1"};
  for (std::string& part : VornTest::LaunchArgv(VornTest::ToolPath("vorn-player").string(), {"--help"}))
    traced.push_back(std::move(part));
  const PlayerTest::Result listed = PlayerTest::RunTool("/usr/bin/env", traced);
  ASSERT_EQ(listed.code, 0) << listed.output;
  ASSERT_NE(listed.output.find("liblua5.4.so"), std::string::npos) << listed.output;
  for (const char* opened : {"libcurl", "libsndfile", "libopenal", "libcrypto", "libzip"}) {
    EXPECT_EQ(listed.output.find(opened), std::string::npos) << opened << " is mapped at start:\n" << listed.output;
  }
  // The player's stand-ins for the libraries it opens at first use stay its own: exported,
  // they would take the calls those libraries make to themselves.
  const PlayerTest::Result exported =
      PlayerTest::RunTool("/usr/bin/nm", {"-D", "--defined-only", VornTest::ToolPath("vorn-player").string()});
  ASSERT_EQ(exported.code, 0) << exported.output;
  for (const char* prefix : {" EVP_", " ERR_", " zip_"}) {
    EXPECT_EQ(exported.output.find(prefix), std::string::npos) << prefix << ":\n" << exported.output;
  }
#if defined(VORN_STATIC_CXX_RUNTIME)
  // The C++ runtime is linked in; the formatting library compiled in (it would bring the
  // shared runtime back).
  for (const char* linked : {"libstdc++", "libfmt"}) {
    EXPECT_EQ(listed.output.find(linked), std::string::npos) << linked << " is mapped at start:\n" << listed.output;
  }
#endif
}

}  // namespace
