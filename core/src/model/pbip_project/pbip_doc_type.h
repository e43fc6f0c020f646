// The kind of a PBIP document: a report document (".pbir", and the JSON parts
// of a report definition), a model document (".tmdl"), or anything else.
#pragma once

#include <cstdint>
#include <string_view>

namespace gridlark {

enum class PbipDocType : std::uint8_t { Report = 0, Model = 1, Other = 2 };

// "pbir", "tmdl", "other": the names the reports print.
[[nodiscard]] inline std::string_view pbip_doc_type_name(PbipDocType type) {
  switch (type) {
    case PbipDocType::Report:
      return "pbir";
    case PbipDocType::Model:
      return "tmdl";
    case PbipDocType::Other:
      return "other";
  }
  return "other";
}

}  // namespace gridlark
