#pragma once
// Version stamps yyWWnnn: the last two digits of the year, the week of the year (week 1
// holds 1 January, later weeks begin on Monday) and a counter within that week, all from
// the local date and time of the call (Vorn::Clock::LocalNow). A counter of 1000 or more
// makes the stamp longer than seven characters.
//
// Input problems of the file and count forms come back as error texts in place of a stamp;
// the string form throws std::invalid_argument when a seven-character text holds a part
// that is not a number.
#include <string>
#include <string_view>

#include "util/DateTime.h"

namespace Zephal {

class Vision {
 public:
  Vision() = delete;

  static std::string Vrw7Times(int times);
  static std::string Vrw7String(std::string_view vrs) { return std::string(vrs); }
  static std::string Vrw7String(std::string_view vrs, std::string_view tempvrs);
  // Reads the stamp stored in `filePath` and returns the next one; writes nothing.
  static std::string Vrw7File(std::string_view filePath, std::string_view tempFilePath);
  static void Vrw7File(std::string_view filePath) { Vrw7File(filePath, filePath); }

  // 1..54, as the stamps count weeks.
  static int WeekOfYear(const Vorn::DateTime& dt);
};

}  // namespace Zephal
