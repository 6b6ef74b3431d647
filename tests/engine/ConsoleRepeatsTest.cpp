// The console's folding of an error flood, on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ConsoleRepeats.h"

namespace {

using Engine::ConsoleRepeats;

struct Flood {
  double now = 100.0;
  ConsoleRepeats repeats{[this] { return now; }};
  std::vector<std::string> printed;  // what the console shows, in order

  void Log(const std::string& text, const std::string& type = "Exception", const std::string& trace = "") {
    ConsoleRepeats::Admission admission = repeats.Admit(type, text, trace);
    printed.insert(printed.end(), admission.countLines.begin(), admission.countLines.end());
    if (admission.printInFull) printed.push_back(type + ": " + text);
  }
  void Tick(bool all = false) {
    for (const std::string& line : repeats.DueCounts(all)) printed.push_back(line);
  }
};

// One error every frame at 64 frames a second (exact steps) for a little over two seconds: the first in
// full, then one count a second, and the rest when the flood stops.
TEST(ConsoleRepeats, AFloodPrintsTheFirstInFullThenOneCountASecond) {
  Flood flood;
  for (int frame = 0; frame < 131; ++frame) {
    flood.Log("Update: ticker.lua:4: the ticker broke\nstack traceback: ...");
    flood.Tick();
    flood.now += 1.0 / 64;
  }
  flood.now += 5;
  flood.Tick();
  flood.Tick();
  const std::vector<std::string> expected = {
      "Exception: Update: ticker.lua:4: the ticker broke\nstack traceback: ...",
      "Exception: (the same error 64 more times) Update: ticker.lua:4: the ticker broke",
      "Exception: (the same error 64 more times) Update: ticker.lua:4: the ticker broke",
      "Exception: (the same error 2 more times) Update: ticker.lua:4: the ticker broke",
  };
  EXPECT_EQ(flood.printed, expected);
  EXPECT_FALSE(flood.repeats.owesCounts());
}

// Messages are the same only in type, text and trace alike; two floods interleaved are
// counted apart; a count still owed is printed whole at the end.
TEST(ConsoleRepeats, DifferentMessagesAreCountedApart) {
  Flood flood;
  for (int frame = 0; frame < 3; ++frame) {
    flood.Log("Update: a.lua:1: one");
    flood.Log("Update: a.lua:1: one", "Error");
    flood.Log("Update: a.lua:1: one", "Exception", "trace 2");
    flood.Log("LateUpdate: b.lua:9: two");
  }
  flood.Tick(/*all=*/true);
  const std::vector<std::string> expected = {
      "Exception: Update: a.lua:1: one",
      "Error: Update: a.lua:1: one",
      "Exception: Update: a.lua:1: one",
      "Exception: LateUpdate: b.lua:9: two",
      "Exception: (the same error 2 more times) Update: a.lua:1: one",
      "Error: (the same error 2 more times) Update: a.lua:1: one",
      "Exception: (the same error 2 more times) Update: a.lua:1: one",
      "Exception: (the same error 2 more times) LateUpdate: b.lua:9: two",
  };
  EXPECT_EQ(flood.printed, expected);
}

// Once it has room for no more, the message seen longest ago makes room and its owed count
// is printed first; when it comes back it is printed in full again.
TEST(ConsoleRepeats, TheLeastRecentlySeenMakesRoomWithItsCount) {
  Flood flood;
  flood.Log("first");
  flood.Log("first");
  for (std::size_t i = 1; i < ConsoleRepeats::kRemembered; ++i) flood.Log("other " + std::to_string(i));
  flood.printed.clear();
  flood.Log("one too many");
  flood.Log("first");
  const std::vector<std::string> expected = {
      "Exception: (the same error 1 more times) first",
      "Exception: one too many",
      "Exception: first",
  };
  EXPECT_EQ(flood.printed, expected);
}

}  // namespace
