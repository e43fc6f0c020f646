#include "core/src/model/workbook/formula_refs.h"

#include <array>
#include <charconv>
#include <cstring>

#include "core/src/model/workbook/cell.h"

namespace gridlark {
namespace {

// The sheet's limits: a reference beyond them is no cell reference (a name
// such as "TAXYEAR1" would be one otherwise), and a shift beyond them is #REF!.
constexpr std::uint32_t kMaxRows = kLastSheetRow;
constexpr std::uint32_t kMaxCols = 16384;

bool is_letter(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Bytes of names, numbers and references; non-ASCII bytes belong to names.
// A table, because the lexer asks once per byte of every formula it reads.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    table[static_cast<std::size_t>(b)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                         c == '_' || c == '.' || c == '\\' || c == '$' || b >= 0x80;
  }
  return table;
}();
bool is_word_byte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

// What one word reads as: a cell ("$B5"), a column alone ("$C") or a row
// alone ("7"), each within the sheet's limits, or none of them. Read in one
// pass: the lexer asks this of every word of every formula it reads.
struct RefWord {
  RefCoord col;
  RefCoord row;
  bool cell = false;
  bool column = false;
  bool whole_row = false;
};

// The word starting at `begin` of `text` (it runs to the first byte that is
// no word byte, which lands in `end`), read as a reference in the same pass.
RefWord read_ref_word(std::string_view text, std::size_t begin, std::size_t& end) {
  RefWord out;
  std::size_t pos = begin;
  const bool first_dollar = pos < text.size() && text[pos] == '$';
  if (first_dollar) ++pos;
  // Values stop growing past the row limit: they are out of range then.
  std::uint64_t letters_value = 0;
  const std::size_t letters_begin = pos;
  for (; pos < text.size() && is_letter(text[pos]); ++pos) {
    if (letters_value <= kMaxRows) letters_value = letters_value * 26 + static_cast<std::uint64_t>((text[pos] | 0x20) - 'a' + 1);
  }
  const bool letters = pos > letters_begin;
  const bool second_dollar = letters && pos < text.size() && text[pos] == '$';
  if (second_dollar) ++pos;
  const std::size_t digits_begin = pos;
  const std::optional<std::uint32_t> row = row_number_in_range(text, pos);
  const bool digits = pos > digits_begin;
  end = pos;
  while (end < text.size() && is_word_byte(text[end])) ++end;
  if (pos != end) return out;
  const bool col_in_range = letters && letters_value <= kMaxCols;
  const bool row_in_range = row.has_value();
  if (col_in_range) out.col = RefCoord{true, first_dollar, static_cast<std::uint32_t>(letters_value - 1)};
  if (row_in_range) out.row = RefCoord{true, letters ? second_dollar : first_dollar, *row};
  out.cell = col_in_range && row_in_range;
  out.column = col_in_range && !second_dollar && !digits;
  out.whole_row = !letters && row_in_range;
  return out;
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

  char at(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }

  void add(const RefCoord& col, const RefCoord& row, std::size_t begin, std::size_t end, bool prefixed) {
    FormulaRef ref;
    ref.col = col;
    ref.row = row;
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
    std::size_t end = begin;
    const RefWord near = read_ref_word(text_, begin, end);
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
    std::size_t far_end = far_begin;
    RefWord far;
    if (next == ':') far = read_ref_word(text_, far_begin, far_end);
    if (next == ':' && at(far_end) == '!') {  // a 3-D prefix "Sheet1:Sheet3!"
      add_prefix(begin, far_end, begin > 0 && text_[begin - 1] == ']');
      prefixed_ = true;
      pos_ = far_end + 1;
      return;
    }
    const bool has_far = far_end > far_begin;
    if (near.cell) {
      add(near.col, near.row, begin, end, prefixed);
      if (has_far && far.cell) {
        add(far.col, far.row, far_begin, far_end, prefixed);
        pos_ = far_end;
      }
      return;
    }
    if (!has_far) return;
    if ((near.column && far.column) || (near.whole_row && far.whole_row)) {
      const RefCoord none;
      add(near.column ? near.col : none, near.column ? none : near.row, begin, end, prefixed);
      add(near.column ? far.col : none, near.column ? none : far.row, far_begin, far_end, prefixed);
      pos_ = far_end;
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
  shift_formula_refs_into(text, refs, drow, dcol, out);
  return out;
}

bool shift_formula_refs_into(std::string_view text, std::span<const FormulaRef> refs, std::int64_t drow,
                             std::int64_t dcol, std::string& out) {
  // Written in place into room enough for the longest result: a reference
  // gives "#REF!", or two '$', 7 letters and 7 digits at most. Every filled
  // cell of a shared formula comes here.
  out.resize(text.size() + refs.size() * 16);
  char* at = out.data();
  auto copy = [&](std::size_t from, std::size_t to) {
    std::memcpy(at, text.data() + from, to - from);
    at += to - from;
  };
  bool on_sheet = true;
  std::size_t copied = 0;
  for (FormulaRef ref : refs) {
    copy(copied, ref.begin);
    copied = ref.end;
    if (!shift_coord(ref.row, drow, kMaxRows) || !shift_coord(ref.col, dcol, kMaxCols)) {
      std::memcpy(at, "#REF!", 5);
      at += 5;
      on_sheet = false;
      continue;
    }
    if (ref.col.present) {
      if (ref.col.absolute) *at++ = '$';
      at = put_column_letters(at, ref.col.index);
    }
    if (ref.row.present) {
      if (ref.row.absolute) *at++ = '$';
      at = std::to_chars(at, at + 8, ref.row.index + 1).ptr;
    }
  }
  copy(copied, text.size());
  out.resize(static_cast<std::size_t>(at - out.data()));
  return on_sheet;
}

std::string unquoted_sheet_name(std::string_view prefix) {
  if (prefix.size() < 2 || prefix.front() != '\'') return std::string(prefix);
  std::string out;
  for (std::size_t pos = 1; pos + 1 < prefix.size(); ++pos) {
    out.push_back(prefix[pos]);
    if (prefix[pos] == '\'' && pos + 2 < prefix.size() && prefix[pos + 1] == '\'') ++pos;
  }
  return out;
}

}  // namespace gridlark
