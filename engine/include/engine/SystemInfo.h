#pragma once
// Device and system information. Detected on first use from the machine; every value can
// be overridden (tests set a whole record). Main thread only.

#include <string>

namespace Engine {

// Numbered as the host's statistics expect them.
enum class DeviceType { Unknown = 0, Handheld = 1, Console = 2, Desktop = 3 };
enum class GraphicsDeviceType {
  Null = 4, OpenGLES2 = 8, OpenGLES3 = 11, OpenGLCore = 17, Vulkan = 21
};
enum class SystemLanguage {
  Unknown, Chinese, ChineseSimplified, ChineseTraditional, English, French, German,
  Indonesian, Italian, Japanese, Korean, Portuguese, Russian, Spanish, Thai, Vietnamese,
  Arabic, Dutch, Polish, Turkish
};

struct SystemInfoValues {
  std::string deviceUniqueIdentifier;  // stable per machine and app; may be empty
  std::string deviceModel;
  std::string deviceName;
  DeviceType deviceType = DeviceType::Unknown;
  std::string operatingSystem;
  int systemMemorySize = 0;  // MB
  std::string processorType;
  int processorCount = 0;
  std::string graphicsDeviceName;
  GraphicsDeviceType graphicsDeviceType = GraphicsDeviceType::Null;
  int graphicsMemorySize = 0;  // MB
  SystemLanguage systemLanguage = SystemLanguage::Unknown;
};

namespace SystemInfo {

// What this machine reports (reads /etc/machine-id, /proc, uname, LANG...).
SystemInfoValues Detect();
// Replaces every value until ResetOverride.
void Override(const SystemInfoValues& values);
void ResetOverride();
const SystemInfoValues& Current();

inline const std::string& deviceUniqueIdentifier() { return Current().deviceUniqueIdentifier; }
inline const std::string& deviceModel() { return Current().deviceModel; }
inline const std::string& deviceName() { return Current().deviceName; }
inline DeviceType deviceType() { return Current().deviceType; }
inline const std::string& operatingSystem() { return Current().operatingSystem; }
inline int systemMemorySize() { return Current().systemMemorySize; }
inline const std::string& processorType() { return Current().processorType; }
inline int processorCount() { return Current().processorCount; }
inline const std::string& graphicsDeviceName() { return Current().graphicsDeviceName; }
inline GraphicsDeviceType graphicsDeviceType() { return Current().graphicsDeviceType; }
inline int graphicsMemorySize() { return Current().graphicsMemorySize; }
inline SystemLanguage systemLanguage() { return Current().systemLanguage; }

// "Chinese", "English"... as the language enumeration names it.
const char* LanguageName(SystemLanguage language);
// From a POSIX locale name such as "ja_JP.UTF-8" or "zh_TW".
SystemLanguage LanguageFromLocale(const std::string& locale);

}  // namespace SystemInfo
}  // namespace Engine
