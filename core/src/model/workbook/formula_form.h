// The alignment form of a formula: its text with the row and column numbers
// of every reference and the names of its sheet prefixes taken out, so that
// a row keeps its form whatever its references point at. A formula filled
// down a column (=A5*B5, =A6*B6) has one form in every row, and rows that
// point at a fixed cell (=$B$1*A5 or =B1*10) keep theirs after a row is
// inserted above them. Only alignment and move matching see forms (through
// the row and column signatures); whether two formulas are equal is decided
// by their texts (cells_equal.h, formula/readdressed_equality.h).
//
// Forms are 64-bit hashes of the formula texts, computed for the thread
// that holds the pool, and stored beside the cells in the grid
// (`Grid::formula_form`).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/src/model/common/string_pool.h"

namespace gridlark {

class Grid;

// The form of one formula text; never 0.
// Example: formula_form_of("A5*$B$1") == formula_form_of("A9*$B$2"), but not
// formula_form_of("A5*B1"): the '$' marks stay.
std::uint64_t formula_form_of(std::string_view text);

// Stores the form of every formula cell of `grid`. Must run on the pool's
// thread, before signatures are cached: the rows of a dense grid are read on
// the thread pool while the caller waits, so nothing else may intern then.
// `known[id]`, where it is not 0, is the form of text `id`, already known
// (a reader that filled formulas knows theirs).
void compute_formula_forms(Grid& grid, const StringPool& pool, std::span<const std::uint64_t> known = {});

}  // namespace gridlark
