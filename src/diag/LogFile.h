#pragma once
// The file side of the log tools, free of the engine: names, the day folder, the entry
// text and the one-entry append. LogTools ties these to the preferences and the engine log.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/DateTime.h"

namespace Vorn::LogFile {

// True when `text` is empty or holds only white space.
bool IsNullOrWhiteSpace(std::string_view text);

// True when `name` can serve as a log folder or file name: one path component that stays
// where it is put. Separators, "." and "..", drive letters and control characters are refused,
// so a stored or scripted name can never move the log tools' writes or removals elsewhere.
bool IsPlainName(std::string_view name);

// The day folder's name: year, month and day in plain decimal joined by "-" ("2025-1-7").
std::string DayFolderName(const DateTime& when);

// The time text of an entry, in one fixed culture whatever the device's: the invariant
// general form, short date then a blank then long time ("01/07/2025 14:03:09").
std::string TimeText(const DateTime& when);

// `text`, " --", the time text and CR LF: exactly what one entry adds to the file. Each
// ill-formed UTF-8 sequence of `text` becomes U+FFFD, so the file stays valid UTF-8.
std::string EntryText(std::string_view text, const DateTime& when);

// Opens `file` for appending (creating it), writes the UTF-8 byte order mark first when
// the file is new or empty, appends `entry` and closes it again. False when the file cannot
// be opened or written.
bool AppendEntry(const std::filesystem::path& file, std::string_view entry);

// The five capture switches a settings file turns on.
struct SettingSwitches {
  bool useError = false;
  bool useAssert = false;
  bool useWarning = false;
  bool useLog = false;
  bool useException = false;
};

// A switch is on when its key ("_useError", ...) first occurs past the very first character
// of `text`; a key missing or only at position 0 leaves it off. A leading byte order mark
// is not part of the text.
SettingSwitches ParseSettings(std::string_view text);

}  // namespace Vorn::LogFile
