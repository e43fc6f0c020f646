// One worksheet part's bytes through the scanner.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/src/grid_parser/worksheet_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  StringPool pool;
  const std::vector<StringId> shared = {pool.intern("a"), pool.intern("b")};
  (void)parse_worksheet_xml(std::string_view(reinterpret_cast<const char*>(data), size), shared, pool, true);
  return 0;
}
