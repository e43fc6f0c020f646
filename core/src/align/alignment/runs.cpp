/*
 * One pass grows the last run or opens a new one.
 */
#include "core/src/align/alignment/runs.h"

namespace gridlark {

std::vector<SignatureRun> compress_runs(std::span<const RowMeta> records) {
  std::vector<SignatureRun> runs;
  for (const RowMeta& r : records) {
    if (!runs.empty() && runs.back().signature == r.signature) {
      ++runs.back().len;
    } else {
      // The start is the record's own index, not its position in `records`.
      runs.push_back({r.signature, r.index, 1});
    }
  }
  return runs;
}

}  // namespace gridlark
