-- The scripting surface as game scripts rely on it: every class path under CS, whether it
-- has a script constructor, and every member with its static/instance split, its kind and
-- its access. conformance.lua compares the registered surface with this table, both ways.
--
-- Member notation: "<where> <kind> <access>"
--   where:  S = on the class table (static), I = on an instance
--   kind:   method, prop (property or field), const
--   access: r = read only, rw = read/write (methods and constants are always r)

local M = "method"

local function methods(where, names, t)
  for _, n in ipairs(names) do t[n] = where .. " method r" end
  return t
end

local function props(where, access, names, t)
  for _, n in ipairs(names) do t[n] = where .. " prop " .. access end
  return t
end

local function consts(names, t)
  for _, n in ipairs(names) do t[n] = "S const r" end
  return t
end

local function merge(...)
  local out = {}
  for _, t in ipairs({ ... }) do
    for k, v in pairs(t) do out[k] = v end
  end
  return out
end

-- Inst (static, read) and rootTran (instance, read) come from the managers' common base.
local singleton = { Inst = "S prop r", rootTran = "I prop r" }

local encodingMembers = {
  "EncodingBodyName", "EncodingCodePage", "EncodingEncodingName", "EncodingIsMailNewsDisplay",
  "EncodingIsBrowserDisplay", "EncodingIsBrowserSave", "EncodingIsMailNewsSave", "EncodingIsReadOnly",
  "EncodingIsSingleByte", "EncodingHeaderName", "EncodingWebName", "EncodingWindowsCodePage",
  "EncodingClone", "EncodingGetDecoder", "EncodingGetEncoder", "EncodingGetHashCode", "EncodingGetPreamble",
  "IsAlwaysNormalized", "EncodingEquals", "EncodingGetMaxByteCount", "EncodingGetMaxCharCount",
  "EncodingGetByteCount", "EncodingGetBytes", "EncodingGetCharCount", "EncodingGetChars", "EncodingGetString",
}

return {
  ["Vorn.AppMgr"] = {
    constructor = false,
    members = merge(
      props("S", "r", { "Inst", "WorkingModel", "Platform", "PluginUnit", "StreamingAssetsPath",
        "PersistentDataPath", "MainAbName" }, {}),
      consts({ "Revision", "SrcRevision", "SrcVersionsStreaming", "ResRevision", "ResVersionsStreaming",
        "GameByteKey", "GameByteLockKey", "GameABEncryptKey", "GameConfigWordHead", "GameConfigWordKey",
        "GameSimpleWordKey" }, {}),
      methods("I", { "ReloadDefinition", "ContainsDefinitionKey", "GetAppBoolDefinition", "GetAppIntDefinition",
        "GetAppFloatDefinition", "GetAppStringDefinition", "LuaPath", "ResPath", "ResAssetPath" }, {}),
      props("I", "r", { "ByteKey", "AccountURL", "HotURL", "BundleCode", "PackName", "SrcVersion", "ResVersion" }, {})),
  },
  ["Vorn.LuaMgr"] = {
    constructor = false,
    members = merge({ Inst = "S prop r" },
      methods("I", { "ReadLuaFile", "SetPath", "DelPath", "InsertPath", "CleanWithPath" }, {})),
  },
  ["Vorn.LuaMono"] = {
    constructor = true,
    members = merge(methods("I", { "Delete", "LoadLua" }, {}),
      { TheTableGlobalName = "I prop r" },
      props("I", "rw", { "bUpdateState", "bFixedUpdateState", "bLatedUpdateState" }, {})),
  },
  ["Vorn.Const"] = {
    constructor = false,
    members = consts({ "SDKMasterFileName", "AppPackageName" }, {}),
  },
  ["Vorn.AudioManager"] = {
    constructor = true,
    members = merge(singleton,
      methods("I", { "OnInit", "StopBGMMusic", "StopAllSound", "InitAudio", "LoadSound", "LoadMusic", "StopSound" }, {}),
      props("I", "rw", { "SoundVoice", "MusicVoice", "loadAuido", "playAudioEnd", "error" }, {})),
  },
  ["Vorn.AudioManager.AudioUnit"] = {
    constructor = false,
    members = merge(methods("I", { "Play", "Stop", "SetPause", "SetVolume" }, {}),
      { isBgm = "I prop r" },
      props("I", "rw", { "url", "isLoop", "loadedAutoPlay", "loadDone", "playEnd", "playing", "source" }, {})),
  },
  ["Vorn.DownloadController"] = {
    constructor = false,
    members = methods("S", { "Builder", "GetDownNode" }, {}),
  },
  ["Vorn.DownloadController.DownNode"] = {
    constructor = false,
    members = merge(methods("I", { "Download", "State" }, {}),
      props("I", "r", { "Url", "SavePath", "IsPlaying", "IsDone", "Suc" }, {})),
  },
  ["Vorn.HotUpdateController"] = {
    constructor = true,
    members = merge(methods("S", { "Builder" }, {}),
      methods("I", { "StartHotCheck", "Close", "StartCheckForceUpdate", "StartCheckInOut" }, {}),
      props("I", "rw", { "checkCall", "endCall" }, {})),
  },
  ["Vorn.LanguageManager"] = {
    constructor = true,
    members = merge(singleton, methods("I", { "OnInit", "SetLanguage", "GetLanguage" }, {})),
  },
  ["Vorn.LogTools"] = {
    constructor = true,
    members = merge(methods("S", { "EnableLog", "StartLog", "StopLog", "DestroyLog", "Reset", "Log" }, {}),
      props("S", "r", { "LOG_DIR", "IsEnableLog" }, {}),
      props("S", "rw", { "LogFolderName", "LogFileName", "useError", "useAssert", "useWarning", "useLog",
        "useException", "customMsgReceived" }, {})),
  },
  ["Vorn.NetWork"] = {
    constructor = false,
    members = methods("S", { "PackHeadData", "UnpackHeadData" }, {}),
  },
  ["Vorn.NetWorkClient"] = {
    constructor = false,
    members = merge(methods("S", { "Builder", "Remove", "Connect", "Send", "Close" }, {}),
      props("I", "rw", { "receiveCall", "eventCall" }, {})),
  },
  ["Vorn.ReferencePool"] = { constructor = false, members = {} },
  ["Vorn.ResourcesManager"] = {
    constructor = true,
    members = merge(singleton,
      methods("I", { "OnInit", "LoadMainfest", "LoadAB", "UnloadAsync", "LoadABAsync" }, {})),
  },
  ["Vorn.SDKManager"] = {
    constructor = true,
    members = merge(singleton,
      methods("I", { "CreateSDKListenerInstance", "getChannelCode", "getChannelId", "getConfigValue", "sdkInit",
        "sdkLogin", "createRole", "enterGame", "updateRole", "sdkLogout", "setLogoutCallback", "sdkExit" }, {}),
      { PackageId = "I prop rw" }),
  },
  ["Vorn.Tools"] = {
    constructor = false,
    members = methods("S", { "GetUnixTime", "GetNowTime", "Hex2Ten", "Ten2Hex", "UTF8GetBytes", "UTF8GetString",
      "GetMD5HashFromString", "GetMd5ByBytes", "TranChatStringA1", table.unpack(encodingMembers) }, {}),
  },
  ["Vorn.UserStatisticMgr"] = {
    constructor = true,
    members = merge(singleton,
      methods("I", { "OnInit", "AppStartBegin", "LoadingBegin", "LoadingEnd", "EventNotify", "ErrorNotify", "AppForce" }, {}),
      methods("S", { "GetUnixTime" }, {}),
      props("I", "r", { "EventUrl", "AppForceUrl", "ErrUrl" }, {}),
      props("S", "rw", { "OnlyGame", "AppForceTiming", "SkipErrEvent", "SkipEvent", "SkipAppForce" }, {})),
  },
  ["Vorn.UserStatisticMgr.AppStartParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "devModel", "devName", "devType", "cv", "sys", "sysSize", "proType",
      "proCount", "graphicsName", "graphicsTypeint", "graphicsSize", "only" }, {}),
  },
  ["Vorn.UserStatisticMgr.LoadingParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "salt", "loadType", "loadTime", "only" }, {}),
  },
  ["Vorn.UserStatisticMgr.EventParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "only", "eventId" }, {}),
  },
  ["Vorn.UserStatisticMgr.AppForceParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "only", "timing", "back" }, {}),
  },
  ["Vorn.UserStatisticMgr.ErrEvent"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "only", "errId", "content" }, {}),
  },
  ["Zephal.Interpreter"] = {
    constructor = false,
    members = methods("S", { "GenerateKey", "Encrypt", "Decrypt" }, {}),
  },
  ["Zephal.Interpreter.InterKey"] = { constructor = false, members = {} },
  ["Zephal.Association"] = { constructor = false, members = methods("S", { "Encrypt", "Decrypt" }, {}) },
  ["Zephal.Tools"] = { constructor = false, members = methods("S", { "Md5" }, {}) },
  ["Zephal.Vision"] = { constructor = false, members = methods("S", { "Vrw7File", "Vrw7String", "Vrw7Times" }, {}) },
}
