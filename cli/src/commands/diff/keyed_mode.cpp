/*
 * Compares one sheet of two workbooks row by row through key columns. run_keyed_mode settles the
 * sheet, the output format and the keys, gathers them in a Run and passes it to one route. The
 * report and payload routes, and the outcome route for smaller sheets, build the whole report
 * first and write it afterwards; the JSON-lines route and the large outcome feed a sink while the
 * diff runs. Warnings and hints go to standard error, and a route returns the exit code or a
 * CliError.
 */
#include "cli/src/commands/diff/keyed_mode.h"

#include <unistd.h>

#include <limits>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "cli/src/commands/diff/document_routes.h"
#include "cli/src/commands/diff/document_writers.h"
#include "cli/src/commands/diff/print_warnings.h"
#include "cli/src/output/control_escape.h"
#include "cli/src/output/std_streams.h"
#include "core/src/align/keyed/key_detection.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/engine/diff_entry.h"
#include "core/src/engine/keyed_sheet_pair.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/sheet_lookup.h"
#include "core/src/output/json/byte_writer.h"
#include "core/src/output/json/json_lines.h"
#include "core/src/output/json/summary_sink.h"
#include "ui_payload/src/lib/ui_payload.h"

namespace gridlark {
namespace {

// A sheet with exactly this many cells already counts as large: outcome_route tests with `<` and
// run_keyed_mode with `>=`, so the two comparisons must stay opposites.
constexpr std::uint64_t kLargeSheetCells = 1000000;
constexpr std::string_view kMetricsRefused = "--metrics-json requires gridlark to be built with --features perf-metrics";

// Columns are zero-based: 0 and 2 give "A,C", the form that parse_key_columns reads back, so a
// hint built from it can be passed to --keys. No columns give an empty text.
std::string joined_letters(std::span<const std::uint32_t> cols) {
  std::string text;
  for (const std::uint32_t col : cols) {
    if (!text.empty()) text += ',';
    text += column_letters(col);
  }
  return text;
}

// Picks the sheet in a fixed order: --sheet as given, then "Data", then the only sheet of each
// workbook. The name isn't checked here; run_keyed_mode looks it up on both sides.
std::expected<std::string, CliError> chosen_sheet_name(const WorkbookPackage& old_input,
                                                       const WorkbookPackage& new_input, const DiffArgs& args) {
  if (args.sheet) return *args.sheet;
  return with_thread_string_pool([&](StringPool& pool) -> std::expected<std::string, CliError> {
    // One side is enough. If the other workbook lacks the sheet, the later lookup fails and lists
    // the sheets that workbook does have.
    if (has_sheet_named_data(old_input.workbook, pool) || has_sheet_named_data(new_input.workbook, pool)) {
      return std::string("Data");
    }
    if (old_input.workbook.sheets.size() == 1 && new_input.workbook.sheets.size() == 1) {
      // With one sheet on each side the old name is taken, so a sheet renamed in the new workbook
      // ends in a "not found" error and not in a comparison.
      return std::string(pool.resolve(old_input.workbook.sheets[0].name));
    }
    return std::unexpected(CliError("Multiple sheets found; please specify --sheet"));
  });
}

CliError streaming_failure(const DiffError& error) {
  return CliError::of(error, error.message()).context("Database mode streaming diff failed");
}

// What a route needs, settled before any comparison. The inputs, options and config are held by
// reference, so a Run must not outlive the call of run_keyed_mode that builds it.
struct Run {
  const WorkbookPackage& old_input;
  const WorkbookPackage& new_input;
  const DiffArgs& args;
  const DiffConfig& config;
  Preset preset;
  DetailLevel detail;
  std::string sheet_name;
  std::vector<std::uint32_t> keys;
  std::uint64_t cells = 0;  // the larger side's stored cells

  KeyedSheet keyed() const { return KeyedSheet{sheet_name, keys}; }
};

// Steps 1 to 4 of the routes that hold a full report. A report written here
// and gone may borrow the thread's pool; one a payload keeps copies it.
std::expected<DiffReport, CliError> full_report(const Run& run, PoolTexts strings) {
  std::expected<DiffReport, DiffError> report =
      keyed_report(run.old_input, run.new_input, run.keyed(), run.config, strings);
  if (!report) return std::unexpected(CliError::of(report.error(), report.error().message()).context("Database mode diff failed"));
  print_warnings(report->warnings);
  // Comes after the warnings, so that a hint follows the fallback message it refers to.
  keyed_mode_fallback(report->warnings, run.args.auto_keys, run.sheet_name, run.old_input.workbook.sheets);
  // The refusal comes after the comparison and its warnings but before any document is written, so
  // standard output receives nothing from this route.
  if (run.args.metrics_json) return std::unexpected(CliError(std::string(kMetricsRefused)));
  return std::move(*report);
}

std::expected<int, CliError> report_route(const Run& run, OutputFormat format) {
  std::expected<DiffReport, CliError> report = full_report(run, PoolTexts::Borrowed);
  if (!report) return std::unexpected(std::move(report.error()));
  StdoutLock lock;
  if (auto written = write_report_document(lock, *report, run.args, format, run.detail); !written) {
    return std::unexpected(written.error());
  }
  return report_exit_code(*report);
}

std::expected<int, CliError> payload_route(const Run& run) {
  std::expected<DiffReport, CliError> report = full_report(run, PoolTexts::Copied);
  if (!report) return std::unexpected(std::move(report.error()));
  // The report is moved into the payload, so the exit code below has to be read from
  // `payload.report`.
  const UiPayload payload = build_payload(std::move(*report), run.old_input, run.new_input);
  StdoutLock lock;
  if (auto written = write_payload_json(lock, payload); !written) return std::unexpected(written.error());
  return report_exit_code(payload.report);
}

std::expected<int, CliError> outcome_route(const Run& run) {
  OutcomeLabels labels = outcome_labels(run.args.old_path, run.args.new_path);
  DiffOutcome outcome;
  int exit_code = 0;
  if (run.cells < kLargeSheetCells) {
    std::expected<DiffReport, CliError> report = full_report(run, PoolTexts::Copied);
    if (!report) return std::unexpected(std::move(report.error()));
    UiPayload payload = build_payload(std::move(*report), run.old_input, run.new_input);
    // Summary and exit code are both read from the payload, so they must be taken before it is
    // moved into the outcome.
    outcome.summary = outcome_from_payload(payload, std::move(labels));
    exit_code = report_exit_code(payload.report);
    outcome.payload = std::move(payload);
  } else {
    SummarySink sink = new_summary_sink(PoolTexts::Borrowed);  // spent below, on this thread
    // DiffRun receives the address of this object, so it must be a named local that lives until
    // the diff returns.
    const KeyedSheet keyed = run.keyed();
    std::expected<DiffSummary, DiffError> summary =
        diff_workbooks(run.old_input, run.new_input, DiffRun{run.config, sink, nullptr, &keyed});
    if (!summary) return std::unexpected(streaming_failure(summary.error()));
    if (run.args.metrics_json) return std::unexpected(CliError(std::string(kMetricsRefused)));
    outcome.mode = OutcomeMode::Large;
    // Sink and summary are spent here; the warnings and the exit code below are therefore read
    // from `outcome.summary`.
    outcome.summary = outcome_from_summary(std::move(sink), std::move(*summary), std::move(labels));
    print_warnings(outcome.summary->warnings);
    // An incomplete comparison gives 1 even with no operations, since equality wasn't established.
    exit_code = outcome.summary->op_count != 0 || !outcome.summary->complete ? 1 : 0;
  }
  outcome.config = outcome_config(run.preset, run.config);
  StdoutLock lock;
  if (auto written = write_outcome_json(lock, outcome); !written) return std::unexpected(written.error());
  return exit_code;
}

std::expected<int, CliError> json_lines_route(const Run& run) {
  // Unlike the report routes, this one takes the lock before the diff, because lines go out while
  // it runs.
  StdoutLock lock;
  if (auto flushed = lock.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  BufferedFdWriter writer(STDOUT_FILENO);
  JsonLinesSink sink(writer, "1");
  const KeyedSheet keyed = run.keyed();
  std::expected<DiffSummary, DiffError> summary =
      diff_workbooks(run.old_input, run.new_input, DiffRun{run.config, sink, nullptr, &keyed});
  if (!summary) {
    (void)sink.finish();  // the diff's own error is the one to report
    return std::unexpected(streaming_failure(summary.error()));
  }
  // The sink writes through `writer`, so it is finished first; flushing the writer earlier could
  // leave the sink's last output in the buffer.
  if (auto finished = sink.finish(); !finished) return std::unexpected(streaming_failure(finished.error()));
  if (auto flushed = writer.flush(); !flushed) {
    return std::unexpected(CliError::of(flushed.error(), flushed.error().message()));
  }
  if (auto flushed = lock.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  // By now every line has been written; the refusal only changes the result and leaves the
  // warnings unprinted.
  if (run.args.metrics_json) return std::unexpected(CliError(std::string(kMetricsRefused)));
  print_warnings(summary->warnings);
  return summary->op_count != 0 || !summary->complete ? 1 : 0;
}

}  // namespace

// The result points into `sheets`, which must outlive it. Names are compared in lowered form,
// while the error lists the available ones as stored, in workbook order.
std::expected<const Sheet*, CliError> find_sheet_by_name(std::span<const Sheet> sheets, std::string_view name) {
  return with_thread_string_pool([&](StringPool& pool) -> std::expected<const Sheet*, CliError> {
    if (const Sheet* sheet = find_sheet_by_lowered_name(sheets, name, pool)) return sheet;
    std::string available;
    for (const Sheet& sheet : sheets) {
      if (!available.empty()) available += ", ";
      available += pool.resolve(sheet.name);
    }
    return std::unexpected(CliError(fmt::format("Sheet '{}' not found. Available sheets: {}", name, available)));
  });
}

// Returns zero-based columns in the order given: "C,AA" gives 2 and 26. Duplicates are found by
// column number, so "a,A" is refused although the spellings differ.
std::expected<std::vector<std::uint32_t>, CliError> parse_key_columns(std::string_view text) {
  std::vector<std::uint32_t> columns;
  std::set<std::uint32_t> seen;
  std::size_t start = 0;
  // The loop ends after the piece that has no comma behind it, not at the end of the text. A
  // trailing comma as in "A," therefore yields one more, empty piece and is refused, as is an
  // empty text.
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        trim_unicode_space(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (piece.empty()) return std::unexpected(CliError(fmt::format("Invalid --keys: empty column token in '{}'", text)));
    std::uint32_t value = 0;
    // The whole piece is checked before any conversion, because the digit formula below holds only
    // for ASCII letters.
    for (const char c : piece) {
      const bool upper = c >= 'A' && c <= 'Z';
      const bool lower = c >= 'a' && c <= 'z';
      if (!upper && !lower) {
        return std::unexpected(CliError(fmt::format(
            "Invalid --keys: '{}' is not a valid column letter (must be letters only, e.g. A, B, AA)", piece)));
      }
    }
    for (const char c : piece) {
      // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so 'B' and 'b'
      // both give 2.
      const std::uint32_t digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 1);
      // Tested before the multiplication, since unsigned arithmetic would wrap silently and name a
      // wrong column.
      if (value > (std::numeric_limits<std::uint32_t>::max() - digit) / 26) {
        return std::unexpected(CliError(fmt::format("Column '{}' is out of range", piece)));
      }
      // Base 26 with digits 1 to 26 and no zero: "AA" goes 1, then 1 * 26 + 1 = 27, which becomes
      // column 26 below.
      value = value * 26 + digit;
    }
    // The piece has at least one letter, so `value` is 1 or more and the subtraction can't wrap.
    const std::uint32_t column = value - 1;
    if (!seen.insert(column).second) {
      return std::unexpected(CliError(fmt::format("Invalid --keys: duplicate column '{}'", piece)));
    }
    columns.push_back(column);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return columns;
}

// Prints at most one hint, and only when the engine fell back. It recognises that by the wording
// of the warnings: both fragments must occur in the same one, so rewording the message silently
// ends the hints.
void keyed_mode_fallback(std::span<const std::string> warnings, bool auto_keys, std::string_view sheet_name,
                            std::span<const Sheet> old_sheets) {
  bool fell_back = false;
  for (const std::string& warning : warnings) {
    if (warning.find("database-mode:") != std::string::npos && warning.find("falling back") != std::string::npos) {
      fell_back = true;
      break;
    }
  }
  if (!fell_back) return;
  if (auto_keys) {
    write_stderr("Hint: specify --keys to force database mode when auto-detection is ambiguous.\n");
    return;
  }
  const std::expected<const Sheet*, CliError> sheet = find_sheet_by_name(old_sheets, sheet_name);
  // The hint is only advice, so a failed lookup is dropped instead of being reported over the
  // result.
  if (!sheet) return;
  // The pool is borrowed again only after the lookup has returned, so the two borrowings don't
  // nest.
  const std::vector<std::uint32_t> detected =
      with_thread_string_pool([&](StringPool& pool) { return detect_key_columns((*sheet)->grid, pool); });
  if (!detected.empty()) write_stderr(fmt::format("Hint: try --keys={} for unique key columns\n", joined_letters(detected)));
}

// The sheet must exist on both sides before anything else is decided. Size then settles the
// format, and the keys come last, so the notices on standard error appear in that order.
std::expected<int, CliError> run_keyed_mode(const WorkbookPackage& old_input, const WorkbookPackage& new_input,
                                               const DiffArgs& args, const DiffConfig& config, Preset preset,
                                               DetailLevel detail) {
  std::expected<std::string, CliError> name = chosen_sheet_name(old_input, new_input, args);
  if (!name) return std::unexpected(std::move(name.error()));
  std::expected<const Sheet*, CliError> old_sheet = find_sheet_by_name(old_input.workbook.sheets, *name);
  if (!old_sheet) return std::unexpected(std::move(old_sheet.error()));
  std::expected<const Sheet*, CliError> new_sheet = find_sheet_by_name(new_input.workbook.sheets, *name);
  if (!new_sheet) return std::unexpected(std::move(new_sheet.error()));
  // `keys` starts empty and is filled below. The larger side counts: 1,200,000 cells against 300
  // make a large sheet.
  Run run{old_input, new_input, args, config, preset, detail, *name, {},
          std::max((*old_sheet)->grid.cell_count(), (*new_sheet)->grid.cell_count())};

  OutputFormat format = args.format;
  // Only plain JSON is switched. Git-diff output ignores the format, and --force-json accepts
  // holding the full report.
  if (format == OutputFormat::Json && !args.git_diff && !args.force_json && run.cells >= kLargeSheetCells) {
    write_stderr(fmt::format(
        "Warning: estimated {} cells in sheet '{}'; switching to JSONL output. Use --force-json to keep JSON.\n",
        run.cells, escape_controls(run.sheet_name)));
    format = OutputFormat::Jsonl;
  }
  if (args.keys) {
    std::expected<std::vector<std::uint32_t>, CliError> keys = parse_key_columns(*args.keys);
    if (!keys) return std::unexpected(std::move(keys.error()));
    run.keys = std::move(*keys);
  } else {
    // Detection looks at the old sheet only. Finding nothing isn't an error: the route still runs,
    // with an empty key list.
    run.keys = with_thread_string_pool([&](StringPool& pool) { return detect_key_columns((*old_sheet)->grid, pool); });
    if (!run.keys.empty()) {
      write_stderr(fmt::format("Auto-detected key columns: {}\n", joined_letters(run.keys)));
    } else {
      write_stderr(fmt::format(
          "Warning: Could not auto-detect key columns for sheet '{}'; falling back to spreadsheet mode.\n",
          escape_controls(run.sheet_name)));
    }
  }
  // Taken before the switch, so --git-diff also overrides the payload, outcome and JSON-lines
  // formats.
  if (args.git_diff) return report_route(run, OutputFormat::Text);
  switch (format) {
    case OutputFormat::Payload:
      return payload_route(run);
    case OutputFormat::Outcome:
      return outcome_route(run);
    case OutputFormat::Jsonl:
      return json_lines_route(run);
    case OutputFormat::Text:
    case OutputFormat::Json:
      break;
  }
  return report_route(run, format);
}

}  // namespace gridlark
