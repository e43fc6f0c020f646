// The records that model operations carry: how a DAX expression changed and
// which column, relationship, table or measure property changed.
#pragma once

#include <cstdint>
#include <optional>

namespace gridlark {

enum class DaxChangeKind : std::uint8_t { Semantic = 0, FormattingOnly = 1, Unknown = 2 };

enum class ModelColumnProperty : std::uint8_t {
  Hidden = 0,
  FormatString = 1,
  SortBy = 2,
  SummarizeBy = 3,
};

enum class RelationshipProperty : std::uint8_t {
  CrossFilteringBehavior = 0,
  Cardinality = 1,
  IsActive = 2,
};

// The model object whose own property changed.
enum class ModelObjectKind : std::uint8_t { Table = 0, Measure = 1 };

// A measure has a format string, a description and a display folder; a
// table a description and a hidden flag.
enum class ModelObjectProperty : std::uint8_t {
  FormatString = 0,
  Description = 1,
  DisplayFolder = 2,
  Hidden = 3,
};

// The comparison of two DAX expressions; an absent `change_kind` means there
// is nothing to report.
struct DaxComparison {
  std::uint64_t old_hash = 0;
  std::optional<DaxChangeKind> change_kind;
  std::uint64_t new_hash = 0;
};

}  // namespace gridlark
