#include "core/src/formula/formula/formula_readdress.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/formula_refs.h"

namespace gridlark {
namespace {

// The sheet's limits: a reference moved past them is "#REF!".
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;
constexpr std::string_view kRefError = "#REF!";

// One re-addressed reference's text, built without allocating: at most two
// corners of "$" letters "$" digits and the colon between them.
class RefText {
 public:
  void corner(const RefCoord& row, const RefCoord& col) {
    if (col.present) {
      if (col.absolute) push('$');
      size_ = static_cast<std::size_t>(put_column_letters(end(), col.index) - bytes_.data());
    }
    if (row.present) {
      if (row.absolute) push('$');
      size_ = static_cast<std::size_t>(std::to_chars(end(), bytes_.data() + bytes_.size(), std::uint64_t{row.index} + 1).ptr -
                                       bytes_.data());
    }
  }
  void push(char c) { bytes_[size_++] = c; }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  char* end() { return bytes_.data() + size_; }
  // Two corners of 1 + 7 + 1 + 10 bytes for any 32-bit indices, and ":".
  std::array<char, 40> bytes_{};
  std::size_t size_ = 0;
};

// A name that reads as a reference or a number, or holds any byte outside
// names, must be quoted.
bool needs_quotes(std::string_view name) {
  if (name.empty()) return true;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char c : name) {
    if (!letter(c) && !digit(c) && c != '_' && c != '.' && static_cast<unsigned char>(c) < 0x80) return true;
  }
  if (digit(name.front())) return true;
  std::size_t pos = 0;
  while (pos < name.size() && letter(name[pos])) ++pos;
  if (pos == 0 || pos == name.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(pos), name.end(), digit);  // "AB12"
}

// The sheet names of a prefix's text, each as written between its quotes
// (doubled quotes still doubled): one, or the two ends of a 3-D prefix.
// Sheet names hold no ':', so the ends split there.
struct PrefixNames {
  explicit PrefixNames(std::string_view prefix) {
    quoted = prefix.size() >= 2 && prefix.front() == '\'';
    if (quoted) prefix = prefix.substr(1, prefix.size() - 2);
    const std::size_t colon = prefix.find(':');
    first = prefix.substr(0, colon);
    if (colon != std::string_view::npos) last = prefix.substr(colon + 1);
  }
  bool quoted = false;
  std::string_view first;
  std::optional<std::string_view> last;
};

// Whether `written` (a name as PrefixNames gives it) is `name` without ASCII
// case, compared where it lies: every prefixed reference asks.
bool written_name_is(std::string_view written, bool quoted, std::string_view name) {
  std::size_t at = 0;
  for (std::size_t pos = 0; pos < written.size(); ++pos, ++at) {
    if (at == name.size() || ascii_lower(written[pos]) != ascii_lower(name[at])) return false;
    if (quoted && written[pos] == '\'' && pos + 1 < written.size() && written[pos + 1] == '\'') ++pos;
  }
  return at == name.size();
}

// Whether a prefix's text names the one sheet `name` (a 3-D prefix names none).
bool prefix_names_sheet(std::string_view prefix, std::string_view name) {
  const PrefixNames names(prefix);
  return !names.last && written_name_is(names.first, names.quoted, name);
}

const SheetRename* rename_of(std::string_view written, bool quoted, std::span<const SheetRename> renames) {
  for (const SheetRename& r : renames) {
    if (written_name_is(written, quoted, r.old_name)) return &r;
  }
  return nullptr;
}

// Writes into `out` the prefix text with renamed sheets replaced; false
// when no sheet of it was renamed. A 3-D prefix renames each of its ends.
// A name kept is appended as written: it holds a quote only where the text
// was quoted, and then it needs the quotes again.
bool renamed_prefix(std::string_view prefix, std::span<const SheetRename> renames, std::string& out) {
  const PrefixNames names(prefix);
  const SheetRename* first = rename_of(names.first, names.quoted, renames);
  const SheetRename* last = names.last ? rename_of(*names.last, names.quoted, renames) : nullptr;
  if (first == nullptr && last == nullptr) return false;
  auto name_of = [](std::string_view written, const SheetRename* r) {
    return r != nullptr ? std::string_view(r->new_name) : written;
  };
  const bool quote = needs_quotes(name_of(names.first, first)) || (names.last && needs_quotes(name_of(*names.last, last)));
  auto append = [&](std::string_view written, const SheetRename* r) {
    if (r == nullptr) {
      out.append(written);
      return;
    }
    for (const char c : r->new_name) {
      out.push_back(c);
      if (quote && c == '\'') out.push_back('\'');
    }
  };
  out.clear();
  if (quote) out.push_back('\'');
  append(names.first, first);
  if (names.last) {
    out.push_back(':');
    append(*names.last, last);
  }
  if (quote) out.push_back('\'');
  return true;
}

// The first index from `from` towards `to` (both included) that is still
// there (and, with `stayed`, did not move), mapped: where a range's end
// lands when the rows at its end are gone or moved away.
std::optional<std::uint32_t> surviving_end(const AxisMap& map, std::uint32_t from, std::uint32_t to,
                                           std::uint32_t limit, bool stayed) {
  for (std::uint32_t i = from;; i = from <= to ? i + 1 : i - 1) {
    if (!stayed || !map.moved(i)) {
      if (const auto moved = map.at(i, limit)) return moved;
    }
    if (i == to) return std::nullopt;
  }
}

// The row and column maps a reference follows.
struct Axes {
  const AxisMap* rows;
  const AxisMap* cols;
};

bool map_cell(Axes axes, FormulaRef& ref) {
  if (ref.row.present) {
    const auto row = axes.rows->at(ref.row.index, kMaxRows);
    if (!row) return false;
    ref.row.index = *row;
  }
  if (ref.col.present) {
    const auto col = axes.cols->at(ref.col.index, kMaxCols);
    if (!col) return false;
    ref.col.index = *col;
  }
  return true;
}

bool map_range_axis(const AxisMap& map, RefCoord& near, RefCoord& far, std::uint32_t limit) {
  if (!near.present || !far.present) return true;
  auto near_to = surviving_end(map, near.index, far.index, limit, true);
  auto far_to = surviving_end(map, far.index, near.index, limit, true);
  // A range of moved lines alone moved with them.
  if (!near_to) {
    near_to = surviving_end(map, near.index, far.index, limit, false);
    far_to = surviving_end(map, far.index, near.index, limit, false);
  }
  if (!near_to || !far_to) return false;
  near.index = *near_to;
  far.index = *far_to;
  return true;
}

// Whether a reference (one cell: `near` and `far` alike) lies across
// within a shifted band; a whole row or column never does.
bool within_band(const ShiftedBand& band, const FormulaRef& near, const FormulaRef& far) {
  const RefCoord& a = band.down ? near.col : near.row;
  const RefCoord& b = band.down ? far.col : far.row;
  if (!a.present || !b.present) return false;
  return std::min(a.index, b.index) >= band.first && std::max(a.index, b.index) <= band.last;
}

bool is_range(std::string_view text, const FormulaRef& near, const FormulaRef& far) {
  return near.end < text.size() && text[near.end] == ':' && far.begin == near.end + 1 &&
         near.prefixed == far.prefixed && (!near.prefixed || near.prefix == far.prefix);
}

// Calls edit(begin, end, replacement) for each span of `text` that `how`
// rewrites, in text order, until it returns false; false then.
template <class Edit>
bool for_each_edit(std::string_view text, const FormulaTokens& tokens, const Readdressing& how, Edit&& edit) {
  // Sheet prefixes come before the references they qualify, so renamed
  // prefixes are handed out in text order between the references.
  std::size_t next_prefix = 0;
  auto prefixes_before = [&](std::uint32_t limit) {
    if (how.renames.empty()) return true;
    // Each edit is taken before the next is written, so one buffer per
    // thread serves every renamed prefix without allocating.
    thread_local std::string renamed;
    for (; next_prefix < tokens.prefixes.size() && tokens.prefixes[next_prefix].begin < limit; ++next_prefix) {
      const SheetPrefix& p = tokens.prefixes[next_prefix];
      if (p.external) continue;
      if (renamed_prefix(text.substr(p.begin, p.end - p.begin), how.renames, renamed)) {
        if (!edit(p.begin, p.end, std::string_view(renamed))) return false;
      }
    }
    return true;
  };
  // The maps a reference follows: its own sheet's, another sheet's when
  // that one changed, else none (it keeps its numbers).
  const bool own_moves = !how.rows.is_identity() || !how.cols.is_identity() || how.band;
  auto own_axes = [&](const FormulaRef& near, const FormulaRef& far) -> std::optional<Axes> {
    if (!own_moves) return std::nullopt;
    if (!how.band || !within_band(*how.band, near, far)) return Axes{&how.rows, &how.cols};
    return how.band->down ? Axes{&how.band->along, &how.cols} : Axes{&how.rows, &how.band->along};
  };
  auto axes_of = [&](const FormulaRef& ref, const FormulaRef& far) -> std::optional<Axes> {
    if (!ref.prefixed) return own_axes(ref, far);
    const SheetPrefix& p = tokens.prefixes[ref.prefix];
    if (p.external) return std::nullopt;
    const std::string_view prefix = text.substr(p.begin, p.end - p.begin);
    if (!how.own_sheet.empty() && prefix_names_sheet(prefix, how.own_sheet)) return own_axes(ref, far);
    for (const SheetAxes& other : how.other_sheets) {
      if (prefix_names_sheet(prefix, other.old_name)) return Axes{&other.rows, &other.cols};
    }
    return std::nullopt;
  };
  const bool moves_cells = own_moves || !how.other_sheets.empty();
  const std::span<const FormulaRef> refs = tokens.refs;
  for (std::size_t i = 0; moves_cells && i < refs.size(); ++i) {
    FormulaRef near = refs[i];
    const bool range = i + 1 < refs.size() && is_range(text, near, refs[i + 1]);
    FormulaRef far = range ? refs[i + 1] : near;
    if (range) ++i;
    const std::optional<Axes> axes = axes_of(near, far);
    if (!axes) continue;
    if (!prefixes_before(near.begin)) return false;
    RefText replaced;
    bool kept = false;
    if (range) {
      kept = map_range_axis(*axes->rows, near.row, far.row, kMaxRows) &&
             map_range_axis(*axes->cols, near.col, far.col, kMaxCols);
      if (kept) {
        replaced.corner(near.row, near.col);
        replaced.push(':');
        replaced.corner(far.row, far.col);
      }
    } else {
      kept = map_cell(*axes, near);
      if (kept) replaced.corner(near.row, near.col);
    }
    if (!edit(near.begin, far.end, kept ? replaced.view() : kRefError)) return false;
  }
  return prefixes_before(static_cast<std::uint32_t>(text.size()));
}

}  // namespace

AxisMap::AxisMap(std::vector<std::uint32_t> new_of, std::int64_t beyond)
    : new_of_(std::move(new_of)), beyond_(beyond) {
  identity_ = beyond_ == 0;
  for (std::uint32_t i = 0; identity_ && i < new_of_.size(); ++i) identity_ = new_of_[i] == i;
  if (identity_) new_of_.clear();
}

AxisMap AxisMap::from_pairs(std::uint32_t old_count, std::span<const std::pair<std::uint32_t, std::uint32_t>> kept,
                            std::span<const std::pair<std::uint32_t, std::uint32_t>> also_kept) {
  std::vector<std::uint32_t> new_of(old_count, kRemoved);
  std::vector<bool> moved;
  std::optional<std::uint32_t> last_old, last_new;
  auto add = [&](std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs, bool moved_lines) {
    for (const auto& [old_index, new_index] : pairs) {
      if (old_index >= old_count) continue;
      new_of[old_index] = new_index;
      last_old = std::max(last_old.value_or(0), old_index);
      last_new = std::max(last_new.value_or(0), new_index);
      if (!moved_lines || old_index == new_index) continue;
      if (moved.empty()) moved.resize(old_count);
      moved[old_index] = true;
    }
  };
  add(kept, false);
  add(also_kept, true);
  const std::int64_t beyond = last_old ? static_cast<std::int64_t>(*last_new) - *last_old : 0;
  AxisMap map(std::move(new_of), beyond);
  map.moved_ = std::move(moved);
  return map;
}

ShiftedBand shifted_band(bool down, std::uint32_t first, std::uint32_t last, std::uint32_t start, std::int32_t by) {
  std::vector<std::uint32_t> new_of(start);
  for (std::uint32_t i = 0; i < start; ++i) {
    new_of[i] = by < 0 && std::int64_t{i} >= std::int64_t{start} + by ? AxisMap::kRemoved : i;
  }
  return ShiftedBand{down, first, last, AxisMap(std::move(new_of), by)};
}

std::string readdress_formula(std::string_view text, const Readdressing& how) {
  if (how.is_identity()) return std::string(text);
  const FormulaTokens tokens = find_formula_tokens(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t copied = 0;
  for_each_edit(text, tokens, how, [&](std::uint32_t begin, std::uint32_t end, std::string_view replacement) {
    out.append(text.substr(copied, begin - copied));
    out.append(replacement);
    copied = end;
    return true;
  });
  out.append(text.substr(copied));
  return out;
}

bool readdresses_to(std::string_view text, std::string_view target, const Readdressing& how) {
  if (how.is_identity()) return text == target;
  // One token list per thread, its room kept from call to call: a diff
  // compares nearly every formula of a sheet after a row insert.
  thread_local FormulaTokens tokens;
  find_formula_tokens(text, tokens);
  std::size_t copied = 0, matched = 0;
  // Parts are a few bytes (a reference, an operator between two): a loop
  // beats a call to compare them.
  auto take = [&](std::string_view part) {
    if (target.size() - matched < part.size()) return false;
    for (std::size_t pos = 0; pos < part.size(); ++pos) {
      if (target[matched + pos] != part[pos]) return false;
    }
    matched += part.size();
    return true;
  };
  const bool same = for_each_edit(text, tokens, how, [&](std::uint32_t begin, std::uint32_t end, std::string_view replacement) {
    if (!take(text.substr(copied, begin - copied)) || !take(replacement)) return false;
    copied = end;
    return true;
  });
  return same && take(text.substr(copied)) && matched == target.size();
}

}  // namespace gridlark
