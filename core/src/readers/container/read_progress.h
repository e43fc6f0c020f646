// How far the reading of an input has come, for a progress display: the
// opener announces the uncompressed bytes of the parts it is about to scan,
// and the scan of each part adds what it inflated as it goes. Both calls come
// from the thread that opens the input, which need not be the one that shows
// the progress, and they come a piece (about a MiB) at a time, so they must
// stay cheap.
#pragma once

#include <cstdint>

namespace gridlark {

class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  // The bytes this input's scans will inflate in all.
  virtual void expect(std::uint64_t bytes) = 0;
  // `bytes` more of them were inflated.
  virtual void inflated(std::uint64_t bytes) = 0;
};

}  // namespace gridlark
