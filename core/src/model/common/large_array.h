// A fixed-size array for the large tables of a diff (a view's cells, hash
// slots), which their builders fill completely. A vector constructs every
// element before the builder writes it; an array here starts unwritten, or
// zeroed in one pass, since on fresh memory the first touch costs more than
// the writing and should be the builder's own. Elements must be trivially
// copyable and destructible, and for `zeroed` all-zero bytes must be the
// value wanted; reading an unwritten element is a bug of the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace gridlark {

template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargeArray() = default;
  static LargeArray unwritten(std::size_t size) { return LargeArray(size, ::operator new(bytes_for(size))); }
  static LargeArray zeroed(std::size_t size) {
    LargeArray array = unwritten(size);
    std::memset(static_cast<void*>(array.data()), 0, size * sizeof(T));
    return array;
  }

  std::size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  std::span<const T> span() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(T* p) const { ::operator delete(p); }
  };
  static std::size_t bytes_for(std::size_t size) {
    if (size > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return size == 0 ? 1 : size * sizeof(T);
  }
  LargeArray(std::size_t size, void* memory) : data_(static_cast<T*>(memory)), size_(size) {}

  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace gridlark
