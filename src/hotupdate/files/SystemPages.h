#pragma once
// An allocator for the large buffers of a manifest read (record chunks, the table's index,
// a file's read buffer): a block past kFromSystem bytes comes straight from the system and
// goes straight back to it when freed. Left to the general allocator, a large block freed on
// a worker thread stays with that thread's arena, resident after the check that needed it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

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

// Bytes from the system for a text that is built up, read once and dropped (a piece of a
// body as it arrives): appended with memcpy and grown by remapping its pages, not by copying
// them, where the system can.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(PageBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PageBuffer& operator=(PageBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~PageBuffer() {
    if (data_) ::munmap(data_, capacity_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_ ? data_ : "", size_}; }

  // Room for `bytes` in all; throws std::bad_alloc when the system has none.
  void Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    const std::size_t capacity = PageAllocator<char>::Rounded(bytes);
    void* pages = MAP_FAILED;
#ifdef MREMAP_MAYMOVE
    if (data_) pages = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
#endif
    if (pages == MAP_FAILED) {
      pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) throw std::bad_alloc();
      if (data_) {
        std::memcpy(pages, data_, size_);
        ::munmap(data_, capacity_);
      }
    }
    data_ = static_cast<char*>(pages);
    capacity_ = capacity;
  }
  // Grows by doubling when the room is used up.
  void Append(std::string_view bytes) {
    if (size_ + bytes.size() > capacity_) Reserve(std::max(size_ + bytes.size(), capacity_ * 2));
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Truncate(std::size_t size) { size_ = std::min(size, size_); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace Vorn::Exclude
