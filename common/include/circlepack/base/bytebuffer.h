// Bytes in one block, for the readers' buffers and the outputs'. Growing keeps
// what the block holds and sets nothing else, and a large block grows in place:
// the allocator maps a large block on its own, and moves it by changing the
// page tables instead of copying it. Pages never written take no memory. So a
// buffer grown to hold one long line costs about that line, not two or three
// times it while it grows. (The allocator, unlike a mapping of our own, also
// lets the sanitizers check every access.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace circlepack {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t size) { resize(size); }
  ~ByteBuffer() { std::free(data_); }
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // SIZE bytes, the first of them those held before.
  void resize(std::size_t size) {
    if (size == size_) return;
    if (size == 0) {
      std::free(data_);
      data_ = nullptr;
    } else {
      void* moved = std::realloc(data_, size);
      if (moved == nullptr) throw std::bad_alloc();
      data_ = static_cast<char*>(moved);
    }
    size_ = size;
  }
  // At least SIZE bytes, and at least twice as many as before when it grows:
  // so that growing step by step moves the block only a few times.
  void reserve(std::size_t size) {
    if (size > size_) resize(std::max(size, 2 * size_));
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char& operator[](std::size_t at) { return data_[at]; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace circlepack
