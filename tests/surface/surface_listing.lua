-- The scripting surface as game scripts rely on it: every class path under CS, whether it
-- has a script constructor, every member with its static/instance split, its kind and its
-- access, the parameters of every method overload, and the values of the fixed constants.
-- conformance.lua compares the registered surface with this table, both ways.
--
-- Member notation: "<where> <kind> <access>"
--   where:  S = on the class table (static), I = on an instance
--   kind:   method, prop (property or field), const
--   access: r = read only, rw = read/write (methods and constants are always r)
--
-- Methods are written with their parameters: "LoadSound(url, call)". Overloads are separated
-- by "|": "Connect(client, address | client, ip, port)"; "Reset()" takes none. The object of
-- an instance method is not a parameter.

local function methods(where, entries, t)
  t = t or {}
  for _, e in ipairs(entries) do
    local name, params = e:match("^([%w_]+)%((.*)%)$")
    assert(name, "listing: method entry without a parameter list: " .. e)
    local overloads = {}
    for form in (params .. "|"):gmatch("([^|]*)|") do
      local names = {}
      for p in form:gmatch("[%w_]+") do names[#names + 1] = p end
      overloads[#overloads + 1] = names
    end
    t[name] = { shape = where .. " method r", overloads = overloads }
  end
  return t
end

local function props(where, access, names, t)
  t = t or {}
  for _, n in ipairs(names) do t[n] = { shape = where .. " prop " .. access } end
  return t
end

local function consts(names, t)
  t = t or {}
  for _, n in ipairs(names) do t[n] = { shape = "S const r" } end
  return t
end

local function merge(...)
  local out = {}
  for _, t in ipairs({ ... }) do
    for k, v in pairs(t) do
      assert(out[k] == nil, "listing: member listed twice: " .. k)
      out[k] = v
    end
  end
  return out
end

-- Inst (static, read) and rootTran (instance, read) resolve from the managers' common base.
local function singleton()
  return { Inst = { shape = "S prop r", inherited = true }, rootTran = { shape = "I prop r", inherited = true } }
end

local oneEnc = {
  "EncodingBodyName", "EncodingCodePage", "EncodingEncodingName", "EncodingIsMailNewsDisplay",
  "EncodingIsBrowserDisplay", "EncodingIsBrowserSave", "EncodingIsMailNewsSave", "EncodingIsReadOnly",
  "EncodingIsSingleByte", "EncodingHeaderName", "EncodingWebName", "EncodingWindowsCodePage", "EncodingClone",
  "EncodingGetDecoder", "EncodingGetEncoder", "EncodingGetHashCode", "EncodingGetPreamble", "IsAlwaysNormalized",
}
local toolsMethods = {
  "GetUnixTime(dt)", "GetNowTime()", "Hex2Ten(hex)", "Ten2Hex(ten)", "UTF8GetBytes(content)",
  "UTF8GetString(bytes)", "GetMD5HashFromString(str)", "GetMd5ByBytes(bytes)", "TranChatStringA1(contents, offset)",
  "EncodingEquals(enc, value)", "EncodingGetMaxByteCount(enc, charCount)", "EncodingGetMaxCharCount(enc, byteCount)",
  "EncodingGetByteCount(enc, value | enc, chars | enc, chars, index, count | enc, s, index, count)",
  "EncodingGetBytes(enc, s | enc, chars, index, count | enc, s, charIndex, charCount, bytes, byteIndex"
    .. " | enc, chars | enc, s, index, count | enc, chars, charIndex, charCount, bytes, byteIndex)",
  "EncodingGetCharCount(enc, bytes | enc, bytes, index, count)",
  "EncodingGetChars(enc, bytes, index, count | enc, bytes | enc, bytes, byteIndex, byteCount, chars, charIndex)",
  "EncodingGetString(enc, bytes, index, count | enc, bytes | enc, form)",
}
for _, n in ipairs(oneEnc) do toolsMethods[#toolsMethods + 1] = n .. "(enc)" end

local classes = {
  ["Vorn.AppMgr"] = {
    constructor = false,
    members = merge(
      props("S", "r", { "Inst", "WorkingModel", "Platform", "PluginUnit", "StreamingAssetsPath",
        "PersistentDataPath", "MainAbName" }),
      consts({ "Revision", "SrcRevision", "SrcVersionsStreaming", "ResRevision", "ResVersionsStreaming",
        "GameByteKey", "GameByteLockKey", "GameABEncryptKey", "GameConfigWordHead", "GameConfigWordKey",
        "GameSimpleWordKey" }),
      methods("I", { "ReloadDefinition()", "ContainsDefinitionKey(key)", "GetAppBoolDefinition(skey)",
        "GetAppIntDefinition(skey)", "GetAppFloatDefinition(skey)", "GetAppStringDefinition(skey)",
        "LuaPath(filePath)", "ResPath(filePath)", "ResAssetPath(filePath)" }),
      props("I", "r", { "ByteKey", "AccountURL", "HotURL", "BundleCode", "PackName", "SrcVersion", "ResVersion" })),
    -- The version file names are the files' names on the update server and on disk.
    values = {
      Revision = "revision", SrcRevision = "src_revision", SrcVersionsStreaming = "src_versions_streaming",
      ResRevision = "res_revision", ResVersionsStreaming = "res_versions_streaming",
    },
    results = { LuaPath = 2, ResPath = 2, ResAssetPath = 2 },  -- the bool, then the out path
  },
  ["Vorn.LuaMgr"] = {
    constructor = false,
    members = merge({ Inst = { shape = "S prop r" } },
      methods("I", { "ReadLuaFile(filename)", "SetPath(call)", "DelPath(call)", "InsertPath(index, call)",
        "CleanWithPath()" })),
  },
  ["Vorn.LuaMono"] = {
    constructor = true,
    members = merge(methods("I", { "Delete()", "LoadLua(globalName, fileContent)" }),
      props("I", "r", { "TheTableGlobalName" }),
      props("I", "rw", { "bUpdateState", "bFixedUpdateState", "bLatedUpdateState" })),
  },
  ["Vorn.Const"] = {
    constructor = false,
    members = consts({ "SDKMasterFileName", "AppPackageName" }),
    values = { SDKMasterFileName = "GameHelper" },
    patterns = { AppPackageName = "^[%a_][%w_]*%.[%a_][%w_]*[%w_.]*$" },  -- a reverse-domain name
  },
  ["Vorn.AudioManager"] = {
    constructor = true,
    members = merge(singleton(),
      methods("I", { "OnInit()", "StopBGMMusic()", "StopAllSound()", "InitAudio()", "LoadSound(url, call)",
        "LoadMusic(url, call)", "StopSound(unit)" }),
      props("I", "rw", { "SoundVoice", "MusicVoice", "loadAuido", "playAudioEnd", "error" })),
  },
  ["Vorn.AudioManager.AudioUnit"] = {
    constructor = false,
    members = merge(methods("I", { "Play()", "Stop()", "SetPause()", "SetVolume()" }),
      props("I", "r", { "isBgm" }),
      props("I", "rw", { "url", "isLoop", "loadedAutoPlay", "loadDone", "playEnd", "playing", "source" })),
  },
  ["Vorn.DownloadController"] = {
    constructor = false,
    members = methods("S", { "Builder(url, path, run)", "GetDownNode(url)" }),
  },
  ["Vorn.DownloadController.DownNode"] = {
    constructor = false,
    members = merge(methods("I", { "Download(call)", "State()" }),
      props("I", "r", { "Url", "SavePath", "IsPlaying", "IsDone", "Suc" })),
  },
  ["Vorn.HotUpdateController"] = {
    constructor = true,
    members = merge(methods("S", { "Builder()" }),
      methods("I", { "StartHotCheck()", "Close()", "StartCheckForceUpdate(finishCall)", "StartCheckInOut(endCall)" }),
      props("I", "rw", { "checkCall", "endCall" })),
  },
  ["Vorn.LanguageManager"] = {
    constructor = true,
    members = merge(singleton(), methods("I", { "OnInit()", "SetLanguage(language)", "GetLanguage()" })),
  },
  ["Vorn.LogTools"] = {
    constructor = true,
    members = merge(
      methods("S", { "EnableLog(init)", "StartLog()", "StopLog()", "DestroyLog()", "Reset()", "Log(szLog)" }),
      props("S", "r", { "LOG_DIR", "IsEnableLog" }),
      props("S", "rw", { "LogFolderName", "LogFileName", "useError", "useAssert", "useWarning", "useLog",
        "useException", "customMsgReceived" })),
  },
  ["Vorn.NetWork"] = {
    constructor = false,
    members = methods("S", { "PackHeadData(data, head)", "UnpackHeadData(data, head)" }),
  },
  ["Vorn.NetWorkClient"] = {
    constructor = false,
    members = merge(
      methods("S", { "Builder()", "Remove(client)", "Connect(client, address | client, ip, port)",
        "Send(client, data)", "Close(client)" }),
      props("I", "rw", { "receiveCall", "eventCall" })),
  },
  ["Vorn.ReferencePool"] = { constructor = false, members = {} },
  ["Vorn.ResourcesManager"] = {
    constructor = true,
    members = merge(singleton(),
      methods("I", { "OnInit()", "LoadMainfest()", "LoadAB(abName)", "UnloadAsync(abName)",
        "LoadABAsync(abName, callback)" })),
  },
  ["Vorn.SDKManager"] = {
    constructor = true,
    members = merge(singleton(),
      methods("I", { "CreateSDKListenerInstance()", "getChannelCode()", "getChannelId()", "getConfigValue(key)",
        "sdkInit(successsCall, failedCall)", "sdkLogin(successsCall, failedCall)", "createRole(json)",
        "enterGame(json)", "updateRole(json)", "sdkLogout(successsCall)", "setLogoutCallback(successsCall)",
        "sdkExit(successsCall)" }),
      props("I", "rw", { "PackageId" })),
  },
  ["Vorn.Tools"] = {
    constructor = false,
    members = methods("S", toolsMethods),
  },
  ["Vorn.UserStatisticMgr"] = {
    constructor = true,
    members = merge(singleton(),
      methods("I", { "OnInit()", "AppStartBegin()", "LoadingBegin(type)", "LoadingEnd(type)", "EventNotify(itype)",
        "ErrorNotify(itype, _content)", "AppForce(bg)" }),
      methods("S", { "GetUnixTime(dt)" }),
      props("I", "r", { "EventUrl", "AppForceUrl", "ErrUrl" }),
      props("S", "rw", { "OnlyGame", "AppForceTiming", "SkipErrEvent", "SkipEvent", "SkipAppForce" })),
  },
  ["Vorn.UserStatisticMgr.AppStartParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "devModel", "devName", "devType", "cv", "sys", "sysSize", "proType",
      "proCount", "graphicsName", "graphicsTypeint", "graphicsSize", "only" }),
  },
  ["Vorn.UserStatisticMgr.LoadingParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "salt", "loadType", "loadTime", "only" }),
  },
  ["Vorn.UserStatisticMgr.EventParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "only", "eventId" }),
  },
  ["Vorn.UserStatisticMgr.AppForceParam"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "only", "timing", "back" }),
  },
  ["Vorn.UserStatisticMgr.ErrEvent"] = {
    constructor = true,
    members = props("I", "rw", { "devId", "only", "errId", "content" }),
  },
  ["Zephal.Interpreter"] = {
    constructor = false,
    members = methods("S", {
      "GenerateKey(sword | sword, slock | sword, slock, complex)",
      "Encrypt(inbytes, key | inbytes, skey | inbytes, skey, slock, complex)",
      "Decrypt(inbytes, key | inbytes, skey | inbytes, skey, slock, complex)",
    }),
  },
  ["Zephal.Interpreter.InterKey"] = { constructor = false, members = {} },
  ["Zephal.Association"] = {
    constructor = false,
    members = methods("S", { "Encrypt(content | content, Key)", "Decrypt(content | content, Key)" }),
  },
  ["Zephal.Tools"] = {
    constructor = false,
    members = methods("S", {
      "Md5(encypStr | encypStr, charset | encypStr, charset, lowercase | encypStr, charset, lowercase, connector)",
    }),
  },
  ["Zephal.Vision"] = {
    constructor = false,
    members = methods("S", { "Vrw7File(filePath | filePath, tempFilePath)", "Vrw7String(vrs | vrs, tempvrs)",
      "Vrw7Times(times)" }),
  },
}

return {
  classes = classes,
  -- Classes the host adds under its namespaces only as the types of values that listed
  -- members take or hand out (an encoding object for the Tools.Encoding... family and the
  -- decoder and encoder it gives). Their members are theirs to choose; they must exist.
  helpers = { "Vorn.TextEncoding", "Vorn.TextEncoding.Decoder", "Vorn.TextEncoding.Encoder" },
  -- Namespaces whose classes are all listed here (or helpers): any other class under them is
  -- an extra. The engine's own surface (CS.Engine) is not part of this listing.
  namespaces = { "Vorn", "Zephal" },
  -- The engine's own surface: its classes, and members that listed classes inherit from
  -- them, are not part of this listing.
  engine = "Engine",
  -- Top-level entries of CS that may exist.
  roots = { Vorn = true, Zephal = true, Engine = true },
  -- Namespaces whose classes have no entries under CS.
  absent = { "Exclude", "Vorn.Exclude" },
}
