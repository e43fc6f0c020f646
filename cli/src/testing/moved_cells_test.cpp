// A block of cells cut and pasted elsewhere in a sheet, through `gridlark
// diff`: the block is one move whatever it was pasted over, and what was
// typed where it stood is edited from nothing, since the move took the old
// cells away.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// A sheet of `rows` x `cols` distinct texts "r{row}c{col}".
Rows grid_of_texts(std::size_t rows, std::size_t cols) {
  Rows out(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) out[r].push_back("r" + std::to_string(r) + "c" + std::to_string(c));
  }
  return out;
}

// B2:C3 cut and pasted with its top left cell at (row, col), G12 unless
// given; `typed` fills B2:C3 with new texts where the block left it.
Rows block_moved(Rows rows, bool typed, std::size_t row = 11, std::size_t col = 6) {
  const Rows before = rows;
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) rows[1 + i][1 + j] = typed ? "new" + std::to_string(i) + std::to_string(j) : "";
  }
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) rows[row + i][col + j] = before[1 + i][1 + j];
  }
  return rows;
}

TEST(MovedCells, ABlockCutAndPastedIsOneMove) {
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  const Rows sheet = grid_of_texts(20, 10);
  const Case cases[] = {
      {"pasted over cells, new texts typed where it stood", sheet, block_moved(sheet, true),
       {"Block moved: B2:C3 → G12:H13", "Cell B2: <empty> → \"new00\"", "Cell C2: <empty> → \"new01\"",
        "Cell B3: <empty> → \"new10\"", "Cell C3: <empty> → \"new11\""}},
      {"pasted over cells, its old place left empty", sheet, block_moved(sheet, false),
       {"Block moved: B2:C3 → G12:H13"}},
      // Right beside where it stood, the block and what it was pasted over
      // differ as one area twice its size.
      {"pasted right below where it stood", sheet, block_moved(sheet, true, 3, 1),
       {"Block moved: B2:C3 → B4:C5", "Cell B2: <empty> → \"new00\"", "Cell C2: <empty> → \"new01\"",
        "Cell B3: <empty> → \"new10\"", "Cell C3: <empty> → \"new11\""}},
      {"pasted right beside it, its old place left empty", sheet, block_moved(sheet, false, 1, 3),
       {"Block moved: B2:C3 → D2:E3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_data_sheets(c.old_rows, c.new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
