#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace vok {

// A list of plain values that keeps its first N inside the object and moves
// to the heap only beyond them: a typical message parses without a single
// allocation, and a huge one still parses.
template <typename T, size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallVector() = default;
  SmallVector(const SmallVector&) = delete;
  SmallVector& operator=(const SmallVector&) = delete;
  SmallVector(SmallVector&& other) noexcept { *this = std::move(other); }
  SmallVector& operator=(SmallVector&& other) noexcept {
    // Only the elements in use are copied: the rest were never written.
    if (other.heap_.empty()) std::memcpy(inline_, other.inline_, other.size_ * sizeof(T));
    heap_ = std::move(other.heap_);
    size_ = other.size_;
    other.clear();
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_.empty() ? Inline() : heap_.data(); }
  const T* data() const { return heap_.empty() ? Inline() : heap_.data(); }
  T& operator[](size_t index) { return data()[index]; }
  const T& operator[](size_t index) const { return data()[index]; }
  T& back() { return data()[size_ - 1]; }
  std::span<const T> view() const { return {data(), size_}; }

  void push_back(const T& value) {
    if (heap_.empty() && size_ < N) {
      new (inline_ + size_ * sizeof(T)) T(value);
      ++size_;
      return;
    }
    if (heap_.empty()) {
      heap_.reserve(N * 2);
      heap_.assign(Inline(), Inline() + size_);
    }
    heap_.push_back(value);
    ++size_;
  }
  // Makes the list count copies of the value.
  void fill(size_t count, const T& value) {
    clear();
    if (count <= N) {
      for (size_t i = 0; i < count; ++i) new (inline_ + i * sizeof(T)) T(value);
    } else {
      heap_.assign(count, value);
    }
    size_ = count;
  }
  void clear() {
    size_ = 0;
    heap_.clear();
  }

 private:
  // Left unwritten until used: a message is made for every datagram, and
  // clearing kilobytes it mostly never touches would cost more than its
  // parse.
  T* Inline() { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* Inline() const { return std::launder(reinterpret_cast<const T*>(inline_)); }

  alignas(T) std::byte inline_[N * sizeof(T)];
  std::vector<T> heap_;
  size_t size_ = 0;
};

}  // namespace vok
