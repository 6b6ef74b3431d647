/*
 * Turns names, times and texts into the pieces of a log file and appends them to disk. EntryText
 * builds one stamped entry in memory and AppendEntry writes it, opening and closing the file on
 * each call, so no handle is held between entries. ParseSettings works on text the caller has
 * already loaded.
 */
#include "diag/LogFile.h"

#include <cstdio>
#include <fmt/format.h>

#include "util/Utf.h"

namespace Vorn::LogFile {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool FirstFoundPastStart(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  // Only the first hit counts: a key at position 0 gives false even if it occurs again later. What
  // follows the key is not read.
  return at != std::string_view::npos && at > 0;
}

}  // namespace

bool IsNullOrWhiteSpace(std::string_view text) { return Utf::TrimWhiteSpace(text).empty(); }

bool IsPlainName(std::string_view name) {
  if (IsNullOrWhiteSpace(name) || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so names with non-ASCII UTF-8 letters are accepted.
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::string DayFolderName(const DateTime& when) {
  return fmt::format("{}-{}-{}", when.year, when.month, when.day);
}

std::string TimeText(const DateTime& when) {
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", when.month, when.day, when.year, when.hour,
                     when.minute, when.second);
}

std::string EntryText(std::string_view text, const DateTime& when) {
  std::string entry;
  // 24 is the fixed tail: 3 for " --", 19 for the time text and 2 for CR LF.
  entry.reserve(text.size() + 24);
  // The file is UTF-8 text: an ill-formed sequence becomes U+FFFD, as everywhere else the
  // host turns bytes into text.
  if (Utf::IsValidUtf8(text)) {
    entry.append(text);
  } else {
    entry.append(Utf::SanitizeUtf8(text));
  }
  entry.append(" --");
  entry.append(TimeText(when));
  entry.append("\r\n");
  return entry;
}

bool AppendEntry(const std::filesystem::path& file, std::string_view entry) {
  std::FILE* out = std::fopen(file.c_str(), "ab");
  if (out == nullptr) return false;
  // In append mode the position after opening is the end, so 0 means new or empty.
  bool ok = true;
  // The explicit seek makes ftell report the file's size even where the C library opens an append
  // stream at position 0.
  if (std::fseek(out, 0, SEEK_END) != 0) ok = false;
  if (ok && std::ftell(out) == 0) ok = std::fwrite(kByteOrderMark.data(), 1, kByteOrderMark.size(), out) == kByteOrderMark.size();
  if (ok && !entry.empty()) ok = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
  // Closing flushes buffered bytes, so a full disk may show up only here.
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

SettingSwitches ParseSettings(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return SettingSwitches{
      .useError = FirstFoundPastStart(text, "_useError"),
      .useAssert = FirstFoundPastStart(text, "_useAssert"),
      .useWarning = FirstFoundPastStart(text, "_useWarning"),
      .useLog = FirstFoundPastStart(text, "_useLog"),
      .useException = FirstFoundPastStart(text, "_useException"),
  };
}

}  // namespace Vorn::LogFile
