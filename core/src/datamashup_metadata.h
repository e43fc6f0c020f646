// The permissions and the metadata sections of a DataMashup: what Power Query
// may evaluate, and for each query where it loads and in which group it sits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {

struct Permissions {
  bool can_evaluate_future_packages = false;
  bool firewall_enabled = true;
  std::optional<std::string> workbook_group_type;

  friend bool operator==(const Permissions&, const Permissions&) = default;
};

// The load settings of one query.
struct QueryMetadata {
  std::string item_path;     // percent-decoded, e.g. "Section1/Sales Data"
  std::string section_name;  // before the first "/"; never empty
  std::string formula_name;  // after it; may be empty or hold "/"
  std::optional<std::string> group_path;
  bool load_to_sheet = false;
  bool load_to_model = false;
  bool is_connection_only = true;  // neither loaded to a sheet nor to the model

  friend bool operator==(const QueryMetadata&, const QueryMetadata&) = default;
};

// One record per formula item of the metadata, in document order.
struct MashupMetadata {
  std::vector<QueryMetadata> formulas;

  friend bool operator==(const MashupMetadata&, const MashupMetadata&) = default;
};

// An entry value as a boolean: white space trimmed, one leading "l"/"L" (the
// number marker of entry values) dropped, ASCII case ignored; "1", "true" and
// "yes" are true, "0", "false" and "no" false, anything else is none.
std::optional<bool> parse_entry_bool(std::string_view text);

}  // namespace gridlark
