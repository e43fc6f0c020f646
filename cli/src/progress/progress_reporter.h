// Progress of a diff on standard error. On a terminal one bar line is redrawn
// in place, at most ten times a second but always at 0%, at 100% and when
// the phase changes; otherwise a plain "Progress: {phase} {n}%" line is
// written at the start and end of a phase and after every rise of 0.25.
//
// Example:
//   ProgressReporter progress;
//   workbook_report(old_pkg, new_pkg, config, &progress);  // the engine calls on_progress
//   progress.finish_progress_line();           // after the diff, before warnings
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/engine/run_limits.h"

namespace gridlark {

class ProgressReporter final : public ProgressCallback {
 public:
  // Receives each piece of output whole (a bar with its "\r", or a line).
  using Writer = std::function<void(std::string_view)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Over standard error; whether it is a terminal is decided here, once.
  ProgressReporter();

  // With a fixed terminal flag, another destination and another clock (for tests).
  ProgressReporter(bool is_console, Writer write, Clock clock = &std::chrono::steady_clock::now);

  // One report of the engine: `fraction` is clamped to 0..1 (a NaN passes).
  // Never fails: a failed write is ignored.
  void on_progress(std::string_view phase, float fraction) override;

  // Ends the bar line with "\n" on a terminal; writes nothing otherwise.
  void finish_progress_line();

 private:
  std::mutex mutex_;
  std::string last_phase_;       // of the last plain line written
  float last_fraction_ = -1.0f;  // of the last plain line written
  std::string drawn_phase_;      // of the last bar drawn
  std::optional<std::chrono::steady_clock::time_point> drawn_at_;
  const bool is_console_;
  const Writer write_;
  const Clock clock_;
};

}  // namespace gridlark
