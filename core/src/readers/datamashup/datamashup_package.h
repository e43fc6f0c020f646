// The package-parts archive of a DataMashup: the package XML, the main M
// section document and the section documents of embedded packages.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/mashup_records/datamashup_records.h"
#include "core/src/readers/container/container_error.h"
#include "core/src/readers/datamashup/datamashup_error.h"

namespace gridlark {

// Reads the archive of the package-parts section. The archive and every
// archive nested in it are read under `limits`, tested on the recorded sizes
// before anything is decompressed; one running total covers every part read,
// the sections of nested packages included, so nesting cannot multiply what
// an input may claim. Problems inside embedded packages drop that package
// silently; only the limits end the reading there.
// Errors:
//  - FramingInvalid when the bytes are not a ZIP archive, or
//    "Config/Package.xml" or "Formulas/Section1.m" is missing, unreadable or
//    not UTF-8;
//  - InnerTooManyEntries when the archive, or a nested one, has more than
//    limits.max_entries entries;
//  - InnerPartTooLarge when a part that is read exceeds
//    limits.max_part_uncompressed_bytes (path: its normalised name, or
//    "{outer}/Formulas/Section1.m" for the section of a nested package);
//  - InnerTotalTooLarge when the running total would pass
//    limits.max_total_uncompressed_bytes.
[[nodiscard]] std::expected<PackageParts, DataMashupError> parse_package_parts(
    std::span<const std::uint8_t> bytes, const ContainerLimits& limits);

// Part paths as the archive compares them: every leading "/" or "\" removed,
// then every "\" turned into "/". Nothing else (no case folding, no "..").
std::string normalize_mashup_part_path(std::string_view path);

}  // namespace gridlark
