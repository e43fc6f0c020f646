// The parts of two Power BI packages that the package diff does not read
// (the report, the diagram layout, settings, resources, ...), compared only
// by the size and CRC-32 their archives record, so that a package whose
// report alone changed is never called unchanged. Left out are the parts that
// differ after every save whatever the user did: "SecurityBindings" (the
// permission bindings, encrypted anew each time) and "Metadata" (the release
// of the application that saved the file, and the model's own list of its
// tables, which the model diff covers), and "DataModel", the binary model,
// whose presence already makes the diff say that the model was not compared.
#pragma once

#include <optional>
#include <string>

#include "core/src/model/pbix_package/pbix_package.h"

namespace gridlark {

// One warning naming every compared part that differs or is on one side
// only, in byte order of the names, or none. Parts under "Report/" are named
// as the report: "the report (Report/Layout) differs; report pages and
// visuals are not compared"; any others follow as "the package parts
// DiagramLayout, Settings differ and are not compared" (joined with "; ").
std::optional<std::string> unread_parts_warning(const PbixPackage& old_pkg, const PbixPackage& new_pkg);

}  // namespace gridlark
