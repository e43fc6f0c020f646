/*
 * Decides when a diff stops early, when it falls back to save memory and when progress is passed
 * on. The time and operation limits share one abort flag: once it is set, both checks return true
 * without testing again. The memory check neither reads nor sets that flag and judges each
 * estimate separately. Each kind of warning reaches the caller's list at most once per object.
 */
#include "core/src/engine/run_limits.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

constexpr std::uint64_t kMiB = 1048576;
// The clock is consulted only this often: a steady_clock read costs more than
// the per-cell work of the loops that test the limit.
constexpr std::uint64_t kTimeoutCheckInterval = 256;
// Within one phase, forward steps smaller than this are not worth a report.
constexpr float kProgressStep = 0.01f;

// 1 byte gives 1 and 1048577 bytes give 2; the saturating sum keeps a huge count from wrapping to
// a small one.
std::uint64_t mib_rounded_up(std::uint64_t bytes) { return saturating_add(bytes, kMiB - 1) / kMiB; }

}  // namespace

RunLimits::RunLimits(const DiffConfig& config, ProgressCallback* progress,
                                         Clock::time_point started)
    : max_ops_(config.max_ops),
      started_(started),
      timeout_seconds_(config.timeout_seconds),
      progress_(progress) {
  if (config.max_memory_mb) memory_budget_bytes_ = std::uint64_t{*config.max_memory_mb} * kMiB;
}

RunLimits new_run_limits(const DiffConfig& config, ProgressCallback* progress) {
  return RunLimits(config, progress, RunLimits::Clock::now());
}

bool RunLimits::check_timeout(std::vector<std::string>& warnings) {
  if (aborted_) return true;
  if (!timeout_seconds_) return false;
  const std::uint64_t checks_before = timeout_checks_;
  timeout_checks_ = saturating_add(timeout_checks_, 1);
  // The clock is read on the first call, then on calls 256, 512 and so on, so a timeout can be
  // noticed up to 255 calls late.
  if (checks_before != 0 && (checks_before + 1) % kTimeoutCheckInterval != 0) return false;
  if (Clock::now() - started_ < std::chrono::seconds(*timeout_seconds_)) return false;
  abort_on_timeout(warnings);
  return true;
}

void RunLimits::join_timeout(const RunLimits& aside, std::vector<std::string>& warnings) {
  // Only a timeout carries over; an operation-limit stop in `aside` does not. The warning prints
  // this object's own time limit, which must therefore be set.
  if (!aside.warned_timeout_ || aborted_) return;
  abort_on_timeout(warnings);
}

void RunLimits::abort_on_timeout(std::vector<std::string>& warnings) {
  aborted_ = true;
  if (!warned_timeout_) {
    warned_timeout_ = true;
    warnings.push_back(
        fmt::format("timeout after {} seconds; diff aborted early; results may be incomplete",
                    *timeout_seconds_));
  }
}

bool RunLimits::check_op_limit(std::uint64_t op_count,
                                         std::vector<std::string>& warnings) {
  if (aborted_) return true;
  // Reaching the limit already stops the diff: with a limit of 100, a count of 99 passes and 100
  // does not.
  if (!max_ops_ || op_count < *max_ops_) return false;
  aborted_ = true;
  if (!warned_op_limit_) {
    warned_op_limit_ = true;
    warnings.push_back(fmt::format(
        "op limit reached ({} ops); diff stopped early; results may be incomplete", *max_ops_));
  }
  return true;
}

bool RunLimits::check_memory_budget(std::uint64_t estimate_bytes,
                                              std::string_view context,
                                              std::vector<std::string>& warnings) {
  // An estimate equal to the budget still fits.
  if (!memory_budget_bytes_ || estimate_bytes <= *memory_budget_bytes_) return false;
  if (!warned_memory_) {
    warned_memory_ = true;
    warnings.push_back(fmt::format(
        "memory budget exceeded in {} (estimated ~{} MB > limit {} MB); falling back to positional "
        "diff; "
        "results may be incomplete",
        context, mib_rounded_up(estimate_bytes), mib_rounded_up(*memory_budget_bytes_)));
  }
  return true;
}

void RunLimits::report_progress(std::string_view phase, float fraction) {
  if (progress_ == nullptr) return;
  // Infinity becomes 0 here, not 1, because this runs before the clamp.
  if (!std::isfinite(fraction)) fraction = 0.0f;
  fraction = std::fmin(std::fmax(fraction, 0.0f), 1.0f);
  // Compared as last + step in single precision, so that a step of exactly
  // 0.01 (0.30 -> 0.31) counts as a full step despite float rounding.
  const bool small_forward_step = last_phase_ && *last_phase_ == phase && fraction != 0.0f &&
                                  fraction != 1.0f && fraction >= *last_fraction_ &&
                                  fraction < *last_fraction_ + kProgressStep;
  // A withheld step leaves `last_fraction_` alone, so small steps add up: after 0.30, 0.305 is
  // dropped and 0.312 is reported. A new phase, a backward step, 0 and 1 pass at once.
  if (small_forward_step) return;
  last_phase_.emplace(phase);
  last_fraction_ = fraction;
  progress_->on_progress(phase, fraction);
}

}  // namespace gridlark
