// CS.Vorn.LogTools, CS.Vorn.UserStatisticMgr and its five report records.
#include <optional>
#include <string>
#include <string_view>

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

// A text that may be nil: a missing text, which the host's callers treat as empty (a log
// name goes back to its default, a report writes "").
using MaybeText = std::optional<std::string_view>;
// Nil and an empty text come out alike, as an empty view. A given text is not copied, so a caller
// that keeps it must make its own string, as the record setters do.
std::string_view OrEmpty(const MaybeText& text) { return text.value_or(std::string_view()); }

// A text field of a report record, read/write; assigning nil leaves no text, written as "".
template <class Rec>
void TextField(LuaBind::Class<Rec>& cls, const char* name, std::string Rec::*field) {
  // The member pointer is captured, so one template serves the text members of all the records:
  // with &R::EventParam::devId, both lambdas work on r.devId. The getter returns a reference and
  // copies nothing, while the setter must copy, because the view it receives belongs to the
  // script's string.
  cls.Property(
      name, [field](const Rec& r) -> const std::string& { return r.*field; },
      [field](Rec& r, MaybeText text) { r.*field = std::string(OrEmpty(text)); });
}

// Everything bound here is static, so scripts work on the class table and an instance from
// Constructor adds nothing to call. The two name properties need a lambda on the write side to
// turn nil into an empty text. The use flags and customMsgReceived are bound to the variables
// themselves, so assigning them runs no LogTools setter.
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
      .StaticProperty("LogFolderName", &LogTools::LogFolderName,
                      [](MaybeText name) { LogTools::SetLogFolderName(OrEmpty(name)); })
      .StaticProperty("LogFileName", &LogTools::LogFileName,
                      [](MaybeText name) { LogTools::SetLogFileName(OrEmpty(name)); })
      .StaticField("useError", &LogTools::useError)
      .StaticField("useAssert", &LogTools::useAssert)
      .StaticField("useWarning", &LogTools::useWarning)
      .StaticField("useLog", &LogTools::useLog)
      .StaticField("useException", &LogTools::useException)
      .StaticField("customMsgReceived", &LogTools::customMsgReceived);
}

// Each record has its own block, which lets the name cls stand for a different class type each
// time. Scripts create a record with the plain constructor and fill it member by member. The lists
// are written by hand: a member added to a record struct stays out of scripts' reach until it is
// listed here too.
void RegisterRecords(lua_State* L) {
  {
    LuaBind::Class<R::AppStartParam> cls(L, "Vorn.UserStatisticMgr.AppStartParam");
    cls.Constructor();
    TextField(cls, "devId", &R::AppStartParam::devId);
    TextField(cls, "devModel", &R::AppStartParam::devModel);
    TextField(cls, "devName", &R::AppStartParam::devName);
    // TextField accepts only std::string members, so members of other types go through Field,
    // without the step that turns nil into an empty text.
    cls.Field("devType", &R::AppStartParam::devType);
    TextField(cls, "cv", &R::AppStartParam::cv);
    TextField(cls, "sys", &R::AppStartParam::sys);
    cls.Field("sysSize", &R::AppStartParam::sysSize);
    TextField(cls, "proType", &R::AppStartParam::proType);
    cls.Field("proCount", &R::AppStartParam::proCount);
    TextField(cls, "graphicsName", &R::AppStartParam::graphicsName);
    cls.Field("graphicsTypeint", &R::AppStartParam::graphicsTypeint);
    cls.Field("graphicsSize", &R::AppStartParam::graphicsSize);
    TextField(cls, "only", &R::AppStartParam::only);
  }
  {
    LuaBind::Class<R::LoadingParam> cls(L, "Vorn.UserStatisticMgr.LoadingParam");
    cls.Constructor();
    TextField(cls, "devId", &R::LoadingParam::devId);
    TextField(cls, "salt", &R::LoadingParam::salt);
    cls.Field("loadType", &R::LoadingParam::loadType);
    cls.Field("loadTime", &R::LoadingParam::loadTime);
    TextField(cls, "only", &R::LoadingParam::only);
  }
  {
    LuaBind::Class<R::EventParam> cls(L, "Vorn.UserStatisticMgr.EventParam");
    cls.Constructor();
    TextField(cls, "devId", &R::EventParam::devId);
    TextField(cls, "only", &R::EventParam::only);
    cls.Field("eventId", &R::EventParam::eventId);
  }
  {
    LuaBind::Class<R::AppForceParam> cls(L, "Vorn.UserStatisticMgr.AppForceParam");
    cls.Constructor();
    TextField(cls, "devId", &R::AppForceParam::devId);
    TextField(cls, "only", &R::AppForceParam::only);
    cls.Field("timing", &R::AppForceParam::timing);
    cls.Field("back", &R::AppForceParam::back);
  }
  {
    LuaBind::Class<R::ErrEvent> cls(L, "Vorn.UserStatisticMgr.ErrEvent");
    cls.Constructor();
    TextField(cls, "devId", &R::ErrEvent::devId);
    TextField(cls, "only", &R::ErrEvent::only);
    cls.Field("errId", &R::ErrEvent::errId);
    // Follows the same rule as the _content argument of ErrorNotify: nil ends up as an empty
    // string.
    TextField(cls, "content", &R::ErrEvent::content);
  }
}

// The manager is a component on its own host object, so a script-side "new" one could never
// send: the constructor hands out the one instance, as Inst does.
Engine::Ref<Mgr> Instance() { return Engine::Ref<Mgr>(Mgr::Inst()); }

// Two registrations make one script class: the singleton base carries Inst and rootTran, and the
// manager takes them over through Base. The base comes first so that it is known when the manager
// names it.
void RegisterUserStatisticMgr(lua_State* L) {
  using Base = Singleton<Mgr>;
  // Given no path, unlike the classes that scripts name. The lambda states its return type so that
  // rootTran crosses as an engine handle and not as a bare pointer.
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", &Instance)
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); });
  // ErrorNotify is wrapped so that a script may leave the content nil; ErrorNotify(3, nil) reaches
  // the manager as 3 and an empty string. The static fields at the end belong to the class, so
  // setting one does not go through Inst and does not make the manager.
  LuaBind::Class<Mgr>(L, "Vorn.UserStatisticMgr")
      .Base<Base>()
      .Constructor(&Instance)
      .Method("OnInit", &Mgr::OnInit)
      .Method("AppStartBegin", &Mgr::AppStartBegin)
      .Method("LoadingBegin", &Mgr::LoadingBegin, {"type"})
      .Method("LoadingEnd", &Mgr::LoadingEnd, {"type"})
      .Method("EventNotify", &Mgr::EventNotify, {"itype"})
      .Method(
          "ErrorNotify", [](Mgr& m, int itype, MaybeText content) { m.ErrorNotify(itype, std::string(OrEmpty(content))); },
          {"itype", "_content"})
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

// The manager is registered ahead of the records, so the outer name Vorn.UserStatisticMgr comes
// before the names nested under it, such as Vorn.UserStatisticMgr.EventParam.
void RegisterDiag(lua_State* L) {
  RegisterLogTools(L);
  RegisterUserStatisticMgr(L);
  RegisterRecords(L);
}

}  // namespace Vorn::Surface
