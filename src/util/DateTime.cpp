#include "util/DateTime.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vorn {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void Check(const char* operation, const char* field, int value, int lo, int hi) {
  if (value < lo || value > hi) {
    throw std::invalid_argument(std::string(operation) + ": " + field + " " + std::to_string(value) +
                                " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  }
}

// `seconds` as this build's time_t. A 32-bit time_t cannot hold an instant past
// 2038-01-19 03:14:07 UTC (or before 1901-12-13 20:45:52 UTC): that is an error that names
// the instant, never a date wrapped back to 1901.
std::time_t ToTimeT(std::int64_t seconds, const char* operation) {
  if constexpr (sizeof(std::time_t) < sizeof(std::int64_t)) {
    if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max()) {
      throw std::overflow_error(std::string(operation) + ": " + std::to_string(seconds) +
                                " s from the epoch is outside this build's " +
                                std::to_string(sizeof(std::time_t) * 8) + "-bit time_t");
    }
  }
  return static_cast<std::time_t>(seconds);
}

// A function-local static is built on first use, so it is ready whatever the initialization order
// of other globals.
std::function<DateTime()>& Override() {
  static std::function<DateTime()> now;
  return now;
}

}  // namespace

void DateTime::Validate(const char* operation) const {
  Check(operation, "year", year, 1, 9999);
  Check(operation, "month", month, 1, 12);
  // Must follow the month check, because DaysInMonth uses the month as an array index.
  Check(operation, "day", day, 1, DaysInMonth(year, month));
  Check(operation, "hour", hour, 0, 23);
  Check(operation, "min", minute, 0, 59);
  Check(operation, "sec", second, 0, 59);
  Check(operation, "nanosecond", nanosecond, 0, 999999999);
}

// For example, 2.25 gives second 2, nanosecond 250000000 and belowNanosecond false.
void DateTime::SetSeconds(double seconds) {
  const double whole = std::floor(seconds);
  const double nanos = (seconds - whole) * 1e9;  // the subtraction is exact
  const double cut = std::floor(nanos);
  second = static_cast<int>(whole);
  nanosecond = static_cast<int>(cut);
  belowNanosecond = nanos != cut;
}

std::int64_t DateTime::DaysSinceEpoch() const {
  // Howard Hinnant's days_from_civil.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Counts months from March (March 0, January 10, February 11), which puts the leap day at the
  // end of the counted year.
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 counts as year 1969 with era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080
  // - 719468 = 0.
  return era * 146097 + doe - 719468;
}

int DateTime::IsoWeekday() const {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t d = DaysSinceEpoch();
  // The remainder is negative before 1970, hence the + 7. Day -1 gives (-1 + 7 + 3) % 7 = 2, a
  // Wednesday.
  const std::int64_t wd = ((d % 7) + 7 + 3) % 7;  // 0 = Monday
  return static_cast<int>(wd) + 1;
}

int DateTime::DayOfYear() const {
  DateTime first{year, 1, 1};
  return static_cast<int>(DaysSinceEpoch() - first.DaysSinceEpoch()) + 1;
}

namespace Clock {

DateTime LocalNow() {
  if (Override()) return Override()();
  // clock_gettime rather than the standard clock: on a 32-bit glibc only this file's 64-bit
  // time functions (see src/util/CMakeLists.txt) still read the clock right past 2038.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    throw std::overflow_error(std::string("Clock::LocalNow: the system clock cannot be read: ") + std::strerror(errno));
  }
  const std::time_t t = ToTimeT(static_cast<std::int64_t>(now.tv_sec), "Clock::LocalNow");
  std::tm tm{};
  tzset();  // pick up a TZ change, as localtime() would
  localtime_r(&t, &tm);
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec == 60 ? 59 : tm.tm_sec;
  dt.nanosecond = static_cast<int>(now.tv_nsec);
  return dt;
}

void SetLocalNowForTesting(std::function<DateTime()> now) { Override() = std::move(now); }

long UtcOffsetAt(std::int64_t unixSeconds) {
  const std::time_t t = ToTimeT(unixSeconds, "Clock::UtcOffsetAt");
  std::tm tm{};
  tzset();
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace Clock
}  // namespace Vorn
