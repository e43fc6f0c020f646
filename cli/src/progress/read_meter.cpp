#include "cli/src/progress/read_meter.h"

namespace gridlark {

void ReadMeter::expect(std::uint64_t bytes) {
  expected_.fetch_add(bytes);
  announced_.fetch_add(1);
}

void ReadMeter::inflated(std::uint64_t bytes) {
  done_.fetch_add(bytes);
  if (announced_.load() < inputs_) return;
  const std::lock_guard lock(report_mutex_);
  // Read again under the lock: the count only grows, so reports made one
  // after another never fall, whichever thread's bytes they follow.
  const std::uint64_t done = done_.load();
  const std::uint64_t expected = expected_.load();
  if (done >= expected || done <= reported_) return;
  reported_ = done;
  progress_.on_progress(
      "read", static_cast<float>(static_cast<double>(done) / static_cast<double>(expected)));
}

}  // namespace gridlark
