#include "cli/src/commands/diff/json_lines_run.h"

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "cli/src/commands/diff/print_warnings.h"
#include "cli/src/output/std_streams.h"
#include "core/src/engine/diff_entry.h"
#include "core/src/engine/diff_error.h"
#include "core/src/engine/object_diff.h"
#include "core/src/engine/workbook_diff.h"
#include "core/src/output/byte_writer.h"
#include "core/src/output/json_lines.h"
#include "core/src/string_pool.h"

namespace gridlark {
namespace {

constexpr std::string_view kStreamVersion = "1";

// `pool` is the pool of the diff, so a LimitsExceeded error can name its
// sheet without a second borrow.
CliError streaming_failure(const DiffError& error, const StringPool& pool) {
  std::string text = error.message(pool);
  return CliError::of(error, std::move(text)).context("Streaming diff failed");
}

CliError output_failure(const OutputError& error) { return CliError::of(error, error.message()); }

// Everything between taking the pool and giving it back: the held object
// operations, the grid stream, the held operations after it, the sink's
// finish and the binding warnings.
std::expected<DiffSummary, CliError> stream_workbooks(const WorkbookPackage& old_input,
                                                      const WorkbookPackage& new_input,
                                                      const DiffConfig& config, ProgressCallback* progress,
                                                      JsonLinesSink& sink) {
  PoolBorrow borrow;
  const StringPool& pool = borrow.pool();

  std::vector<DiffOp> held = diff_workbook_objects(old_input, new_input, pool);
  // The query operations of the two DataMashups (a second held list, emitted
  // after `held`) join here once the query diff exists; until then a
  // workbook's queries are not compared on this road.

  std::expected<DiffSummary, DiffError> summary = diff_workbooks_streaming(
      old_input.workbook.sheets, new_input.workbook.sheets, pool, config, sink, progress);
  if (!summary) {
    (void)sink.finish();  // the diff's own error is the one to report
    return std::unexpected(streaming_failure(summary.error(), pool));
  }
  // Held operations bypass max_ops: they are written even after the grid
  // diff stopped at a limit.
  for (DiffOp& op : held) {
    if (std::expected<void, DiffError> emitted = sink.emit(std::move(op)); !emitted) {
      (void)sink.finish();
      return std::unexpected(streaming_failure(emitted.error(), pool));
    }
    if (summary->op_count != std::numeric_limits<std::uint64_t>::max()) ++summary->op_count;
  }
  if (std::expected<void, DiffError> finished = sink.finish(); !finished) {
    return std::unexpected(streaming_failure(finished.error(), pool));
  }

  append_binding_warnings(*summary, old_input.data_mashup, new_input.data_mashup);
  return std::move(*summary);
}

}  // namespace

std::expected<int, CliError> run_diff_streaming_jsonl(const WorkbookPackage& old_input,
                                                      const WorkbookPackage& new_input, const DiffConfig& config,
                                                      ProgressReporter* reporter,
                                                      const std::optional<std::string>& metrics_path) {
  StdoutLock stdout_lock;
  // The lines go to the descriptor directly; anything stdio still buffers
  // must come out first to keep the order.
  if (std::expected<void, CliError> flushed = stdout_lock.flush(); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  BufferedFdWriter writer(STDOUT_FILENO);
  JsonLinesSink sink(writer, kStreamVersion);

  std::expected<DiffSummary, CliError> summary = stream_workbooks(old_input, new_input, config, reporter, sink);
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

}  // namespace gridlark
