#pragma once
// ResourcesManager: loads and unloads bundles for the scripts, with their dependencies from
// the manifest of the main bundle, reference counts per bundle and per dependency, and at
// most MAX_LOADING_COUNT background loads at a time. Everything here runs on the main
// thread: in script calls and in the three passes of each physics step (FixedUpdate).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Singleton.h"
#include "engine/AssetBundle.h"
#include "resources/SlotTable.h"

namespace Vorn {

using AssetBundlePtr = std::shared_ptr<Engine::AssetBundle>;
// Receives the loaded bundle, or nullptr when loading failed.
using AssetBundleCallback = std::function<void(AssetBundlePtr)>;

// One record per bundle name, shared by everyone who loaded that bundle.
struct AssetBundleSlot {
  std::int32_t hashCode = 0;
  std::string abName;
  std::int32_t refCount = 0;                                  // outstanding loads, direct or as a dependency
  std::vector<AssetBundleCallback> loadedCallback;            // waiting for the load, in registration order
  std::shared_ptr<Engine::BundleLoadRequest> abRequest;  // set while loading in the background
  AssetBundlePtr ab;
  std::int32_t dependLoadingCount = 0;                        // dependencies not yet reported back
  std::vector<AssetBundleSlotPtr> dependABSlots;              // direct dependencies, manifest order
};

class ResourcesManager : public Singleton<ResourcesManager> {
 public:
  static constexpr std::int32_t MAX_LOADING_COUNT = 10;

  // Where a slot is; Queued (for unloading) is reported separately by IsQueuedForUnload.
  enum class SlotState { None, Waiting, Loading, Loaded };

  // Public so the engine can add it to the host object (Inst) and scripts can construct one.
  ResourcesManager();
  ~ResourcesManager() override;

  void OnInit() override;
  void LoadMainfest();

  AssetBundlePtr LoadAB(const std::string& abName);
  AssetBundleSlotPtr LoadAssetBundleSync(const std::string& abName);
  void LoadABAsync(const std::string& abName, AssetBundleCallback callback);
  AssetBundleSlotPtr LoadAssetBundleAsync(const std::string& abName, AssetBundleCallback callback);
  bool UnloadAsync(const std::string& abName);
  bool UnloadAssetBundleAsync(const std::string& abName);

  void DoDependsRef(const AssetBundleSlotPtr& slot);
  void DoAsyncLoad(const AssetBundleSlotPtr& slot);
  void DoLoadedCallFun(const AssetBundleSlotPtr& slot);
  void UpdateLoad();
  void UpdateReady();
  void UpdateUnload();
  void DoUnload(const AssetBundleSlotPtr& slot);

  // The key of a name in every table: 32-bit FNV-1a of its bytes.
  static std::int32_t HashName(std::string_view abName);

  // Read-only views for diagnostics and tests.
  SlotState StateOf(const std::string& abName) const;
  AssetBundleSlotPtr FindSlot(const std::string& abName) const;  // in the waiting, loading or loaded table
  bool IsQueuedForUnload(const std::string& abName) const;
  std::size_t waitingCount() const { return readyABList.size(); }
  std::size_t loadingCount() const { return loadingABList.size(); }
  std::size_t loadedCount() const { return loadedABList.size(); }
  std::size_t unloadQueueCount() const { return unloadABList.size(); }
  // The dependency list read from the manifest, or nullptr for a name outside it.
  const std::vector<std::string>* DependenciesOf(const std::string& abName) const;

 protected:
  // The three passes, in this order, once per physics step.
  void FixedUpdate() override;

 private:
  struct Found {
    AssetBundleSlotPtr slot;
    SlotTable* table = nullptr;
  };
  // Looks the name up in the loaded, loading and waiting tables, in that order. A slot
  // whose name differs (another name with the same hash) is reported under `operation`
  // and yields `collision`; the caller refuses the request instead of serving the other
  // bundle.
  Found Lookup(const std::string& abName, std::int32_t key, std::string_view operation, bool* collision);
  AssetBundleSlotPtr NewSlot(const std::string& abName, std::int32_t key);
  AssetBundleCallback DependencyCompletion(const AssetBundleSlotPtr& slot);
  void RunCallbacks(const AssetBundleSlotPtr& slot);
  void RefuseDependencyCycles();
  std::string PathOf(const std::string& abName) const;

  std::vector<AssetBundleSlotPtr> tempLoadeds;                           // scratch of the three passes
  std::unordered_map<std::int32_t, std::vector<std::string>> dependsDataList;
  std::unordered_map<std::int32_t, std::string> manifestNames;           // key -> the manifest name it stands for
  SlotTable readyABList;    // waiting: requested while MAX_LOADING_COUNT were running
  SlotTable loadingABList;  // background loads in progress
  SlotTable loadedABList;
  SlotTable unloadABList;   // refCount reached 0; unloaded by the next UpdateUnload
};

}  // namespace Vorn
