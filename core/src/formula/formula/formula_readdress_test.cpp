/*
 * Tests the rewriting of formula references after a sheet changes, and the check that compares a
 * target with that rewriting without building it. Small builders turn an edit (lines removed and
 * inserted, a block cut and moved, a band shifted) into an AxisMap or a Readdressing, and tables
 * of cases run formula text through it. The maps count from 0 while rows in formula text count
 * from 1, so index 1 is row 2. Several tables put the same case to readdress_formula and
 * readdresses_to, and a seeded random test holds the second to the first.
 */
#include "core/src/formula/formula/formula_readdress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace gridlark {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Old indices 0..count-1 with `removed` taken out and `inserted` new indices
// put in, the rest kept in order: what inserting and deleting does.
AxisMap edited_axis(std::uint32_t count, std::vector<std::uint32_t> removed, std::vector<std::uint32_t> inserted) {
  Pairs kept;
  std::uint32_t next = 0;
  // A removed old index is skipped without using up a new one, so what follows closes the gap. An
  // index listed twice in `removed` or `inserted` changes nothing, since the lists are only
  // searched for membership.
  for (std::uint32_t old_index = 0; old_index < count; ++old_index) {
    if (std::find(removed.begin(), removed.end(), old_index) != removed.end()) continue;
    while (std::find(inserted.begin(), inserted.end(), next) != inserted.end()) ++next;
    // With count 10 and inserted {2}, old 0 and 1 stay, old 2 becomes 3 and old 9 becomes 10. The
    // last pair then makes from_pairs move indices past the map by 10 - 9 = 1. Inserted indices
    // after the last kept line are never reached, which is why appended rows move nothing.
    kept.emplace_back(old_index, next++);
  }
  return AxisMap::from_pairs(count, kept);
}

Readdressing rows_only(AxisMap rows) {
  // The column map stays the default identity, so a failure points at row handling alone.
  Readdressing how;
  how.rows = std::move(rows);
  return how;
}

Readdressing cols_only(AxisMap cols) {
  Readdressing how;
  how.cols = std::move(cols);
  return how;
}

// Cells of the band `first`..`last` shifted along from `start` by `by`.
Readdressing band_only(bool down, std::uint32_t first, std::uint32_t last, std::uint32_t start, std::int32_t by) {
  // Both axis maps stay identity, so the band is the only reason a reference can move.
  Readdressing how;
  how.band = shifted_band(down, first, last, start, by);
  return how;
}

TEST(ReaddressFormula, RewritesReferencesAsTheApplicationDoes) {
  struct Case {
    const char* what;
    Readdressing how;
    const char* text;
    const char* expected;
  };
  // Band cases give the band across its lines first, then the start and the distance. In
  // band_only(true, 4, 6, 7, 1) the columns are E to G and lines from index 7 (row 8) move by one:
  // E15 has index 14 and becomes E16, E7 has index 6 and stays, and A15 lies outside the band. A
  // negative distance removes the lines just before the start, so start 5 with -1 deletes row 5.
  const Case cases[] = {
      {"a row inserted above moves relative and absolute references", rows_only(edited_axis(10, {}, {2})),
       "A2+A3*$B$4+C$5", "A2+A4*$B$5+C$6"},
      {"a fixed cell above the insert stays", rows_only(edited_axis(10, {}, {3})), "B1*10", "B1*10"},
      {"a range grows when a row goes in between its ends", rows_only(edited_axis(10, {}, {4})), "SUM(B2:B9)",
       "SUM(B2:B10)"},
      {"a row inserted at the start of a range moves the range", rows_only(edited_axis(10, {}, {1})),
       "SUM(B2:B9)", "SUM(B3:B10)"},
      {"a deleted cell is #REF!", rows_only(edited_axis(10, {0}, {})), "A1*2+A2", "#REF!*2+A1"},
      {"a range shrinks when its end row goes", rows_only(edited_axis(10, {8}, {})), "SUM(B2:B9)", "SUM(B2:B8)"},
      {"a range whose first rows go keeps the rest", rows_only(edited_axis(10, {1, 2}, {})), "SUM(B2:B9)",
       "SUM(B2:B7)"},
      {"a range whose every row goes is #REF!", rows_only(edited_axis(10, {1, 2}, {})), "SUM(B2:B3)+1",
       "SUM(#REF!)+1"},
      {"references past the used rows move with the last kept row", rows_only(edited_axis(10, {}, {0})),
       "SUM(A1:A100)", "SUM(A2:A101)"},
      {"rows appended at the end move nothing", rows_only(edited_axis(10, {}, {10, 11})), "SUM(A1:A100)",
       "SUM(A1:A100)"},
      {"whole rows follow rows, whole columns stay", rows_only(edited_axis(10, {}, {0})), "SUM(2:4)+SUM(B:C)",
       "SUM(3:5)+SUM(B:C)"},
      {"a column inserted between inputs and the formula", cols_only(edited_axis(5, {}, {1})), "A2*B2",
       "A2*C2"},
      {"a deleted column is #REF!, a column range shrinks", cols_only(edited_axis(5, {2}, {})),
       "C1+SUM(B1:D1)+SUM(C:E)", "#REF!+SUM(B1:C1)+SUM(C:D)"},
      {"references into other sheets keep their numbers", rows_only(edited_axis(10, {0}, {})),
       "Data!A1+'My data'!A2:A3+[1]Sheet1!A2", "Data!A1+'My data'!A2:A3+[1]Sheet1!A2"},
      {"text, names and functions are no references", rows_only(edited_axis(10, {0}, {})),
       "IF(A2=\"A2\",LOG10(A2),TAXYEAR1)", "IF(A1=\"A2\",LOG10(A1),TAXYEAR1)"},
      {"a reference moved past the sheet's end is #REF!",
       rows_only(AxisMap(std::vector<std::uint32_t>{}, 1)), "A1048576+A1", "#REF!+A2"},
      {"formulas the parser refuses still move", rows_only(edited_axis(10, {}, {0})),
       "SUM(A1:A3 B2:B4)+SUMPRODUCT((A1:A3=1)*B1:B3", "SUM(A2:A4 B3:B5)+SUMPRODUCT((A2:A4=1)*B2:B4"},
      // Cells of columns E:G (or of rows 1-10) inserted or deleted with a shift.
      {"E8:G8 inserted shifting down", band_only(true, 4, 6, 7, 1), "E15+1+A15+E7", "E16+1+A15+E7"},
      {"a range inside the band grows", band_only(true, 4, 6, 7, 1), "SUM(G1:G20)", "SUM(G1:G21)"},
      {"a range reaching past the band stays", band_only(true, 4, 6, 7, 1), "SUM(A1:G20)+SUM(E:E)",
       "SUM(A1:G20)+SUM(E:E)"},
      {"E5:G5 deleted shifting up", band_only(true, 4, 6, 5, -1), "E5*2+E6+SUM(G1:G20)", "#REF!*2+E5+SUM(G1:G19)"},
      {"E1:E10 inserted shifting right", band_only(false, 0, 9, 4, 1), "E1*2+E11+SUM(G1:G20)",
       "F1*2+E11+SUM(G1:G20)"},
      {"E3:E6 deleted shifting left", band_only(false, 2, 5, 5, -1), "E3*2+F4", "#REF!*2+E4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readdress_formula(c.text, c.how), c.expected) << c.what;
    // The expected text must also be accepted by the comparison, which walks the same edits but
    // reads them off the target.
    EXPECT_TRUE(readdresses_to(c.text, c.expected, c.how)) << c.what;
  }
}

// The comparison walks the old text against the new one: a target that
// differs anywhere, in a reference, in a sheet name or at either end, is no
// match.
TEST(ReaddressFormula, ComparingFindsEveryDifference) {
  // Old index 0 goes to 1, so own-sheet references move down by one row. Budget!C1 moves too
  // because own_sheet names it, while Raw!B2 changes only its prefix, as no change of Raw's rows
  // is given.
  Readdressing how = rows_only(edited_axis(10, {}, {0}));
  how.own_sheet = "Budget";
  how.renames = {{"Raw", "Raw 2024"}};
  struct Case {
    const char* target;
    bool same;
  };
  // "SUM(A1:A3)+Raw!B2*Budget!C1" re-addresses to the first target.
  const Case cases[] = {
      {"SUM(A2:A4)+'Raw 2024'!B2*Budget!C2", true},
      {"SUM(A2:A5)+'Raw 2024'!B2*Budget!C2", false},
      {"SUM(A1:A3)+'Raw 2024'!B2*Budget!C2", false},
      {"SUM(A2:A4)+Raw!B2*Budget!C2", false},
      {"SUM(A2:A4)+'Raw 2024'!B3*Budget!C2", false},
      {"SUM(A2:A4)+'Raw 2024'!B2*Budget!C2+1", false},
      {"SUM(A2:A4)+'Raw 2024'!B2*Budget!C", false},
      {"MAX(A2:A4)+'Raw 2024'!B2*Budget!C2", false},
      {"", false},
  };
  // The wrong targets fail at different points: the empty one at the leading "SUM(", the one
  // ending in "C" because too little is left for "C2", and the one with "+1" only at the final
  // check that the whole target was used.
  for (const Case& c : cases) {
    EXPECT_EQ(readdresses_to("SUM(A1:A3)+Raw!B2*Budget!C1", c.target, how), c.same) << c.target;
  }
  // An identity change takes the early return, which compares the two texts directly.
  EXPECT_TRUE(readdresses_to("A1", "A1", Readdressing{}));
  EXPECT_FALSE(readdresses_to("A1", "A2", Readdressing{}));
}

// readdresses_to reads each re-addressed reference off the target instead of
// writing it: over random formulas, maps and near-miss targets (a byte
// changed, added or dropped, a letter lower-cased, a leading zero, a '$'
// more) it must answer exactly whether readdress_formula gives the target.
TEST(ReaddressFormula, ComparingAgreesWithTheWrittenText) {
  // A fixed seed gives the same number sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(38);
  // Gives 0 to n - 1; n must not be zero, or the remainder is undefined.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto random_axis = [&](std::uint32_t count) {
    std::vector<std::uint32_t> removed, inserted;
    for (std::size_t k = pick(3); k > 0; --k) removed.push_back(static_cast<std::uint32_t>(pick(count)));
    for (std::size_t k = pick(3); k > 0; --k) inserted.push_back(static_cast<std::uint32_t>(pick(count)));
    return edited_axis(count, removed, inserted);
  };
  auto corner = [&](bool row, bool col) {
    std::string out;
    if (col) {
      if (pick(4) == 0) out += '$';
      // XFD is the last column a sheet holds and XFE the one after it, so some references start at
      // or beyond the limit and a shift to the right pushes others over it.
      const char* cols[] = {"A", "b", "C", "Z", "AA", "XFD", "XFE"};
      out += cols[pick(7)];
    }
    if (row) {
      if (pick(4) == 0) out += '$';
      // Row 1048576 is the sheet's last, so one inserted row turns it into "#REF!". It also lies
      // past the 12-line row map and so moves by the map's distance for later lines.
      const char* rows[] = {"1", "2", "5", "9", "10", "1048576", "05"};
      out += rows[pick(7)];
    }
    return out;
  };
  auto piece = [&]() -> std::string {
    // Values 0 to 10 have their own case and 11 falls to the default. The mix sets references
    // beside a quoted string, a plain number, an existing error and prefixes that may or may not
    // match the change.
    switch (pick(12)) {
      case 0: return corner(true, true) + ":" + corner(true, true);
      case 1: return corner(false, true) + ":" + corner(false, true);
      case 2: return corner(true, false) + ":" + corner(true, false);
      case 3: return "Sheet1!" + corner(true, true);
      case 4: return "'My data'!" + corner(true, true) + ":" + corner(true, true);
      case 5: return "[1]Sheet1!" + corner(true, true);
      case 6: return "\"A1\"";
      case 7: return "SUM(" + corner(true, true) + ")";
      case 8: return "#REF!";
      case 9: return "12";
      case 10: return corner(true, true) + ":" + corner(false, true);
      default: return corner(true, true);
    }
  };
  const char* operators[] = {"+", "*", ",", " ", "-"};
  for (int round = 0; round < 3000; ++round) {
    Readdressing how;
    // The map covers 12 rows, more than most row numbers above use, so references land both on
    // mapped lines and past them.
    how.rows = random_axis(12);
    if (pick(2) == 0) how.cols = random_axis(6);
    if (pick(2) == 0) how.own_sheet = "Sheet1";
    if (pick(3) == 0) how.renames = {{"My data", "Data"}};
    std::string text = piece();
    for (std::size_t k = pick(4); k > 0; --k) text += operators[pick(5)] + piece();
    const std::string written = readdress_formula(text, how);
    // The exact result comes first, then one byte too many and one byte too few, which test the
    // end of the comparison.
    std::vector<std::string> targets = {written, written + "1", written.substr(0, written.size() - 1)};
    for (int k = 0; k < 6 && !written.empty(); ++k) {
      std::string t = written;
      const std::size_t at = pick(t.size());
      switch (k % 3) {
        // The index stays below the literal's length, so its closing null is never picked. The new
        // byte may equal the old one, leaving the target unchanged.
        case 0: t[at] = "0A$9a:"[pick(6)]; break;
        case 1: t.insert(at, 1, "0A$9"[pick(4)]); break;
        default: t.erase(at, 1); break;
      }
      targets.push_back(t);
    }
    for (const std::string& target : targets) {
      // The expectation is computed rather than assumed false, because a replaced byte can
      // reproduce the written text.
      EXPECT_EQ(readdresses_to(text, target, how), target == written) << text << " -> " << target;
    }
  }
}

TEST(ReaddressFormula, MovedRowsTakeTheirReferencesWithThem) {
  // Rows 1-2 moved below row 4: 0 3 4 1 2.
  const Pairs kept = {{0, 0}, {1, 3}, {2, 4}, {3, 1}, {4, 2}};
  // All pairs go in as `kept`, so none is flagged as moved, and their new indices need not ascend.
  // Both the largest old and the largest new index are 4, so lines past the map move by 0 and A6
  // stays.
  const Readdressing how = rows_only(AxisMap::from_pairs(5, kept));
  EXPECT_EQ(readdress_formula("A2+A4+A6", how), "A4+A2+A6");
}

// Old indices 0..count-1 with `len` of them from `src` cut and inserted
// where they start at new index `dst`, given as moved.
AxisMap moved_axis(std::uint32_t count, std::uint32_t src, std::uint32_t len, std::uint32_t dst) {
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
  // `order` lists old indices by new position, and `dst` counts positions after this removal. For
  // count 5, src 1, len 2 and dst 3 it goes from 0 1 2 3 4 to 0 3 4, then to 0 3 4 1 2.
  order.erase(order.begin() + src, order.begin() + src + len);
  for (std::uint32_t k = 0; k < len; ++k) order.insert(order.begin() + dst + k, src + k);
  Pairs kept, moved;
  for (std::uint32_t i = 0; i < count; ++i) {
    (order[i] >= src && order[i] < src + len ? moved : kept).emplace_back(order[i], i);
  }
  // Passing the cut lines separately flags them as moved, which lets a range's end prefer a line
  // that stayed.
  return AxisMap::from_pairs(count, kept, moved);
}

// What the application writes (cutting a row, inserting it elsewhere) for
// a total over rows 2-15 of a sheet of 16.
TEST(ReaddressFormula, RangesKeepTheEndsOfTheirRowsThatStayed) {
  struct Case {
    const char* name;
    std::uint32_t src, len, dst;
    const char* formula;
    const char* written;
  };
  // Moving indices 1 and 2 to 13 leaves old 3 at 1 and old 14 at 12. B2:B15 therefore starts at
  // the first line that stayed, index 1 (row 2), and ends at index 12 (row 13). When no line of
  // the range stayed, as with B2:B3 moved whole, a second search accepts moved lines and gives
  // B6:B7.
  const Case cases[] = {
      {"the first row moved inside", 1, 1, 7, "SUM(B2:B15)", "SUM(B2:B15)"},
      {"the last row moved inside", 14, 1, 5, "SUM(B2:B15)", "SUM(B2:B15)"},
      {"a row moved in the middle", 5, 1, 10, "SUM(B2:B15)", "SUM(B2:B15)"},
      {"a row moved out below", 3, 1, 14, "SUM(B2:B14)", "SUM(B2:B13)"},
      {"a row moved to the first row", 9, 1, 1, "SUM(B2:B15)", "SUM(B3:B15)"},
      {"two rows at its top moved below", 1, 2, 13, "SUM(B2:B15)", "SUM(B2:B13)"},
      {"a range of moved rows alone follows them", 1, 2, 5, "SUM(B2:B3)", "SUM(B6:B7)"},
      {"a cell on a moved row follows it", 1, 1, 7, "B2*2", "B8*2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readdress_formula(c.formula, rows_only(moved_axis(16, c.src, c.len, c.dst))), c.written);
  }
}

TEST(ReaddressFormula, SheetRenamesFollowAndTheOwnSheetMoves) {
  Readdressing how = rows_only(edited_axis(10, {}, {0}));
  how.own_sheet = "Budget";
  how.renames = {{"Notes Q1", "Notes Q2"}, {"Budget", "Plan"}, {"Raw", "Raw 2024"},
                 {"Old", "New"},           {"Bob's", "Bobs"},   {"Mine", "Ann's"}};
  struct Case {
    const char* text;
    const char* expected;
  };
  // Quotes are decided afresh for a renamed prefix: 'Bob''s' loses them as Bobs, while Mine gains
  // them and a doubled quote as 'Ann''s'. A 3-D prefix takes one pair around both ends if either
  // needs it. Names must match whole, so 'Bob''s data' is left alone, and only the own sheet's
  // rows move.
  const Case cases[] = {
      {"'Notes Q1'!A1", "'Notes Q2'!A1"},
      {"Budget!A1+A1", "Plan!A2+A2"},
      {"Raw!B2", "'Raw 2024'!B2"},
      {"SUM(Old:Raw!A1)", "SUM('New:Raw 2024'!A1)"},
      {"'[Book.xlsx]Raw'!A1", "'[Book.xlsx]Raw'!A1"},
      {"Old!Total", "New!Total"},
      {"'budget'!A1", "Plan!A2"},
      {"'Bob''s'!A1+Mine!A1", "Bobs!A1+'Ann''s'!A1"},
      {"'Bob''s:Other'!A1", "Bobs:Other!A1"},
      {"'Other''s:Mine'!A1", "'Other''s:Ann''s'!A1"},
      {"'Bob''s data'!A1", "'Bob''s data'!A1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readdress_formula(c.text, how), c.expected) << c.text;
    EXPECT_TRUE(readdresses_to(c.text, c.expected, how)) << c.text;
  }
}

// References into another sheet follow that sheet's rows and columns, under
// its new name when it was renamed; a sheet whose change is not given, a
// 3-D reference and another workbook's sheet keep their numbers.
TEST(ReaddressFormula, ReferencesIntoOtherSheetsFollowTheirChange) {
  // This must stay a named local: `other_sheets` only borrows it, and a temporary would be gone
  // before the formulas are rewritten.
  const std::vector<SheetAxes> others{{"Data", edited_axis(10, {}, {2}), AxisMap()},
                                      {"Q1 Figures", AxisMap(), edited_axis(5, {0}, {})}};
  Readdressing how;
  how.own_sheet = "Summary";
  how.renames = {{"Data", "Sales"}};
  how.other_sheets = others;
  struct Case {
    const char* text;
    const char* expected;
  };
  // The unprefixed B6 stays because Summary itself did not change. In Data!B6 index 5 becomes 6,
  // giving row 7. A removed cell loses only its reference, so the prefix remains before "#REF!",
  // and the 3-D prefix is renamed while its cell keeps its number.
  const Case cases[] = {
      {"Data!B6+B6", "Sales!B7+B6"},
      {"SUM(data!$B$2:$B$9)", "SUM(Sales!$B$2:$B$10)"},
      {"'Q1 Figures'!B1+'Q1 Figures'!A1", "'Q1 Figures'!A1+'Q1 Figures'!#REF!"},
      {"Other!B6", "Other!B6"},
      {"SUM(Data:Other!B6)", "SUM(Sales:Other!B6)"},
      {"[1]Data!B6", "[1]Data!B6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readdress_formula(c.text, how), c.expected) << c.text;
    EXPECT_TRUE(readdresses_to(c.text, c.expected, how)) << c.text;
  }
}

TEST(AxisMap, RemovedAndShiftedIndices) {
  // The pairs are (0,0), (2,1) and (3,2); new index 3 is never reached, so the insertion has no
  // effect here.
  const AxisMap map = edited_axis(4, {1}, {3});
  EXPECT_EQ(map.at(0, 100), 0u);
  EXPECT_EQ(map.at(1, 100), std::nullopt);
  EXPECT_EQ(map.at(3, 100), 2u);
  EXPECT_EQ(map.at(50, 100), 49u);  // past the map: last kept new 2 against last kept old 3
  EXPECT_FALSE(map.is_identity());
  // from_pairs finds the identity by content: both indices map to themselves and the distance past
  // the map is 1 - 1 = 0.
  EXPECT_TRUE(AxisMap::from_pairs(2, Pairs{{0, 0}, {1, 1}}).is_identity());
}

}  // namespace
}  // namespace gridlark
