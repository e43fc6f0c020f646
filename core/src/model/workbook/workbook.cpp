/*
 * Maps each sheet kind to fixed text; a value outside the enum falls through to "Other".
 */
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

const char* sheet_kind_name(SheetKind kind) {
  switch (kind) {
    case SheetKind::Worksheet: return "Worksheet";
    case SheetKind::Chart: return "Chart";
    case SheetKind::Macro: return "Macro";
    case SheetKind::Other: return "Other";
  }
  return "Other";
}

}  // namespace gridlark
