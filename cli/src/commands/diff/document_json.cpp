/*
 * Writes one JSON document to standard output under a lock the caller already holds. Both
 * functions pass their serializer to write_document, which adds the final newline and turns an
 * output error into a CliError.
 */
#include "cli/src/commands/diff/document_json.h"

#include <unistd.h>

#include "core/src/output/byte_writer.h"

namespace gridlark {
namespace {

// stdio's buffer is emptied first, since the writer goes to the descriptor.
template <class Serialize>
std::expected<void, CliError> write_document(StdoutLock& lock, Serialize serialize) {
  if (auto flushed = lock.flush(); !flushed) return std::unexpected(flushed.error());
  BufferedFdWriter out(STDOUT_FILENO);
  std::expected<void, OutputError> written = serialize(out);
  if (written) written = out.write_all("\n");
  // Runs only if the steps before it succeeded, so the first error is kept; without it, buffered
  // bytes could fail unnoticed.
  if (written) written = out.flush();
  if (!written) return std::unexpected(CliError::of(written.error(), written.error().message()));
  return {};
}

}  // namespace

std::expected<void, CliError> write_payload_json(StdoutLock& lock, const UiPayload& payload) {
  return write_document(lock, [&](ByteWriter& out) { return serialize_payload(payload, out); });
}

std::expected<void, CliError> write_outcome_json(StdoutLock& lock, const DiffOutcome& outcome) {
  return write_document(lock, [&](ByteWriter& out) { return serialize_outcome(outcome, out); });
}

}  // namespace gridlark
