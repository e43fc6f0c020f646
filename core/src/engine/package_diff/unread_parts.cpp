/*
 * Turns the recorded sizes and checksums of unread parts into at most one warning. Each package's
 * list becomes a map from name to stamp, the two maps are compared in both directions, and the
 * differing names are split into report parts and others. Each group that is not empty gives a
 * clause of the text returned.
 */
#include "core/src/engine/package_diff/unread_parts.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

constexpr std::array<std::string_view, 3> kLeftOut = {"SecurityBindings", "Metadata", "DataModel"};
constexpr std::string_view kReportFolder = "Report/";

using Stamp = std::pair<std::uint64_t, std::uint32_t>;

// The keys are views of the part names, not copies, so the names must outlive the map. When a name
// is listed twice, `emplace` keeps the first stamp.
std::map<std::string_view, Stamp> compared_parts(const PbixPackage& pkg) {
  std::map<std::string_view, Stamp> parts;
  for (const UnreadPart& part : pkg.unread_parts) {
    if (std::ranges::find(kLeftOut, part.name) != kLeftOut.end()) continue;
    parts.emplace(part.name, Stamp{part.size, part.crc32});
  }
  return parts;
}

}  // namespace

std::optional<std::string> unread_parts_warning(const PbixPackage& old_pkg, const PbixPackage& new_pkg) {
  const std::map<std::string_view, Stamp> old_parts = compared_parts(old_pkg);
  const std::map<std::string_view, Stamp> new_parts = compared_parts(new_pkg);
  // Entry names are bytes as stored; the warning also goes into JSON.
  std::vector<std::string> report;
  std::vector<std::string> others;
  auto differs = [&](std::string_view name) {
    (name.starts_with(kReportFolder) ? report : others).push_back(utf8_lossy(name));
  };
  for (const auto& [name, stamp] : old_parts) {
    const auto found = new_parts.find(name);
    if (found == new_parts.end() || found->second != stamp) differs(name);
  }
  // Names on both sides were judged by the loop above, so only new ones are added here and no name
  // is reported twice.
  for (const auto& [name, stamp] : new_parts) {
    if (!old_parts.contains(name)) differs(name);
  }
  if (report.empty() && others.empty()) return std::nullopt;
  // Removed and changed names were collected before added ones, so the two runs still have to be
  // merged into one order.
  std::ranges::sort(report);
  std::ranges::sort(others);
  std::vector<std::string> clauses;
  if (!report.empty()) {
    clauses.push_back(fmt::format("the report ({}) differs; report pages and visuals are not compared",
                                  fmt::join(report, ", ")));
  }
  if (others.size() == 1) {
    clauses.push_back(fmt::format("the package part {} differs and is not compared", others.front()));
  } else if (!others.empty()) {
    clauses.push_back(fmt::format("the package parts {} differ and are not compared", fmt::join(others, ", ")));
  }
  return fmt::format("{}", fmt::join(clauses, "; "));
}

}  // namespace gridlark
