// CS.Vorn.LogTools, CS.Vorn.UserStatisticMgr and its five report records.
#include "diag/LogTools.h"
#include "diag/StatisticRecords.h"
#include "diag/UserStatisticMgr.h"
#include "engine/GameObject.h"
#include "lua/EngineHandles.h"
#include "lua/surface/Surface.h"
#include "luabind/LuaBind.h"

namespace Vorn::Surface {
namespace {

using Mgr = UserStatisticMgr;
namespace R = StatisticRecords;

void RegisterLogTools(lua_State* L) {
  LuaBind::Class<LogTools>(L, "Vorn.LogTools")
      .Constructor()
      .Static("EnableLog", &LogTools::EnableLog, {"init"})
      .Static("StartLog", &LogTools::StartLog)
      .Static("StopLog", &LogTools::StopLog)
      .Static("DestroyLog", &LogTools::DestroyLog)
      .Static("Reset", &LogTools::Reset)
      .Static("Log", &LogTools::Log, {"szLog"})
      .StaticReadOnly("LOG_DIR", &LogTools::LOG_DIR)
      .StaticReadOnly("IsEnableLog", &LogTools::IsEnableLog)
      .StaticProperty("LogFolderName", &LogTools::LogFolderName, &LogTools::SetLogFolderName)
      .StaticProperty("LogFileName", &LogTools::LogFileName, &LogTools::SetLogFileName)
      .StaticField("useError", &LogTools::useError)
      .StaticField("useAssert", &LogTools::useAssert)
      .StaticField("useWarning", &LogTools::useWarning)
      .StaticField("useLog", &LogTools::useLog)
      .StaticField("useException", &LogTools::useException)
      .StaticField("customMsgReceived", &LogTools::customMsgReceived);
}

void RegisterRecords(lua_State* L) {
  LuaBind::Class<R::AppStartParam>(L, "Vorn.UserStatisticMgr.AppStartParam")
      .Constructor()
      .Field("devId", &R::AppStartParam::devId)
      .Field("devModel", &R::AppStartParam::devModel)
      .Field("devName", &R::AppStartParam::devName)
      .Field("devType", &R::AppStartParam::devType)
      .Field("cv", &R::AppStartParam::cv)
      .Field("sys", &R::AppStartParam::sys)
      .Field("sysSize", &R::AppStartParam::sysSize)
      .Field("proType", &R::AppStartParam::proType)
      .Field("proCount", &R::AppStartParam::proCount)
      .Field("graphicsName", &R::AppStartParam::graphicsName)
      .Field("graphicsTypeint", &R::AppStartParam::graphicsTypeint)
      .Field("graphicsSize", &R::AppStartParam::graphicsSize)
      .Field("only", &R::AppStartParam::only);
  LuaBind::Class<R::LoadingParam>(L, "Vorn.UserStatisticMgr.LoadingParam")
      .Constructor()
      .Field("devId", &R::LoadingParam::devId)
      .Field("salt", &R::LoadingParam::salt)
      .Field("loadType", &R::LoadingParam::loadType)
      .Field("loadTime", &R::LoadingParam::loadTime)
      .Field("only", &R::LoadingParam::only);
  LuaBind::Class<R::EventParam>(L, "Vorn.UserStatisticMgr.EventParam")
      .Constructor()
      .Field("devId", &R::EventParam::devId)
      .Field("only", &R::EventParam::only)
      .Field("eventId", &R::EventParam::eventId);
  LuaBind::Class<R::AppForceParam>(L, "Vorn.UserStatisticMgr.AppForceParam")
      .Constructor()
      .Field("devId", &R::AppForceParam::devId)
      .Field("only", &R::AppForceParam::only)
      .Field("timing", &R::AppForceParam::timing)
      .Field("back", &R::AppForceParam::back);
  LuaBind::Class<R::ErrEvent>(L, "Vorn.UserStatisticMgr.ErrEvent")
      .Constructor()
      .Field("devId", &R::ErrEvent::devId)
      .Field("only", &R::ErrEvent::only)
      .Field("errId", &R::ErrEvent::errId)
      .Field("content", &R::ErrEvent::content);
}

// The manager is a component on its own host object, so a script-side "new" one could never
// send: the constructor hands out the one instance, as Inst does.
Engine::Ref<Mgr> Instance() { return Engine::Ref<Mgr>(Mgr::Inst()); }

void RegisterUserStatisticMgr(lua_State* L) {
  using Base = Singleton<Mgr>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", &Instance)
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); });
  LuaBind::Class<Mgr>(L, "Vorn.UserStatisticMgr")
      .Base<Base>()
      .Constructor(&Instance)
      .Method("OnInit", &Mgr::OnInit)
      .Method("AppStartBegin", &Mgr::AppStartBegin)
      .Method("LoadingBegin", &Mgr::LoadingBegin, {"type"})
      .Method("LoadingEnd", &Mgr::LoadingEnd, {"type"})
      .Method("EventNotify", &Mgr::EventNotify, {"itype"})
      .Method("ErrorNotify", &Mgr::ErrorNotify, {"itype", "_content"})
      .Method("AppForce", &Mgr::AppForce, {"bg"})
      .Static("GetUnixTime", &Mgr::GetUnixTime, {"dt"})
      .ReadOnly("EventUrl", &Mgr::EventUrl)
      .ReadOnly("AppForceUrl", &Mgr::AppForceUrl)
      .ReadOnly("ErrUrl", &Mgr::ErrUrl)
      .StaticField("OnlyGame", &Mgr::OnlyGame)
      .StaticField("AppForceTiming", &Mgr::AppForceTiming)
      .StaticField("SkipErrEvent", &Mgr::SkipErrEvent)
      .StaticField("SkipEvent", &Mgr::SkipEvent)
      .StaticField("SkipAppForce", &Mgr::SkipAppForce);
}

}  // namespace

void RegisterDiag(lua_State* L) {
  RegisterLogTools(L);
  RegisterUserStatisticMgr(L);
  RegisterRecords(L);
}

}  // namespace Vorn::Surface
