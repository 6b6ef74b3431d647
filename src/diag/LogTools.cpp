/*
 * Connects the engine log to a file in a day folder. EnableLog prepares the folder; StartLog reads
 * the settings file and registers ProcessException as listener. From then on each message passes
 * the type switches and goes either to customMsgReceived or, through the repeat limit, to Log,
 * which appends it. Paths, switches and the capture flag are static and shared by all of these,
 * and Log writes nothing while the flag is off.
 */
#include "diag/LogTools.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "diag/LogFile.h"
#include "engine/Application.h"
#include "engine/Preferences.h"
#include "util/DateTime.h"

namespace Vorn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view logFolderkey = "CsLogFoldeROuTKeY";
constexpr std::string_view logFolder = "Log";
constexpr std::string_view logNamekey = "CsLogOuTKeY";
constexpr std::string_view logName = "Log.txt";
constexpr std::string_view logSetting = "Setting.txt";

// Reading can change the preferences: a stored name that is not plain is deleted, so the fallback
// applies from then on.
std::string ReadName(std::string_view key, std::string_view fallback) {
  if (Engine::Preferences::HasKey(key)) {
    std::string stored = Engine::Preferences::GetString(key, "");
    if (LogFile::IsPlainName(stored)) return stored;
  }
  Engine::Preferences::DeleteKey(key);
  return std::string(fallback);
}

// Returns the name now in use.
std::string WriteName(std::string_view key, std::string_view fallback, std::string_view name) {
  if (name == fallback || !LogFile::IsPlainName(name)) {
    Engine::Preferences::DeleteKey(key);
    return std::string(fallback);
  }
  Engine::Preferences::SetString(key, name);
  Engine::Preferences::Save();
  return std::string(name);
}

// Seconds of a local clock reading, for the repeat limit's minutes.
double SecondsOf(const DateTime& when) {
  // Built from the local clock, so the result can jump backwards; LogRepeats treats that as a new
  // minute. 01:00:30 adds 3630 seconds to the day's start.
  return static_cast<double>(when.DaysSinceEpoch()) * 86400.0 + when.hour * 3600.0 + when.minute * 60.0 + when.second +
         when.nanosecond / 1e9;
}

// The error_code overload makes a failed query count as "no directory" instead of throwing.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string LogTools::LOG_DIR() {
  // A package is read-only, as it is on a device: the logs go to the cache directory.
  if (Engine::Application::platform() == Engine::RuntimePlatform::Android || Engine::Application::packaged()) {
    return Engine::Application::temporaryCachePath() + "/";
  }
  return Engine::Application::dataPath() + "/../";
}

std::string LogTools::LogFolderName() { return ReadName(logFolderkey, logFolder); }

void LogTools::SetLogFolderName(std::string_view name) {
  // Takes effect with the next entry, even during capture; Log creates the new folder together
  // with its day folder.
  useLogFolderPath_ = LOG_DIR() + WriteName(logFolderkey, logFolder, name);
}

std::string LogTools::LogFileName() { return ReadName(logNamekey, logName); }

void LogTools::SetLogFileName(std::string_view name) { useLogFilePath_ = WriteName(logNamekey, logName, name); }

void LogTools::SetPaths() {
  useLogFolderPath_ = LOG_DIR() + LogFolderName();
  useLogFilePath_ = LogFileName();
}

void LogTools::EnableLog(bool init) {
  SetPaths();
  // This overload throws when the folder cannot be created, and capture is then not started.
  if (!IsDirectory(useLogFolderPath_)) fs::create_directories(useLogFolderPath_);
  if (init) StartLog();
}

void LogTools::StartLog() {
  SetPaths();
  if (!IsDirectory(useLogFolderPath_)) return;
  // A second call still refreshes the paths above but must not add a second listener, since
  // listener_ holds only one id for StopLog to remove.
  if (isEnableLog_) return;
  isEnableLog_ = true;

  // Without a readable settings file the private switches keep their present values, including
  // those from an earlier capture.
  std::ifstream in(fs::path(useLogFolderPath_) / logSetting, std::ios::binary);
  if (in) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.bad()) {
      const LogFile::SettingSwitches s = LogFile::ParseSettings(text);
      _useError = s.useError;
      _useAssert = s.useAssert;
      _useWarning = s.useWarning;
      _useLog = s.useLog;
      _useException = s.useException;
    }
  }
  listener_ = Engine::Debug::AddLogListener(&LogTools::ProcessException);
}

void LogTools::StopLog() {
  if (!isEnableLog_) return;
  // What the repeat limit still owes is written before capture ends.
  for (const std::string& entry : repeats_.DueCounts(SecondsOf(Clock::LocalNow()), true)) Log(entry);
  repeats_.Clear();
  // Cleared only after the loop above, because Log drops every entry once the flag is false.
  isEnableLog_ = false;
  Engine::Debug::RemoveLogListener(listener_);
  listener_ = 0;
}

void LogTools::DestroyLog() {
  // The path is empty until SetPaths or SetLogFolderName has run; there is nothing to remove then.
  if (LogFile::IsNullOrWhiteSpace(useLogFolderPath_) || !IsDirectory(useLogFolderPath_)) return;
  // Has to come before the removal: the owed counts go through Log, which would create the folder
  // anew.
  StopLog();
  // The folder path is LOG_DIR plus one plain name, so this never reaches outside it.
  fs::remove_all(useLogFolderPath_);
}

void LogTools::Reset() {
  SetLogFolderName("");
  SetLogFileName("");
}

void LogTools::Log(std::string_view szLog) {
  if (!isEnableLog_) return;
  const DateTime now = Clock::LocalNow();
  // Worked out for each entry, so capture running past midnight moves to the new day's folder by
  // itself.
  const fs::path day = fs::path(useLogFolderPath_) / LogFile::DayFolderName(now);
  std::error_code ec;
  // A failure here is not reported on its own; the append below then fails and leads to the
  // warning.
  if (!fs::is_directory(day, ec)) fs::create_directories(day, ec);
  if (LogFile::AppendEntry(day / useLogFilePath_, LogFile::EntryText(szLog, now))) return;
  Warn("Log Write failed");
}

void LogTools::Warn(std::string_view text) {
  if (warning_) return;
  warning_ = true;
  Engine::Debug::LogWarning(text);
  warning_ = false;
}

// Either switch is enough, so the settings file can add types but cannot turn off one that a
// public switch selects.
bool LogTools::Selected(Engine::LogType type) {
  switch (type) {
    case Engine::LogType::Error: return _useError || useError;
    case Engine::LogType::Assert: return _useAssert || useAssert;
    case Engine::LogType::Warning: return _useWarning || useWarning;
    case Engine::LogType::Log: return _useLog || useLog;
    case Engine::LogType::Exception: return _useException || useException;
  }
  return false;
}

void LogTools::ProcessException(const std::string& condition, const std::string& stackTrace,
                                Engine::LogType type) {
  if (!isEnableLog_ || warning_ || !Selected(type)) return;
  if (customMsgReceived) {
    // A copy: the handler may replace or clear customMsgReceived while it runs.
    const MsgHandler handler = customMsgReceived;
    try {
      handler(condition, stackTrace, type);
    } catch (const std::exception& e) {
      // The engine is in the middle of logging; an error cannot travel up from here.
      Warn(std::string("LogTools: customMsgReceived failed: ") + e.what());
    }
    // A set handler replaces the file even when it throws: neither the repeat limit nor Log sees
    // the message.
    return;
  }
  if (repeatLimit > 0) {
    const LogRepeats::Admission admission = repeats_.Admit(repeatLimit, Engine::Debug::LogTypeName(type), condition,
                                                           stackTrace, SecondsOf(Clock::LocalNow()));
    // These counts belong to earlier messages, so they are written even when the present one is
    // held back.
    for (const std::string& entry : admission.countEntries) Log(entry);
    if (!admission.write) return;
  }
  std::string first;
  first.reserve(condition.size() + 12);
  first.append("[").append(Engine::Debug::LogTypeName(type)).append("]:").append(condition);
  // Message and trace become two entries, each with its own time stamp, but count as one write
  // against repeatLimit.
  Log(first);
  Log(stackTrace);
}

}  // namespace Vorn
