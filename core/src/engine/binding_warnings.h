// The warnings a diff adds when either input's permission bindings failed
// their check or could not be checked. They never make the result incomplete
// by themselves: nothing reads the permissions, so nothing can be missing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark {

// 0, 1 or 2 texts: the validation warning when either side is Invalid, then
// the data-protection warning when either side is Unverifiable. The texts do
// not say which side; both sides failing alike still give one text.
std::vector<std::string> permission_binding_warnings(const std::optional<DataMashup>& old_mashup,
                                                     const std::optional<DataMashup>& new_mashup);

}  // namespace gridlark
