// A read-only sequence of texts by index: the pool's texts in id order
// (StringPool::texts), or any array of texts a caller holds. The pool packs
// its texts tighter than an array of views would, so this hands each one
// out as a view made on demand; it borrows what it views and never owns it.
#pragma once

#include <cstddef>
#include <iterator>
#include <ranges>
#include <string_view>
#include <type_traits>

namespace gridlark {

// Random access by index over any owner that hands out its texts as views
// by `operator[]`: an input iterator to the older algorithms, since it hands
// out views rather than references.
template <class Owner>
class TextIndexIterator {
 public:
  using iterator_concept = std::random_access_iterator_tag;
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using reference = std::string_view;
  using pointer = void;

  TextIndexIterator() = default;
  TextIndexIterator(const Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
  std::string_view operator*() const { return (*owner_)[at_]; }
  std::string_view operator[](difference_type n) const { return (*owner_)[at_ + n]; }
  TextIndexIterator& operator++() { return ++at_, *this; }
  TextIndexIterator operator++(int) { return {owner_, at_++}; }
  TextIndexIterator& operator--() { return --at_, *this; }
  TextIndexIterator operator--(int) { return {owner_, at_--}; }
  TextIndexIterator& operator+=(difference_type n) { return at_ += n, *this; }
  TextIndexIterator& operator-=(difference_type n) { return at_ -= n, *this; }
  friend TextIndexIterator operator+(TextIndexIterator it, difference_type n) { return it += n; }
  friend TextIndexIterator operator+(difference_type n, TextIndexIterator it) { return it += n; }
  friend TextIndexIterator operator-(TextIndexIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const TextIndexIterator& a, const TextIndexIterator& b) {
    return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
  }
  friend bool operator==(const TextIndexIterator& a, const TextIndexIterator& b) { return a.at_ == b.at_; }
  friend auto operator<=>(const TextIndexIterator& a, const TextIndexIterator& b) { return a.at_ <=> b.at_; }

 private:
  const Owner* owner_ = nullptr;
  std::size_t at_ = 0;
};

class TextsView {
 public:
  using Iterator = TextIndexIterator<TextsView>;

  using TextAt = std::string_view (*)(const void* source, std::size_t index);

  TextsView() = default;
  TextsView(const void* source, std::size_t size, TextAt at) : source_(source), size_(size), at_(at) {}
  // Any contiguous array of texts (views, strings); it must outlive the view.
  template <class R>
    requires std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
             std::is_convertible_v<const std::ranges::range_value_t<R>&, std::string_view> &&
             (!std::is_same_v<std::remove_cvref_t<R>, TextsView>)
  TextsView(const R& texts)  // NOLINT: implicit, as a span is
      : source_(std::ranges::data(texts)), size_(std::ranges::size(texts)), at_(&element<std::ranges::range_value_t<R>>) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t index) const { return at_(source_, index); }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size_}; }

 private:
  template <class T>
  static std::string_view element(const void* source, std::size_t index) {
    return std::string_view(static_cast<const T*>(source)[index]);
  }

  const void* source_ = nullptr;
  std::size_t size_ = 0;
  TextAt at_ = nullptr;
};

}  // namespace gridlark
