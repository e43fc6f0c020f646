/*
 * Writes one finished result to standard output: a report as git-diff text, indented JSON or plain
 * text, or a payload or outcome as JSON. Each path first flushes the caller's StdoutLock, then
 * writes through a BufferedFdWriter on the descriptor and flushes that writer last. The first
 * failure skips the remaining writes and comes back as a CliError.
 */
#include "cli/src/commands/diff/document_writers.h"

#include <unistd.h>

#include "cli/src/output/git_diff/git_diff_report.h"
#include "cli/src/output/text/text_report.h"
#include "core/src/output/json/byte_writer.h"
#include "core/src/output/json/pretty_json.h"
#include "core/src/output/json/report_json.h"

namespace gridlark {
namespace {

// stdio's buffer is emptied first, since the writer goes to the descriptor.
template <class Serialize>
std::expected<void, CliError> write_document(StdoutLock& lock, Serialize serialize) {
  if (auto flushed = lock.flush(); !flushed) return std::unexpected(flushed.error());
  BufferedFdWriter out(STDOUT_FILENO);
  std::expected<void, OutputError> written = serialize(out);
  // `written` keeps the first error: the newline and the flush run only while it holds a value, so
  // neither can hide a failed serialize.
  if (written) written = out.write_all("\n");
  if (written) written = out.flush();
  if (!written) return std::unexpected(CliError::of(written.error(), written.error().message()));
  return {};
}

}  // namespace

std::expected<void, CliError> write_report_document(StdoutLock& lock, const DiffReport& report, const DiffArgs& args,
                                                    OutputFormat format, DetailLevel detail) {
  if (auto flushed = lock.flush(); !flushed) return std::unexpected(flushed.error());
  BufferedFdWriter out(STDOUT_FILENO);
  std::expected<void, OutputError> written;
  // The git-diff option is tested before `format`, so it wins even when the format is Json.
  if (args.git_diff) {
    written = write_git_diff(out, report, args.old_path, args.new_path);
  } else if (format == OutputFormat::Json) {
    PrettyWriter json(out);
    serialize_report(report, json);
    written = json.finish();
    // Only the JSON branch adds its newline here; nothing is appended after the two text writers
    // return.
    if (written) written = out.write_all("\n");
  } else {
    written = write_text_report(out, report, args.old_path, args.new_path, detail);
  }
  if (written) written = out.flush();
  if (!written) return std::unexpected(CliError::of(written.error(), written.error().message()));
  return {};
}

std::expected<void, CliError> write_payload_json(StdoutLock& lock, const UiPayload& payload) {
  return write_document(lock, [&](ByteWriter& out) { return serialize_payload(payload, out); });
}

std::expected<void, CliError> write_outcome_json(StdoutLock& lock, const DiffOutcome& outcome) {
  return write_document(lock, [&](ByteWriter& out) { return serialize_outcome(outcome, out); });
}

}  // namespace gridlark
