#pragma once
// A small per-type pool of reusable records. Every operation may be called from any thread:
// records are acquired on the I/O threads and released on the main thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace Vorn {

class IReference {
 public:
  virtual ~IReference() = default;
  // Makes the object ready for reuse.
  virtual void Clear() = 0;

 private:
  friend class ReferencePool;
  bool m_pooled = false;  // true while it waits in its collection; guarded by that lock
};

// A type as the pool sees it: what it is and how to make one. A stand-in for run-time type
// information, so that "a type" can be passed around and checked.
class ReferenceType {
 public:
  template <class T>
  static const ReferenceType* Of();

  std::type_index Index() const { return m_index; }
  const std::string& FullName() const { return m_fullName; }
  bool IsClass() const { return m_isClass; }
  bool IsAbstract() const { return m_isAbstract; }
  bool IsReference() const { return m_isReference; }
  // Null when the type cannot be made with a default constructor.
  IReference* Create() const { return m_create ? m_create() : nullptr; }

 private:
  ReferenceType(const std::type_info& info, bool isClass, bool isAbstract, bool isReference,
                IReference* (*create)());
  static std::string Demangle(const char* name);

  std::type_index m_index;
  std::string m_fullName;
  bool m_isClass;
  bool m_isAbstract;
  bool m_isReference;
  IReference* (*m_create)();
};

class ReferencePool {
 public:
  ReferencePool() = delete;

  class ReferenceCollection {
   public:
    explicit ReferenceCollection(std::type_index referenceType) : m_ReferenceType(referenceType) {}
    ~ReferenceCollection();
    ReferenceCollection(const ReferenceCollection&) = delete;
    ReferenceCollection& operator=(const ReferenceCollection&) = delete;

    std::type_index ReferenceType() const { return m_ReferenceType; }
    // Oldest released object, or null when none waits.
    IReference* Take();
    // Throws "The reference has been released." when the object already waits here.
    void Put(IReference* reference);
    void RemoveAll();
    size_t Size() const;

   private:
    mutable std::mutex m_lock;
    std::deque<IReference*> m_References;  // owned; FIFO, unbounded
    const std::type_index m_ReferenceType;
  };
  using CollectionPtr = std::shared_ptr<ReferenceCollection>;

  // A pooled or new T, owned by the caller until Release.
  template <class T>
  static T* Acquire() {
    static_assert(std::is_base_of_v<IReference, T> && !std::is_abstract_v<T>,
                  "ReferencePool pools non-abstract IReference classes");
    ReferenceCollection& collection = CollectionOf<T>();
    if (collection.ReferenceType() != std::type_index(typeid(T)))
      throw std::invalid_argument("Type is invalid.");
    if (IReference* pooled = collection.Take()) return static_cast<T*>(pooled);
    return new T();
  }

  // A pooled or new object of the given type; throws for a type the pool cannot hold.
  static IReference* Acquire(const ReferenceType* referenceType);

  // Clears the object and returns it to the pool of its own (dynamic) type; the pool owns it
  // from then on. Throws "Reference is invalid." for null and "The reference has been
  // released." when it already waits in the pool (it stays there once).
  template <class T>
  static void Release(T* reference) {
    static_assert(std::is_base_of_v<IReference, T>, "ReferencePool pools IReference classes");
    if constexpr (std::is_final_v<T>) {
      // The static type is the object's own type: its collection is known without a lookup.
      if (!reference) throw std::invalid_argument("Reference is invalid.");
      reference->Clear();
      CollectionOf<T>().Put(reference);
    } else {
      ReleaseReference(reference);
    }
  }

  static void RemoveAll(const ReferenceType* referenceType);
  static void ClearAll();
  static int Count();
  static void InternalCheckReferenceType(const ReferenceType* referenceType);
  static CollectionPtr GetReferenceCollection(const ReferenceType* referenceType);

 private:
  static CollectionPtr GetReferenceCollection(std::type_index referenceType);
  static void ReleaseReference(IReference* reference);

  // The collection of T as this thread last found it, looked up again after a ClearAll: the
  // records of a connection are acquired and released for every packet, and the map's lock
  // would otherwise be taken twice per packet by the I/O and main threads in turn.
  template <class T>
  static ReferenceCollection& CollectionOf() {
    struct Cached {
      uint64_t generation = ~uint64_t{0};
      CollectionPtr collection;  // keeps a forgotten collection alive while cached
    };
    thread_local Cached cached;
    const uint64_t now = Generation();
    if (cached.generation != now) {
      cached.collection = GetReferenceCollection(std::type_index(typeid(T)));
      cached.generation = now;
    }
    return *cached.collection;
  }
  // Changes whenever ClearAll forgets the collections.
  static uint64_t Generation();
};

template <class T>
const ReferenceType* ReferenceType::Of() {
  IReference* (*create)() = nullptr;
  if constexpr (std::is_base_of_v<IReference, T> && !std::is_abstract_v<T> &&
                std::is_default_constructible_v<T>)
    create = [] { return static_cast<IReference*>(new T()); };
  static const ReferenceType type(typeid(T), std::is_class_v<T>, std::is_abstract_v<T>,
                                  std::is_base_of_v<IReference, T>, create);
  return &type;
}

}  // namespace Vorn
