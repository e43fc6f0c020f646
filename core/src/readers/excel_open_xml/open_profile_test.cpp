/*
 * Checks the profiling switch, the exact text of both result lines and the saturating counter. The
 * switch rule is tried first on plain values and then through the real environment variable, which
 * is removed again afterwards.
 */
#include "core/src/readers/excel_open_xml/open_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace gridlark {
namespace {

TEST(OpenProfile, SwitchIsOneOrTrueIgnoringAsciiCaseOnly) {
  struct Case {
    std::optional<std::string_view> value;
    bool on;
  };
  // Surrounding spaces are not trimmed, other affirmative words do not count, and the lone byte
  // 0xFF stands for a value that is not valid UTF-8.
  const Case cases[] = {
      {"1", true},      {"true", true},   {"TRUE", true},  {"tRuE", true},
      {std::nullopt, false}, {"", false}, {"2", false},    {" 1", false},
      {"true ", false}, {"yes", false},   {"on", false},   {"0", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    // Names the failing case; an unset value gets a label of its own, so it can be told from the
    // empty string.
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(profile_switch_value(c.value), c.on);
  }
  ::setenv("CELLSIGHT_PROFILE_OPEN", "True", 1);
  EXPECT_TRUE(profile_open_enabled());
  ::unsetenv("CELLSIGHT_PROFILE_OPEN");
  // The environment is read on every call, so the removal shows at once.
  EXPECT_FALSE(profile_open_enabled());
}

TEST(OpenProfile, LinesListEveryFieldInOrder) {
  OpenWorkbookProfile p;
  // Distinct values at both ends of the counters would expose a shifted argument list.
  p.shared_strings_read_ms = 1;
  p.chart_xml_bytes = 25;
  EXPECT_EQ(workbook_perf_line(7, 2, 0, p),
            "PERF_OPEN_WORKBOOK total_ms=7 sheets=2 charts=0 shared_strings_read_ms=1 "
            "shared_strings_parse_ms=0 workbook_xml_read_ms=0 workbook_xml_parse_ms=0 "
            "defined_names_parse_ms=0 workbook_rels_read_ms=0 workbook_rels_parse_ms=0 "
            "sheet_read_ms=0 sheet_parse_ms=0 sheet_rels_read_ms=0 sheet_rels_parse_ms=0 "
            "drawing_read_ms=0 drawing_parse_ms=0 drawing_rels_read_ms=0 "
            "drawing_rels_parse_ms=0 chart_read_ms=0 chart_parse_ms=0 shared_strings_bytes=0 "
            "workbook_xml_bytes=0 workbook_rels_bytes=0 sheet_xml_bytes=0 sheet_rels_bytes=0 "
            "drawing_xml_bytes=0 drawing_rels_bytes=0 chart_xml_bytes=25 sheet_pooled_bytes=0");
  EXPECT_EQ(package_perf_line({.total_ms = 9, .workbook_ms = 8, .data_mashup_ms = 0,
                               .vba_ms = 1, .sheets = 2, .has_data_mashup = false,
                               .vba_modules = 0}),
            "PERF_OPEN_PACKAGE total_ms=9 workbook_ms=8 data_mashup_ms=0 vba_ms=1 "
            "parse_time_ms=0 sheets=2 has_data_mashup=false vba_modules=0");
  // The counter starts at 2^64 - 2, so a plain addition of 5 would wrap round to 3.
  std::uint64_t counter = ~std::uint64_t{0} - 1;
  add_saturating(counter, 5);
  EXPECT_EQ(counter, ~std::uint64_t{0});
}

}  // namespace
}  // namespace gridlark
