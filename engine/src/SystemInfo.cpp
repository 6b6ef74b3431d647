/*
 * Describes the machine from Linux system files, POSIX calls and the locale variables. Detection
 * runs on the first request without an override, and its result is then kept for the life of the
 * process. An override hides that result without discarding it, so resetting the override brings
 * back the detected values. Graphics values are fixed to a null device and not probed.
 */
#include "engine/SystemInfo.h"

#include <unistd.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace Engine::SystemInfo {

namespace {

// A file that cannot be opened gives an empty string, which the callers take as the cue for their
// fallback.
std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// The first processor listed speaks for the whole machine. The line is cut after the colon and
// leading spaces go, so "model name : Foo" gives "Foo".
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        return value;
      }
    }
  }
  return "Unknown";
}

std::uint64_t Fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;
  // Reading the characters as unsigned keeps bytes above 127 from being sign-extended and
  // disturbing the upper bits of the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Derived from the machine id rather than the id itself, so the value does not expose the
// machine's own identifier to whoever reads the statistics.
std::string DeviceId() {
  std::string machine = FirstLine("/etc/machine-id");
  if (machine.empty()) machine = FirstLine("/var/lib/dbus/machine-id");
  if (machine.empty()) return {};
  const std::string salted = "vorn-device:" + machine;
  // Two hashes of the same text with different seeds make 32 hex digits, zero-padded so the length
  // is fixed. Changing the prefix or a seed would give a machine a new id.
  return fmt::format("{:016x}{:016x}", Fnv1a(salted, 14695981039346656037ULL), Fnv1a(salted, 0x9e3779b97f4a7c15ULL));
}

std::optional<SystemInfoValues> overridden;
std::optional<SystemInfoValues> detected;

}  // namespace

SystemLanguage LanguageFromLocale(const std::string& locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Keeps only the language part: "pt_BR.UTF-8" becomes "pt". Without a separator the whole string
  // is used.
  const std::string lang = lower.substr(0, lower.find_first_of("_.@-"));
  if (lang == "zh") {
    // Looks through the whole locale, since the region or script decides: "zh_TW.UTF-8" and
    // "zh-Hant" are traditional, "zh_CN" is simplified.
    const bool traditional = lower.find("tw") != std::string::npos || lower.find("hk") != std::string::npos ||
                             lower.find("mo") != std::string::npos || lower.find("hant") != std::string::npos;
    return traditional ? SystemLanguage::ChineseTraditional : SystemLanguage::ChineseSimplified;
  }
  // Codes must be lower case, as they are compared with the lowered locale. The plain C locale
  // counts as English, so "C.UTF-8" does too.
  static const std::pair<const char*, SystemLanguage> kCodes[] = {
      {"en", SystemLanguage::English},    {"fr", SystemLanguage::French},     {"de", SystemLanguage::German},
      {"id", SystemLanguage::Indonesian}, {"it", SystemLanguage::Italian},    {"ja", SystemLanguage::Japanese},
      {"ko", SystemLanguage::Korean},     {"pt", SystemLanguage::Portuguese}, {"ru", SystemLanguage::Russian},
      {"es", SystemLanguage::Spanish},    {"th", SystemLanguage::Thai},       {"vi", SystemLanguage::Vietnamese},
      {"ar", SystemLanguage::Arabic},     {"nl", SystemLanguage::Dutch},      {"pl", SystemLanguage::Polish},
      {"tr", SystemLanguage::Turkish},    {"c", SystemLanguage::English},     {"posix", SystemLanguage::English},
  };
  for (const auto& [code, language] : kCodes) {
    if (lang == code) return language;
  }
  return SystemLanguage::Unknown;
}

const char* LanguageName(SystemLanguage language) {
  // There is no default label, so a compiler can warn when a new language has no case; the return
  // after the switch covers values outside the enum.
  switch (language) {
    case SystemLanguage::Unknown: return "Unknown";
    case SystemLanguage::Chinese: return "Chinese";
    case SystemLanguage::ChineseSimplified: return "ChineseSimplified";
    case SystemLanguage::ChineseTraditional: return "ChineseTraditional";
    case SystemLanguage::English: return "English";
    case SystemLanguage::French: return "French";
    case SystemLanguage::German: return "German";
    case SystemLanguage::Indonesian: return "Indonesian";
    case SystemLanguage::Italian: return "Italian";
    case SystemLanguage::Japanese: return "Japanese";
    case SystemLanguage::Korean: return "Korean";
    case SystemLanguage::Portuguese: return "Portuguese";
    case SystemLanguage::Russian: return "Russian";
    case SystemLanguage::Spanish: return "Spanish";
    case SystemLanguage::Thai: return "Thai";
    case SystemLanguage::Vietnamese: return "Vietnamese";
    case SystemLanguage::Arabic: return "Arabic";
    case SystemLanguage::Dutch: return "Dutch";
    case SystemLanguage::Polish: return "Polish";
    case SystemLanguage::Turkish: return "Turkish";
  }
  return "Unknown";
}

// A query that fails leaves its field at the default or at a fallback, so detection as a whole
// does not fail.
SystemInfoValues Detect() {
  SystemInfoValues v;
  v.deviceUniqueIdentifier = DeviceId();
  v.deviceModel = FirstLine("/sys/devices/virtual/dmi/id/product_name");
  if (v.deviceModel.empty()) v.deviceModel = "PC";
  char host[256] = {};
  // One byte less than the buffer is offered, because a truncated host name need not be
  // terminated; the zeroed last byte ends it.
  if (gethostname(host, sizeof host - 1) == 0) v.deviceName = host;
  v.deviceType = DeviceType::Desktop;
  utsname uts{};
  if (uname(&uts) == 0) v.operatingSystem = fmt::format("{} {}", uts.sysname, uts.release);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure. The size is in units of 1024 * 1024 bytes: 4194304 pages of 4096
  // bytes give 16384.
  if (pages > 0 && pageSize > 0) {
    v.systemMemorySize = static_cast<int>(static_cast<long long>(pages) * pageSize / (1024 * 1024));
  }
  v.processorType = CpuModel();
  // hardware_concurrency may return 0 when the count is unknown, so at least 1 is reported.
  v.processorCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  v.graphicsDeviceName = "Null Device";
  v.graphicsDeviceType = GraphicsDeviceType::Null;
  v.graphicsMemorySize = 0;
  const char* locale = nullptr;
  // In POSIX order of precedence: LC_ALL overrides the others and LANG is the last resort. An
  // empty variable counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && value[0]) {
      locale = value;
      break;
    }
  }
  // No locale at all means English, while a locale with an unlisted language gives Unknown.
  v.systemLanguage = locale ? LanguageFromLocale(locale) : SystemLanguage::English;
  return v;
}

void Override(const SystemInfoValues& values) { overridden = values; }
void ResetOverride() { overridden.reset(); }

// The reference leads into the stored values: a later Override can change what it shows, and
// ResetOverride ends the life of overridden values. Copy them to keep them longer.
const SystemInfoValues& Current() {
  if (overridden) return *overridden;
  if (!detected) detected = Detect();
  return *detected;
}

}  // namespace Engine::SystemInfo
