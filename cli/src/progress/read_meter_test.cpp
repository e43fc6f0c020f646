#include "cli/src/progress/read_meter.h"

#include <string>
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

}  // namespace
}  // namespace gridlark
