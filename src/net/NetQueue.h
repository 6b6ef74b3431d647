#pragma once
// A thread-safe FIFO queue of records that carry their own link: any number of threads
// enqueue, one thread (the main thread) dequeues. Neither side locks or allocates, so an
// idle check is one atomic load.
#include <atomic>

namespace Vorn {

struct QueueLink {
  std::atomic<QueueLink*> next{nullptr};
};

// T derives from QueueLink. A record is in at most one queue at a time.
template <class T>
class NetQueue {
 public:
  NetQueue() = default;
  NetQueue(const NetQueue&) = delete;
  NetQueue& operator=(const NetQueue&) = delete;

  // Any thread.
  void Enqueue(T* record) { Link(record); }

  // Consumer thread only. Null when empty, or when the next record is still being linked in
  // by a producer (it is then taken by a later call).
  T* TryDequeue() {
    QueueLink* head = m_head;
    QueueLink* next = head->next.load(std::memory_order_acquire);
    if (head == &m_stub) {
      if (!next) return nullptr;
      m_head = head = next;
      next = next->next.load(std::memory_order_acquire);
    }
    if (next) {
      m_head = next;
      return static_cast<T*>(head);
    }
    if (head != m_tail.load(std::memory_order_acquire)) return nullptr;
    // head is the last record: put the stub behind it so head can leave.
    Link(&m_stub);
    next = head->next.load(std::memory_order_acquire);
    if (!next) return nullptr;
    m_head = next;
    return static_cast<T*>(head);
  }

  // Consumer thread only.
  bool Empty() const {
    return m_head == &m_stub && !m_stub.next.load(std::memory_order_acquire);
  }

 private:
  void Link(QueueLink* link) {
    link->next.store(nullptr, std::memory_order_relaxed);
    QueueLink* previous = m_tail.exchange(link, std::memory_order_acq_rel);
    previous->next.store(link, std::memory_order_release);
  }

  QueueLink m_stub;
  QueueLink* m_head = &m_stub;                // consumer only
  std::atomic<QueueLink*> m_tail{&m_stub};    // producers
};

}  // namespace Vorn
