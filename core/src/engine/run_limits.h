// The limits of one diff call (wall-clock time, operation count, memory per
// sheet pair) and its progress reporting. One controller lives for the whole
// call on the calling thread; loops consult it between steps, never from
// parallel bodies.
//
// Time and operation limits abort the call (the engine stops at its next
// test and the warning marks the result incomplete); the memory budget only
// makes the sheet pair fall back to a positional diff. Each limit warning is
// appended at most once per call.
//
// Example:
//   RunLimits controller = new_run_limits(config, &reporter);
//   for (...) { if (controller.check_timeout(warnings)) break; ... }
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/diff/diff_config.h"

namespace gridlark {

// Receives "parse", "move_detection", "alignment" and "cell_diff" progress,
// fractions from 0 to 1.
class ProgressCallback {
 public:
  virtual ~ProgressCallback() = default;
  virtual void on_progress(std::string_view phase, float fraction) = 0;
};

class RunLimits {
 public:
  using Clock = std::chrono::steady_clock;

  // `progress` may be null; it is borrowed for the controller's life.
  // `started` stands for the instant the call began (tests pass an earlier
  // one to simulate elapsed time).
  RunLimits(const DiffConfig& config, ProgressCallback* progress,
                      Clock::time_point started);

  // True when the call is (now) aborted. With a time limit the clock is read
  // on the 1st test and on every 256th after it (256th, 512th, ...); elapsed
  // time at or above the limit aborts and appends the time warning once.
  bool check_timeout(std::vector<std::string>& warnings);

  // True when no further operation may be emitted: at once when aborted;
  // otherwise when `max_ops` is set and `op_count` has reached it, which
  // aborts the call and appends the operation-limit warning once.
  bool check_op_limit(std::uint64_t op_count, std::vector<std::string>& warnings);

  // True when a budget is set and `estimate_bytes` is strictly above it. The
  // first such answer of the call appends the memory warning naming
  // `context` (e.g. "sheet 'Data'"); later ones are silent. Never aborts.
  bool check_memory_budget(std::uint64_t estimate_bytes, std::string_view context,
                           std::vector<std::string>& warnings);

  // Passes (phase, fraction) to the callback unless it is a step of under
  // 0.01 forward within the same phase. NaN and infinities become 0, then
  // the fraction is clamped to [0, 1]; 0 and 1 always pass.
  void report_progress(std::string_view phase, float fraction);

  // A copy for a report computed aside, which may be thrown away: it shares
  // this call's start and time limit but has no operation limit (the report
  // is cut when it is emitted for real) and reports no progress. What the
  // copy sets (an abort, a warning given) stays with the copy.
  RunLimits aside_copy() const {
    RunLimits copy = *this;
    copy.progress_ = nullptr;
    copy.max_ops_.reset();
    return copy;
  }

  // Takes on the time limit that `aside` (a copy of this controller) met in
  // a report computed aside, with its warning appended once, so that the
  // call stops as the copy did; nothing when the copy is not aborted.
  void join_timeout(const RunLimits& aside, std::vector<std::string>& warnings);

  // Set by the time or operation limit, never cleared; loops that test for an
  // abort without consulting the clock read this.
  bool aborted() const { return aborted_; }

 private:
  void abort_on_timeout(std::vector<std::string>& warnings);

  std::optional<std::uint64_t> memory_budget_bytes_;
  std::optional<std::uint64_t> max_ops_;
  Clock::time_point started_;
  std::optional<std::uint32_t> timeout_seconds_;
  ProgressCallback* progress_;
  std::optional<std::string> last_phase_;
  std::optional<float> last_fraction_;
  std::uint64_t timeout_checks_ = 0;
  bool aborted_ = false;
  bool warned_timeout_ = false;
  bool warned_memory_ = false;
  bool warned_op_limit_ = false;
};

// A controller for a call that starts now.
RunLimits new_run_limits(const DiffConfig& config, ProgressCallback* progress);

}  // namespace gridlark
