// Moving an opened workbook from the pool it was read into to another pool:
// every pool id it holds is replaced through the table StringPool::merge
// returned. Two inputs opened at once, each into a pool of its own, end up in
// one pool with the ids sequential opening would have given.
#pragma once

#include <span>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// Every id of `package`: sheet names and cells, defined names, charts and
// VBA module names, sheets in parallel. `to` covers every id of the pool the
// package was read into.
void remap_string_ids(WorkbookPackage& package, std::span<const StringId> to);

}  // namespace gridlark
