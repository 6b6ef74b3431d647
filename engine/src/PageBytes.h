#pragma once
// Bytes in memory taken straight from the system and given back to it whole when they go.
// A large block of the general heap, once freed, stays resident with the thread arena that
// held it (and raises the size from which the heap maps blocks of their own), so a body of
// megabytes read once would otherwise be paid for after it is gone.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace Engine {

class PageBytes {
 public:
  PageBytes() = default;
  PageBytes(const PageBytes&) = delete;
  PageBytes& operator=(const PageBytes&) = delete;
  ~PageBytes() {
    if (data_) ::munmap(data_, capacity_);
  }

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_ ? data_ : "", size_}; }

  // Room for at least `bytes` in all; false when the system has none.
  bool Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return true;
    const std::size_t capacity = Rounded(bytes);
    void* pages = MAP_FAILED;
#ifdef MREMAP_MAYMOVE
    if (data_) pages = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
#endif
    if (pages == MAP_FAILED) {
      pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) return false;
      if (data_) {
        std::memcpy(pages, data_, size_);
        ::munmap(data_, capacity_);
      }
    }
    data_ = static_cast<char*>(pages);
    capacity_ = capacity;
    return true;
  }

  // Appends, growing by doubling when the room is used up; false when the system has no room.
  bool Append(const char* bytes, std::size_t n) {
    if (size_ + n > capacity_ && !Reserve(std::max(size_ + n, capacity_ * 2))) return false;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
  }

 private:
  static std::size_t Rounded(std::size_t bytes) {
    constexpr std::size_t kPage = 64 * 1024;  // a multiple of every page size in use
    return (bytes + kPage - 1) / kPage * kPage;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace Engine
