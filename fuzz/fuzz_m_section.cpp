// An M section document ("Formulas/Section1.m") through the member splitter,
// and every member's expression through the parser, the canonical form and
// the fingerprints the query diff compares.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/engine/m_diff/query_hashing.h"
#include "core/src/formula/power_query/m_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  auto members = parse_section_members(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!members) return 0;
  for (const SectionMember& member : *members) (void)hash_query(ParsedQuery(Query{.expression = member.expression}));
  return 0;
}
