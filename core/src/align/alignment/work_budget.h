// The steps one sheet's alignment may spend beyond its O(n log n) work
// (DiffConfig::alignment_work_budget): the steps that can cost more on some
// shapes of data (edit scripts through repeated rows, edits slid along runs
// of equal rows) take their steps from it, and once it is spent they take
// their cheaper reading, so that no shape of data makes a sheet's alignment
// cost more than the budget beside its linear work.
#pragma once

#include <cstdint>

namespace gridlark {

class WorkBudget {
 public:
  explicit WorkBudget(std::uint64_t steps) : left_(steps) {}

  // Takes `steps` when that many are left and says so; otherwise spends the
  // rest, so that every later ask fails too.
  bool take(std::uint64_t steps) {
    if (steps > left_) {
      left_ = 0;
      return false;
    }
    left_ -= steps;
    return true;
  }
  bool spent() const { return left_ == 0; }

 private:
  std::uint64_t left_;
};

}  // namespace gridlark
