#include "core/src/model/workbook/formula_refs.h"

#include <optional>

#include "core/src/model/workbook/cell.h"

namespace gridlark {
namespace {

// The sheet's limits: a reference beyond them is no cell reference (a name
// such as "TAXYEAR1" would be one otherwise), and a shift beyond them is #REF!.
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes of names, numbers and references; non-ASCII bytes belong to names.
bool is_word_byte(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '\\' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Reads an optional '$' and a run of letters (want_letters) or digits.
std::optional<RefCoord> read_coord(std::string_view word, std::size_t& pos, bool want_letters) {
  RefCoord coord;
  coord.present = true;
  if (pos < word.size() && word[pos] == '$') {
    coord.absolute = true;
    ++pos;
  }
  const std::size_t begin = pos;
  std::uint64_t value = 0;
  while (pos < word.size() && (want_letters ? is_letter(word[pos]) : is_digit(word[pos]))) {
    value = want_letters ? value * 26 + static_cast<std::uint64_t>((word[pos] | 0x20) - 'a' + 1)
                         : value * 10 + static_cast<std::uint64_t>(word[pos] - '0');
    if (value > kMaxRows) return std::nullopt;
    ++pos;
  }
  const std::uint64_t limit = want_letters ? kMaxCols : kMaxRows;
  if (pos == begin || value == 0 || value > limit) return std::nullopt;
  coord.index = static_cast<std::uint32_t>(value - 1);
  return coord;
}

// A whole word read as a cell ("$B5"), a column alone ("$C") or a row alone
// ("7"), or nothing.
std::optional<FormulaRef> read_ref_word(std::string_view word, bool want_col, bool want_row) {
  FormulaRef ref;
  std::size_t pos = 0;
  if (want_col) {
    const auto col = read_coord(word, pos, true);
    if (!col) return std::nullopt;
    ref.col = *col;
  }
  if (want_row) {
    const auto row = read_coord(word, pos, false);
    if (!row) return std::nullopt;
    ref.row = *row;
  }
  if (pos != word.size()) return std::nullopt;
  return ref;
}

class RefLexer {
 public:
  RefLexer(std::string_view text, FormulaTokens& tokens) : text_(text), tokens_(tokens) {
    tokens_.refs.clear();
    tokens_.prefixes.clear();
  }

  void run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        skip_quoted('"');
        prefixed_ = false;
      } else if (c == '\'') {
        const std::size_t begin = pos_;
        skip_quoted('\'');
        prefixed_ = pos_ < text_.size() && text_[pos_] == '!';
        if (prefixed_) {
          const bool external = begin + 1 < text_.size() && text_[begin + 1] == '[';
          add_prefix(begin, pos_, external);
          ++pos_;
        }
      } else if (c == '[') {
        skip_brackets();
      } else if (c == '#') {
        // Error literals ("#N/A", "#REF!") and the spill operator.
        ++pos_;
        while (pos_ < text_.size() && (is_letter(text_[pos_]) || is_digit(text_[pos_]) || text_[pos_] == '/' ||
                                       text_[pos_] == '!' || text_[pos_] == '?')) {
          ++pos_;
        }
        prefixed_ = false;
      } else if (is_word_byte(c)) {
        read_word();
      } else {
        ++pos_;
        prefixed_ = false;
      }
    }
  }

 private:
  void skip_quoted(char quote) {
    ++pos_;
    while (pos_ < text_.size()) {
      if (text_[pos_] != quote) {
        ++pos_;
      } else if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
        pos_ += 2;
      } else {
        ++pos_;
        return;
      }
    }
  }

  void skip_brackets() {
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '[') ++depth;
      if (c == ']' && --depth == 0) return;
    }
  }

  std::size_t word_end(std::size_t from) const {
    while (from < text_.size() && is_word_byte(text_[from])) ++from;
    return from;
  }

  char at(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }

  void add(FormulaRef ref, std::size_t begin, std::size_t end, bool prefixed) {
    ref.begin = static_cast<std::uint32_t>(begin);
    ref.end = static_cast<std::uint32_t>(end);
    ref.prefixed = prefixed;
    if (prefixed) ref.prefix = static_cast<std::uint32_t>(tokens_.prefixes.size() - 1);
    tokens_.refs.push_back(ref);
  }

  void add_prefix(std::size_t begin, std::size_t end, bool external) {
    tokens_.prefixes.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), external});
  }

  void read_word() {
    const std::size_t begin = pos_;
    const std::size_t end = word_end(begin);
    const std::string_view word = text_.substr(begin, end - begin);
    const bool prefixed = prefixed_;
    prefixed_ = false;
    pos_ = end;
    const char next = at(end);
    if (next == '!') {  // a sheet prefix
      add_prefix(begin, end, begin > 0 && text_[begin - 1] == ']');
      prefixed_ = true;
      ++pos_;
      return;
    }
    if (next == '(') return;  // a function name
    // The far side of a range, when the word is followed by ':' and a word.
    const std::size_t far_begin = end + 1;
    const std::size_t far_end = next == ':' ? word_end(far_begin) : far_begin;
    const std::string_view far = text_.substr(std::min(far_begin, text_.size()), far_end - far_begin);
    if (next == ':' && at(far_end) == '!') {  // a 3-D prefix "Sheet1:Sheet3!"
      add_prefix(begin, far_end, begin > 0 && text_[begin - 1] == ']');
      prefixed_ = true;
      pos_ = far_end + 1;
      return;
    }
    if (const auto cell = read_ref_word(word, true, true)) {
      add(*cell, begin, end, prefixed);
      if (!far.empty()) {
        if (const auto corner = read_ref_word(far, true, true)) {
          add(*corner, far_begin, far_end, prefixed);
          pos_ = far_end;
        }
      }
      return;
    }
    if (far.empty()) return;
    for (const bool cols : {true, false}) {
      const auto near_side = read_ref_word(word, cols, !cols);
      const auto far_side = read_ref_word(far, cols, !cols);
      if (near_side && far_side) {
        add(*near_side, begin, end, prefixed);
        add(*far_side, far_begin, far_end, prefixed);
        pos_ = far_end;
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool prefixed_ = false;
  FormulaTokens& tokens_;
};

// Moves one coordinate; false when it leaves the sheet.
bool shift_coord(RefCoord& coord, std::int64_t by, std::uint32_t limit) {
  if (!coord.present || coord.absolute) return true;
  const std::int64_t moved = static_cast<std::int64_t>(coord.index) + by;
  if (moved < 0 || moved >= limit) return false;
  coord.index = static_cast<std::uint32_t>(moved);
  return true;
}

}  // namespace

std::vector<FormulaRef> find_formula_refs(std::string_view text) { return find_formula_tokens(text).refs; }

FormulaTokens find_formula_tokens(std::string_view text) {
  FormulaTokens tokens;
  RefLexer(text, tokens).run();
  return tokens;
}

void find_formula_tokens(std::string_view text, FormulaTokens& tokens) { RefLexer(text, tokens).run(); }

std::string shift_formula_refs(std::string_view text, std::span<const FormulaRef> refs, std::int64_t drow,
                               std::int64_t dcol) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t copied = 0;
  for (FormulaRef ref : refs) {
    out.append(text.substr(copied, ref.begin - copied));
    copied = ref.end;
    if (!shift_coord(ref.row, drow, kMaxRows) || !shift_coord(ref.col, dcol, kMaxCols)) {
      out.append("#REF!");
      continue;
    }
    if (ref.col.present) {
      if (ref.col.absolute) out.push_back('$');
      out.append(column_letters(ref.col.index));
    }
    if (ref.row.present) {
      if (ref.row.absolute) out.push_back('$');
      out.append(std::to_string(ref.row.index + 1));
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace gridlark
