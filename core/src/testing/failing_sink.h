// A sink that accepts a fixed number of operations and then refuses every
// emit with a sink error, for the tests of how a diff stops when its output
// fails.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_sink.h"

namespace gridlark::testing {

class FailingSink final : public DiffSink {
 public:
  explicit FailingSink(std::size_t accept = 0, std::string message = "disk full")
      : accept_(accept), message_(std::move(message)) {}
  std::expected<void, DiffError> begin(TextsView) override { return {}; }
  std::expected<void, DiffError> emit(DiffOp) override {
    ++offered;
    if (offered > accept_) return std::unexpected(DiffError::sink_error(message_));
    return {};
  }
  std::expected<void, DiffError> finish() override { return {}; }

  std::size_t offered = 0;  // emits seen, refused ones included

 private:
  std::size_t accept_;
  std::string message_;
};

}  // namespace gridlark::testing
