#include "cli/src/progress/read_meter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

struct Reports final : ProgressCallback {
  std::vector<std::pair<std::string, float>> seen;
  void on_progress(std::string_view phase, float fraction) override {
    seen.emplace_back(phase, fraction);
  }
};

// Nothing is reported until both inputs announced their totals, so the
// fraction never falls; the end of the phase is left to the caller.
TEST(ReadMeter, ReportsTheShareOfBothTotalsOnceBothAreKnown) {
  Reports reports;
  ReadMeter meter(reports, 2);
  meter.expect(100);
  meter.inflated(50);  // the other input has not announced yet
  meter.expect(300);
  meter.inflated(50);
  meter.inflated(100);
  meter.inflated(200);  // all 400 bytes: the caller reports the end
  const std::vector<std::pair<std::string, float>> expected = {{"read", 0.25f}, {"read", 0.5f}};
  EXPECT_EQ(reports.seen, expected);
}

TEST(ReadMeter, NothingToInflateReportsNothing) {
  Reports reports;
  ReadMeter meter(reports, 1);
  meter.expect(0);
  meter.inflated(10);  // more than announced: a damaged size, still no fraction past the end
  EXPECT_TRUE(reports.seen.empty());
}

// The parts of the inputs inflate on several threads. A thread held up
// between counting its bytes and showing them must not show its older count
// after another thread showed a newer one.
TEST(ReadMeter, AThreadHeldUpNeverShowsAnOlderCount) {
  struct HoldsFirstReport final : ProgressCallback {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    std::vector<float> seen;
    void on_progress(std::string_view, float fraction) override {
      std::unique_lock lock(mutex);
      if (!holding && seen.empty()) {
        holding = true;
        changed.notify_all();
        // Long enough for the other thread's report to come first, were it
        // let through.
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return !seen.empty(); });
      }
      seen.push_back(fraction);
      changed.notify_all();
    }
  } reports;
  ReadMeter meter(reports, 1);
  meter.expect(100);
  std::thread held([&] { meter.inflated(10); });
  {
    std::unique_lock lock(reports.mutex);
    reports.changed.wait(lock, [&] { return reports.holding; });
  }
  meter.inflated(10);
  held.join();
  const std::vector<float> expected = {0.1f, 0.2f};
  EXPECT_EQ(reports.seen, expected);
}

}  // namespace
}  // namespace gridlark
