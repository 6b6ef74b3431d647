#pragma once
// UserStatisticMgr: short usage reports to the statistics server at AppMgr's AccountURL.
// Each report is a compact JSON record, enciphered with LoginAES.AESEncrypt and POSTed by
// its own routine on this component; the answer is never read and a failure is only
// logged. Everything runs on the main thread; a send never waits inside a frame.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/Singleton.h"
#include "diag/StatisticRecords.h"
#include "engine/Routine.h"
#include "util/DateTime.h"

namespace Vorn {

class UserStatisticMgr : public Singleton<UserStatisticMgr> {
 public:
  using AppStartParam = StatisticRecords::AppStartParam;
  using LoadingParam = StatisticRecords::LoadingParam;
  using EventParam = StatisticRecords::EventParam;
  using AppForceParam = StatisticRecords::AppForceParam;
  using ErrEvent = StatisticRecords::ErrEvent;

  // The launch id, sent as `only` in every report ("" while it is still null).
  static inline std::optional<std::string> OnlyGame;
  // Pause reports go out only while this is 1, 2, 3, 6 or 255.
  static inline int AppForceTiming = 0;
  static inline bool SkipErrEvent = false;
  static inline bool SkipEvent = false;
  static inline bool SkipAppForce = false;

  UserStatisticMgr() = default;

  // Sends the app-start report.
  void OnInit() override;
  // A new launch id, then the app-start report with the device description.
  void AppStartBegin();
  // Starts (or restarts) the timing of loading phase `type` and reports its begin.
  void LoadingBegin(int type);
  // Reports the end of `type` with the milliseconds since its begin; nothing without one.
  void LoadingEnd(int type);
  void EventNotify(int itype);
  void ErrorNotify(int itype, const std::string& _content);
  // `bg`: true when the app goes to the background, false when it returns.
  void AppForce(bool bg);

  static int GetUnixTime(const DateTime& dt);

  std::string EventUrl() const;
  std::string AppForceUrl() const;
  std::string ErrUrl() const;

 private:
  // A stopwatch on the engine's real-time clock (virtual under a test's Player).
  struct Stopwatch {
    double startedAt = 0;
    int ElapsedMilliseconds() const;
  };

  std::string AppStartUrl() const;
  std::string LoadingStartUrl() const;
  std::string LoadingEndUrl() const;
  std::string DeviceId() const;
  void SendMsg(std::string url, std::string json);
  static Engine::Routine ISendMsg(std::string url, std::string json);

  // False (after one warning) when AccountURL is no http(s) address: the reports are then
  // built as usual but not sent, and nothing is read from the local disk in their place.
  bool ServerConfigured();

  std::map<int, std::string> saltDic;
  std::map<int, Stopwatch> costTimeDic;
  bool warnedUnconfigured_ = false;
};

}  // namespace Vorn
