/*
 * Tests the static helpers of Tools: number conversion, the character shift, UTF-8 repair, MD5 and
 * the 32-bit Unix time. Most tests walk a table of inputs and expected results, chosen at the
 * edges where a value wraps, is replaced or is refused. The time tests also depend on two pieces
 * of process-wide state, the TZ variable and the replaceable clock. ZoneScope sets and restores
 * the first; the second is put back by hand in the test that changes it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include "util/DateTime.h"
#include "util/Tools.h"

namespace {

using Vorn::DateTime;
using Vorn::Tools;

TEST(ToolsHex2Ten, WrapsAt32BitsAndCountsNonDigitsAsZero) {
  struct Case {
    const char* hex;
    int expected;
  };
  // Each digit is weighted by a power of 16 according to its place, counted in UTF-16 characters.
  // A non-digit adds 0 but keeps its place: "1G" is 1 * 16 + 0 = 16, and an emoji fills two
  // places, so the 1 before it weighs 256.
  const Case cases[] = {
      {"", 0},
      {"ff", 255},
      {"FF", 255},
      {"100", 256},
      {"1G", 16},
      {"zz", 0},
      {"FFFFFFFF", -1},
      {"7FFFFFFF", 2147483647},
      {"80000000", INT_MIN},
      {"1" "00000000", 0},                 // the weight 16^8 wraps to 0
      {"1\xC3\xA9", 16},                   // "1é": two characters, the second counts as 0
      {"1\xF0\x9F\x98\x80", 256},          // an emoji is two 16-bit characters
  };
  for (const Case& c : cases) EXPECT_EQ(Tools::Hex2Ten(c.hex), c.expected) << '"' << c.hex << '"';
}

TEST(ToolsHexChar2Value, OneHexDigitElseZero) {
  struct Case {
    const char* text;
    int expected;
  };
  // Just one character is accepted; "ab" gives 0 although both characters are hex digits.
  const Case cases[] = {{"0", 0}, {"9", 9}, {"a", 10}, {"f", 15}, {"A", 10}, {"F", 15},
                        {"g", 0}, {"", 0},  {"ab", 0}, {" ", 0},  {"\xC3\xA9", 0}};
  for (const Case& c : cases) EXPECT_EQ(Tools::HexChar2Value(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ToolsTen2Hex, UppercaseWithoutLeadingZeros) {
  struct Case {
    const char* ten;
    const char* expected;
  };
  // Space around the number, a plus sign and leading zeros are accepted, and "-0" counts as zero.
  // The largest input is 2^64 - 1, which fills all sixteen digits.
  const Case cases[] = {
      {"0", "0"},        {"16", "10"},   {"255", "FF"},   {"256", "100"},   {"15", "F"},
      {" +42\t", "2A"},  {"0010", "A"},  {"-0", "0"},
      {"18446744073709551615", "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tools::Ten2Hex(c.ten), c.expected) << '"' << c.ten << '"';
}

TEST(ToolsTen2Hex, RejectsTextThatIsNotANumberOrOutOfRange) {
  for (const char* text : {"abc", "", "  ", "+", "1 2", "0x10", "1.5", "-abc"}) {
    EXPECT_THROW(Tools::Ten2Hex(text), std::invalid_argument) << '"' << text << '"';
  }
  // These are well-formed numbers outside 0 to 2^64 - 1, so they raise a different exception from
  // text that is no number. The second value is exactly one too large.
  for (const char* text : {"-1", "18446744073709551616", "99999999999999999999999"}) {
    EXPECT_THROW(Tools::Ten2Hex(text), std::overflow_error) << '"' << text << '"';
  }
  // The loop above already shows that "abc" throws; this block looks only at the message, which
  // must quote the rejected text.
  try {
    Tools::Ten2Hex("abc");
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"abc\""), std::string::npos) << e.what();
  }
}

TEST(ToolsTenValue2Char, DigitsUpToFifteen) {
  EXPECT_EQ(Tools::tenValue2Char(0), "0");
  EXPECT_EQ(Tools::tenValue2Char(9), "9");
  EXPECT_EQ(Tools::tenValue2Char(10), "A");
  EXPECT_EQ(Tools::tenValue2Char(15), "F");
  // From 16 up there is no single digit, and the answer is an empty string rather than an error.
  EXPECT_EQ(Tools::tenValue2Char(16), "");
  EXPECT_EQ(Tools::tenValue2Char(UINT64_MAX), "");
}

TEST(ToolsTranChatStringA1, ShiftsDigitsAndLetters) {
  struct Case {
    const char* text;
    int offset;
    const char* expected;
  };
  // Letters turn on a ring of 58 positions counted from "A" at 0, with "Z" at 25, "a" at 32 and
  // "z" at 57. So "z" by 1 reaches 58, which wraps to "A". Digits turn on their own ring of ten: 9
  // + 58 = 67 gives 7.
  const Case cases[] = {
      {"Z", 1, "a"},
      {"z", 1, "A"},
      {"9", 1, "0"},
      {"abc", 1, "bcd"},
      {"a", 26, "A"},
      {"A", 26, "a"},     // position 26 is "a"
      {"A", 32, "a"},     // and so is position 32: the shift cannot always be undone
      {"A", 57, "z"},
      {"Az9", 58, "Az7"},  // 58 turns the letters full circle, the digits by 8
      {"Hello, World 2025!", 3, "Khoor, Zruog 5358!"},
      {"\xC3\xA9\xE4\xB8\xADZ", 1, "\xC3\xA9\xE4\xB8\xAD" "a"},  // "é中Z": only ASCII moves
      {"", 7, ""},
      {"x-1", 0, "x-1"},
      {"y", 255, "V"},     // (255 + 56) mod 58 = 21
  };
  for (const Case& c : cases) {
    // The offset is a single byte, so 255 is the largest shift there is.
    EXPECT_EQ(Tools::TranChatStringA1(c.text, static_cast<std::uint8_t>(c.offset)), c.expected)
        << '"' << c.text << "\" by " << c.offset;
  }
}

TEST(ToolsTranChatStringA1, NullStaysNullOnlyAtOffsetZero) {
  // Offset 0 hands the input back as it is, null included; any other offset builds a new string,
  // which is empty for null.
  EXPECT_EQ(Tools::TranChatStringA1Nullable(std::nullopt, 0), std::nullopt);
  EXPECT_EQ(Tools::TranChatStringA1Nullable(std::nullopt, 5), std::optional<std::string>(""));
  EXPECT_EQ(Tools::TranChatStringA1Nullable(std::string_view("ab"), 1), std::optional<std::string>("bc"));
}

TEST(ToolsUtf8, BytesWithoutBomAndIllFormedInputRepaired) {
  const std::string text = "h\xC3\xA9llo \xE4\xB8\xAD\xF0\x9F\x98\x80";
  const Vorn::Bytes bytes = Tools::UTF8GetBytes(text);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  EXPECT_EQ(Tools::UTF8GetString(bytes), text);
  // A lone continuation byte, a truncated sequence, an encoded surrogate and an overlong.
  const std::string bad = "a\x80" "b\xE4\xB8" "c\xED\xA0\x80" "d\xC0\xAF";
  const std::string fffd = "\xEF\xBF\xBD";
  // The cut-off E4 B8 is a valid beginning and becomes one U+FFFD. ED cannot be followed by A0,
  // and C0 can never start a sequence, so in those cases every byte is replaced separately: three
  // and two.
  EXPECT_EQ(Tools::UTF8GetString(std::string_view(bad)),
            "a" + fffd + "b" + fffd + "c" + fffd + fffd + fffd + "d" + fffd + fffd);
}

TEST(ToolsMd5, LowercaseHexOfTheRfcSuite) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    const Vorn::Bytes bytes(c.input.begin(), c.input.end());
    // The byte form and the text form must agree on the same input.
    EXPECT_EQ(Tools::GetMd5ByBytes(bytes), c.digest) << c.input;
    EXPECT_EQ(Tools::GetMD5HashFromString(c.input), c.digest) << c.input;
  }
  // Text is hashed as its UTF-8 bytes.
  EXPECT_EQ(Tools::GetMD5HashFromString("\xE4\xB8\xAD\xE6\x96\x87"),
            Tools::GetMd5ByBytes(std::string_view("\xE4\xB8\xAD\xE6\x96\x87")));
}

// Sets TZ for the life of the object, so the process's zone rules are the named zone's.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid afterwards.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again, so that the new zone takes effect at once.
    tzset();
  }
  ~ZoneScope() {
    // A variable that was not set is removed again, since an empty TZ does not mean the same as an
    // absent one.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> old_;
};

DateTime At(int y, int mo, int d, int h, int mi, int s, int ns = 0) { return DateTime{y, mo, d, h, mi, s, ns}; }

TEST(ToolsGetUnixTime, SecondsFromTheEpochRoundedHalfToEven) {
  ZoneScope zone("UTC");
  struct Case {
    DateTime dt;
    int expected;
  };
  // Halves go to the even second: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2, but one nanosecond
  // more than 2.5 gives 3. The rows for 2038 and 1901 are the exact ends of the 32-bit range, and
  // a fraction below one half at the upper end still fits.
  const Case cases[] = {
      {At(1970, 1, 1, 0, 0, 0), 0},
      {At(2025, 1, 15, 12, 30, 0), 1736944200},
      {At(1969, 12, 31, 23, 59, 59), -1},
      {At(2038, 1, 19, 3, 14, 7), INT_MAX},
      {At(1901, 12, 13, 20, 45, 52), INT_MIN},
      {At(1970, 1, 1, 0, 0, 0, 500000000), 0},
      {At(1970, 1, 1, 0, 0, 1, 500000000), 2},
      {At(1970, 1, 1, 0, 0, 2, 500000000), 2},
      {At(1970, 1, 1, 0, 0, 2, 500000001), 3},
      {At(2038, 1, 19, 3, 14, 7, 499999999), INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tools::GetUnixTime(c.dt), c.expected) << c.dt.year << "-" << c.dt.month << "-" << c.dt.day;
  }
}

TEST(ToolsGetUnixTime, OutsideThe32BitRangeIsAnOverflow) {
  ZoneScope zone("UTC");
  // One second past INT_MAX must throw instead of wrapping to a negative number.
  EXPECT_THROW(Tools::GetUnixTime(At(2038, 1, 19, 3, 14, 8)), std::overflow_error);
  EXPECT_THROW(Tools::GetUnixTime(At(2038, 1, 19, 3, 14, 7, 500000000)), std::overflow_error);  // rounds up
  EXPECT_THROW(Tools::GetUnixTime(At(2100, 1, 1, 0, 0, 0)), std::overflow_error);
  EXPECT_THROW(Tools::GetUnixTime(At(1901, 1, 1, 0, 0, 0)), std::overflow_error);
}

TEST(ToolsGetUnixTime, RejectsReadingsThatAreNoDate) {
  EXPECT_THROW(Tools::GetUnixTime(At(2025, 13, 1, 0, 0, 0)), std::invalid_argument);
  // 2025 is not a leap year. The date is refused rather than carried over to 1 March, while the
  // same day in 2024 is accepted below.
  EXPECT_THROW(Tools::GetUnixTime(At(2025, 2, 29, 0, 0, 0)), std::invalid_argument);
  EXPECT_THROW(Tools::GetUnixTime(At(2025, 1, 1, 24, 0, 0)), std::invalid_argument);
  EXPECT_NO_THROW(Tools::GetUnixTime(At(2024, 2, 29, 0, 0, 0)));
}

TEST(ToolsGetUnixTime, CountsFromTheEpochAsALocalReadingOfTheZone) {
  {
    // China kept +8 since before 1970: the result is the Unix time.
    ZoneScope zone("Asia/Shanghai");
    // At the epoch clocks in this zone showed 08:00, so that local reading is second 0.
    EXPECT_EQ(Tools::GetUnixTime(At(1970, 1, 1, 8, 0, 0)), 0);
    EXPECT_EQ(Tools::GetUnixTime(At(2025, 1, 15, 20, 30, 0)), 1736944200);
  }
  {
    // London was on +1 all through 1970 and is on +0 in January 2025: the result is the
    // Unix time less the difference of the two offsets.
    ZoneScope zone("Europe/London");
    EXPECT_EQ(Tools::GetUnixTime(At(1970, 1, 1, 1, 0, 0)), 0);
    // The epoch is taken as its local reading, 01:00 on 1 January 1970. Counting from there to
    // 12:30 gives one hour less than counting from midnight.
    EXPECT_EQ(Tools::GetUnixTime(At(2025, 1, 15, 12, 30, 0)), 1736944200 - 3600);
  }
}

TEST(ToolsGetNowTime, IsGetUnixTimeOfTheLocalClock) {
  ZoneScope zone("Asia/Shanghai");
  // The fraction of 0.6 seconds rounds up, which is why the expected value ends in 201 and not
  // 200.
  Vorn::Clock::SetLocalNowForTesting([] { return At(2025, 1, 15, 20, 30, 0, 600000000); });
  EXPECT_EQ(Tools::GetNowTime(), 1736944201);
  // Null brings back the system clock, which the check below needs.
  Vorn::Clock::SetLocalNowForTesting(nullptr);
  // The system clock in a zone whose offset has not changed since 1970 gives the Unix time.
  const long long unix = static_cast<long long>(std::time(nullptr));
  // The two clock readings happen at slightly different moments and one of them is rounded, so a
  // difference of up to two seconds is accepted.
  EXPECT_NEAR(static_cast<double>(Tools::GetNowTime()), static_cast<double>(unix), 2.0);
}

}  // namespace
