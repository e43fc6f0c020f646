// The bytes of a "vbaProject.bin" part through the VBA project reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/readers/vba/vba_project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  StringPool pool;
  (void)read_vba_project(std::string_view(reinterpret_cast<const char*>(data), size), pool);
  return 0;
}
