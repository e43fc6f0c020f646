/*
 * Pins the texts that `DiffError` produces: the display message through a given pool, the same
 * message through the calling thread's pool, and the debug form. The first and last are compared
 * whole, so any rewording of them has to be repeated here.
 */
#include "core/src/diff/diff_error.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(DiffError, DisplayTexts) {
  StringPool pool;
  // The id has meaning only in `pool`, so the loop below passes that same pool to `message`.
  const StringId big = pool.intern("Big");
  struct Case {
    const char* name;
    DiffError error;
    const char* text;
  };
  // With no available sheets the joined list is empty, which leaves "Available sheets: ." in the
  // expected text.
  const Case cases[] = {
      {"limits", DiffError::limits_exceeded(big, 600000, 20, 500000, 16384),
       "[CSIGHT_DIFF_001] alignment limits exceeded for sheet 'Big': rows=600000, cols=20 (limits: "
       "rows=500000, cols=16384). Suggestion: increase `max_align_rows`/`max_align_cols` or change "
       "`on_limit_exceeded`."},
      {"sink", DiffError::sink_error("No space left on device (os error 28)"),
       "[CSIGHT_DIFF_002] sink error: No space left on device (os error 28). Suggestion: check the "
       "output "
       "destination and retry."},
      {"sheet_not_found", DiffError::sheet_not_found("Summary", {"Data", "Sheet2"}),
       "[CSIGHT_DIFF_003] sheet 'Summary' not found. Available sheets: Data, Sheet2. Suggestion: "
       "check the "
       "sheet name and casing."},
      {"sheet_not_found_none", DiffError::sheet_not_found("Summary", {}),
       "[CSIGHT_DIFF_003] sheet 'Summary' not found. Available sheets: . Suggestion: check the "
       "sheet name "
       "and casing."},
      {"internal", DiffError::internal_error("boom"),
       "[CSIGHT_DIFF_004] internal error: boom. Suggestion: report a bug with the input file if "
       "possible."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(pool), c.text);
  }
}

TEST(DiffError, ThreadPoolFormResolvesTheSheetName) {
  StringId sheet;
  {
    // The borrow has to end with this block: `message()` below borrows the thread's pool again for
    // this variant, and a nested borrow aborts. The id stays usable afterwards.
    PoolBorrow borrow;
    sheet = borrow.pool().intern("Inventory");
  }
  const DiffError error = DiffError::limits_exceeded(sheet, 2, 3, 1, 1);
  EXPECT_NE(error.message().find("sheet 'Inventory'"), std::string::npos);
}

TEST(DiffError, DebugForm) {
  // No pool is needed here, as the debug form prints the sheet's id as a number.
  EXPECT_EQ(DiffError::limits_exceeded(7, 1, 2, 3, 4).debug_string(),
            "LimitsExceeded { sheet: StringId(7), rows: 1, cols: 2, max_rows: 3, max_cols: 4 }");
  // A quote or newline inside a name comes out as a backslash escape.
  EXPECT_EQ(DiffError::sheet_not_found("a\"b", {"x", "y\n"}).debug_string(),
            "SheetNotFound { requested: \"a\\\"b\", available: [\"x\", \"y\\n\"] }");
  EXPECT_EQ(DiffError::sink_error("x").code(), "CSIGHT_DIFF_002");
}

}  // namespace
}  // namespace gridlark
