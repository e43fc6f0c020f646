// Where operations go. All engine code emits through this interface, so one
// grid diff serves the in-memory report (`VecSink`), the JSON-lines stream
// and the counting summary.
//
// Calling order: `begin` once with the string table, `emit` per operation,
// `finish` once by the sink's owner (the workbook driver never calls it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_op.h"
#include "core/src/diff/text_table.h"

namespace gridlark {

class DiffSink {
 public:
  virtual ~DiffSink() = default;

  // `strings` are the pool's texts in id order at the start of the diff; the
  // views are valid only during the call, unless the sink's owner knows the
  // pool outlives the sink (a run's pool is the calling thread's).
  // Returns `SinkError` when the sink cannot write.
  [[nodiscard]] virtual std::expected<void, DiffError> begin(
      TextsView strings) = 0;
  // Takes the operation over. Returns `SinkError` when the sink cannot write.
  [[nodiscard]] virtual std::expected<void, DiffError> emit(DiffOp op) = 0;
  // Returns `SinkError` when the sink cannot write.
  [[nodiscard]] virtual std::expected<void, DiffError> finish() = 0;
  // A hint that about `count` more operations follow at once (the lines and
  // moves of a sheet), so that a sink holding them may make room in one
  // step rather than grow through many copies.
  virtual void expect(std::size_t count) { static_cast<void>(count); }
};

// Keeps the string table (as `held` says) and every operation, in emission
// order: a report. Never fails.
class VecSink final : public DiffSink {
 public:
  explicit VecSink(PoolTexts held = PoolTexts::Copied) : held_(held) {}

  std::expected<void, DiffError> begin(TextsView strings) override {
    strings_ = TextTable(strings, held_);
    return {};
  }
  std::expected<void, DiffError> emit(DiffOp op) override {
    ops_.push_back(std::move(op));
    return {};
  }
  std::expected<void, DiffError> finish() override { return {}; }
  void expect(std::size_t count) override {
    // Never below doubling, so that many small hints keep the growth
    // geometric.
    if (ops_.capacity() - ops_.size() < count) ops_.reserve(std::max(ops_.size() + count, 2 * ops_.capacity()));
  }

  const std::vector<DiffOp>& ops() const { return ops_; }
  std::vector<DiffOp> take_ops() { return std::move(ops_); }
  TextTable take_strings() { return std::move(strings_); }

 private:
  PoolTexts held_;
  TextTable strings_;
  std::vector<DiffOp> ops_;
};

}  // namespace gridlark
