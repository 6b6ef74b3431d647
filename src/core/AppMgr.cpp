#include "core/AppMgr.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bridge/GameHelperBridge.h"
#include "core/ProcessState.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/NearestName.h"
#include "engine/Resources.h"
#include "lua/LuaMgr.h"

namespace Vorn {
namespace {

// Static state of AppMgr, set once by EnsureInitialised.
struct StaticState {
  std::unique_ptr<AppMgr> instance;
  // True only while the constructor runs; it turns a re-entrant use into an exception instead of
  // endless recursion.
  bool building = false;
  AppMgr::LauncModel m_WorkingModel = AppMgr::LauncModel::Developer;
  std::string CachePlatform;
  std::string CachePluginUnit;
  std::string persistentDataPathLua;
  std::string persistentDataPathRes;
  std::string streamingAssetsPathRes;
};

StaticState& Statics() {
  static StaticState state;
  return state;
}

std::optional<std::string> ReadWritableDefinition() {
  const std::filesystem::path file = std::filesystem::path(Engine::Application::persistentDataPath()) / "Definition";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool IsBlankOrEmpty(const std::string& s) { return s.empty() || IsBlankText(s); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsHttpAddress(std::string_view url) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (!StartsWithNoCase(url, scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    return !rest.empty() && rest.front() != '/' && rest.find_first_of(" \t\r\n") == std::string_view::npos;
  }
  return false;
}

void AppMgr::EnsureInitialised() {
  StaticState& s = Statics();
  if (s.instance) return;
  if (s.building) {
    throw std::logic_error("AppMgr: used while its instance is being built");
  }
  // The instance first, then the static defaults: the constructor uses the engine's
  // folder names directly, never the path fields below.
  s.building = true;
  try {
    s.instance.reset(new AppMgr());
  } catch (...) {
    // Clearing the flag lets a later use try the build again; left set, it would make each one
    // throw the logic_error above.
    s.building = false;
    throw;
  }
  s.building = false;
  s.m_WorkingModel = LauncModel::Developer;
  s.CachePlatform.clear();
  s.CachePluginUnit.clear();
  s.persistentDataPathLua = Engine::Application::persistentDataPath() + "/Lua/";
  s.persistentDataPathRes = Engine::Application::persistentDataPath() + "/Res/";
  s.streamingAssetsPathRes = Engine::Application::streamingAssetsPath() + "/Res/";
  // The reset destroys the instance and empties the paths, so the next use builds everything
  // afresh.
  RegisterProcessReset([] { Statics() = StaticState{}; });
}

AppMgr& AppMgr::Inst() {
  EnsureInitialised();
  return *Statics().instance;
}

AppMgr::AppMgr() {
  ReloadDefinition();
  // Read from the table itself: an empty address is warned about where it is used, with
  // the near-miss named there.
  accountUrl_ = appDefinitionDic.GetAppStringDefinition("sAccountUrl").value_or("");
  hotUrl_ = appDefinitionDic.GetAppStringDefinition("sHotUrl").value_or("");
  packName_ = appDefinitionDic.GetAppStringDefinition("sPackName").value_or("");
  bundleCode_ = appDefinitionDic.GetAppIntDefinition("iBundleVersion");
  // Creates the Lua manager and its environment.
  LuaMgr::Inst().DefalutLoader();
}

void AppMgr::ApplyDefinitionText(const std::optional<std::string>& text, std::string_view source) {
  if (!text || text->empty()) return;
  for (const DefinitionNote& note : appDefinitionDic.ApplyText(*text)) {
    std::string line = "Definition: ";
    line.append(source);
    if (note.line > 0) line.append(", line ").append(std::to_string(note.line));
    line.append(": ").append(note.text);
    Engine::Debug::LogWarning(line);
  }
}

bool AppMgr::GetAppBoolDefinition(std::string_view skey) const {
  NoteLookup(skey, "false");
  return appDefinitionDic.GetAppBoolDefinition(skey);
}

std::int32_t AppMgr::GetAppIntDefinition(std::string_view skey) const {
  NoteLookup(skey, "0");
  return appDefinitionDic.GetAppIntDefinition(skey);
}

float AppMgr::GetAppFloatDefinition(std::string_view skey) const {
  NoteLookup(skey, "0");
  return appDefinitionDic.GetAppFloatDefinition(skey);
}

std::optional<std::string> AppMgr::GetAppStringDefinition(std::string_view skey) const {
  NoteLookup(skey, "\"\"");
  return appDefinitionDic.GetAppStringDefinition(skey);
}

std::string AppMgr::NearestDefinitionKey(std::string_view key) const {
  if (key.empty() || appDefinitionDic.ContainsDefinitionKey(key)) return {};
  std::vector<std::string> keys;
  keys.reserve(appDefinitionDic.Entries().size());
  for (const auto& [name, value] : appDefinitionDic.Entries()) keys.push_back(name);
  return Engine::NearestName(key, keys);
}

void AppMgr::NoteLookup(std::string_view key, const char* reads) const {
  // The hit is the usual case and costs one map search; the rest only runs on a miss.
  if (appDefinitionDic.ContainsDefinitionKey(key) || warnedLookups_.contains(key)) return;
  const std::string nearest = NearestDefinitionKey(key);
  if (nearest.empty()) return;
  warnedLookups_.emplace(key);
  Engine::Debug::LogWarning("Definition: no definition source holds \"" + std::string(key) + "\", so it reads as " +
                            reads + "; did you mean \"" + nearest + "\"? (keys are compared exactly, letter case "
                            "included)");
}

void AppMgr::ReloadDefinition() {
  // The sources are named by their files; the engine's folder names are used directly, as
  // the path fields may not be set yet while the instance is built.
  const std::string resources = Engine::Application::resourcesPath();
  const std::string package = Engine::Application::streamingAssetsPath() + "/Definition";
  const std::string writable = Engine::Application::persistentDataPath() + "/Definition";

  // Starting empty drops keys that have left the sources since the last load. bloadluaDecrypt is
  // then set before the texts are applied in the order resources, package, writable folder.
  appDefinitionDic.Clear();
  appDefinitionDic.SetAppBoolDefinition("bloadluaDecrypt", true, true);
  // Found only to name the source in warnings; the text itself comes from LoadText.
  const auto resourceFile = Engine::Resources::FindFile("Definition", {".txt", ".json", ".xml", ".csv", ".bytes", ".lua", ""});
  ApplyDefinitionText(Engine::Resources::LoadText("Definition"),
                      resourceFile ? resourceFile->string() : resources + "/Definition");

  // The Android side answers null or empty text for a missing file. When the call itself
  // fails (no "Android" resource, no such method) the package's definitions are missing
  // too; say so and go on with the other sources rather than leave the app without an
  // AppMgr.
  try {
    ApplyDefinitionText(Exclude::GameHelperBridge::AndroidCall<std::string>("NSReadAssetFile", {"Definition"}),
                        package);
  } catch (const std::exception& e) {
    Engine::Debug::LogError(std::string("AppMgr: reading the package's Definition failed: ") + e.what());
  }

  try {
    ApplyDefinitionText(ReadWritableDefinition(), writable);
  } catch (const std::exception&) {
    // A missing or unreadable writable file is no definition source.
  }
}

bool AppMgr::LuaPath(const std::string& filePath, std::string& path) const {
  // The match is on the exact string. A listed "a.lua" gives the writable folder's /Lua/a.lua and
  // true, an unlisted one the relative Lua/a.lua and false.
  const bool listed = std::find(outSideSrcLst.begin(), outSideSrcLst.end(), filePath) != outSideSrcLst.end();
  path = listed ? persistentDataPathLua() + filePath : "Lua/" + filePath;
  return listed;
}

bool AppMgr::ResPath(const std::string& filePath, std::string& path) const {
  const bool listed = std::find(outSideResLst.begin(), outSideResLst.end(), filePath) != outSideResLst.end();
  path = listed ? persistentDataPathRes() + filePath : streamingAssetsPathRes() + filePath;
  return listed;
}

bool AppMgr::ResAssetPath(const std::string& filePath, std::string& path) const {
  const bool listed = std::find(outSideResLst.begin(), outSideResLst.end(), filePath) != outSideResLst.end();
  // Differs from ResPath in the unlisted case only: the result is the relative Res/ path, not one
  // under the streaming assets folder.
  path = listed ? persistentDataPathRes() + filePath : "Res/" + filePath;
  return listed;
}

const std::shared_ptr<Zephal::Interpreter::InterKey>& AppMgr::ByteKey() {
  // Generated on the first call and kept, so later calls share one key object.
  if (!m_bytekey) m_bytekey = Zephal::Interpreter::GenerateKey(GameByteKey, GameByteLockKey, true);
  return m_bytekey;
}

std::uint8_t AppMgr::WorkingModel() {
  EnsureInitialised();
  return static_cast<std::uint8_t>(Statics().m_WorkingModel);
}

void AppMgr::SetWorkingModel(LauncModel model) {
  // The build ends by setting Developer, so it has to be over before the choice is stored, or the
  // first accessor would undo it.
  EnsureInitialised();
  Statics().m_WorkingModel = model;
}

const std::string& AppMgr::Platform() {
  EnsureInitialised();
  std::string& cache = Statics().CachePlatform;
  // The build leaves the cache empty, so the first call fills it; the reference returned points
  // into the static state.
  if (IsBlankOrEmpty(cache)) cache = std::string() + "_ANDROID";
  return cache;
}

const std::string& AppMgr::PluginUnit() {
  EnsureInitialised();
  return Statics().CachePluginUnit;
}

std::string AppMgr::StreamingAssetsPath() {
  EnsureInitialised();
  return Engine::Application::streamingAssetsPath() + "/";
}

std::string AppMgr::PersistentDataPath() {
  EnsureInitialised();
  return Engine::Application::persistentDataPath() + "/";
}

const std::string& AppMgr::AssetBundleDir() { return streamingAssetsPathRes(); }

const std::string& AppMgr::persistentDataPathLua() {
  EnsureInitialised();
  return Statics().persistentDataPathLua;
}

const std::string& AppMgr::persistentDataPathRes() {
  EnsureInitialised();
  return Statics().persistentDataPathRes;
}

const std::string& AppMgr::streamingAssetsPathRes() {
  EnsureInitialised();
  return Statics().streamingAssetsPathRes;
}

}  // namespace Vorn
