// The sizes of a workbook's snapshots by sheet name, for the parts of the
// payload that need only them; a later snapshot of a name replaces an
// earlier one, a missing name is 0 x 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui_payload/src/snapshot/sheet_snapshot.h"

namespace gridlark {

struct SheetSize {
  std::uint32_t rows = 0;
  std::uint32_t cols = 0;
};

class SnapshotSizes {
 public:
  explicit SnapshotSizes(const std::vector<SheetSnapshot>& snapshots) {
    for (const SheetSnapshot& s : snapshots) sizes_.insert_or_assign(s.name, SheetSize{s.nrows, s.ncols});
  }
  bool has(std::string_view name) const { return sizes_.contains(std::string(name)); }
  SheetSize of(std::string_view name) const {
    const auto found = sizes_.find(std::string(name));
    return found == sizes_.end() ? SheetSize{} : found->second;
  }

 private:
  std::unordered_map<std::string, SheetSize> sizes_;
};

}  // namespace gridlark
