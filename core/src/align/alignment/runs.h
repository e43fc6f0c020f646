// Run compression: a sequence of records as maximal stretches of equal
// signatures, so that sheets made of long runs (blank rows above all) align
// in time proportional to their runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/grid_view/row_meta.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

struct SignatureRun {
  u128 signature = 0;
  std::uint32_t start = 0;  // index of the run's first record
  std::uint32_t len = 0;

  friend bool operator==(const SignatureRun&, const SignatureRun&) = default;
};

// The runs of `records`, in order. Example: signatures a a b give
// {a, 0, 2}, {b, 2, 1} when the indices start at 0.
std::vector<SignatureRun> compress_runs(std::span<const RowMeta> records);

}  // namespace gridlark
