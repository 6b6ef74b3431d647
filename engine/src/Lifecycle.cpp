// The lifecycle of objects and behaviours: attach, activate, deactivate, destroy. Every
// user callback runs guarded, so a throwing hook is logged and the scene goes on.

#include <algorithm>

#include "World.h"

namespace Engine {

namespace {

// Removes the world's plain pointers to a behaviour and must run before the behaviour is freed.
// Slots are set to null instead of erased, so loops that go by index keep their place until
// Compact closes the holes.
void ForgetBehaviour(detail::World* world, Behaviour& b) {
  if (!world) return;
  detail_access::LeavePerFrame(*world, b);
  const std::size_t slot = detail_access::slot(b);
  if (slot < world->behaviours.size() && world->behaviours[slot] == &b) {
    world->behaviours[slot] = nullptr;
    ++world->behaviourHoles;
  }
  if (detail_access::startQueued(b)) {
    std::replace(world->startQueue.begin(), world->startQueue.end(), &b, static_cast<Behaviour*>(nullptr));
    // Both lists are cleared because the behaviour may stand in either one; the flag spares the
    // search for behaviours that were not queued.
    std::replace(world->startScratch.begin(), world->startScratch.end(), &b, static_cast<Behaviour*>(nullptr));
    detail_access::startQueued(b) = false;
  }
}

// OnDestroy of the awake behaviours of one object, then the same for its children.
void CallOnDestroyTree(GameObject& object) {
  auto& components = detail_access::components(object);
  // The size is read again at each step, since OnDestroy may add components to the object.
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto* b = dynamic_cast<Behaviour*>(components[i].get());
    if (b && detail_access::awoken(*b)) {
      detail::Guarded("OnDestroy", [&] { detail_access::CallOnDestroy(*b); });
    }
  }
}

// Goes from parent to children: the object's own OnDestroy calls run first, then each child
// subtree is destroyed completely, and only then are the object's own components marked dead. A
// parent's components therefore still exist while OnDestroy runs in its children.
void DestroyTree(detail::World* world, GameObject& object) {
  CallOnDestroyTree(object);
  // A copy, so that changes to the child list during the loop do not disturb it.
  const std::vector<GameObject*> children = object.children();
  for (GameObject* child : children) {
    if (child->liveness()->target) DestroyTree(world, *child);
  }
  auto& components = detail_access::components(object);
  for (auto& c : components) {
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
      if (world) detail::KillRoutinesOf(*world, *b);
      ForgetBehaviour(world, *b);
    }
    c->liveness()->target = nullptr;
  }
  object.liveness()->target = nullptr;
  detail_access::Unlink(object);
  if (!world) return;
  std::size_t slot = detail_access::slot(object);
  if (slot < world->objects.size() && world->objects[slot].get() == &object) {
    // The slot is emptied before the object is freed, so code run by its destructor finds null
    // there and not a half-destroyed object.
    std::unique_ptr<GameObject> owned = std::move(world->objects[slot]);
    ++world->objectHoles;
    owned.reset();
  }
}

}  // namespace

void detail_access::Attach(GameObject& owner, std::unique_ptr<Component> component) {
  detail::World& world = detail::RequireWorld("AddComponent");
  // The owner is set before AwakeAndEnable below, so Awake can already use it.
  component->gameObject_ = &owner;
  Component* raw = component.get();
  owner.components_.push_back(std::move(component));
  if (auto* b = dynamic_cast<Behaviour*>(raw)) {
    if (b->perFrameCalls_ == Behaviour::kCallsUndeclared) b->perFrameCalls_ = Behaviour::kAllPerFrameCalls;
    // order_ is the key in the per-frame lists and does not change afterwards, whereas slot_ is
    // only a position and is renumbered by Compact.
    b->order_ = world.nextBehaviourOrder++;
    b->slot_ = static_cast<std::uint32_t>(world.behaviours.size());
    world.behaviours.push_back(b);
    // On an inactive object Awake waits for PropagateActive, and during a suspension for
    // ResumeLifecycle.
    if (owner.activeInHierarchy_ && world.lifecycleSuspended == 0) AwakeAndEnable(*b);
  }
}

void detail_access::AwakeAndEnable(Behaviour& b) {
  if (!b.awoken_) {
    // Set before the call, so that an Awake which leads back here is not run twice.
    b.awoken_ = true;
    detail::Guarded("Awake", [&] { b.Awake(); });
  }
  GameObject* object = b.gameObject();
  // Awake may have switched the object or the behaviour off, so the state is read after it.
  // enableDelivered_ keeps OnEnable from being repeated without an OnDisable in between.
  if (!b.liveness()->target || !object || !object->activeInHierarchy_ || !b.enabled_ || b.enableDelivered_) return;
  b.enableDelivered_ = true;
  detail::Guarded("OnEnable", [&] { b.OnEnable(); });
  if (!b.started_ && !b.startQueued_ && b.liveness()->target) {
    if (auto* world = detail::CurrentWorld()) {
      b.startQueued_ = true;
      world->startQueue.push_back(&b);
    }
  }
}

void detail_access::Disable(Behaviour& b) {
  // Pairs OnDisable with a delivered OnEnable: a behaviour that never got the one does not get the
  // other.
  if (!b.enableDelivered_) return;
  b.enableDelivered_ = false;
  detail::Guarded("OnDisable", [&] { b.OnDisable(); });
}

// Brings the behaviour's membership in the per-frame lists in line with its state. Call it after a
// change to started_, enabled_ or the object's activity; repeating it does nothing.
void detail_access::SyncPerFrame(Behaviour& b) {
  detail::World* world = detail::CurrentWorld();
  if (!world) return;
  const GameObject* object = b.gameObject_;
  const bool runs = b.started_ && b.enabled_ && object && object->activeInHierarchy_ && b.liveness()->target;
  const unsigned wanted = runs ? (b.perFrameCalls_ & Behaviour::kAllPerFrameCalls) : 0u;
  // One bit per pass, set where membership must change. With wanted 5 and listed_ 1 the change is
  // 4, so only pass 2 gets an insert; with wanted 0 and listed_ 5, passes 0 and 2 get a removal.
  const unsigned change = wanted ^ b.listed_;
  if (change == 0) return;
  for (std::size_t k = 0; k < detail::kPerFramePasses; ++k) {
    const unsigned bit = 1u << k;
    if (!(change & bit)) continue;
    if (wanted & bit) {
      world->perFrame[k].Insert(&b, b.order_);
    } else {
      world->perFrame[k].Remove(b.order_);
    }
  }
  // listed_ is an unsigned char, so it has room for at most eight passes.
  b.listed_ = static_cast<unsigned char>(wanted);
}

void detail_access::LeavePerFrame(detail::World& world, Behaviour& b) {
  for (std::size_t k = 0; k < detail::kPerFramePasses; ++k) {
    if (b.listed_ & (1u << k)) world.perFrame[k].Remove(b.order_);
  }
  b.listed_ = 0;
}

void detail_access::PropagateActive(GameObject& object, bool active) {
  object.activeInHierarchy_ = active;
  detail::World* world = detail::CurrentWorld();
  const bool callbacks = world && world->lifecycleSuspended == 0;
  auto& components = object.components_;
  // The passes follow at once, before any callback can look.
  for (const auto& c : components) {
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) SyncPerFrame(*b);
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    // A callback that flipped the object back has handled the rest itself.
    if (object.activeInHierarchy_ != active) return;
    auto* b = dynamic_cast<Behaviour*>(components[i].get());
    if (!b) continue;
    if (active) {
      if (callbacks) AwakeAndEnable(*b);
    } else {
      if (callbacks) Disable(*b);
      // Routines end even while callbacks are suspended.
      if (world) detail::KillRoutinesOf(*world, *b);
    }
  }
  for (std::size_t i = 0; i < object.children_.size(); ++i) {
    if (object.activeInHierarchy_ != active) return;
    GameObject* child = object.children_[i];
    // A child that is switched off itself stays inactive under an active parent. Its state then
    // does not change, and its whole subtree is skipped.
    const bool childActive = active && child->activeSelf_;
    if (child->activeInHierarchy_ != childActive) PropagateActive(*child, childActive);
  }
}

void detail_access::DestroyComponentNow(Component& c) {
  if (!c.liveness()->target) return;
  detail::World* world = detail::CurrentWorld();
  if (auto* b = dynamic_cast<Behaviour*>(&c)) {
    Disable(*b);
    if (world) detail::KillRoutinesOf(*world, *b);
    // A behaviour that was never awake gets no OnDestroy.
    if (b->awoken_) detail::Guarded("OnDestroy", [&] { b->OnDestroy(); });
    ForgetBehaviour(world, *b);
  }
  c.liveness()->target = nullptr;
  GameObject* owner = c.gameObject_;
  if (!owner) return;
  auto& list = owner->components_;
  // Searched only now, because the callbacks above may have changed the list and shifted
  // positions.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
  if (it != list.end()) {
    // Taken out of the list before it is freed, so the destructor runs against a list that no
    // longer holds it.
    std::unique_ptr<Component> owned = std::move(*it);
    list.erase(it);
    owned.reset();
  }
}

void detail_access::DestroyObjectNow(GameObject& object) {
  if (!object.liveness()->target) return;
  detail::World* world = detail::CurrentWorld();
  // OnDisable (and the end of routines) across the whole subtree comes before any OnDestroy.
  if (object.activeInHierarchy_) PropagateActive(object, false);
  if (!object.liveness()->target) return;
  DestroyTree(world, object);
}

void detail_access::ResumeLifecycle(detail::World& world) {
  // Suspensions nest: going from 2 to 1 returns here, and only the step from 1 to 0 delivers the
  // postponed callbacks.
  if (--world.lifecycleSuspended > 0) return;
  // Visits objects from the slot noted for the suspension onward. Behaviours already awake and
  // enabled are passed over by the flags in AwakeAndEnable.
  for (std::size_t i = world.suspendedFromSlot; i < world.objects.size(); ++i) {
    GameObject* object = world.objects[i].get();
    if (!object) continue;
    auto& components = object->components_;
    for (std::size_t k = 0; k < components.size(); ++k) {
      if (!object->activeInHierarchy_) break;
      if (auto* b = dynamic_cast<Behaviour*>(components[k].get())) AwakeAndEnable(*b);
    }
  }
}

void detail_access::Compact(detail::World& world) {
  for (detail::PerFrameList& list : world.perFrame) list.Compact();
  // Slots must not move during a suspension, since suspendedFromSlot is an index into objects.
  if (world.lifecycleSuspended > 0) return;
  if (world.behaviourHoles > 0) {
    std::erase(world.behaviours, nullptr);
    // Slots are used to find entries again, so they are rewritten after the erase: in A, null, C
    // the slot of C goes from 2 to 1.
    for (std::size_t i = 0; i < world.behaviours.size(); ++i) world.behaviours[i]->slot_ = static_cast<std::uint32_t>(i);
    world.behaviourHoles = 0;
  }
  if (world.objectHoles > 0) {
    std::erase(world.objects, nullptr);
    for (std::size_t i = 0; i < world.objects.size(); ++i) world.objects[i]->slot_ = i;
    world.objectHoles = 0;
  }
}

void detail_access::DestroyAll(detail::World& world, bool keepPersistent) {
  // OnDestroy may create objects; a few passes catch those, then the rest goes silently.
  for (int pass = 0; pass < 8; ++pass) {
    bool any = false;
    for (std::size_t i = 0; i < world.objects.size(); ++i) {
      GameObject* object = world.objects[i].get();
      // Only roots are picked, as children go with their parent. The persistent mark therefore
      // counts on the root alone.
      if (!object || object->parent_ || (keepPersistent && object->dontDestroyOnLoad_)) continue;
      any = true;
      DestroyObjectNow(*object);
    }
    if (!any) break;
  }
  Compact(world);
}

}  // namespace Engine
