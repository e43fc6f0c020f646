// Re-addressing: a formula text rewritten the way the application rewrites
// its references when rows or columns of its sheet are inserted, deleted or
// moved and sheets are renamed. Each reference follows the cell it names; a
// reference to a removed cell becomes "#REF!"; a range follows its ends,
// shrinking to the rows and columns that are left ("#REF!" when none is),
// and an end on a line moved away (a row cut and inserted elsewhere) gives
// way to the range's first line that stayed, as the application keeps a
// range whose end row was moved (unless every line of it moved);
// references into another sheet follow that sheet's change when it is
// given and otherwise keep their numbers, and sheet prefixes take the new
// name of a renamed sheet. The lexical reference pass reads the text
// (formula_refs.h), so formulas the parser refuses are re-addressed too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridlark {

// Where the rows (or the columns) of one sheet went, by old index.
class AxisMap {
 public:
  static constexpr std::uint32_t kRemoved = 0xffffffffu;

  // Every index stays where it was.
  AxisMap() = default;
  // `new_of[i]` is the new index of old index i, or kRemoved; indices at or
  // past new_of.size() move by `beyond`.
  AxisMap(std::vector<std::uint32_t> new_of, std::int64_t beyond);
  // The map of an alignment over `old_count` old indices: each (old, new)
  // pair of `kept` says where an old index went; every other old index below
  // old_count is removed; indices at or past old_count move by the distance
  // between the last kept new index and the last kept old index (rows
  // appended at the end move nothing, a row inserted above moves everything
  // below by one, rows moved within the sheet move nothing past it).
  // `also_kept` adds pairs the same way for lines that moved (the rows of
  // moved blocks, without a copy of `kept`).
  static AxisMap from_pairs(std::uint32_t old_count, std::span<const std::pair<std::uint32_t, std::uint32_t>> kept,
                            std::span<const std::pair<std::uint32_t, std::uint32_t>> also_kept = {});

  // The new index of `old_index`, or none when it was removed or would leave
  // a sheet of `limit` indices. Inline: asked for every reference compared.
  std::optional<std::uint32_t> at(std::uint32_t old_index, std::uint32_t limit) const {
    std::int64_t moved = old_index;
    if (old_index < new_of_.size()) {
      if (new_of_[old_index] == kRemoved) return std::nullopt;
      moved = new_of_[old_index];
    } else {
      moved += beyond_;
    }
    if (moved < 0 || moved >= limit) return std::nullopt;
    return static_cast<std::uint32_t>(moved);
  }
  bool is_identity() const { return identity_; }
  // Whether `old_index` was given as moved (from_pairs' `also_kept`).
  bool moved(std::uint32_t old_index) const { return old_index < moved_.size() && moved_[old_index]; }

 private:
  std::vector<std::uint32_t> new_of_;
  std::vector<bool> moved_;
  std::int64_t beyond_ = 0;
  bool identity_ = true;
};

struct SheetRename {
  std::string old_name;
  std::string new_name;
};

// The structural change of another sheet, named by its old name, that
// references into it follow.
struct SheetAxes {
  std::string old_name;
  AxisMap rows;
  AxisMap cols;
};

// Cells inserted or deleted with a shift inside one band of the sheet:
// the application moves the band's cells from the insertion (or the
// deletion) on along its lines and leaves the rest of the sheet in place.
// A reference, cell or range, that lies across within the band (its
// columns inside the band's for a shift down or up, its rows for a shift
// right or left) follows `along` on the band's axis; any other keeps its
// place there. Example: with cells E8:G8 inserted shifting down, "E15"
// becomes "E16", "SUM(G1:G20)" becomes "SUM(G1:G21)", while "A15" and
// "SUM(A1:G20)" stay.
struct ShiftedBand {
  bool down = true;  // the band's lines are rows (a shift down or up)
  std::uint32_t first = 0, last = 0;  // the band across its lines, inclusive
  AxisMap along;
};

// The band of `first`..`last` whose lines from `start` on moved by `by`
// (negative: the `-by` lines before `start` were deleted).
ShiftedBand shifted_band(bool down, std::uint32_t first, std::uint32_t last, std::uint32_t start, std::int32_t by);

// The structural change a formula's sheet went through.
struct Readdressing {
  AxisMap rows;
  AxisMap cols;
  // The old name of the formula's own sheet: references prefixed with it
  // follow `rows` and `cols` as unprefixed ones do. Empty: none is.
  std::string own_sheet;
  // Every renamed sheet of the workbook; names compare without ASCII case.
  std::vector<SheetRename> renames;
  // The other sheets whose rows or columns changed (borrowed: they outlive
  // the readdressing); names compare without ASCII case. A 3-D reference
  // keeps its numbers.
  std::span<const SheetAxes> other_sheets;
  // Cells shifted inside the formula's own sheet, besides `rows` and `cols`.
  std::optional<ShiftedBand> band;

  bool is_identity() const {
    return rows.is_identity() && cols.is_identity() && renames.empty() && other_sheets.empty() && !band;
  }
};

// `text` (a formula without its '=') re-addressed by `how`.
// Example: with row 0 removed and every other row moved up by one,
// "SUM(A1:A5)+B3+Data!C3" becomes "SUM(A1:A4)+B2+Data!C3", and "A1*2"
// becomes "#REF!*2".
std::string readdress_formula(std::string_view text, const Readdressing& how);

// Whether readdress_formula(text, how) == target, found without building
// the re-addressed text.
bool readdresses_to(std::string_view text, std::string_view target, const Readdressing& how);

}  // namespace gridlark
