// The "read" phase of a diff's progress: the bytes the scans of both inputs
// have inflated, of the total their worksheet parts hold. The inputs are
// opened at once, each on its own thread, and their parts inflate on the
// pool's threads, so the counts are atomic and a report is made under a lock
// from the count as it stands then, so that no thread shows an older count
// after another showed a newer one. A fraction is reported only once every
// input has announced its total, so that it never falls back when the second
// total arrives. The end of the phase (1.0) is the caller's to report, once
// both inputs are open.
//
// Example:
//   ReadMeter meter(progress, 2);
//   open_workbook_package(old_path, "old", &meter);  // on one thread
//   open_workbook_package(new_path, "new", &meter);  // on another
//   progress.on_progress("read", 1.0f);
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
  std::mutex report_mutex_;
  std::uint64_t reported_ = 0;  // the count of the last report, under report_mutex_
};

}  // namespace gridlark
