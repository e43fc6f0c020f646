// Formula texts through the parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/formula/formula/formula_parser.h"

// Only a crash or a sanitizer report counts as a finding, so the parse result is dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)gridlark::parse_formula_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
