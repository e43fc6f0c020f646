// The streaming sink: a header line with the string table, then one compact
// JSON operation per line, each handed whole to the writer so a line that
// fails to serialise never reaches the output in part. Operations are
// dropped as soon as they are written, so memory stays flat.
//
// A table of many texts can instead be written behind the diff: `begin`
// hands it to a thread of its own and returns, and the lines emitted
// meanwhile wait in memory (a bounded amount) until it is out, so the bytes
// are the same and the diff does not wait for the table's writing.
//
// Example:
//   BufferedFdWriter out(STDOUT_FILENO);  // with standard output locked
//   JsonLinesSink sink(out, "1");
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/src/diff/diff_sink.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {

// How `begin` writes a header of more texts than one written piece holds.
enum class HeaderWriting : std::uint8_t {
  InCall,  // before it returns
  Behind,  // on a thread of its own, while the lines after it wait
};

class JsonLinesSink final : public DiffSink {
 public:
  // Lines emitted while a header is written behind wait in memory up to
  // this many bytes; the next one waits for the header.
  static constexpr std::size_t kWaitingLineBytes = std::size_t{4} << 20;

  // Borrows `writer` exclusively and `version` for the sink's life.
  JsonLinesSink(ByteWriter& writer, std::string_view version, HeaderWriting header = HeaderWriting::InCall)
      : writer_(writer), version_(version), header_mode_(header) {}
  // Waits for a header still being written.
  ~JsonLinesSink() override;
  JsonLinesSink(const JsonLinesSink&) = delete;
  JsonLinesSink& operator=(const JsonLinesSink&) = delete;

  // Writes {"kind":"Header","version":"1","strings":[...]} once; a repeated
  // call writes nothing. Returns `SinkError` when the writer fails (the
  // header then counts as not written). Written behind, the texts of
  // `strings` must stay valid and unchanged until `finish`, and a writer's
  // failure is returned by the `emit` or `finish` that waits for the header
  // (and by every call after it; nothing more is written).
  std::expected<void, DiffError> begin(TextsView strings) override;
  // Returns `SinkError` with "non-finite numbers are not supported in JSON
  // output" for a NaN or infinite cell number, or with the writer's error.
  std::expected<void, DiffError> emit(DiffOp op) override;
  // Waits for the header, writes the lines waiting for it and flushes the
  // writer; returns `SinkError` when that fails.
  std::expected<void, DiffError> finish() override;

 private:
  // Joins the header's thread, then writes the lines that waited for it.
  std::expected<void, DiffError> header_out();

  std::string line_;
  ByteWriter& writer_;
  std::string_view version_;
  HeaderWriting header_mode_;
  bool header_written_ = false;
  // A header written behind: its thread, whether it is done, the writer's
  // error it met, and the lines emitted meanwhile.
  std::thread header_;
  std::atomic<bool> header_done_{false};
  std::optional<OutputError> header_error_;
  std::string waiting_;
};

}  // namespace gridlark
