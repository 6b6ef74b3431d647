#include "diag/UserStatisticMgr.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <random>
#include <utility>

#include "core/AppMgr.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/SystemInfo.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "util/Tools.h"
#include "util/cipher/LoginAES.h"

namespace Vorn {
namespace {

// Asked for anew on each call, so a changed account address applies from the next report on.
std::string BaseUrl() { return AppMgr::Inst().AccountURL(); }

// Seconds a report may take, connecting included, before it fails as a network error.
constexpr double kReportTimeoutSeconds = 30;

// Uniform over [-2147483648, 2147483647): the largest 32-bit value is excluded.
int NextRandom() {
  // Seeded once, on the first call; later calls continue the same sequence.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> range(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max() - 1);
  return static_cast<int>(range(generator));
}

}  // namespace

int UserStatisticMgr::Stopwatch::ElapsedMilliseconds() const {
  // Real time since start-up, rounded down to whole milliseconds: 1.2345 s gives 1234.
  const double ms = (Engine::Time::realtimeSinceStartup() - startedAt) * 1000.0;
  return static_cast<int>(std::floor(ms));
}

std::string UserStatisticMgr::AppStartUrl() const { return BaseUrl() + "/appStartUp"; }
std::string UserStatisticMgr::LoadingStartUrl() const { return BaseUrl() + "/loadingStart"; }
std::string UserStatisticMgr::LoadingEndUrl() const { return BaseUrl() + "/loadingEnd"; }
std::string UserStatisticMgr::EventUrl() const { return BaseUrl() + "/event"; }
std::string UserStatisticMgr::AppForceUrl() const { return BaseUrl() + "/appforce"; }
std::string UserStatisticMgr::ErrUrl() const { return BaseUrl() + "/errevent"; }

std::string UserStatisticMgr::DeviceId() const { return Engine::SystemInfo::deviceUniqueIdentifier(); }

int UserStatisticMgr::GetUnixTime(const DateTime& dt) { return Tools::GetUnixTime(dt); }

void UserStatisticMgr::OnInit() { AppStartBegin(); }

void UserStatisticMgr::AppStartBegin() {
  Engine::Debug::Log("UserStatistic-app_start_begin");
  try {
    const Engine::SystemInfoValues& info = Engine::SystemInfo::Current();
    AppStartParam record;
    record.devId = info.deviceUniqueIdentifier;
    record.devModel = info.deviceModel;
    record.devName = info.deviceName;
    record.devType = static_cast<int>(info.deviceType);
    record.cv = Engine::Application::version();
    record.sys = info.operatingSystem;
    record.sysSize = info.systemMemorySize;
    record.proType = info.processorType;
    record.proCount = info.processorCount;
    record.graphicsName = info.graphicsDeviceName;
    record.graphicsTypeint = static_cast<int>(info.graphicsDeviceType);
    record.graphicsSize = info.graphicsMemorySize;
    record.only = "";
    const std::string first = StatisticRecords::ToJson(record);
    OnlyGame = Tools::GetMD5HashFromString(first + std::to_string(Tools::GetNowTime()));
    // The report itself is only made when there is a server to send it to.
    if (!ServerConfigured()) return;
    record.only = OnlyGame.value_or("");
    SendMsg(AppStartUrl(), StatisticRecords::ToJson(record));
  } catch (const std::exception& e) {
    Engine::Debug::LogError(e.what());
  }
}

void UserStatisticMgr::LoadingBegin(int type) {
  Engine::Debug::Log("UserStatistic-loading_begin_type_" + std::to_string(type));
  try {
    LoadingParam record;
    record.devId = DeviceId();
    const int time = GetUnixTime(Clock::LocalNow());
    const int r = NextRandom();
    // Device, time and a random number are hashed together, so two loads begun within the same
    // second still get different salts unless the random numbers coincide.
    const std::string salt =
        Tools::GetMD5HashFromString(record.devId + std::to_string(time) + std::to_string(r));
    record.salt = salt;
    record.loadType = type;
    record.loadTime = 0;
    record.only = OnlyGame.value_or("");
    // Both entries are stored before sending, so LoadingEnd can find them even if the report is
    // dropped. A second begin for the same type overwrites them and restarts the timing.
    saltDic[type] = salt;
    costTimeDic[type] = Stopwatch{Engine::Time::realtimeSinceStartup()};
    SendMsg(LoadingStartUrl(), StatisticRecords::ToJson(record));
  } catch (const std::exception& e) {
    Engine::Debug::LogError(e.what());
  }
}

void UserStatisticMgr::LoadingEnd(int type) {
  Engine::Debug::Log("UserStatistic-loading_end_type_" + std::to_string(type));
  const auto salt = saltDic.find(type);
  const auto watch = costTimeDic.find(type);
  // An end without a running begin sends nothing; the log line above is its only trace.
  if (salt == saltDic.end() || watch == costTimeDic.end()) return;
  try {
    LoadingParam record;
    record.devId = DeviceId();
    record.salt = salt->second;
    record.loadType = type;
    record.loadTime = watch->second.ElapsedMilliseconds();
    record.only = OnlyGame.value_or("");
    // The elapsed time must be read before this, since erasing invalidates the iterator. Only the
    // stopwatch goes; the salt stays, but a second end for the same type now stops at the check
    // above.
    costTimeDic.erase(watch);
    SendMsg(LoadingEndUrl(), StatisticRecords::ToJson(record));
  } catch (const std::exception& e) {
    Engine::Debug::LogError(e.what());
  }
}

void UserStatisticMgr::EventNotify(int itype) {
  if (SkipEvent) return;
  try {
    // The mask keeps the low 8 bits: 300 is reported as 44 and -1 as 255.
    EventParam record{DeviceId(), OnlyGame.value_or(""), static_cast<std::uint8_t>(itype & 0xFF)};
    SendMsg(EventUrl(), StatisticRecords::ToJson(record));
  } catch (const std::exception&) {
    // Event reports are best effort: a report that cannot be built is dropped.
  }
}

void UserStatisticMgr::ErrorNotify(int itype, const std::string& _content) {
  if (SkipErrEvent) return;
  try {
    ErrEvent record{DeviceId(), OnlyGame.value_or(""), static_cast<std::uint8_t>(itype & 0xFF), _content};
    SendMsg(ErrUrl(), StatisticRecords::ToJson(record));
  } catch (const std::exception&) {
    // As for events: dropped.
  }
}

void UserStatisticMgr::AppForce(bool bg) {
  if (SkipAppForce) return;
  // Only these five values are reported; with any other, the pause or resume is skipped without a
  // log line. All five fit the record's 8-bit field, so the cast below loses nothing.
  switch (AppForceTiming) {
    case 1: case 2: case 3: case 6: case 255: break;
    default: return;
  }
  try {
    AppForceParam record{DeviceId(), OnlyGame.value_or(""), static_cast<std::uint8_t>(AppForceTiming), bg};
    SendMsg(AppForceUrl(), StatisticRecords::ToJson(record));
  } catch (const std::exception&) {
    // As for events: dropped.
  }
}

bool UserStatisticMgr::ServerConfigured() {
  const std::string& base = BaseUrl();
  if (IsHttpAddress(base)) return true;
  if (!warnedUnconfigured_) {
    warnedUnconfigured_ = true;
    const std::string nearMiss = base.empty() ? AppMgr::Inst().NearestDefinitionKey("sAccountUrl") : std::string();
    const std::string what = !base.empty() ? "is \"" + base + "\", not an http:// or https:// address"
                             : nearMiss.empty()
                                 ? std::string("is empty")
                                 : "is empty, while the definitions hold \"" + nearMiss +
                                       "\" (keys are compared exactly, letter case included)";
    Engine::Debug::LogWarning("UserStatisticMgr: usage reports are not sent: the definition \"sAccountUrl\" " + what +
                              "; set sAccountUrl to the statistics server's http:// or https:// address");
  }
  return false;
}

void UserStatisticMgr::SendMsg(std::string url, std::string json) {
  // Checked before the coroutine starts, so an unusable address costs neither encryption nor a
  // request.
  if (!ServerConfigured()) return;
  StartRoutine(ISendMsg(std::move(url), std::move(json)));
}

Engine::Routine UserStatisticMgr::ISendMsg(std::string url, std::string json) {
  std::shared_ptr<Engine::WebRequest> request;
  try {
    request = Engine::WebRequest::Post(url, LoginAES::AESEncrypt(json), {{"Content-Type", "application/json"}});
  } catch (const std::exception& e) {
    Engine::Debug::LogError(std::string("请求失败 : ") + e.what());
    co_return;
  }
  // A report that the server never answers ends instead of holding a connection for good.
  request->SetTimeout(kReportTimeoutSeconds);
  request->Send();
  // The outcome is read in a later frame, never inside the call that made the report, even
  // when the transfer failed at once.
  co_await Engine::NextFrame{};
  co_await Engine::WaitUntilDone(request);
  if (request->result() != Engine::WebRequest::Result::Success) {
    const std::string& why = request->error();
    Engine::Debug::LogError("网络异常 : " + (why.empty() ? "HTTP " + std::to_string(request->responseCode()) : why));
  }
}

}  // namespace Vorn
