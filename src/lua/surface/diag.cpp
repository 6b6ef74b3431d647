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
void TextField(LuaBind::Class<Rec>& cls, const char* name, std::string Rec::*field, const char* doc) {
  cls.Property(
         name, [field](const Rec& r) -> const std::string& { return r.*field; },
         [field](Rec& r, MaybeText text) { r.*field = std::string(OrEmpty(text)); })
      .Doc(doc);
}

void RegisterLogTools(lua_State* L) {
  LuaBind::Class<LogTools>(L, "Vorn.LogTools")
      .Constructor()
      .Static("EnableLog", LuaBind::Fn<&LogTools::EnableLog>, {"init"})
      .Doc("sets the log paths, creates the log folder when missing, and starts capture when init is true")
      .Static("StartLog", LuaBind::Fn<&LogTools::StartLog>)
      .Doc("starts copying the engine log into the log files, by message type, once the log folder exists; reads Setting.txt then")
      .Static("StopLog", LuaBind::Fn<&LogTools::StopLog>)
      .Doc("stops copying the engine log into the log files")
      .Static("DestroyLog", LuaBind::Fn<&LogTools::DestroyLog>)
      .Doc("stops capture and removes the log folder with its day folders and settings file")
      .Static("Reset", LuaBind::Fn<&LogTools::Reset>)
      .Doc("sets the log folder and file names back to 'Log' and 'Log.txt'")
      .Static("Log", LuaBind::Fn<&LogTools::Log>, {"szLog"})
      .Doc("writes szLog to the engine log (and so into the log files while capture runs)")
      .StaticReadOnly("LOG_DIR", &LogTools::LOG_DIR)
      .Doc("the folder the log folder lives in, ending in '/'")
      .StaticReadOnly("IsEnableLog", &LogTools::IsEnableLog)
      .Doc("whether the writing of log files is switched on")
      .StaticProperty("LogFolderName", &LogTools::LogFolderName,
                      [](MaybeText name) { LogTools::SetLogFolderName(OrEmpty(name)); })
      .Doc("the log folder's name ('Log' by default), kept in the preferences; nil or '' restores the default")
      .StaticProperty("LogFileName", &LogTools::LogFileName,
                      [](MaybeText name) { LogTools::SetLogFileName(OrEmpty(name)); })
      .Doc("the log file's name ('Log.txt' by default), kept in the preferences; nil or '' restores the default")
      .StaticField("useError", &LogTools::useError)
      .Doc("whether error messages are written to the log files")
      .StaticField("useAssert", &LogTools::useAssert)
      .Doc("whether assert messages are written to the log files")
      .StaticField("useWarning", &LogTools::useWarning)
      .Doc("whether warnings are written to the log files")
      .StaticField("useLog", &LogTools::useLog)
      .Doc("whether plain log lines are written to the log files")
      .StaticField("useException", &LogTools::useException)
      .Doc("whether exception messages are written to the log files")
      .StaticField("customMsgReceived", &LogTools::customMsgReceived)
      .Doc("a function that takes the engine's messages instead of the log files: (condition, stackTrace, type)");
}

void RegisterRecords(lua_State* L) {
  {
    LuaBind::Class<R::AppStartParam> cls(L, "Vorn.UserStatisticMgr.AppStartParam");
    cls.Constructor();
    TextField(cls, "devId", &R::AppStartParam::devId, "the device id");
    TextField(cls, "devModel", &R::AppStartParam::devModel, "the device model");
    TextField(cls, "devName", &R::AppStartParam::devName, "the device name");
    cls.Field("devType", &R::AppStartParam::devType).Doc("the kind of device: 1 handheld, 2 console, 3 desktop, 0 unknown");
    TextField(cls, "cv", &R::AppStartParam::cv, "the app's version text");
    TextField(cls, "sys", &R::AppStartParam::sys, "the operating system");
    cls.Field("sysSize", &R::AppStartParam::sysSize).Doc("the system memory in MB");
    TextField(cls, "proType", &R::AppStartParam::proType, "the processor type");
    cls.Field("proCount", &R::AppStartParam::proCount).Doc("the number of processors");
    TextField(cls, "graphicsName", &R::AppStartParam::graphicsName, "the graphics device's name");
    cls.Field("graphicsTypeint", &R::AppStartParam::graphicsTypeint).Doc("the graphics interface as the engine numbers it");
    cls.Field("graphicsSize", &R::AppStartParam::graphicsSize).Doc("the graphics memory in MB");
    TextField(cls, "only", &R::AppStartParam::only, "the launch id");
  }
  {
    LuaBind::Class<R::LoadingParam> cls(L, "Vorn.UserStatisticMgr.LoadingParam");
    cls.Constructor();
    TextField(cls, "devId", &R::LoadingParam::devId, "the device id");
    TextField(cls, "salt", &R::LoadingParam::salt, "the loading id of the phase's LoadingBegin");
    cls.Field("loadType", &R::LoadingParam::loadType).Doc("the loading phase");
    cls.Field("loadTime", &R::LoadingParam::loadTime).Doc("the loading time in seconds");
    TextField(cls, "only", &R::LoadingParam::only, "the launch id");
  }
  {
    LuaBind::Class<R::EventParam> cls(L, "Vorn.UserStatisticMgr.EventParam");
    cls.Constructor();
    TextField(cls, "devId", &R::EventParam::devId, "the device id");
    TextField(cls, "only", &R::EventParam::only, "the launch id");
    cls.Field("eventId", &R::EventParam::eventId).Doc("the event number, 0 to 255");
  }
  {
    LuaBind::Class<R::AppForceParam> cls(L, "Vorn.UserStatisticMgr.AppForceParam");
    cls.Constructor();
    TextField(cls, "devId", &R::AppForceParam::devId, "the device id");
    TextField(cls, "only", &R::AppForceParam::only, "the launch id");
    cls.Field("timing", &R::AppForceParam::timing).Doc("the phase tag");
    cls.Field("back", &R::AppForceParam::back).Doc("true when the app went to the background");
  }
  {
    LuaBind::Class<R::ErrEvent> cls(L, "Vorn.UserStatisticMgr.ErrEvent");
    cls.Constructor();
    TextField(cls, "devId", &R::ErrEvent::devId, "the device id");
    TextField(cls, "only", &R::ErrEvent::only, "the launch id");
    cls.Field("errId", &R::ErrEvent::errId).Doc("the error number, 0 to 255");
    TextField(cls, "content", &R::ErrEvent::content, "the error text");
  }
}

// The manager is a component on its own host object, so a script-side "new" one could never
// send: the constructor hands out the one instance, as Inst does.
Engine::Ref<Mgr> Instance() { return Engine::Ref<Mgr>(Mgr::Inst()); }

void RegisterUserStatisticMgr(lua_State* L) {
  using Base = Singleton<Mgr>;
  LuaBind::Class<Base>(L)
      .StaticProperty("Inst", &Instance)
      .Doc("the app's one manager, made with its own scene object on first use; the same object every time")
      .ReadOnly("rootTran", [](Base& self) -> Engine::Ref<Engine::GameObject> { return self.rootTran(); })
      .Doc("the scene object that carries the manager; it survives scene changes");
  LuaBind::Class<Mgr>(L, "Vorn.UserStatisticMgr")
      .Base<Base>()
      .Constructor(&Instance)
      .Method("OnInit", LuaBind::Fn<&Mgr::OnInit>)
      .Doc("sends the app-start report (call it once the manager exists)")
      .Method("AppStartBegin", LuaBind::Fn<&Mgr::AppStartBegin>)
      .Doc("builds the launch id and sends the app-start report with the device's details")
      .Method("LoadingBegin", LuaBind::Fn<&Mgr::LoadingBegin>, {"type"})
      .Doc("starts timing loading phase type and sends a loading-begin report")
      .Method("LoadingEnd", LuaBind::Fn<&Mgr::LoadingEnd>, {"type"})
      .Doc("sends a loading-end report for phase type with the time since its LoadingBegin")
      .Method("EventNotify", LuaBind::Fn<&Mgr::EventNotify>, {"itype"})
      .Doc("sends an event report with the event number itype (0 to 255); nothing while SkipEvent is true")
      .Method(
          "ErrorNotify", [](Mgr& m, int itype, MaybeText content) { m.ErrorNotify(itype, std::string(OrEmpty(content))); },
          {"itype", "_content"})
      .Doc("sends an error report with the number itype and the text _content; nothing while SkipErrEvent is true")
      .Method("AppForce", LuaBind::Fn<&Mgr::AppForce>, {"bg"})
      .Doc("sends a pause report: bg true when the app goes to the background, false when it returns")
      .Static("GetUnixTime", LuaBind::Fn<&Mgr::GetUnixTime>, {"dt"})
      .Doc("the seconds since 1970 of the date-time table dt")
      .ReadOnly("EventUrl", &Mgr::EventUrl)
      .Doc("the address event reports are sent to")
      .ReadOnly("AppForceUrl", &Mgr::AppForceUrl)
      .Doc("the address pause reports are sent to")
      .ReadOnly("ErrUrl", &Mgr::ErrUrl)
      .Doc("the address error reports are sent to")
      .StaticField("OnlyGame", &Mgr::OnlyGame)
      .Doc("the launch id, set by the app-start report and sent in every report")
      .StaticField("AppForceTiming", &Mgr::AppForceTiming)
      .Doc("the phase tag of pause reports; pause reports are sent only for the tags the server takes")
      .StaticField("SkipErrEvent", &Mgr::SkipErrEvent)
      .Doc("when true, ErrorNotify sends nothing")
      .StaticField("SkipEvent", &Mgr::SkipEvent)
      .Doc("when true, EventNotify sends nothing")
      .StaticField("SkipAppForce", &Mgr::SkipAppForce)
      .Doc("when true, AppForce sends nothing");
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
