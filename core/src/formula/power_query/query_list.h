// The queries of a DataMashup: each shared member of its section documents
// becomes one query, named after its section and member, with the load
// settings that belong to it. The query comparison and `info --queries`
// read these lists.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/src/formula/power_query/m_section.h"
#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark {

struct Query {
  // "{section}/{member}", or "Embedded/{content}/{section}/{member}".
  std::string name;
  std::string section_member;
  // Views the mashup's section document, which must outlive it.
  SectionText expression;
  // The matching metadata record, or the connection-only default.
  QueryMetadata metadata;

  friend bool operator==(const Query&, const Query&) = default;
};

// The queries of the main section document, in document order; a member
// named twice keeps the first position and the second expression. Metadata
// is matched by (section, member), byte for byte, the later record winning.
// Errors: the SectionParseError of the main document, unchanged. The
// expressions view `mashup`'s section documents.
[[nodiscard]] std::expected<std::vector<Query>, SectionParseError> build_queries(
    const DataMashup& mashup);

// The queries of every embedded section document, in archive order, all
// connection-only with no group; a document that does not split adds none.
std::vector<Query> build_embedded_queries(const DataMashup& mashup);

}  // namespace gridlark
