#include "cli/src/commands/diff/json_lines_run.h"

#include <unistd.h>

#include <cstdint>
#include <utility>

#include "cli/src/commands/diff/print_warnings.h"
#include "cli/src/output/std_streams.h"
#include "core/src/diff/diff_error.h"
#include "core/src/engine/diff_entry.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/output/json/byte_writer.h"
#include "core/src/output/json/json_lines.h"

namespace gridlark {
namespace {

constexpr std::string_view kStreamVersion = "1";

CliError output_failure(const OutputError& error) { return CliError::of(error, error.message()); }

// The sink's finish after a run into it. The diff borrows the pool itself;
// it is taken again only to name an error.
std::expected<DiffSummary, CliError> finish_stream(std::expected<DiffSummary, DiffError> summary,
                                                   JsonLinesSink& sink) {
  if (!summary) {
    (void)sink.finish();  // the diff's own error is the one to report
    return std::unexpected(streaming_diff_failure(summary.error()));
  }
  if (std::expected<void, DiffError> finished = sink.finish(); !finished) {
    return std::unexpected(streaming_diff_failure(finished.error()));
  }
  return std::move(*summary);
}

// The run around one streamed diff: `stream` writes through the sink and
// returns the summary.
template <class Stream>
std::expected<int, CliError> run_streaming(Stream stream, ProgressReporter* reporter,
                                           const std::optional<std::string>& metrics_path) {
  StdoutLock stdout_lock;
  // The lines go to the descriptor directly; anything stdio still buffers
  // must come out first to keep the order.
  if (std::expected<void, CliError> flushed = stdout_lock.flush(); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  BufferedFdWriter writer(STDOUT_FILENO);
  // The pool is not changed once the diff begins, so a large string table
  // can be written while the sheets are compared.
  JsonLinesSink sink(writer, kStreamVersion, HeaderWriting::Behind);

  std::expected<DiffSummary, CliError> summary = stream(sink);
  if (!summary) return std::unexpected(std::move(summary.error()));

  if (std::expected<void, OutputError> flushed = writer.flush(); !flushed) {
    return std::unexpected(output_failure(flushed.error()));
  }
  if (std::expected<void, CliError> flushed = stdout_lock.flush(); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  if (reporter != nullptr) reporter->finish_progress_line();

  if (metrics_path) {
    return std::unexpected(CliError("--metrics-json requires gridlark to be built with --features perf-metrics"));
  }
  print_warnings(summary->warnings);
  return summary->op_count != 0 || !summary->complete ? 1 : 0;
}

}  // namespace

CliError streaming_diff_failure(const DiffError& error) {
  // The pool holds the texts of the diff, so a LimitsExceeded error can name
  // its sheet.
  std::string text = with_thread_string_pool([&](const StringPool& pool) { return error.message(pool); });
  return CliError::of(error, std::move(text)).context("Streaming diff failed");
}

std::expected<int, CliError> run_diff_streaming_jsonl(const WorkbookPackage& old_input,
                                                      const WorkbookPackage& new_input, const DiffConfig& config,
                                                      ProgressReporter* reporter,
                                                      const std::optional<std::string>& metrics_path) {
  return run_streaming(
      [&](JsonLinesSink& sink) {
        return finish_stream(diff_workbooks(old_input, new_input, DiffRun{config, sink, reporter}), sink);
      },
      reporter, metrics_path);
}

std::expected<int, CliError> run_diff_streaming_jsonl(const PbixPackage& old_input, const PbixPackage& new_input,
                                                      const DiffConfig& config, ProgressReporter* reporter,
                                                      const std::optional<std::string>& metrics_path) {
  return run_streaming(
      [&](JsonLinesSink& sink) {
        return finish_stream(diff_packages(old_input, new_input, DiffRun{config, sink, reporter}), sink);
      },
      reporter, metrics_path);
}

}  // namespace gridlark
