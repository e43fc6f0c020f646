// Two M expressions (the input cut at its first NUL byte, or once alone)
// through the parser, the canonical form, the step model and the comparison
// of two definitions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/engine/m_diff/query_hashing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view old_text = input.substr(0, cut);
  const std::string_view new_text = cut == std::string_view::npos ? old_text : input.substr(cut + 1);
  const ParsedQuery old_query(Query{.expression = std::string(old_text)});
  const ParsedQuery new_query(Query{.expression = std::string(new_text)});
  (void)hash_query(old_query);
  (void)compare_query_definitions(old_query, new_query, true, true);
  return 0;
}
