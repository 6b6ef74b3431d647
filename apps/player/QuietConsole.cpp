/*
 * Tests a line's type first, then its text against fixed patterns, and installs the negated result
 * as the engine's console filter.
 */
#include "QuietConsole.h"

namespace VornPlayer {

bool IsStartupChatter(Engine::LogType type, std::string_view line) {
  if (type != Engine::LogType::Log) return false;
  // The launch script's banner: two fixed lines and the platform in brackets.
  if (line == "---- Win/Mac ---- Android ---- IOS/mac ----") return true;
  // Both ends may share one run of spaces, so a banner with no text between them matches too.
  if (line.starts_with("----        ") && line.ends_with("        ----")) return true;
  if (line.starts_with("[        ") && line.ends_with("        ]")) return true;
  return line == "============= RunningToolBar =============" || line == "UserStatistic-app_start_begin" ||
         line.starts_with("[SDK]--");
}

void QuietConsole() {
  Engine::Debug::SetConsoleFilter(
      [](Engine::LogType type, std::string_view line) { return !IsStartupChatter(type, line); });
}

}  // namespace VornPlayer
