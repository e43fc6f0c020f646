#include "cli/src/progress/read_meter.h"

namespace gridlark {

void ReadMeter::expect(std::uint64_t bytes) {
  expected_.fetch_add(bytes);
  announced_.fetch_add(1);
}

void ReadMeter::inflated(std::uint64_t bytes) {
  const std::uint64_t done = done_.fetch_add(bytes) + bytes;
  if (announced_.load() < inputs_) return;
  const std::uint64_t expected = expected_.load();
  if (done >= expected) return;
  progress_.on_progress(
      "read", static_cast<float>(static_cast<double>(done) / static_cast<double>(expected)));
}

}  // namespace gridlark
