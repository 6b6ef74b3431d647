#pragma once
// Singleton<T>: base of the managers that live on a host object of their own.
//
// Inst() creates, on first use, an object "[Inst - <T>]" that survives scene changes and
// carries the one T. Once that component is destroyed (in practice when the app quits),
// Inst() returns nullptr for the rest of the process; callers during shutdown must accept
// that. OnInit() is the managers' initialisation hook; Inst() never calls it. Each T has
// its own instance, host object and quit flag. Main thread only, no locks.
#include <string>
#include <string_view>
#include <typeinfo>

#include "core/ProcessState.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace Vorn {

namespace detail {
// "AudioManager" for Vorn::AudioManager: the type's own name without namespaces.
std::string SimpleTypeName(const std::type_info& type);
}  // namespace detail

template <class T>
class Singleton : public Engine::Behaviour {
 public:
  static T* Inst() {
    if (s_bApplicationIsQuit) return nullptr;
    if (!s_Instance) {
      Engine::GameObject* host = Engine::GameObject::Create("[Inst - " + detail::SimpleTypeName(typeid(T)) + "]");
      s_RootTran = host;
      s_Instance = host->AddComponent<T>();
      Engine::DontDestroyOnLoad(host);
      RegisterResetOnce();
    }
    return s_Instance.Get();
  }

  // The host object, the node other objects can be parented under.
  Engine::GameObject* rootTran() const { return s_RootTran.Get(); }

  virtual void OnInit() {}

  // The quit flag: set once the instance component has been destroyed; never reset.
  static bool applicationIsQuit() { return s_bApplicationIsQuit; }

 protected:
  Singleton() = default;

  // Managers that need their own destruction step override this; the quit flag is set
  // first either way.
  virtual void OnSingletonDestroy() {}

 private:
  void OnDestroy() final {
    if (s_Instance.Get() == this) s_bApplicationIsQuit = true;
    OnSingletonDestroy();
  }

  static void RegisterResetOnce() {
    if (s_resetRegistered) return;
    s_resetRegistered = true;
    RegisterProcessReset([] {
      s_Instance.Reset();
      s_RootTran.Reset();
      s_bApplicationIsQuit = false;
      s_resetRegistered = false;
    });
  }

  static inline Engine::Ref<Engine::GameObject> s_RootTran;
  static inline bool s_bApplicationIsQuit = false;
  static inline Engine::Ref<T> s_Instance;
  static inline bool s_resetRegistered = false;
};

}  // namespace Vorn
