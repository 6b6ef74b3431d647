#pragma once
// LogTools: the host's file logger. While capture is on, engine log messages of the
// selected types are appended, with a time stamp, to a log file in a folder per day under
// the log folder; scripts add their own lines through Log. Everything is static and runs on
// the main thread (the engine delivers log messages to listeners there).
#include <functional>
#include <string>
#include <string_view>

#include "diag/LogRepeats.h"
#include "engine/Debug.h"

namespace Vorn {

class LogTools {
 public:
  using MsgHandler =
      std::function<void(const std::string& condition, const std::string& stackTrace, Engine::LogType type)>;

  // Scripts construct it, but instances have no state.
  LogTools() = default;

  // Root of the log folder, ending in "/": the temporary cache directory on Android, the
  // engine's data directory followed by "/../" elsewhere.
  static std::string LOG_DIR();
  static bool IsEnableLog() { return isEnableLog_; }

  // Names kept in the stored preferences. A name that is empty, white space only, the
  // default itself, or not one plain path component reads and writes as the default.
  static std::string LogFolderName();
  static void SetLogFolderName(std::string_view name);
  static std::string LogFileName();
  static void SetLogFileName(std::string_view name);

  // Sets the paths, creates the log folder when missing, and starts capture when `init`.
  static void EnableLog(bool init);
  // Turns capture on, once, when the log folder exists; reads "Setting.txt" then.
  static void StartLog();
  static void StopLog();
  // Stops capture and removes the log folder with its day folders and settings file.
  static void DestroyLog();
  // Both names back to "Log" and "Log.txt".
  static void Reset();
  // Appends one entry to today's log file while capture is on.
  static void Log(std::string_view szLog);

  static inline bool useError = true;
  static inline bool useAssert = false;
  static inline bool useWarning = false;
  static inline bool useLog = false;
  static inline bool useException = true;
  // When set, captured messages go here instead of to the file.
  static inline MsgHandler customMsgReceived;
  // Above 0: at most this many identical captured messages a minute are written to the
  // file, then one entry that counts the rest (diag/LogRepeats.h). 0 writes every one. The
  // host sets it from the definition iLogRepeatLimit when the log tools start.
  static inline int repeatLimit = 0;

 private:
  static void ProcessException(const std::string& condition, const std::string& stackTrace,
                               Engine::LogType type);
  static bool Selected(Engine::LogType type);
  static void SetPaths();
  // Logs a warning of the log tools' own, which capture never takes back in.
  static void Warn(std::string_view text);

  static inline std::string useLogFilePath_;    // the file name inside each day folder
  static inline std::string useLogFolderPath_;  // LOG_DIR followed by the folder name
  static inline bool _useError = false;
  static inline bool _useAssert = false;
  static inline bool _useWarning = false;
  static inline bool _useLog = false;
  static inline bool _useException = false;
  static inline bool isEnableLog_ = false;
  static inline Engine::Debug::ListenerId listener_ = 0;
  // True while Warn logs: a failed write cannot recurse through its own captured warning.
  static inline bool warning_ = false;
  static inline LogRepeats repeats_;
};

}  // namespace Vorn
