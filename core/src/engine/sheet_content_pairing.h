// Pairing by content of the sheets that neither sheetId nor name could pair,
// and of those that only a sheetId pairs as a rename. A writer that renames a
// sheet and renumbers the sheetIds by position (a rename plus a move) leaves
// the sheet unpaired, or paired by its new position with another sheet; its
// cells, still in place, say which sheet it was.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// Pairs old and new sheets of the same kind when at least half of the fuller
// sheet's cells, and at least one, are equal (same value and formula) at the
// same places. The pair with the highest share of equal cells is taken first;
// equal shares go by workbook order of the old sheet, then of the new one.
// `guesses` are pairs made on weaker evidence (one sheetId on two differently
// named sheets, which a writer that renumbers by position also gives): a
// guess stands unless a pair with a strictly higher share takes one of its
// sheets first, and stands below one half when both its sheets are left.
// Both lists must be in workbook order and hold the sheets of every guess;
// each sheet is in at most one guess and at most one pair. The result points
// into the lists' sheets, in the order the pairs were taken.
//
// Example: old {Data: A1=1, A2=2}, new {Facts: A1=1, A2=3} pair (one of two
// cells equal); new {Facts: A1=5} does not, unless guessed.
[[nodiscard]] std::vector<std::pair<const Sheet*, const Sheet*>> pair_sheets_by_content(
    std::span<const Sheet* const> old_sheets, std::span<const Sheet* const> new_sheets,
    std::span<const std::pair<const Sheet*, const Sheet*>> guesses);

}  // namespace gridlark
