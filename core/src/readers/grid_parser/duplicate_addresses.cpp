/*
 * Late rows are sorted and checked against the runs and each other, while cell keys, once
 * gathered, are sorted so that copies become neighbours.
 */
#include "core/src/readers/grid_parser/duplicate_addresses.h"

#include <algorithm>

namespace gridlark {

void DuplicateAddresses::note_row(std::uint32_t row) {
  // Rows 1, 2, 3, 7, 5, 2 leave runs 1-3 and 7-7, with 5 and 2 late; the runs stay ascending and
  // disjoint for the binary search.
  if (row_runs_.empty() || row > row_runs_.back().second) {
    if (!row_runs_.empty() && row == row_runs_.back().second + 1) {
      row_runs_.back().second = row;
    } else {
      row_runs_.emplace_back(row, row);
    }
    return;
  }
  late_rows_.push_back(row);
}

std::optional<RepeatedAddresses> DuplicateAddresses::repeated_cells() {
  if (!unordered_) return std::nullopt;
  std::ranges::sort(keys_);
  RepeatedAddresses found;
  for (std::size_t at = 1; at < keys_.size(); ++at) {
    // An address counts at its second copy only, so three equal keys add one.
    if (keys_[at] != keys_[at - 1] || (at >= 2 && keys_[at - 1] == keys_[at - 2])) continue;
    if (found.count++ == 0) {
      found.row = static_cast<std::uint32_t>(keys_[at] >> 32);
      found.col = static_cast<std::uint32_t>(keys_[at]);
    }
  }
  if (found.count == 0) return std::nullopt;
  return found;
}

std::optional<RepeatedAddresses> DuplicateAddresses::repeated_rows() {
  if (late_rows_.empty()) return std::nullopt;
  std::ranges::sort(late_rows_);
  auto in_runs = [&](std::uint32_t row) {
    // The first run that ends at or after `row`; runs are disjoint and sorted.
    const auto run = std::ranges::lower_bound(row_runs_, row, {},
                                              &std::pair<std::uint32_t, std::uint32_t>::second);
    // Row 5 finds run 7-7, which starts past it, so it lies in a gap.
    return run != row_runs_.end() && run->first <= row;
  };
  RepeatedAddresses found;
  for (std::size_t at = 0; at < late_rows_.size(); ++at) {
    if (at > 0 && late_rows_[at] == late_rows_[at - 1]) continue;  // counted once
    // Two late 5s repeat each other even when no run holds 5.
    const bool repeated =
        in_runs(late_rows_[at]) || (at + 1 < late_rows_.size() && late_rows_[at + 1] == late_rows_[at]);
    if (!repeated) continue;
    if (found.count++ == 0) found.row = late_rows_[at];
  }
  if (found.count == 0) return std::nullopt;
  return found;
}

}  // namespace gridlark
