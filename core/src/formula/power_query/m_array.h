// The children of a syntax-tree node: a growable array of 16 bytes (a
// pointer and two 32-bit counts) where std::vector takes 24, which would
// make every node of every tree a quarter larger, as each node takes the
// room of its largest kind. A node holds fewer than 2^32 children: a text
// holds fewer tokens.
//
// Example:
//   MArray<MExpr> items;
//   items.reserve(2);
//   items.push_back(MExpr{...});
//   for (MExpr& item : items) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "core/src/model/common/page_release.h"
#include "core/src/model/common/check.h"

namespace gridlark {

template <class T>
class MArray {
 public:
  MArray() = default;
  MArray(MArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  MArray& operator=(MArray&& other) noexcept {
    if (this != &other) {
      free();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~MArray() { free(); }

  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    GL_CHECK(capacity <= UINT32_MAX, "a syntax-tree node of 2^32 children or more");
    T* grown = std::allocator<T>().allocate(capacity);
    for (std::uint32_t at = 0; at < size_; ++at) {
      std::construct_at(grown + at, std::move(data_[at]));
      std::destroy_at(data_ + at);
    }
    if (data_) std::allocator<T>().deallocate(data_, capacity_);
    data_ = grown;
    capacity_ = static_cast<std::uint32_t>(capacity);
  }
  void push_back(T&& value) {
    if (size_ == capacity_) reserve(capacity_ ? std::size_t{capacity_} * 2 : 1);
    std::construct_at(data_ + size_, std::move(value));
    ++size_;
  }

  // Calls `use` on each element in order, destroying each after, and gives
  // the storage's whole pages below the elements used back to the system as
  // it goes; leaves the array empty. The storage of a long list or let is
  // the most of its tree, and would else be held whole until the last
  // element is used.
  template <class Use>
  void consume(Use&& use) {
    // Taken out first: should `use` throw, the array is left empty and only
    // the elements not used yet are destroyed.
    struct Taken {
      T* data;
      std::uint32_t size, capacity, used = 0;
      ~Taken() {
        if (!data) return;
        std::destroy(data + used, data + size);
        std::allocator<T>().deallocate(data, capacity);
      }
    } taken{std::exchange(data_, nullptr), std::exchange(size_, 0), std::exchange(capacity_, 0)};
    PageRelease<4096> released(taken.data);
    for (; taken.used < taken.size; ++taken.used) {
      use(taken.data[taken.used]);
      std::destroy_at(taken.data + taken.used);
      released.release_before(taken.data + taken.used + 1);
    }
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t at) { return data_[at]; }
  const T& operator[](std::size_t at) const { return data_[at]; }

 private:
  void free() {
    if (!data_) return;
    std::destroy(data_, data_ + size_);
    std::allocator<T>().deallocate(data_, capacity_);
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace gridlark
