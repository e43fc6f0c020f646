// A fixed-size array whose elements start unwritten, for large arrays that
// their builder fills completely: a vector would zero them first, and on
// fresh memory that first pass costs as much as the writing. Elements must
// be trivially copyable and destructible; reading one before it is written
// is a bug of the builder.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace gridlark {

template <class T>
class OverwriteBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  OverwriteBuffer() = default;
  explicit OverwriteBuffer(std::size_t size)
      : data_(size == 0 ? nullptr : static_cast<T*>(::operator new(size * sizeof(T)))), size_(size) {}

  std::size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  std::span<const T> span() const { return {data_.get(), size_}; }

 private:
  struct Release {
    void operator()(T* p) const { ::operator delete(p); }
  };
  std::unique_ptr<T, Release> data_;
  std::size_t size_ = 0;
};

}  // namespace gridlark
