// Open profiling: with CELLSIGHT_PROFILE_OPEN set to "1" or "true" (any ASCII
// case, nothing trimmed), opening a workbook prints a PERF_OPEN_WORKBOOK and
// then a PERF_OPEN_PACKAGE line of timings and sizes on standard output.
// With the switch off the counters are never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/model/common/saturating.h"

namespace gridlark {

// Timings (whole milliseconds) and sizes (bytes) of one open_workbook call,
// in the order the PERF_OPEN_WORKBOOK line prints them.
struct OpenWorkbookProfile {
  std::uint64_t shared_strings_read_ms = 0;
  std::uint64_t shared_strings_parse_ms = 0;
  std::uint64_t workbook_xml_read_ms = 0;
  std::uint64_t workbook_xml_parse_ms = 0;
  std::uint64_t defined_names_parse_ms = 0;
  std::uint64_t workbook_rels_read_ms = 0;
  std::uint64_t workbook_rels_parse_ms = 0;
  std::uint64_t sheet_read_ms = 0;
  std::uint64_t sheet_parse_ms = 0;
  std::uint64_t sheet_rels_read_ms = 0;
  std::uint64_t sheet_rels_parse_ms = 0;
  std::uint64_t drawing_read_ms = 0;
  std::uint64_t drawing_parse_ms = 0;
  std::uint64_t drawing_rels_read_ms = 0;
  std::uint64_t drawing_rels_parse_ms = 0;
  std::uint64_t chart_read_ms = 0;
  std::uint64_t chart_parse_ms = 0;
  std::uint64_t shared_strings_bytes = 0;
  std::uint64_t workbook_xml_bytes = 0;
  std::uint64_t workbook_rels_bytes = 0;
  std::uint64_t sheet_xml_bytes = 0;
  std::uint64_t sheet_pooled_bytes = 0;  // of sheet_xml_bytes, scanned in pieces on the pool
  std::uint64_t sheet_rels_bytes = 0;
  std::uint64_t drawing_xml_bytes = 0;
  std::uint64_t drawing_rels_bytes = 0;
  std::uint64_t chart_xml_bytes = 0;
};

using ProfileClock = std::chrono::steady_clock;

// Adds without wrapping: the sum saturates at 2^64 - 1.
inline void add_saturating(std::uint64_t& counter, std::uint64_t amount) {
  counter = saturating_add(counter, amount);
}

// Whole milliseconds since `start`, rounded down.
std::uint64_t elapsed_ms(ProfileClock::time_point start);

// `step()`, its whole milliseconds added to `profile->*counter` when a
// profile is kept (`profile` not null); the clock is not read otherwise.
template <class Step>
auto timed(OpenWorkbookProfile* profile, std::uint64_t OpenWorkbookProfile::*counter, Step&& step) {
  if (profile == nullptr) return step();
  const auto start = ProfileClock::now();
  auto result = step();
  add_saturating(profile->*counter, elapsed_ms(start));
  return result;
}

// Adds `amount` to `profile->*counter` when a profile is kept.
inline void count_into(OpenWorkbookProfile* profile, std::uint64_t OpenWorkbookProfile::*counter,
                       std::uint64_t amount) {
  if (profile != nullptr) add_saturating(profile->*counter, amount);
}

// The switch rule on a value of the variable (none when it is not set):
// exactly "1", or four bytes equal to "true" ignoring ASCII case.
bool profile_switch_value(std::optional<std::string_view> value);
// The switch as the environment has it now; a value that is not valid UTF-8
// counts as off.
bool profile_open_enabled();

// "PERF_OPEN_WORKBOOK total_ms=... sheets=... charts=... <25 counters>".
std::string workbook_perf_line(std::uint64_t total_ms, std::uint64_t sheets,
                               std::uint64_t charts, const OpenWorkbookProfile& profile);

struct OpenPackageTimes {
  std::uint64_t total_ms = 0;
  std::uint64_t workbook_ms = 0;
  std::uint64_t data_mashup_ms = 0;
  std::uint64_t vba_ms = 0;
  std::uint64_t sheets = 0;
  bool has_data_mashup = false;
  std::uint64_t vba_modules = 0;
};

// "PERF_OPEN_PACKAGE total_ms=... parse_time_ms=0 ..." (parse_time_ms is
// always 0).
std::string package_perf_line(const OpenPackageTimes& times);

// Writes one line (a newline is added) to standard output in one write.
void print_perf_line(const std::string& line);

}  // namespace gridlark
