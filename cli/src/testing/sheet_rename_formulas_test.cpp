// Formulas that name a renamed sheet, through `gridlark diff --verbose`: the
// application rewrites the sheet name in every formula that uses it, so a
// rename is one operation and those formulas are no edit; a formula that
// now names another sheet still is one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::cells_of;
using testing::Lines;
using testing::Rows;
using testing::XlsxWriter;

// Quantities in column A and, in column B, each times the rate that the
// formula `rate` names (for example "Rates!$B$1").
Rows orders(const std::string& rate, int inserted_at = -1) {
  Rows rows{{"Qty", "Cost"}};
  for (int n = 1; n <= 4; ++n) {
    if (n == inserted_at) rows.push_back({"9", "=A" + std::to_string(rows.size() + 1) + "*" + rate + "|18"});
    rows.push_back({std::to_string(n), "=A" + std::to_string(rows.size() + 1) + "*" + rate + "|" + std::to_string(2 * n)});
  }
  return rows;
}

const Rows kRates{{"rate", "2"}};

TEST(SheetRenameFormulas, FormulasFollowTheRenamedSheet) {
  struct Case {
    const char* name;
    std::string old_xlsx, new_xlsx;
    Lines lines;
  };
  const Case cases[] = {
      {"a sheet that other formulas name",
       XlsxWriter().sheet("Orders", cells_of(orders("Rates!$B$1"))).sheet("Rates", cells_of(kRates)).build(),
       XlsxWriter().sheet("Orders", cells_of(orders("Prices!$B$1"))).sheet("Prices", cells_of(kRates)).build(),
       {"Sheet renamed: \"Rates\" -> \"Prices\""}},
      {"a name that needs quotes on one side",
       XlsxWriter().sheet("Orders", cells_of(orders("Rates!B1"))).sheet("Rates", cells_of(kRates)).build(),
       XlsxWriter().sheet("Orders", cells_of(orders("'Q2 Rates'!B1"))).sheet("Q2 Rates", cells_of(kRates)).build(),
       {"Sheet renamed: \"Rates\" -> \"Q2 Rates\""}},
      {"a renamed sheet that names itself, with a row inserted",
       XlsxWriter().sheet("Orders", cells_of(orders("Orders!$A$1"))).build(),
       XlsxWriter().sheet("Sales", cells_of(orders("Sales!$A$1", 2))).build(),
       {"Sheet renamed: \"Orders\" -> \"Sales\"", "Row 3: ADDED"}},
      {"a formula that now names another sheet is an edit",
       XlsxWriter()
           .sheet("Orders", cells_of(orders("Rates!$B$1")))
           .sheet("Rates", cells_of(kRates))
           .sheet("Other", cells_of(kRates))
           .build(),
       XlsxWriter()
           .sheet("Orders", cells_of([] {
                    Rows rows = orders("Prices!$B$1");
                    rows[2][1] = "=A3*Other!$B$1|4";
                    return rows;
                  }()))
           .sheet("Prices", cells_of(kRates))
           .sheet("Other", cells_of(kRates))
           .build(),
       {"Cell B3: 4 → 4", "  old formula: =A3*Rates!$B$1", "  new formula: =A3*Other!$B$1",
        "Sheet renamed: \"Rates\" -> \"Prices\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::diff_report_lines(c.old_xlsx, c.new_xlsx, {"--verbose"}).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
