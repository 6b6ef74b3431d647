// The names suggested for a mistyped one, as the scene, component and definition checks
// print them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/NearestName.h"

namespace {

TEST(NearestName, SuggestsTheNameAMistypedOneMostLikelyMeant) {
  const std::vector<std::string> known = {"sHotUrl",    "sAccountUrl", "iHotRetries", "Vorn.LuaMono",
                                          "bHotVerify", "bHotStaged",  "sAcountUrl2", "Transform"};
  struct Case {
    std::string given;
    std::string meant;
  };
  const std::vector<Case> cases = {
      {"shoturl", "sHotUrl"},            // another letter case
      {"LuaMono", "Vorn.LuaMono"},       // the last part of a dotted name
      {"Other.luamono", "Vorn.LuaMono"}, // ... in any case
      {"sAcountUrl", "sAccountUrl"},     // one edit: the first of the nearest wins
      {"iHotRetires", "iHotRetries"},    // two neighbours swapped
      {"bHotStage", "bHotStaged"},       // one letter short
      {"Vorn.Transfrom", "Transform"},   // by the last part, with a swap
      {"sAccountUrlX", "sAccountUrl"},
      {"xyz", ""},                       // nothing close
      {"sSomethingElse", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Engine::NearestName(c.given, known), c.meant) << c.given;
  EXPECT_EQ(Engine::EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(Engine::EditDistance("", "abc"), 3u);
  EXPECT_EQ(Engine::EditDistance("ab", "BA"), 1u);
}

}  // namespace
