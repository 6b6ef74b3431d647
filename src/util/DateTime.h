#pragma once
// A local clock reading (no time zone attached) and the one place the host asks for the
// current local date and time, so that tests can put the clock where they need it.
#include <cstdint>
#include <functional>

namespace Vorn {

struct DateTime {
  int year = 1;
  int month = 1;   // 1..12
  int day = 1;     // 1..days in month
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int nanosecond = 0;
  // True when the seconds held a fraction finer than a nanosecond that `nanosecond` cuts
  // off, so that rounding to whole seconds later still tells a value just above a half
  // second from the half itself.
  bool belowNanosecond = false;

  // Sets `second`, `nanosecond` and `belowNanosecond` from a second count in [0, 60) that
  // may carry a fraction, as a script hands it over. The fraction is cut, never rounded,
  // so 59.9999999999 stays in the 59th second instead of becoming a 60th.
  void SetSeconds(double seconds);

  // Throws std::invalid_argument naming `operation` and the bad field.
  void Validate(const char* operation) const;

  // Days since 1970-01-01 of the calendar date (proleptic Gregorian).
  std::int64_t DaysSinceEpoch() const;
  // 1 for Monday .. 7 for Sunday.
  int IsoWeekday() const;
  // 1-based day of the year.
  int DayOfYear() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

namespace Clock {

// The current local date and time: the override when one is set, else the system clock in
// the process's time zone. Main thread.
DateTime LocalNow();

// Replaces the clock for tests; an empty function restores the system clock.
void SetLocalNowForTesting(std::function<DateTime()> now);

// Offset in seconds of local time from UTC at the instant `unixSeconds`, by the rules of
// the process's time zone. Where time_t is 32 bits, an instant past 2038-01-19 03:14:07 UTC
// throws std::overflow_error instead of wrapping; LocalNow likewise.
long UtcOffsetAt(std::int64_t unixSeconds);

}  // namespace Clock
}  // namespace Vorn
