// The package-parts archive of a DataMashup: the package XML, the main M
// section document and the section documents of embedded packages.
#pragma once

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

}  // namespace gridlark
