// The places where a 32-bit build (32-bit size_t, long and, on some C libraries, time_t)
// would otherwise wrap or refuse what a 64-bit build takes: file sizes and offsets past 2 and
// 4 GiB, times past 2038, packet lengths at the 32-bit limits read from any position of a
// buffer, and texts with bytes of 0x80 and above. Every case holds on every architecture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/TempDir.h"
#include "core/DefinitionTable.h"
#include "diag/LogFile.h"
#include "hotupdate/files/ByteRange.h"
#include "hotupdate/files/VersionFiles.h"
#include "net/NetWork.h"
#include "net/RecvBuffer.h"
#include "util/DateTime.h"
#include "util/Tools.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(LargeFiles, ARangePastFourGibIsAskedForAndItsAnswerRead) {
  EXPECT_EQ(Vorn::Exclude::RangeFrom(5 * kGiB), "bytes=5368709120-");
  EXPECT_EQ(Vorn::Exclude::RangeFrom(std::numeric_limits<std::uint64_t>::max()), "bytes=18446744073709551615-");
  struct Case {
    const char* contentRange;
    std::uint64_t offset;
    std::optional<std::int64_t> wholeSize;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"bytes 5368709120-5999999999/6000000000", 5 * kGiB, 6000000000, 6000000000},
      {"bytes 5368709120-5999999999/6000000000", 5 * kGiB, std::nullopt, 6000000000},
      {"bytes 4294967295-4294967296/4294967297", 4294967295, 4294967297, 4294967297},
      {"bytes 2147483648-2999999999/3000000000", 2147483648, 3000000000, 3000000000},
      // Past 4 GiB the offset is compared whole, not cut to 32 bits.
      {"bytes 1073741824-5999999999/6000000000", 5 * kGiB + 1073741824, std::nullopt, std::nullopt},
      {"bytes 5368709120-5999999999/6000000000", 1073741824, std::nullopt, std::nullopt},
      // Another whole size than the manifest's, a range that stops short, a last byte that
      // would make the total wrap, a number past 64 bits, a negative whole size.
      {"bytes 5368709120-5999999999/6000000000", 5 * kGiB, 5999999999, std::nullopt},
      {"bytes 5368709120-5899999999/6000000000", 5 * kGiB, std::nullopt, std::nullopt},
      {"bytes 1-18446744073709551615/0", 1, std::nullopt, std::nullopt},
      {"bytes 1-18446744073709551616/18446744073709551617", 1, std::nullopt, std::nullopt},
      {"bytes 1-2/3", 1, -3, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vorn::Exclude::RangeToEnd(c.contentRange, c.offset, c.wholeSize), c.total)
        << c.contentRange << " at " << c.offset;
  }
}

TEST(LargeFiles, ManifestSizesPastFourGibReadAndWriteWhole) {
  // The written form, the same entry in other JSON spellings (the general reader), and sizes
  // at the 32- and 64-bit limits.
  const std::string text =
      "{\"fileName\":\"Res/big.ab\", \"md5\":\"m1\", \"fileSize\":3000000000}\n"
      "{ \"fileName\" : \"Res/huge.ab\" , \"fileSize\" : 6000000000, \"md5\" : \"m2\" }\n"
      "{\"fileName\":\"Res/edge.ab\", \"md5\":\"m3\", \"fileSize\":4294967296}\n"
      "{\"fileName\":\"Res/max.ab\", \"md5\":\"m4\", \"fileSize\":9223372036854775807}\n";
  const auto read = Vorn::Exclude::ParseManifest(text);
  ASSERT_EQ(read.table.size(), 4u);
  EXPECT_EQ(read.table.Find("Res/big.ab")->fileSize, 3000000000LL);
  EXPECT_EQ(read.table.Find("Res/huge.ab")->fileSize, 6000000000LL);
  EXPECT_EQ(read.table.Find("Res/edge.ab")->fileSize, 4294967296LL);
  EXPECT_EQ(read.table.Find("Res/max.ab")->fileSize, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(read.table.Find("Res/big.ab")->ToJson(),
            "{\"fileName\":\"Res/big.ab\", \"md5\":\"m1\", \"fileSize\":3000000000}");
  // The md5 the tools give an entry counts the size in full.
  EXPECT_EQ(Vorn::Exclude::StreamingNMS::GetMD5("Res/big.ab", 3000000000LL),
            Vorn::Tools::GetMD5HashFromString("Res/big.ab_3000000000"));
}

// A log file that has grown past 4 GiB (a sparse file: no disk space is taken) is still
// appended to, and gets no second byte order mark.
TEST(LargeFiles, ALogFilePastFourGibIsStillAppendedTo) {
  VornTest::TempDir dir("vorn-large");
  const fs::path log = dir.path() / "Log.txt";
  const std::uint64_t size = 4 * kGiB + 12345;
  {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << "this file system cannot hold a sparse file of 4 GiB";
    ::close(fd);
  }
  const std::string entry = Vorn::LogFile::EntryText("entry", Vorn::DateTime{2040, 2, 29, 1, 2, 3});
  ASSERT_TRUE(Vorn::LogFile::AppendEntry(log, entry));
  EXPECT_EQ(fs::file_size(log), size + entry.size());
}

// Times past 2038 (where a 32-bit time_t ends) are kept by the calendar helpers on every
// build; GetUnixTime answers a 32-bit count, so past its range it says so.
class Past2038 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) savedTz_ = tz;
  }
  void TearDown() override {
    if (savedTz_) {
      ::setenv("TZ", savedTz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static void UseZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> savedTz_;
};

TEST_F(Past2038, GetUnixTimeEndsAtTheLast32BitSecondWithAClearError) {
  UseZone("UTC0");
  EXPECT_EQ(Vorn::Tools::GetUnixTime(Vorn::DateTime{2038, 1, 19, 3, 14, 7}), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Vorn::Tools::GetUnixTime(Vorn::DateTime{1901, 12, 13, 20, 45, 52}),
            std::numeric_limits<std::int32_t>::min());
  for (const Vorn::DateTime& past : {Vorn::DateTime{2038, 1, 19, 3, 14, 8}, Vorn::DateTime{2106, 2, 7, 6, 28, 16},
                                     Vorn::DateTime{1901, 12, 13, 20, 45, 51}}) {
    try {
      Vorn::Tools::GetUnixTime(past);
      ADD_FAILURE() << past.year << " gave a time instead of an error";
    } catch (const std::overflow_error& e) {
      EXPECT_NE(std::string(e.what()).find("outside the 32-bit range"), std::string::npos) << e.what();
    }
  }
}

TEST_F(Past2038, TheZoneRulesOfALaterYearAreReadWithoutWrapping) {
  // A zone with summer time: in July 2040 Berlin is two hours ahead of UTC, in January one.
  UseZone("Europe/Berlin");
  EXPECT_EQ(Vorn::Clock::UtcOffsetAt(2224828800), 7200);  // 2040-07-01 00:00 UTC
  EXPECT_EQ(Vorn::Clock::UtcOffsetAt(2209075200), 3600);  // 2040-01-01 00:00 UTC
  EXPECT_EQ(Vorn::Clock::UtcOffsetAt(4102444800), 3600);  // 2100-01-01 00:00 UTC
}

TEST_F(Past2038, LogFolderNamesAndEntriesOfLaterYearsAreTheirDates) {
  Vorn::Clock::SetLocalNowForTesting([] { return Vorn::DateTime{2040, 2, 29, 23, 59, 58}; });
  const Vorn::DateTime now = Vorn::Clock::LocalNow();
  Vorn::Clock::SetLocalNowForTesting(nullptr);
  EXPECT_EQ(Vorn::LogFile::DayFolderName(now), "2040-2-29");
  EXPECT_EQ(Vorn::LogFile::EntryText("late", now), "late --02/29/2040 23:59:58\r\n");
  // The real clock reads as a date in range (this build's time_t holds today).
  const Vorn::DateTime today = Vorn::Clock::LocalNow();
  EXPECT_GE(today.year, 2024);
  EXPECT_LE(today.year, 9999);
}

// Packet lengths at and past the 32-bit limits, with the header at every alignment of the
// buffer it arrives in: refused as framing errors before anything is allocated for them.
TEST(PacketLimits, LengthsAtThe32BitLimitsAreRefusedFromAnyPosition) {
  struct Case {
    Bytes header;
    const char* announced;
  } cases[] = {
      {{0xff, 0xff, 0xff, 0x7f}, "2147483647"},  // INT32_MAX: no room left for the header
      {{0xfc, 0xff, 0xff, 0x7f}, "2147483644"},  // header + body one past INT32_MAX
      {{0x00, 0x00, 0x00, 0x80}, "-2147483648"},
      {{0xff, 0xff, 0xff, 0xff}, "-1"},
  };
  for (const Case& c : cases) {
    for (std::size_t misalign = 0; misalign < 8; ++misalign) {
      // No limit of its own: only the 32-bit arithmetic stands between the header and a
      // packet of that size.
      Vorn::RecvBuffer buffer(4, std::numeric_limits<long long>::max());
      Bytes chunk(misalign, 0xee);
      chunk.insert(chunk.end(), c.header.begin(), c.header.end());
      chunk.insert(chunk.end(), {1, 2, 3});
      Vorn::PacketBatch batch;
      try {
        buffer.RecvByte(chunk.data() + misalign, static_cast<int>(chunk.size() - misalign), batch);
        ADD_FAILURE() << "accepted a header announcing " << c.announced;
      } catch (const Vorn::FramingError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("a body of ") + c.announced + " bytes"), std::string::npos)
            << e.what();
      }
    }
  }
}

TEST(PacketLimits, ThePackedLengthIsLittleEndianAtEveryWidth) {
  const Bytes body(70000, 0x5a);
  const std::vector<Bytes> heads = {{}, {0x70}, {0x70, 0x11}, {0x70, 0x11, 0x01, 0x00}};
  for (int head = 0; head <= 4; head += head == 2 ? 2 : 1) {
    const Bytes packed = Vorn::NetWork::PackHeadData(body, head);
    ASSERT_EQ(packed.size(), body.size() + static_cast<std::size_t>(head));
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + head), heads[head == 4 ? 3 : static_cast<std::size_t>(head)]);
    EXPECT_EQ(Vorn::NetWork::UnpackHeadData(packed, head), body);
  }
}

// Definition texts with bytes of 0x80 and above: keys and values pass through unchanged, and
// the blank test reads non-ASCII white space as blank and other high bytes as text.
TEST(HighBytes, DefinitionTextsKeepEveryByteAndTellBlankFromText) {
  Vorn::DefinitionTable table;
  table.ApplyText(
      "\xef\xbb\xbfsName:\xe5\x90\x8d\xe5\xad\x97\r\n"
      "sBytes:\x80\xff\xfe:\x7f\r\n"
      "s\xc3\xa9t\xc3\xa9:summer\r\n"
      "iCount: -2147483648\r\n");
  EXPECT_EQ(table.GetAppStringDefinition("sName"), std::optional<std::string>("\xe5\x90\x8d\xe5\xad\x97"));
  EXPECT_EQ(table.GetAppStringDefinition("sBytes"), std::optional<std::string>("\x80\xff\xfe:\x7f"));
  EXPECT_EQ(table.GetAppStringDefinition("s\xc3\xa9t\xc3\xa9"), std::optional<std::string>("summer"));
  EXPECT_EQ(table.GetAppIntDefinition("iCount"), std::numeric_limits<std::int32_t>::min());
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {
      {"\xc2\xa0", true},               // no-break space
      {"\xe3\x80\x80 \t", true},        // ideographic space
      {"\xe2\x80\xa8", true},           // line separator
      {"\xc2\xa1", false},              // inverted exclamation mark
      {"\xff", false},                  // not UTF-8 at all
      {"\xe3\x80", false},              // a character cut short
  };
  for (const Case& c : cases) EXPECT_EQ(Vorn::IsBlankText(c.text), c.blank) << c.text;
}

}  // namespace
