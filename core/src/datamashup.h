// The Power Query content of one file. The workbook reader only holds it and
// tests whether it is present; its reader fills it.
#pragma once

namespace gridlark {

struct DataMashup {};

}  // namespace gridlark
