/*
 * Keeps released objects in one queue per dynamic type and hands them out again before making new
 * ones. A request is checked, led to its type's queue through a shared map, and served from the
 * front of that queue or by the type's factory; a release runs the other way and ends at the back.
 * The map has one lock and each queue its own, taken in that order when both are held. A
 * generation number tells threads with cached queues that the map was emptied.
 */
#include "net/ReferencePool.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace Vorn {
namespace {

// The map of collections, guarded by its own lock. Never destroyed: records may still be
// released from an I/O thread while the process exits.
struct Collections {
  std::mutex lock;
  std::unordered_map<std::type_index, ReferencePool::CollectionPtr> byType;
  std::atomic<uint64_t> generation{0};  // advanced by ClearAll, under the lock
};

Collections& TheCollections() {
  static Collections* collections = new Collections();
  return *collections;
}

}  // namespace

ReferenceType::ReferenceType(const std::type_info& info, bool isClass, bool isAbstract,
                             bool isReference, IReference* (*create)())
    : m_index(info),
      m_fullName(Demangle(info.name())),
      m_isClass(isClass),
      m_isAbstract(isAbstract),
      m_isReference(isReference),
      m_create(create) {}

// Turns a mangled name such as "N4Vorn10IReferenceE" into "Vorn::IReference"; when demangling
// fails, the raw name is kept.
std::string ReferenceType::Demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && readable ? readable : name;
  // The demangler allocates with malloc, so the buffer needs free, after the copy above; free
  // accepts null.
  std::free(readable);
  return result;
}

ReferencePool::ReferenceCollection::~ReferenceCollection() {
  for (IReference* reference : m_References) delete reference;
}

IReference* ReferencePool::ReferenceCollection::Take() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_References.empty()) return nullptr;
  IReference* reference = m_References.front();
  m_References.pop_front();
  // Reset under the same lock that Put checks it under, so the object can be released again later.
  reference->m_pooled = false;
  return reference;
}

void ReferencePool::ReferenceCollection::Put(IReference* reference) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (reference->m_pooled) throw std::invalid_argument("The reference has been released.");
  reference->m_pooled = true;
  m_References.push_back(reference);
}

void ReferencePool::ReferenceCollection::RemoveAll() {
  std::deque<IReference*> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    dropped.swap(m_References);
  }
  // Destructors run after the lock is dropped, so they do not hold up Take or Put on this
  // collection.
  for (IReference* reference : dropped) delete reference;
}

size_t ReferencePool::ReferenceCollection::Size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_References.size();
}

IReference* ReferencePool::Acquire(const ReferenceType* referenceType) {
  InternalCheckReferenceType(referenceType);
  const CollectionPtr collection = GetReferenceCollection(referenceType->Index());
  if (IReference* pooled = collection->Take()) return pooled;
  IReference* made = referenceType->Create();
  if (!made)
    throw std::invalid_argument("Reference type '" + referenceType->FullName() +
                                "' has no default constructor.");
  return made;
}

void ReferencePool::ReleaseReference(IReference* reference) {
  if (!reference) throw std::invalid_argument("Reference is invalid.");
  // The object's own type is a non-abstract IReference class by construction, so the type
  // check cannot fail here; its collection is found by that type.
  const CollectionPtr collection = GetReferenceCollection(std::type_index(typeid(*reference)));
  // Clear comes before Put: once queued, the object can be taken by another thread, and clearing
  // it then would wipe a record in use.
  reference->Clear();
  collection->Put(reference);
}

void ReferencePool::RemoveAll(const ReferenceType* referenceType) {
  InternalCheckReferenceType(referenceType);
  GetReferenceCollection(referenceType->Index())->RemoveAll();
}

void ReferencePool::ClearAll() {
  Collections& all = TheCollections();
  std::lock_guard<std::mutex> guard(all.lock);
  // Lock order is map, then collection. Record destructors run here with the map locked, so they
  // must not call anything that looks up a collection.
  for (auto& [type, collection] : all.byType) collection->RemoveAll();
  all.byType.clear();
  // A thread that cached a collection at generation 0 now reads 1 and looks its type up again.
  all.generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t ReferencePool::Generation() {
  return TheCollections().generation.load(std::memory_order_acquire);
}

int ReferencePool::Count() {
  Collections& all = TheCollections();
  std::lock_guard<std::mutex> guard(all.lock);
  // Counts types with a collection, not waiting objects; an emptied collection still counts until
  // ClearAll.
  return static_cast<int>(all.byType.size());
}

void ReferencePool::InternalCheckReferenceType(const ReferenceType* referenceType) {
  if (!referenceType) throw std::invalid_argument("Reference type is invalid.");
  // int and IReference itself both stop here; std::string passes as a class and is refused by the
  // next check.
  if (!referenceType->IsClass() || referenceType->IsAbstract())
    throw std::invalid_argument("Reference type is not a non-abstract class type.");
  if (!referenceType->IsReference())
    throw std::invalid_argument("Reference type '" + referenceType->FullName() + "' is invalid.");
}

ReferencePool::CollectionPtr ReferencePool::GetReferenceCollection(const ReferenceType* referenceType) {
  if (!referenceType) throw std::invalid_argument("ReferenceType is invalid.");
  return GetReferenceCollection(referenceType->Index());
}

ReferencePool::CollectionPtr ReferencePool::GetReferenceCollection(std::type_index referenceType) {
  Collections& all = TheCollections();
  std::lock_guard<std::mutex> guard(all.lock);
  CollectionPtr& collection = all.byType[referenceType];
  if (!collection) collection = std::make_shared<ReferenceCollection>(referenceType);
  // Returns a shared copy, so the collection outlives its map entry if ClearAll runs while the
  // caller uses it.
  return collection;
}

}  // namespace Vorn
