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

class TextsView {
 public:
  // Random access as a range; an input iterator to the older algorithms,
  // since it hands out views rather than references.
  class Iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    Iterator() = default;
    Iterator(const TextsView* view, std::size_t at) : view_(view), at_(at) {}
    std::string_view operator*() const { return (*view_)[at_]; }
    std::string_view operator[](difference_type n) const { return (*view_)[at_ + n]; }
    Iterator& operator++() { return ++at_, *this; }
    Iterator operator++(int) { return {view_, at_++}; }
    Iterator& operator--() { return --at_, *this; }
    Iterator operator--(int) { return {view_, at_--}; }
    Iterator& operator+=(difference_type n) { return at_ += n, *this; }
    Iterator& operator-=(difference_type n) { return at_ -= n, *this; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

   private:
    const TextsView* view_ = nullptr;
    std::size_t at_ = 0;
  };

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
