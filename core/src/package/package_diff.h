// Comparing two opened Power BI packages: the Power Query operations first,
// then the model operations, then the permission-binding warnings.
#pragma once

#include <string>
#include <vector>

#include "core/src/common/string_pool.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_op.h"
#include "core/src/diff/diff_report.h"
#include "core/src/package/pbix_package.h"

namespace gridlark {

// The operations of a package diff before they go anywhere: shared by the
// report diff and the streaming diff.
struct PackageDiffParts {
  std::vector<DiffOp> ops;             // query operations, then model operations
  std::vector<std::string> warnings;   // the model's: its limit, or why it was not compared
  bool complete = true;
};

// Query operations between the two DataMashups, then the model diff: when
// both packages carry a DataMashup it runs only if both have a model, and
// otherwise each side without one adds "The model of the {old|new} input
// could not be compared: {why}"; else it runs when either has a model (an
// empty one standing in for the other). Interns into `pool`.
PackageDiffParts diff_package_parts(const PbixPackage& old_pkg, const PbixPackage& new_pkg, StringPool& pool,
                                    const DiffConfig& config);

// The whole report: borrows the thread's pool for the call (a borrow already
// held is an internal error); `strings` are the pool's texts after both
// diffs. Never fails: problems are warnings of an incomplete report.
DiffReport diff_pbix_packages(const PbixPackage& old_pkg, const PbixPackage& new_pkg, const DiffConfig& config);

}  // namespace gridlark
