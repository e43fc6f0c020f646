// The "read" phase of a diff's progress: the bytes the scans of both inputs
// have inflated, of the total their worksheet parts hold. The inputs are
// opened at once, each on its own thread, so the counts are atomic; a
// fraction is reported only once every input has announced its total, so
// that it never falls back when the second total arrives. The end of the
// phase (1.0) is the caller's to report, once both inputs are open.
//
// Example:
//   ReadMeter meter(progress, 2);
//   open_workbook_package(old_path, "old", &meter);  // on one thread
//   open_workbook_package(new_path, "new", &meter);  // on another
//   progress.on_progress("read", 1.0f);
#pragma once

#include <atomic>
#include <cstdint>

#include "core/src/engine/run_limits.h"
#include "core/src/readers/container/read_progress.h"

namespace gridlark {

class ReadMeter final : public ReadProgress {
 public:
  // `inputs`: how many inputs will announce their totals.
  ReadMeter(ProgressCallback& progress, unsigned inputs) : progress_(progress), inputs_(inputs) {}

  void expect(std::uint64_t bytes) override;
  void inflated(std::uint64_t bytes) override;

 private:
  ProgressCallback& progress_;
  const unsigned inputs_;
  std::atomic<unsigned> announced_ = 0;
  std::atomic<std::uint64_t> expected_ = 0;
  std::atomic<std::uint64_t> done_ = 0;
};

}  // namespace gridlark
