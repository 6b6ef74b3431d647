#pragma once
// An allocator for the large buffers of a manifest read (record chunks, the table's index,
// a file's read buffer): a block past kFromSystem bytes comes straight from the system and
// goes straight back to it when freed. Left to the general allocator, a large block freed on
// a worker thread stays with that thread's arena, resident after the check that needed it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <limits>
#include <new>

namespace Vorn::Exclude {

template <class T>
struct PageAllocator {
  using value_type = T;
  static constexpr std::size_t kFromSystem = 256 * 1024;  // bytes; smaller blocks use new

  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) noexcept {}  // NOLINT: rebinding

  static std::size_t Rounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
  }
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kFromSystem) return static_cast<T*>(::operator new(bytes));
    void* pages = ::mmap(nullptr, Rounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(pages);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kFromSystem) {
      ::operator delete(p);
    } else {
      ::munmap(p, Rounded(bytes));
    }
  }
  template <class U>
  bool operator==(const PageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace Vorn::Exclude
