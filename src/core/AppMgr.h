#pragma once
// The application manager: definitions, server addresses, working model, platform tags,
// the choice between the read-only and the writable data directory for each file, and
// the byte key that script files are enciphered with.
//
// One instance per process, built on the first use of any member (static or not): the
// instance first, then the static defaults, so a working model written by the entry
// component afterwards stays. Main thread only; no locks.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/DefinitionTable.h"
#include "util/cipher/Interpreter.h"
#include "vorn/Settings.h"

namespace Vorn {

// True when `url` can serve as a server address: http:// or https:// (the scheme in any
// case) followed by a host. An empty address, a plain path or another scheme is no server.
bool IsHttpAddress(std::string_view url);

class AppMgr final {
 public:
  enum class LauncModel : std::uint8_t { Developer = 0, Release = 1 };

  // Version file names.
  static constexpr std::string_view Revision = "revision";
  static constexpr std::string_view SrcRevision = "src_revision";
  static constexpr std::string_view SrcVersionsStreaming = "src_versions_streaming";
  static constexpr std::string_view ResRevision = "res_revision";
  static constexpr std::string_view ResVersionsStreaming = "res_versions_streaming";

  // Key words (build settings). The host uses the first two for the byte key; the others
  // are for the scripts.
  static constexpr std::string_view GameByteKey = Settings::GameByteKey;
  static constexpr std::string_view GameByteLockKey = Settings::GameByteLockKey;
  static constexpr std::string_view GameABEncryptKey = Settings::GameABEncryptKey;
  static constexpr std::string_view GameConfigWordHead = Settings::GameConfigWordHead;
  static constexpr std::string_view GameConfigWordKey = Settings::GameConfigWordKey;
  static constexpr std::string_view GameSimpleWordKey = Settings::GameSimpleWordKey;

  static AppMgr& Inst();

  AppMgr(const AppMgr&) = delete;
  AppMgr& operator=(const AppMgr&) = delete;

  // Empties the definition table and reads the three sources again, later ones winning:
  // built-in defaults and the text resource "Definition", the package's "Definition"
  // (through the Android side), the writable directory's "Definition". The addresses and
  // the bundle code keep the values taken when the instance was built.
  void ReloadDefinition();

  bool ContainsDefinitionKey(std::string_view key) const { return appDefinitionDic.ContainsDefinitionKey(key); }
  // A key that no source holds reads as false / 0 / 0 / "". When a key that does exist is
  // close to it (a misspelt name), the first lookup of it warns, naming that key.
  bool GetAppBoolDefinition(std::string_view skey) const;
  std::int32_t GetAppIntDefinition(std::string_view skey) const;
  float GetAppFloatDefinition(std::string_view skey) const;
  // "" when absent; nullopt for a key whose record was made by another type's setter.
  std::optional<std::string> GetAppStringDefinition(std::string_view skey) const;
  // The existing key that `key` most likely misspells, or "" when `key` exists or none is close.
  std::string NearestDefinitionKey(std::string_view key) const;
  bool SetAppBoolDefinition(std::string_view key, bool value, bool addNew) {
    return appDefinitionDic.SetAppBoolDefinition(key, value, addNew);
  }
  bool SetAppBoolDefinition(std::string_view key, std::int32_t value, bool addNew) {
    return appDefinitionDic.SetAppBoolDefinition(key, value, addNew);
  }
  bool SetAppBoolDefinition(std::string_view key, const std::string& value, bool addNew) {
    return appDefinitionDic.SetAppBoolDefinition(key, value, addNew);
  }
  bool SetAppBoolDefinition(std::string_view key, const char* value, bool addNew) {
    return appDefinitionDic.SetAppBoolDefinition(key, value, addNew);
  }
  bool SetAppIntDefinition(std::string_view key, std::int32_t value, bool addNew) {
    return appDefinitionDic.SetAppIntDefinition(key, value, addNew);
  }
  bool SetAppFloatDefinition(std::string_view key, float value, bool addNew) {
    return appDefinitionDic.SetAppFloatDefinition(key, value, addNew);
  }
  bool SetAppStringDefinition(std::string_view key, std::string value, bool addNew) {
    return appDefinitionDic.SetAppStringDefinition(key, std::move(value), addNew);
  }
  const DefinitionTable& Definitions() const { return appDefinitionDic; }

  // Where a file lives. True (and the writable path) when `filePath` is in the outside
  // list, by exact comparison; false and the package path otherwise.
  //   LuaPath:      writable "Lua/" + filePath    | "Lua/" + filePath, package-relative
  //   ResPath:      writable "Res/" + filePath    | the package's full "Res/" path + filePath
  //   ResAssetPath: writable "Res/" + filePath    | "Res/" + filePath, package-relative
  bool LuaPath(const std::string& filePath, std::string& path) const;
  bool ResPath(const std::string& filePath, std::string& path) const;
  bool ResAssetPath(const std::string& filePath, std::string& path) const;

  // Built from GameByteKey and GameByteLockKey on first read (two-word form, doubled);
  // the same object on every read.
  const std::shared_ptr<Zephal::Interpreter::InterKey>& ByteKey();

  const std::string& AccountURL() const { return accountUrl_; }
  const std::string& HotURL() const { return hotUrl_; }
  const std::string& PackName() const { return packName_; }
  std::int32_t BundleCode() const { return bundleCode_; }

  // Set by the hot-update controller once it has read the server revisions.
  const std::optional<std::string>& SrcVersion() const { return srcVersion_; }
  const std::optional<std::string>& ResVersion() const { return resVersion_; }
  void SetSrcVersion(std::optional<std::string> value) { srcVersion_ = std::move(value); }
  void SetResVersion(std::optional<std::string> value) { resVersion_ = std::move(value); }

  // Files to read from the writable data directory instead of the package, as LuaPath and
  // ResPath receive them ("main.lua", "ui/login.lua"). Only the hot update appends.
  std::vector<std::string> outSideSrcLst;
  std::vector<std::string> outSideResLst;

  static std::uint8_t WorkingModel();
  static void SetWorkingModel(LauncModel model);
  static const std::string& Platform();    // "_ANDROID"
  static const std::string& PluginUnit();  // ""
  static std::string StreamingAssetsPath();  // read-only data directory + "/"
  static std::string PersistentDataPath();   // writable data directory + "/"
  static const std::string& AssetBundleDir();  // streamingAssetsPathRes
  static std::string_view MainAbName() { return "Android"; }

  // The writable "Lua/" and "Res/" folders and the package's "Res/" folder, each ending
  // in "/", fixed at the first use.
  static const std::string& persistentDataPathLua();
  static const std::string& persistentDataPathRes();
  static const std::string& streamingAssetsPathRes();

 private:
  AppMgr();
  static void EnsureInitialised();
  // Applies one source's text; `source` names it in the warnings about its entries.
  void ApplyDefinitionText(const std::optional<std::string>& text, std::string_view source);
  // Warns once per key about a lookup of `key` when no source holds it but a close key
  // exists; `reads` is what the getter gives instead.
  void NoteLookup(std::string_view key, const char* reads) const;

  DefinitionTable appDefinitionDic;
  mutable std::set<std::string, std::less<>> warnedLookups_;  // keys whose miss was warned about
  std::shared_ptr<Zephal::Interpreter::InterKey> m_bytekey;
  std::string accountUrl_;
  std::string hotUrl_;
  std::string packName_;
  std::int32_t bundleCode_ = 0;
  std::optional<std::string> srcVersion_;
  std::optional<std::string> resVersion_;
};

}  // namespace Vorn
