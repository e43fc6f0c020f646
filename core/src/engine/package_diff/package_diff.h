// Comparing two opened Power BI packages: the Power Query operations first,
// then the model operations, then the permission-binding warnings.
#pragma once

#include <string>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_op.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/pbix_package/pbix_package.h"

namespace gridlark {

// The operations of a package diff before they go anywhere (the run of
// core/src/engine/diff_entry.h sends them on).
struct PackageDiffParts {
  std::vector<DiffOp> ops;             // query operations, then model operations
  std::vector<std::string> warnings;   // the queries', the models', the unread parts'; each clears `complete`
  bool complete = true;
};

// Query operations, then the model diff. The queries of a package are its
// DataMashup's, or without one its model's M texts; load settings are
// compared only between two DataMashups, and between a DataMashup and a
// model only changes of meaning count (their layouts differ). A package
// without a model compares as an empty one; the warnings of how each model
// was read (model_read_warnings) come before the diff's own. When either
// side holds a model that was not read (`model_error`), the model diff does
// not run and each such side adds "The model of the {old|new} input could
// not be compared: {why}". Last comes the warning about the parts the diff
// does not read, when any of them differs (unread_parts.h). Interns into
// `pool`.
PackageDiffParts diff_package_parts(const PbixPackage& old_pkg, const PbixPackage& new_pkg, StringPool& pool,
                                    const DiffConfig& config);

}  // namespace gridlark
