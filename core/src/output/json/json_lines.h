// The streaming sink: a header line with the string table, then one compact
// JSON operation per line, each handed whole to the writer so a line that
// fails to serialise never reaches the output in part. Operations are
// dropped as soon as they are written, so memory stays flat.
//
// Example:
//   BufferedFdWriter out(STDOUT_FILENO);  // with standard output locked
//   JsonLinesSink sink(out, "1");
#pragma once

#include <string>
#include <string_view>

#include "core/src/diff/diff_sink.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {

class JsonLinesSink final : public DiffSink {
 public:
  // Borrows `writer` exclusively and `version` for the sink's life.
  JsonLinesSink(ByteWriter& writer, std::string_view version)
      : writer_(writer), version_(version) {}

  // Writes {"kind":"Header","version":"1","strings":[...]} once; a repeated
  // call writes nothing. Returns `SinkError` when the writer fails (the
  // header then counts as not written).
  std::expected<void, DiffError> begin(TextsView strings) override;
  // Returns `SinkError` with "non-finite numbers are not supported in JSON
  // output" for a NaN or infinite cell number, or with the writer's error.
  std::expected<void, DiffError> emit(DiffOp op) override;
  // Flushes the writer; returns `SinkError` when that fails.
  std::expected<void, DiffError> finish() override;

 private:
  std::string line_;
  ByteWriter& writer_;
  std::string_view version_;
  bool header_written_ = false;
};

}  // namespace gridlark
