#include "cli/src/progress/progress_reporter.h"

#include <unistd.h>

#include <cmath>

#include <fmt/format.h>

#include "cli/src/output/std_streams.h"

namespace gridlark {
namespace {

constexpr std::size_t kBarWidth = 24;
// The longest phase, "move_detection", fills the column exactly.
constexpr std::size_t kPhaseWidth = 14;
// A plain line is written again after the fraction rose by this much.
constexpr float kPlainStep = 0.25f;
// A bar is redrawn at most this often within a phase: the reports of a
// read come from two threads a piece at a time, faster than anyone reads.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// Comparisons are false for NaN, so a NaN passes both clamps unchanged.
float clamp_keeping_nan(float value, float low, float high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

std::string bar_line(std::string_view phase, float fraction) {
  const float percent = clamp_keeping_nan(100.0f * fraction, 0.0f, 100.0f);
  const float filled = std::round(percent / 100.0f * static_cast<float>(kBarWidth));
  std::size_t hashes = 0;
  if (filled > 0.0f) hashes = std::min(kBarWidth, static_cast<std::size_t>(filled));
  return fmt::format("\r{:>{}} [{}{}] {:>6.1f}%", phase, kPhaseWidth, std::string(hashes, '#'),
                     std::string(kBarWidth - hashes, '-'), percent);
}

}  // namespace

ProgressReporter::ProgressReporter()
    : ProgressReporter(::isatty(STDERR_FILENO) == 1, [](std::string_view text) { write_stderr(text); }) {}

ProgressReporter::ProgressReporter(bool is_console, Writer write, Clock clock)
    : is_console_(is_console), write_(std::move(write)), clock_(std::move(clock)) {}

void ProgressReporter::on_progress(std::string_view phase, float fraction) {
  const std::lock_guard lock(mutex_);
  const float x = clamp_keeping_nan(fraction, 0.0f, 1.0f);
  if (is_console_) {
    const auto now = clock_();
    const bool due = x == 0.0f || x == 1.0f || phase != drawn_phase_ || !drawn_at_ ||
                     now - *drawn_at_ >= kRedrawInterval;
    if (!due) return;
    write_(bar_line(phase, x));
    drawn_phase_ = phase;
    drawn_at_ = now;
    return;
  }
  const bool due = x == 1.0f || x == 0.0f || phase != last_phase_ || x - last_fraction_ >= kPlainStep;
  if (!due) return;
  write_(fmt::format("Progress: {} {:.0f}%\n", phase, 100.0f * x));
  last_phase_ = phase;
  last_fraction_ = x;
}

void ProgressReporter::finish_progress_line() {
  bool console = false;
  {
    const std::lock_guard lock(mutex_);
    console = is_console_;
  }
  if (console) write_("\n");
}

}  // namespace gridlark
