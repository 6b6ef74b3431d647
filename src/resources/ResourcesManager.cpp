#include "resources/ResourcesManager.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/AppMgr.h"
#include "engine/BundleManifest.h"
#include "engine/Debug.h"

namespace Vorn {

namespace {

void LogError(const std::string& text) { Engine::Debug::LogError(text); }

}  // namespace

ResourcesManager::ResourcesManager() = default;
ResourcesManager::~ResourcesManager() = default;

std::int32_t ResourcesManager::HashName(std::string_view abName) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : abName) {
    hash ^= c;
    hash *= 16777619u;
  }
  return std::bit_cast<std::int32_t>(hash);
}

std::string ResourcesManager::PathOf(const std::string& abName) const {
  std::string path;
  std::error_code ec;
  if (AppMgr::Inst().ResPath(abName, path) && !std::filesystem::is_regular_file(path, ec)) {
    Engine::Debug::LogWarning("ResourcesManager: bundle \"" + abName + "\" is in the outside list, but \"" + path +
                              "\" is missing; the package copy is not used (a fresh writable data directory "
                              "downloads it again)");
  }
  return path;
}

void ResourcesManager::OnInit() { LoadMainfest(); }

void ResourcesManager::LoadMainfest() {
  auto mainAB = Engine::AssetBundle::LoadFromFile(PathOf(std::string(AppMgr::MainAbName())));
  if (!mainAB) {
    LogError("[ERROR]: LoadMainfest mainAB is NULL!");
    return;
  }
  auto manifest = mainAB->LoadManifest();
  if (!manifest) {
    LogError("[ERROR]: LoadMainfest manifest is NULL!");
    return;
  }
  // Reading the manifest again (after a hot update) replaces the entries it lists.
  for (const auto& name : manifest->GetAllAssetBundles()) {
    std::int32_t key = HashName(name);
    if (auto known = manifestNames.find(key); known != manifestNames.end() && known->second != name) {
      LogError("[ERROR]: LoadMainfest hash collision! abName: " + name + " with: " + known->second);
      continue;
    }
    manifestNames[key] = name;
    dependsDataList[key] = manifest->GetAllDependencies(name);
  }
  RefuseDependencyCycles();
  mainAB->Unload(true);
}

// Loads follow the dependency table recursively before a new slot enters any table, so a
// cycle there would recurse without end. Every bundle on a cycle loses its entry: it is
// outside the manifest from then on (a background load gives none, a synchronous one opens
// the file without dependencies), and what is left of the table is free of cycles.
void ResourcesManager::RefuseDependencyCycles() {
  enum class Mark { OnPath, Done };
  // The table entry a dependency name leads to, if it has one.
  auto edgeTo = [this](const std::string& dep) -> std::optional<std::int32_t> {
    std::int32_t key = HashName(dep);
    auto name = manifestNames.find(key);
    if (name == manifestNames.end() || name->second != dep || dependsDataList.count(key) == 0) return std::nullopt;
    return key;
  };
  for (;;) {
    std::vector<std::int32_t> cycle;
    std::unordered_map<std::int32_t, Mark> marks;
    for (const auto& [start, ignored] : dependsDataList) {
      if (marks.count(start) != 0) continue;
      std::vector<std::pair<std::int32_t, std::size_t>> path{{start, 0}};
      marks[start] = Mark::OnPath;
      while (!path.empty() && cycle.empty()) {
        auto& [at, next] = path.back();
        const auto& deps = dependsDataList.at(at);
        if (next == deps.size()) {
          marks[at] = Mark::Done;
          path.pop_back();
          continue;
        }
        std::optional<std::int32_t> edge = edgeTo(deps[next++]);
        if (!edge) continue;
        std::int32_t child = *edge;
        auto mark = marks.find(child);
        if (mark == marks.end()) {
          marks[child] = Mark::OnPath;
          path.emplace_back(child, 0);
        } else if (mark->second == Mark::OnPath) {
          auto from = std::find_if(path.begin(), path.end(), [&](const auto& p) { return p.first == child; });
          for (auto it = from; it != path.end(); ++it) cycle.push_back(it->first);
          cycle.push_back(child);
        }
      }
      if (!cycle.empty()) break;
    }
    if (cycle.empty()) return;
    std::string text;
    for (std::int32_t key : cycle) text += (text.empty() ? "" : " -> ") + manifestNames.at(key);
    LogError("[ERROR]: LoadMainfest dependency cycle! " + text);
    for (std::int32_t key : cycle) {
      dependsDataList.erase(key);
      manifestNames.erase(key);
    }
  }
}

const std::vector<std::string>* ResourcesManager::DependenciesOf(const std::string& abName) const {
  std::int32_t key = HashName(abName);
  auto name = manifestNames.find(key);
  if (name == manifestNames.end() || name->second != abName) return nullptr;
  auto deps = dependsDataList.find(key);
  return deps == dependsDataList.end() ? nullptr : &deps->second;
}

ResourcesManager::Found ResourcesManager::Lookup(const std::string& abName, std::int32_t key,
                                                 std::string_view operation, bool* collision) {
  *collision = false;
  for (SlotTable* table : {&loadedABList, &loadingABList, &readyABList}) {
    AssetBundleSlotPtr slot = table->Find(key);
    if (!slot) continue;
    if (slot->abName != abName) {
      LogError("[ERROR]: " + std::string(operation) + " hash collision! abName: " + abName + " with: " + slot->abName);
      *collision = true;
      return {};
    }
    return {std::move(slot), table};
  }
  return {};
}

AssetBundleSlotPtr ResourcesManager::NewSlot(const std::string& abName, std::int32_t key) {
  auto slot = std::make_shared<AssetBundleSlot>();
  slot->hashCode = key;
  slot->abName = abName;
  slot->refCount = 1;
  return slot;
}

AssetBundlePtr ResourcesManager::LoadAB(const std::string& abName) {
  AssetBundleSlotPtr slot = LoadAssetBundleSync(abName);
  return slot ? slot->ab : nullptr;
}

AssetBundleSlotPtr ResourcesManager::LoadAssetBundleSync(const std::string& abName) {
  std::int32_t key = HashName(abName);
  bool collision = false;
  Found found = Lookup(abName, key, "LoadAssetBundleSync", &collision);
  if (collision) return nullptr;
  AssetBundleSlotPtr slot = found.slot;
  if (slot) {
    ++slot->refCount;
    // A copy: finishing a dependency runs callbacks, and those may load and release.
    auto depends = slot->dependABSlots;
    for (const auto& depend : depends) LoadAssetBundleSync(depend->abName);
    if (found.table == &loadingABList) {
      // Finishing the last loading dependency may have completed the slot already; then
      // there is nothing left to do here.
      DoLoadedCallFun(slot);
    } else if (found.table == &readyABList) {
      slot->ab = Engine::AssetBundle::LoadFromFile(PathOf(abName));
      readyABList.Remove(slot);
      loadedABList.Put(key, slot);
      DoLoadedCallFun(slot);
    }
    return slot;
  }

  slot = NewSlot(abName, key);
  slot->ab = Engine::AssetBundle::LoadFromFile(PathOf(abName));
  if (const auto* deps = DependenciesOf(abName); deps != nullptr && !deps->empty()) {
    auto names = *deps;  // a copy: a callback may read the manifest again
    for (const auto& name : names) {
      if (AssetBundleSlotPtr depend = LoadAssetBundleSync(name)) slot->dependABSlots.push_back(std::move(depend));
    }
  }
  // Registered even without a bundle: later loads return it without retrying the file.
  loadedABList.Put(key, slot);
  return slot;
}

void ResourcesManager::LoadABAsync(const std::string& abName, AssetBundleCallback callback) {
  LoadAssetBundleAsync(abName, std::move(callback));
}

AssetBundleSlotPtr ResourcesManager::LoadAssetBundleAsync(const std::string& abName, AssetBundleCallback callback) {
  std::int32_t key = HashName(abName);
  bool collision = false;
  Found found = Lookup(abName, key, "LoadAssetBundleAsync", &collision);
  if (collision) {
    if (callback) callback(nullptr);
    return nullptr;
  }
  if (AssetBundleSlotPtr slot = found.slot) {
    DoDependsRef(slot);
    if (found.table == &loadedABList) {
      if (callback) callback(slot->ab);
    } else {
      slot->loadedCallback.push_back(std::move(callback));
    }
    return slot;
  }

  AssetBundleSlotPtr slot = NewSlot(abName, key);
  slot->loadedCallback.push_back(std::move(callback));
  if (const auto* deps = DependenciesOf(abName); deps != nullptr && !deps->empty()) {
    auto names = *deps;
    slot->dependLoadingCount = static_cast<std::int32_t>(names.size());
    // One completion for all dependencies; a dependency that is loaded already reports
    // back inside this loop.
    AssetBundleCallback completion = DependencyCompletion(slot);
    for (const auto& name : names) {
      if (AssetBundleSlotPtr depend = LoadAssetBundleAsync(name, completion)) {
        slot->dependABSlots.push_back(std::move(depend));
      }
    }
  }
  if (loadingABList.size() < static_cast<std::size_t>(MAX_LOADING_COUNT)) {
    loadingABList.Put(key, slot);
    DoAsyncLoad(slot);
  } else {
    readyABList.Put(key, slot);
  }
  return slot;
}

AssetBundleCallback ResourcesManager::DependencyCompletion(const AssetBundleSlotPtr& slot) {
  // Weak: the dependencies hold this callback, and the slot holds the dependencies.
  std::weak_ptr<AssetBundleSlot> weak = slot;
  return [this, weak](const AssetBundlePtr&) {
    AssetBundleSlotPtr parent = weak.lock();
    if (!parent) return;
    if (parent->dependLoadingCount <= 0) {
      LogError("[ERROR]: LoadAssetBundleAsync load depend error! abName: " + parent->abName);
      return;
    }
    --parent->dependLoadingCount;
    if (parent->dependLoadingCount == 0 && parent->abRequest && parent->abRequest->isDone()) DoLoadedCallFun(parent);
  };
}

void ResourcesManager::DoDependsRef(const AssetBundleSlotPtr& slot) {
  ++slot->refCount;
  for (const auto& depend : slot->dependABSlots) DoDependsRef(depend);
}

void ResourcesManager::DoAsyncLoad(const AssetBundleSlotPtr& slot) {
  if (DependenciesOf(slot->abName) == nullptr) {
    // Outside the manifest: no file is opened, the callbacks get none at once.
    DoLoadedCallFun(slot);
    return;
  }
  slot->abRequest = Engine::AssetBundle::LoadFromFileAsync(PathOf(slot->abName));
  if (!slot->abRequest) {
    LogError("[ERROR]: LoadAssetBundleAsync path error! abName: " + slot->abName);
    // Nothing would ever finish a slot without a request: complete it with none now.
    DoLoadedCallFun(slot);
  }
}

void ResourcesManager::DoLoadedCallFun(const AssetBundleSlotPtr& slot) {
  if (slot->abRequest) {
    slot->ab = slot->abRequest->assetBundle();  // completes the load at once if need be
    slot->abRequest.reset();
    loadingABList.Remove(slot);
    loadedABList.Put(slot->hashCode, slot);
  }
  if (!slot->ab) {
    // Forgotten; its dependencies keep the references it gave them.
    if (!loadedABList.Remove(slot)) loadingABList.Remove(slot);
  }
  RunCallbacks(slot);
}

void ResourcesManager::RunCallbacks(const AssetBundleSlotPtr& slot) {
  if (slot->loadedCallback.empty()) return;
  // Taken out first, so that each runs exactly once even if a callback loads again.
  std::vector<AssetBundleCallback> callbacks;
  callbacks.swap(slot->loadedCallback);
  AssetBundlePtr ab = slot->ab;
  for (auto& callback : callbacks) {
    if (!callback) continue;
    // A failing callback must not cost the others their call, nor leave the tables half
    // updated in the middle of a pass.
    try {
      callback(ab);
    } catch (const std::exception& e) {
      LogError("[ERROR]: DoLoadedCallFun callback error! abName: " + slot->abName + " " + e.what());
    }
  }
}

bool ResourcesManager::UnloadAsync(const std::string& abName) { return UnloadAssetBundleAsync(abName); }

bool ResourcesManager::UnloadAssetBundleAsync(const std::string& abName) {
  std::int32_t key = HashName(abName);
  bool collision = false;
  Found found = Lookup(abName, key, "UnloadAssetBundleAsync", &collision);
  if (collision) return false;
  AssetBundleSlotPtr slot = found.slot;
  if (!slot) {
    LogError("[ERROR]: UnloadAssetBundleAsync error! abName: " + abName);
    return false;
  }
  if (slot->refCount <= 0) {
    LogError("[ERROR]: UnloadAssetBundleAsync refCount error! abName: " + abName);
    return false;
  }
  --slot->refCount;
  for (const auto& depend : slot->dependABSlots) UnloadAssetBundleAsync(depend->abName);
  if (slot->refCount != 0) return false;
  // One entry per key: a slot released to 0 again before the pass keeps its entry; an entry
  // left by a forgotten slot of the same name gives way to this one.
  if (!unloadABList.Holds(slot)) unloadABList.Put(key, slot);
  return true;
}

void ResourcesManager::FixedUpdate() {
  UpdateLoad();
  UpdateReady();
  UpdateUnload();
}

void ResourcesManager::UpdateLoad() {
  if (loadingABList.empty()) return;
  tempLoadeds.clear();
  for (const auto& slot : loadingABList) {
    if (slot->dependLoadingCount == 0 && slot->abRequest && slot->abRequest->isDone()) tempLoadeds.push_back(slot);
  }
  for (const auto& slot : tempLoadeds) {
    // A callback of an earlier slot may have completed this one (a synchronous load).
    if (slot->abRequest) DoLoadedCallFun(slot);
  }
  tempLoadeds.clear();
}

void ResourcesManager::UpdateReady() {
  const auto limit = static_cast<std::size_t>(MAX_LOADING_COUNT);
  // Rounds of at most the free places: starting a slot may complete it at once (a name
  // outside the manifest), which frees its place again, and its callbacks may take a later
  // slot out of the waiting table (a synchronous load of it). Every round starts at least
  // one slot or ends the pass.
  while (!readyABList.empty() && loadingABList.size() < limit) {
    tempLoadeds.clear();
    const std::size_t room = limit - loadingABList.size();
    for (const auto& slot : readyABList) {
      if (tempLoadeds.size() == room) break;
      tempLoadeds.push_back(slot);
    }
    bool started = false;
    for (const auto& slot : tempLoadeds) {
      if (loadingABList.size() >= limit) break;
      if (!readyABList.Remove(slot)) continue;
      loadingABList.Put(slot->hashCode, slot);
      started = true;
      DoAsyncLoad(slot);
    }
    if (!started) break;
  }
  tempLoadeds.clear();
}

void ResourcesManager::UpdateUnload() {
  if (unloadABList.empty()) return;
  tempLoadeds.clear();
  for (const auto& slot : unloadABList) {
    if (slot->refCount > 0) {
      tempLoadeds.push_back(slot);  // loaded again since the release
    } else if (slot->ab) {
      DoUnload(slot);
      loadedABList.Remove(slot);
      tempLoadeds.push_back(slot);
    } else if (!readyABList.Holds(slot) && !loadingABList.Holds(slot)) {
      // Not loading and no bundle: loaded from a missing file, or forgotten after a failed
      // background load. Nothing to unload; kept queued it would never leave the queue.
      loadedABList.Remove(slot);
      tempLoadeds.push_back(slot);
    }
    // Otherwise still waiting or loading: unloaded by a pass after its load has finished.
  }
  for (const auto& slot : tempLoadeds) unloadABList.Remove(slot);
  tempLoadeds.clear();
}

void ResourcesManager::DoUnload(const AssetBundleSlotPtr& slot) {
  if (!slot->ab) {
    LogError("[ERROR]: DoUnload error! abName: " + slot->abName);
    return;
  }
  slot->ab->Unload(true);
  slot->ab.reset();
}

AssetBundleSlotPtr ResourcesManager::FindSlot(const std::string& abName) const {
  std::int32_t key = HashName(abName);
  for (const SlotTable* table : {&loadedABList, &loadingABList, &readyABList}) {
    if (AssetBundleSlotPtr slot = table->Find(key)) return slot->abName == abName ? slot : nullptr;
  }
  return nullptr;
}

ResourcesManager::SlotState ResourcesManager::StateOf(const std::string& abName) const {
  AssetBundleSlotPtr slot = FindSlot(abName);
  if (!slot) return SlotState::None;
  if (loadedABList.Holds(slot)) return SlotState::Loaded;
  if (loadingABList.Holds(slot)) return SlotState::Loading;
  return SlotState::Waiting;
}

bool ResourcesManager::IsQueuedForUnload(const std::string& abName) const {
  AssetBundleSlotPtr slot = unloadABList.Find(HashName(abName));
  return slot && slot->abName == abName;
}

}  // namespace Vorn
