// Rows whose content repeats, through `gridlark diff`: a block of them
// moved as a whole is one move in every preset, of the fewest rows that say
// it, where the repeats once split it into many moves or into rows removed
// and added, and so beside an edit elsewhere; a cell edited inside a run of
// equal rows is that one edit.
#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// `rows` with rows [from, from + count) (from 0) cut and inserted so that
// the first of them lands at `to` of the result.
Rows moved(Rows rows, std::size_t from, std::size_t count, std::size_t to) {
  const Rows block(rows.begin() + static_cast<std::ptrdiff_t>(from),
                   rows.begin() + static_cast<std::ptrdiff_t>(from + count));
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(from + count));
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
  return rows;
}

// A block of `period` distinct rows, repeated `times` times.
Rows repeated_block(std::size_t period, std::size_t times) {
  Rows rows;
  for (std::size_t row = 0; row < period * times; ++row) {
    const std::size_t k = row % period;
    rows.push_back({"item " + std::to_string(k + 1), std::to_string(k * 7 + 3), k % 2 == 0 ? "open" : "done"});
  }
  return rows;
}

// Ten distinct runs of ten rows, each run written three times over.
Rows duplicated_runs() {
  Rows rows;
  for (int run = 0; run < 10; ++run) {
    for (int copy = 0; copy < 3; ++copy) {
      for (int k = 0; k < 10; ++k) rows.push_back({"code " + std::to_string(run * 10 + k), std::to_string(run)});
    }
  }
  return rows;
}

// Rows drawn from a few contents at random, as a column of categories.
Rows few_contents(std::size_t count, unsigned contents) {
  std::mt19937 rng(52);
  Rows rows;
  for (std::size_t row = 0; row < count; ++row) {
    const unsigned k = rng() % contents;
    rows.push_back({"group " + std::to_string(k), std::to_string(k * 10)});
  }
  return rows;
}

struct Case {
  const char* name;
  Rows old_rows, new_rows;
  Lines lines;
};

// Each case's report lines in every preset; `in_any_order` where presets
// find the same operations in stages that emit them in other orders.
void expect_lines_in_every_preset(std::span<const Case> cases, bool in_any_order) {
  const auto arranged = [&](Lines lines) {
    if (in_any_order) std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sheet = [](const Rows& rows) { return testing::XlsxWriter().sheet("Data", testing::cells_of(rows)).build(); };
    for (const char* preset : {"fastest", "balanced", "most-precise"}) {
      SCOPED_TRACE(preset);
      EXPECT_EQ(arranged(testing::diff_report_lines(sheet(c.old_rows), sheet(c.new_rows), {"--preset", preset}).lines),
                arranged(c.lines));
    }
  }
}

TEST(RepeatedRows, ABlockMovedAsAWholeIsOneMove) {
  const Rows block = repeated_block(20, 250);
  const Rows runs = duplicated_runs();
  const Rows groups = few_contents(2000, 30);
  const Rows pairs = repeated_block(2, 100);
  const Case cases[] = {
      // Rows 2001-2020 moved down by 7 are the 7 rows below them moved up.
      {"one window of a repeated block moved by 7 rows", block, moved(block, 2000, 20, 2007),
       {"Block moved: rows 2021-2027 → rows 2008-2014"}},
      {"a window across two repeats moved far down", block, moved(block, 2005, 20, 4013),
       {"Block moved: rows 4026-4033 → rows 4014-4021"}},
      {"a whole repeat moved to another repeat's place is no change", block, moved(block, 40, 20, 200), {}},
      {"rows 41-60 of a list of duplicated runs cut and inserted at row 201", runs, moved(runs, 40, 20, 200),
       {"Block moved: rows 41-60 → rows 201-220"}},
      {"20 rows of a few contents moved by 7", groups, moved(groups, 1000, 20, 1007),
       {"Block moved: rows 1021-1027 → rows 1001-1007"}},
      {"three rows of two alternating ones moved down", pairs, moved(pairs, 10, 3, 50),
       {"Block moved: rows 11-11 → rows 51-51"}},
  };
  expect_lines_in_every_preset(cases, false);
}

// `rows` with the cell at `row`, `col` (from 0) holding `text`.
Rows edited(Rows rows, std::size_t row, std::size_t col, const std::string& text) {
  rows[row][col] = text;
  return rows;
}

// Runs of five equal rows, each run of its own content.
Rows runs_of_five(std::size_t count) {
  Rows rows;
  for (std::size_t row = 0; row < count; ++row) rows.push_back({"v" + std::to_string(row / 5), std::to_string(row / 5)});
  return rows;
}

// An edit away from the move once made the search give up, leaving the
// block as many moves (or with a stray one) beside the edit.
TEST(RepeatedRows, ABlockMovedBesideAnEditIsOneMoveAndTheEdit) {
  const Rows pairs = few_contents(5000, 2);
  const Rows runs = runs_of_five(200);
  const Rows block = repeated_block(20, 250);
  const Rows runs_moved = moved(runs, 40, 20, 180);
  const Case cases[] = {
      {"five rows of two contents moved, an edit far below", pairs,
       edited(moved(pairs, 1000, 5, 1300), 4000, 1, "99"),
       {"Cell B4001: 0 → 99", "Block moved: rows 1001-1005 → rows 1301-1305"}},
      {"rows 41-60 of runs of equal rows moved to the end, an edit above", runs, edited(runs_moved, 10, 1, "x"),
       {"Cell B11: 2 → \"x\"", "Block moved: rows 41-60 → rows 181-200"}},
      {"the same, the edit among the rows the block passed", runs, edited(runs_moved, 150, 1, "x"),
       {"Cell B151: 34 → \"x\"", "Block moved: rows 41-60 → rows 181-200"}},
      {"the same, the edit inside the moved block", runs, edited(runs_moved, 185, 1, "x"),
       {"Cell B186: 9 → \"x\"", "Block moved: rows 41-60 → rows 181-200"}},
      {"a window of a repeated block moved by 7, an edit in another repeat", block,
       edited(moved(block, 2000, 20, 2007), 100, 2, "late"),
       {"Cell C101: \"open\" → \"late\"", "Block moved: rows 2021-2027 → rows 2008-2014"}},
  };
  // An edit inside the block is found with the block by the move stage where
  // fuzzy moves run, and beside it by the repeated-block search where they do
  // not: the same lines, in the order of the stage that found them.
  expect_lines_in_every_preset(cases, true);
}

TEST(RepeatedRows, AnEditInsideARunOfEqualRowsIsOneCellEdited) {
  struct Case {
    const char* name;
    std::size_t rows;
    Rows head;
  };
  const Case cases[] = {
      {"three equal rows", 3, {}},
      {"ten equal rows", 10, {}},
      {"ten equal rows below a header", 10, {{"a", "b", "c", "d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows old_rows = c.head;
    old_rows.insert(old_rows.end(), c.rows, {"7", "7", "7", "7"});
    Rows new_rows = old_rows;
    const std::size_t edited = c.head.size() + c.rows / 2;
    new_rows[edited][3] = "8";
    EXPECT_EQ(testing::diff_data_sheets(old_rows, new_rows).lines,
              Lines{"Cell D" + std::to_string(edited + 1) + ": 7 → 8"});
  }
}

}  // namespace
}  // namespace gridlark
