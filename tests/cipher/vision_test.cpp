#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Peer.h"
#include "util/DateTime.h"
#include "util/cipher/Vision.h"

namespace {

using CipherTest::TempDir;
using CipherTest::WriteFile;
using Vorn::DateTime;
using Zephal::Vision;

// Puts the local clock at a date for the life of the object.
class ClockAt {
 public:
  ClockAt(int y, int m, int d) {
    Vorn::Clock::SetLocalNowForTesting([=] { return DateTime{y, m, d, 10, 0, 0}; });
  }
  ~ClockAt() { Vorn::Clock::SetLocalNowForTesting(nullptr); }
};

TEST(CipherVisionWeek, WeekOneHoldsJanuaryFirstAndLaterWeeksStartOnMonday) {
  struct Case {
    DateTime day;
    int week;
  };
  const Case cases[] = {
      {{2025, 1, 1}, 1},   {{2025, 1, 5}, 1},  {{2025, 1, 6}, 2},  {{2025, 1, 15}, 3},
      {{2025, 1, 20}, 4},  {{2024, 1, 1}, 1},  {{2024, 1, 7}, 1},  {{2024, 1, 8}, 2},
      {{2024, 12, 31}, 53}, {{2012, 1, 1}, 1}, {{2012, 1, 2}, 2},  {{2012, 12, 31}, 54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vision::WeekOfYear(c.day), c.week) << c.day.year << "-" << c.day.month << "-" << c.day.day;
  }
}

TEST(CipherVisionTimes, CounterFromTheArgumentWithinBounds) {
  ClockAt clock(2025, 1, 15);  // week 3 of 2025
  EXPECT_EQ(Vision::Vrw7Times(5), "2503005");
  EXPECT_EQ(Vision::Vrw7Times(1), "2503001");
  EXPECT_EQ(Vision::Vrw7Times(999), "2503999");
  for (int bad : {0, -1, 1000}) EXPECT_EQ(Vision::Vrw7Times(bad), "Error: Times Number out of bounds! [1-999]");
}

TEST(CipherVisionString, ContinuesTheLargerStampOfTheCurrentWeek) {
  struct Case {
    DateTime now;
    const char* vrs;
    const char* tempvrs;
    const char* expected;
  };
  const Case cases[] = {
      {{2025, 1, 15}, "2503004", "2503004", "2503005"},
      {{2025, 1, 21}, "2503004", "2503004", "2504001"},  // a new week restarts the counter
      {{2026, 1, 14}, "2503004", "2503004", "2603001"},  // and so does a new year
      {{2025, 1, 15}, "2503004", "2503009", "2503010"},
      {{2025, 1, 15}, "2503009", "2503004", "2503010"},
      {{2025, 1, 15}, " 2503004\n", "2503004", "2503005"},  // equal once trimmed
      {{2025, 1, 15}, "abc", "2503004", "2503005"},           // text that is no number counts as 0
      {{2025, 1, 15}, "2503999", "2503999", "25031000"},     // the counter outgrows three digits
      {{2025, 1, 15}, "", "", "2503001"},
      {{2025, 1, 15}, "123", "123", "2503001"},
      {{2009, 1, 14}, "0903004", "0903004", "0903005"},
      // Different texts go through their numeric values: 0903009 loses its zero, the
      // text is six characters long and the counter restarts.
      {{2009, 1, 14}, "0903004", "0903009", "0903001"},
  };
  for (const Case& c : cases) {
    Vorn::Clock::SetLocalNowForTesting([&] { return c.now; });
    EXPECT_EQ(Vision::Vrw7String(c.vrs, c.tempvrs), c.expected) << '"' << c.vrs << "\" \"" << c.tempvrs << '"';
  }
  Vorn::Clock::SetLocalNowForTesting(nullptr);
}

TEST(CipherVisionString, OneArgumentIsReturnedAsIsAndNonDigitsAreAnError) {
  ClockAt clock(2025, 1, 15);
  EXPECT_EQ(Vision::Vrw7String(" anything \n"), " anything \n");
  try {
    Vision::Vrw7String("25x3004", "25x3004");
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Vrw7String: \"25x3004\""), std::string::npos) << e.what();
  }
}

TEST(CipherVisionFile, ReadsTheStampWithoutWritingIt) {
  ClockAt clock(2025, 1, 15);
  TempDir dir;
  const std::string stamp = (dir / "vision.txt").string();
  const std::string other = (dir / "other.txt").string();
  const std::string missing = (dir / "missing.txt").string();

  EXPECT_EQ(Vision::Vrw7File(missing, missing), "2503001");
  EXPECT_FALSE(std::filesystem::exists(missing));

  WriteFile(stamp, "2503004\r\n");
  EXPECT_EQ(Vision::Vrw7File(stamp, stamp), "2503005");
  EXPECT_EQ(CipherTest::ReadFile(stamp), "2503004\r\n");
  WriteFile(stamp, "\xEF\xBB\xBF" "2503007");  // a byte order mark is not part of the text
  EXPECT_EQ(Vision::Vrw7File(stamp, missing), "2503008");
  // The second file is read but does not move the counter.
  WriteFile(other, "2503050");
  EXPECT_EQ(Vision::Vrw7File(stamp, other), "2503008");
  // Last week's stamp, and seven characters that are no number, restart the counter.
  WriteFile(stamp, "2502040");
  EXPECT_EQ(Vision::Vrw7File(stamp, stamp), "2503001");
  WriteFile(stamp, "25x3004");
  EXPECT_EQ(Vision::Vrw7File(stamp, stamp), "2503001");
  Vision::Vrw7File(stamp);  // the one-argument form returns nothing
}

TEST(CipherVisionFile, InputProblemsComeBackAsErrorTexts) {
  ClockAt clock(2025, 1, 15);
  TempDir dir;
  const std::string bad = (dir / "bad.txt").string();
  WriteFile(bad, "abc");
  EXPECT_EQ(Vision::Vrw7File(bad, bad), "Error: Read File(" + bad + ") Format error!");
  WriteFile(bad, "25030041");
  EXPECT_EQ(Vision::Vrw7File(bad, bad), "Error: Read File(" + bad + ") Format error!");
  EXPECT_EQ(Vision::Vrw7File("", bad), "Error: filePath is null");
  EXPECT_EQ(Vision::Vrw7File(" \t", bad), "Error: filePath is null");
  EXPECT_EQ(Vision::Vrw7File(bad, "  "), "Error: tempFilePath is null");
}

}  // namespace
