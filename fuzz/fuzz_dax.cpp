// Two DAX expressions (the input cut at its first NUL byte, or once alone)
// through the tokenizer, the parser's fingerprint and the comparison the
// model diff makes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/engine/model_diff/dax_comparison.h"
#include "core/src/formula/dax/dax_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view old_text = input.substr(0, cut);
  const std::string_view new_text = cut == std::string_view::npos ? old_text : input.substr(cut + 1);
  (void)parse_dax(old_text);
  (void)compare_dax_expressions(old_text, new_text, true, true);
  return 0;
}
