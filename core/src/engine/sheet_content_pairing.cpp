#include "core/src/engine/sheet_content_pairing.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

struct Candidate {
  double share = 0;  // equal cells / cells of the fuller sheet
  bool guess = false;
  std::size_t old_index = 0;
  std::size_t new_index = 0;
};

// Cells of `a` equal to the cell at the same place of `b`. Reading the sheet
// with fewer cells bounds the work by the smaller sheet.
std::uint64_t equal_cells_at_same_places(const Grid& a, const Grid& b) {
  const Grid& fewer = a.cell_count() <= b.cell_count() ? a : b;
  const Grid& other = &fewer == &a ? b : a;
  std::uint64_t equal = 0;
  fewer.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    const Cell* there = other.get_cell(row, col);
    if (there != nullptr && *there == cell) ++equal;
  });
  return equal;
}

// The share of equal cells when it reaches one half (and one cell), else
// none. A sheet with fewer than half the cells of the other cannot reach it,
// so its cells are not read.
std::optional<double> share_of_equal_cells(const Sheet& old_sheet, const Sheet& new_sheet) {
  const std::uint64_t old_count = old_sheet.grid.cell_count();
  const std::uint64_t new_count = new_sheet.grid.cell_count();
  const std::uint64_t fuller = std::max(old_count, new_count);
  if (fuller == 0 || std::min(old_count, new_count) < fuller - fuller / 2) return std::nullopt;
  const std::uint64_t equal = equal_cells_at_same_places(old_sheet.grid, new_sheet.grid);
  if (equal == 0 || equal < fuller - fuller / 2) return std::nullopt;
  // Equal ratios of integers divide to the same double, so ties stay ties.
  return static_cast<double>(equal) / static_cast<double>(fuller);
}

}  // namespace

std::vector<std::pair<const Sheet*, const Sheet*>> pair_sheets_by_content(
    std::span<const Sheet* const> old_sheets, std::span<const Sheet* const> new_sheets,
    std::span<const std::pair<const Sheet*, const Sheet*>> guesses) {
  auto index_of = [](std::span<const Sheet* const> sheets, const Sheet* sheet) {
    const auto it = std::find(sheets.begin(), sheets.end(), sheet);
    GL_CHECK(it != sheets.end(), "a guessed sheet is not in its list");
    return static_cast<std::size_t>(it - sheets.begin());
  };
  std::map<std::size_t, std::size_t> guessed;  // old index -> new index
  for (const auto& [old_sheet, new_sheet] : guesses) {
    guessed.emplace(index_of(old_sheets, old_sheet), index_of(new_sheets, new_sheet));
  }
  std::vector<bool> old_taken(old_sheets.size(), false);
  std::vector<bool> new_taken(new_sheets.size(), false);
  std::vector<std::pair<const Sheet*, const Sheet*>> pairs;
  auto take = [&](std::size_t old_index, std::size_t new_index) {
    old_taken[old_index] = true;
    new_taken[new_index] = true;
    pairs.emplace_back(old_sheets[old_index], new_sheets[new_index]);
  };
  // A guess whose cells are all equal comes first in the order below
  // (nothing shares more, and ties go to guesses), so it is taken before its
  // sheets are weighed against all others: a workbook whose sheets were all
  // renamed would pay for every pair of them.
  for (const auto& [old_index, new_index] : guessed) {
    if (share_of_equal_cells(*old_sheets[old_index], *new_sheets[new_index]) == 1.0) take(old_index, new_index);
  }
  std::vector<Candidate> candidates;
  for (std::size_t old_index = 0; old_index < old_sheets.size(); ++old_index) {
    if (old_taken[old_index]) continue;
    const auto guess_of_old = guessed.find(old_index);
    for (std::size_t new_index = 0; new_index < new_sheets.size(); ++new_index) {
      const Sheet& old_sheet = *old_sheets[old_index];
      const Sheet& new_sheet = *new_sheets[new_index];
      if (new_taken[new_index] || old_sheet.kind != new_sheet.kind) continue;
      const bool guess = guess_of_old != guessed.end() && guess_of_old->second == new_index;
      // A guess below one half sorts last: it stands only on sheets no
      // pair by content wants.
      const std::optional<double> share = share_of_equal_cells(old_sheet, new_sheet);
      if (share || guess) candidates.push_back({share.value_or(0.0), guess, old_index, new_index});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.share != b.share) return a.share > b.share;
    // A pair by content must do better than a guess to displace it.
    if (a.guess != b.guess) return a.guess;
    if (a.old_index != b.old_index) return a.old_index < b.old_index;
    return a.new_index < b.new_index;
  });
  for (const Candidate& c : candidates) {
    if (!old_taken[c.old_index] && !new_taken[c.new_index]) take(c.old_index, c.new_index);
  }
  return pairs;
}

}  // namespace gridlark
