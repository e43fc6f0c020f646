// The records of a DataMashup as the workbook model holds them: package
// parts, permissions, metadata and the binding outcome. Every text is owned
// here; nothing is interned. The readers that fill them live beside this
// header; the model and the engine see only these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gridlark {

// One embedded package whose section document could be read.
struct EmbeddedContent {
  // The normalised path of the package: "Content/abc" for a loose folder,
  // "Content/abc.package" for a nested archive.
  std::string name;
  std::string section_text;  // without a leading UTF-8 byte-order mark

  friend bool operator==(const EmbeddedContent&, const EmbeddedContent&) = default;
};

struct PackageParts {
  std::string package_xml;   // "Config/Package.xml", byte-order mark kept
  std::string main_section;  // "Formulas/Section1.m", without a byte-order mark
  std::vector<EmbeddedContent> embedded_contents;  // archive order

  friend bool operator==(const PackageParts&, const PackageParts&) = default;
};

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

enum class PermissionBindingStatus : std::uint8_t {
  Absent = 0,        // the bindings section is empty
  NullBinding = 1,   // the section is the single byte 0
  Verified = 2,      // unprotected, and both digests match
  Invalid = 3,       // unprotected, but malformed or a digest differs
  Unverifiable = 4,  // no decryptor could unprotect it
};

struct DataMashup {
  std::uint32_t version = 0;
  PackageParts package_parts;
  // As read, or the defaults when the bindings are Invalid or Unverifiable.
  Permissions permissions;
  MashupMetadata metadata;
  std::vector<std::uint8_t> permission_bindings;  // as stored
  PermissionBindingStatus binding_status = PermissionBindingStatus::Absent;

  friend bool operator==(const DataMashup&, const DataMashup&) = default;
};

}  // namespace gridlark
