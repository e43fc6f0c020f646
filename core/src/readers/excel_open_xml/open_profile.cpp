/*
 * Timing and reporting for opening a workbook: deciding whether the diagnostic is on, turning
 * clock differences into whole milliseconds, and building and printing the two result lines. The
 * switch is read from the environment and then judged by a separate rule that takes a plain value.
 * The line builders only format the numbers handed to them, so the counters must be complete
 * before they are called, and the finished text goes to standard output.
 */
#include "core/src/readers/excel_open_xml/open_profile.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"

namespace gridlark {

std::uint64_t elapsed_ms(ProfileClock::time_point start) {
  const auto d = ProfileClock::now() - start;
  // The cast drops the fraction, so 1.9 ms gives 1 and a step under a millisecond gives 0. The
  // steady clock does not run backwards, so the conversion to unsigned cannot meet a negative
  // duration.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool profile_switch_value(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return false;
  if (*value == "1") return true;
  return equals_ignoring_ascii_case(*value, "true");
}

bool profile_open_enabled() {
  const char* value = std::getenv("CELLSIGHT_PROFILE_OPEN");
  // A null pointer means the variable is not set and must become nullopt, because a string_view
  // cannot be built from null.
  return profile_switch_value(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::string workbook_perf_line(std::uint64_t total_ms, std::uint64_t sheets,
                               std::uint64_t charts, const OpenWorkbookProfile& p) {
  // The values are matched to the names by position alone and share one type, so two swapped
  // arguments would still compile and print under each other's name. sheet_pooled_bytes comes last
  // here, although the struct keeps it beside sheet_xml_bytes.
  return fmt::format(
      "PERF_OPEN_WORKBOOK total_ms={} sheets={} charts={} shared_strings_read_ms={} "
      "shared_strings_parse_ms={} workbook_xml_read_ms={} workbook_xml_parse_ms={} "
      "defined_names_parse_ms={} workbook_rels_read_ms={} workbook_rels_parse_ms={} "
      "sheet_read_ms={} sheet_parse_ms={} sheet_rels_read_ms={} sheet_rels_parse_ms={} "
      "drawing_read_ms={} drawing_parse_ms={} drawing_rels_read_ms={} drawing_rels_parse_ms={} "
      "chart_read_ms={} chart_parse_ms={} shared_strings_bytes={} workbook_xml_bytes={} "
      "workbook_rels_bytes={} sheet_xml_bytes={} sheet_rels_bytes={} drawing_xml_bytes={} "
      "drawing_rels_bytes={} chart_xml_bytes={} sheet_pooled_bytes={}",
      total_ms, sheets, charts, p.shared_strings_read_ms, p.shared_strings_parse_ms,
      p.workbook_xml_read_ms, p.workbook_xml_parse_ms, p.defined_names_parse_ms,
      p.workbook_rels_read_ms, p.workbook_rels_parse_ms, p.sheet_read_ms, p.sheet_parse_ms,
      p.sheet_rels_read_ms, p.sheet_rels_parse_ms, p.drawing_read_ms, p.drawing_parse_ms,
      p.drawing_rels_read_ms, p.drawing_rels_parse_ms, p.chart_read_ms, p.chart_parse_ms,
      p.shared_strings_bytes, p.workbook_xml_bytes, p.workbook_rels_bytes, p.sheet_xml_bytes,
      p.sheet_rels_bytes, p.drawing_xml_bytes, p.drawing_rels_bytes, p.chart_xml_bytes, p.sheet_pooled_bytes);
}

std::string package_perf_line(const OpenPackageTimes& t) {
  // parse_time_ms=0 is literal text and takes no argument.
  return fmt::format(
      "PERF_OPEN_PACKAGE total_ms={} workbook_ms={} data_mashup_ms={} vba_ms={} parse_time_ms=0 "
      "sheets={} has_data_mashup={} vba_modules={}",
      t.total_ms, t.workbook_ms, t.data_mashup_ms, t.vba_ms, t.sheets,
      t.has_data_mashup ? "true" : "false", t.vba_modules);
}

void print_perf_line(const std::string& line) {
  const std::string out = line + "\n";
  // A failed write of a diagnostic line is not an error of the open.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Redirected output is normally block buffered; the flush hands the line over at once.
  std::fflush(stdout);
}

}  // namespace gridlark
