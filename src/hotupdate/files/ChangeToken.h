#pragma once
// ChangeToken: the text of a manifest entry's md5, kept in the record itself. An md5 in
// hex is 32 characters, past what a std::string holds without a heap block of its own; a
// manifest of 100,000 entries would make 100,000 such blocks. A text of up to kInPlace
// bytes is kept in place; a longer one (a manifest may hold any text there) goes to the
// heap. It reads like a string: compares with strings and texts, converts to
// std::string_view and std::string, and joins with + into a std::string.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace Vorn::Exclude {

class ChangeToken {
 public:
  // Bytes kept in place; the last byte of the storage says how many are used (kOnHeap: the
  // text is on the heap, its address and length at the start of the storage).
  static constexpr std::size_t kInPlace = 39;

  ChangeToken() noexcept { bytes_[kInPlace] = 0; }
  ChangeToken(std::string_view text) { Set(text); }  // NOLINT: implicit, as a string's
  ChangeToken(const std::string& text) : ChangeToken(std::string_view(text)) {}  // NOLINT
  ChangeToken(const char* text) : ChangeToken(std::string_view(text)) {}  // NOLINT
  ChangeToken(const ChangeToken& other) : ChangeToken(other.view()) {}
  ChangeToken(ChangeToken&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kInPlace] = 0;
  }
  ~ChangeToken() { Free(); }

  ChangeToken& operator=(const ChangeToken& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  ChangeToken& operator=(ChangeToken&& other) noexcept {
    if (this != &other) {
      Free();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.bytes_[kInPlace] = 0;
    }
    return *this;
  }
  ChangeToken& operator=(std::string_view text) { return Assign(text); }
  ChangeToken& operator=(const std::string& text) { return Assign(text); }
  ChangeToken& operator=(const char* text) { return Assign(text); }

  std::string_view view() const noexcept {
    if (!onHeap()) return {bytes_, static_cast<std::size_t>(bytes_[kInPlace])};
    return {HeapData(), HeapSize()};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a string
  operator std::string() const { return std::string(view()); }   // NOLINT

  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return view().data(); }

  friend bool operator==(const ChangeToken& a, const ChangeToken& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const ChangeToken& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ChangeToken& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const ChangeToken& a, const char* b) noexcept { return a.view() == b; }

  friend std::string operator+(const ChangeToken& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
  }
  friend std::string operator+(const ChangeToken& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const ChangeToken& a, const std::string& b) { return a + std::string_view(b); }
  friend std::string operator+(std::string a, const ChangeToken& b) {
    a += b.view();
    return a;
  }
  friend std::string operator+(const char* a, const ChangeToken& b) { return std::string(a) + b; }

  friend std::ostream& operator<<(std::ostream& out, const ChangeToken& token) { return out << token.view(); }

 private:
  static constexpr unsigned char kOnHeap = 0xFF;

  bool onHeap() const noexcept { return static_cast<unsigned char>(bytes_[kInPlace]) == kOnHeap; }
  char* HeapData() const noexcept {
    char* data;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  std::size_t HeapSize() const noexcept {
    std::size_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }

  // Fills an empty token (nothing of its own on the heap).
  void Set(std::string_view text) {
    if (text.size() <= kInPlace) {
      // memmove: the text may be this token's own bytes (a token assigned a view of itself).
      std::memmove(bytes_, text.data(), text.size());
      bytes_[kInPlace] = static_cast<char>(text.size());
      return;
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    const std::size_t size = text.size();
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    bytes_[kInPlace] = static_cast<char>(kOnHeap);
  }
  ChangeToken& Assign(std::string_view text) {
    if (!onHeap()) {
      Set(text);
      return *this;
    }
    // The text may live in this token's heap block: copy it out before the block goes.
    ChangeToken copy(text);
    *this = std::move(copy);
    return *this;
  }
  void Free() noexcept {
    if (onHeap()) delete[] HeapData();
    bytes_[kInPlace] = 0;
  }

  char bytes_[kInPlace + 1];
};

}  // namespace Vorn::Exclude
