// Archive bytes through the container and the workbook opener, as an input
// file's bytes would go: workbook parts, the DataMashup and the VBA modules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/vba_part.h"
#include "core/src/readers/excel_open_xml/workbook_mashup.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  auto container = open_zip_container(std::string_view(reinterpret_cast<const char*>(data), size),
                                      ContainerLimits{});
  if (!container) return 0;
  StringPool pool;
  (void)open_workbook(*container, pool);
  (void)read_workbook_mashup(*container);
  (void)read_vba_modules(*container, pool);
  return 0;
}
