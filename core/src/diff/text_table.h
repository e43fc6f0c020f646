// The pool's texts in id order, as a report carries it. A copy is one block
// of bytes and the end of each text in it: a text costs its bytes and eight
// more, where a vector of strings would cost a header and, past the short
// ones, a heap block of its own each; a table of millions of shared strings
// that no operation names is then held at about its size. A borrowed table
// is a view of the pool's own texts and costs nothing, for a report written
// while its pool lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/common/texts_view.h"

namespace gridlark {

// How a report holds the pool's texts. Copied: a table of its own, valid
// wherever the report goes. Borrowed: the pool's texts viewed, for a report
// that neither leaves the pool's thread nor outlives it; the thread's pool
// lives until its thread ends and never moves or rewrites a text it holds.
enum class PoolTexts { Copied, Borrowed };

class TextTable {
 public:
  using Iterator = TextIndexIterator<TextTable>;

  TextTable() = default;
  TextTable(TextsView texts) { assign(texts.begin(), texts.end()); }
  TextTable(TextsView texts, PoolTexts held) {
    if (held == PoolTexts::Copied) {
      assign(texts.begin(), texts.end());
    } else {
      borrowed_ = texts;
      borrows_ = true;
    }
  }
  TextTable(std::initializer_list<std::string_view> texts) { assign(texts.begin(), texts.end()); }
  TextTable(const std::vector<std::string>& texts) { assign(texts.begin(), texts.end()); }

  std::size_t size() const { return borrows_ ? borrowed_.size() : ends_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const {
    if (borrows_) return borrowed_[i];
    const std::uint64_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  friend bool operator==(const TextTable& a, const TextTable& b) { return std::ranges::equal(a, b); }

 private:
  template <class It>
  void assign(It first, It last) {
    std::size_t total = 0;
    for (It it = first; it != last; ++it) total += std::string_view(*it).size();
    bytes_.reserve(total);
    ends_.reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (It it = first; it != last; ++it) {
      bytes_.append(std::string_view(*it));
      ends_.push_back(bytes_.size());
    }
  }

  std::string bytes_;
  std::vector<std::uint64_t> ends_;
  TextsView borrowed_;
  bool borrows_ = false;
};

}  // namespace gridlark
