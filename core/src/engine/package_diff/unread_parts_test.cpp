/*
 * Checks the wording of the unread-parts warning, and when there is none, by comparing lists of
 * part names with made-up sizes and checksums. A table of cases sets one base list against
 * variants of it, and the checks after the table set an empty package against parts of its own.
 */
#include "core/src/engine/package_diff/unread_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gridlark {
namespace {

// Only the unread parts are filled in, the one field of a package that the warning is built from.
PbixPackage with_parts(std::vector<UnreadPart> parts) {
  PbixPackage pkg;
  pkg.unread_parts = std::move(parts);
  return pkg;
}

TEST(UnreadParts, ChangedPartsAreNamedOnceAndSavedAnewPartsLeftOut) {
  const std::vector<UnreadPart> base = {
      {"Report/Layout", 100, 0x11},   {"DiagramLayout", 50, 0x22}, {"Settings", 10, 0x33},
      {"SecurityBindings", 20, 0x44}, {"Metadata", 30, 0x55},      {"DataModel", 40, 0x66},
  };
  // Works on a copy, so `base` stays as it is for the other cases. Passing the old size or
  // checksum again changes just the other one: `changed(0, 100, 0x12)` alters only the checksum of
  // Report/Layout.
  auto changed = [&](std::size_t index, std::uint64_t size, std::uint32_t crc) {
    std::vector<UnreadPart> parts = base;
    parts[index].size = size;
    parts[index].crc32 = crc;
    return parts;
  };
  std::vector<UnreadPart> more = base;
  more.push_back({"Report/StaticResources/logo.png", 5, 0x77});
  more.push_back({"Connections", 5, 0x88});
  // Skips the first entry, Report/Layout, so that a part found only on the old side is covered
  // too.
  std::vector<UnreadPart> fewer(base.begin() + 1, base.end());
  const struct {
    const char* what;
    std::vector<UnreadPart> new_parts;
    // `nullopt` means that no warning may be given, as for the three parts left out even though
    // both their size and checksum change.
    std::optional<std::string> warning;
  } cases[] = {
      {"same", base, std::nullopt},
      {"layout crc", changed(0, 100, 0x12),
       "the report (Report/Layout) differs; report pages and visuals are not compared"},
      {"layout size", changed(0, 101, 0x11),
       "the report (Report/Layout) differs; report pages and visuals are not compared"},
      {"diagram", changed(1, 50, 0), "the package part DiagramLayout differs and is not compared"},
      {"bindings", changed(3, 21, 0), std::nullopt},
      {"metadata", changed(4, 31, 0), std::nullopt},
      {"binary model", changed(5, 41, 0), std::nullopt},
      {"added parts",
       more,
       "the report (Report/StaticResources/logo.png) differs; report pages and visuals are not compared; "
       "the package part Connections differs and is not compared"},
      {"removed layout", fewer,
       "the report (Report/Layout) differs; report pages and visuals are not compared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unread_parts_warning(with_parts(base), with_parts(c.new_parts)), c.warning);
  }
  // Several parts of a kind, in byte order of their names whatever the
  // directory's order.
  std::vector<UnreadPart> all = {{"Version", 1, 1}, {"Report/b", 1, 1}, {"Report/a", 1, 1}, {"Settings", 1, 1}};
  // The old package has no parts, so all four count as differing. The list has Version before
  // Settings and Report/b before Report/a, and the text must turn both pairs round.
  EXPECT_EQ(unread_parts_warning(PbixPackage{}, with_parts(all)),
            "the report (Report/a, Report/b) differs; report pages and visuals are not compared; the package "
            "parts Settings, Version differ and are not compared");
  // A name that is not UTF-8 is shown with its bad bytes replaced.
  EXPECT_EQ(unread_parts_warning(PbixPackage{}, with_parts({{"Theme\xff.json", 1, 1}})),
            "the package part Theme\uFFFD.json differs and is not compared");
}

}  // namespace
}  // namespace gridlark
