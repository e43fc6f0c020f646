// The records that query operations carry: how a query definition changed,
// which load setting changed, and the semantic detail of a changed query
// (step-level differences or a syntax-tree summary). Every text is a pool id;
// the query comparison fills these, the writers only read them.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/src/model/common/string_pool.h"

namespace gridlark {

// How a query definition changed. `Renamed` exists in the written form only;
// a rename is its own operation.
enum class QueryChangeKind : std::uint8_t { Semantic = 0, FormattingOnly = 1, Renamed = 2 };

enum class QueryMetadataField : std::uint8_t {
  LoadToSheet = 0,
  LoadToModel = 1,
  GroupPath = 2,
  ConnectionOnly = 3,
};

// The kind of table transformation a query step performs; it is also the
// alternative index of `InternedStepParams`.
enum class StepType : std::uint8_t {
  TableSelectRows = 0,
  TableRemoveColumns = 1,
  TableRenameColumns = 2,
  TableTransformColumnTypes = 3,
  TableNestedJoin = 4,
  TableJoin = 5,
  Other = 6,
};

// A step argument that was not a literal of the expected shape: only its
// structural hash is known.
struct UnknownParam {
  std::uint64_t hash = 0;
  friend bool operator==(const UnknownParam&, const UnknownParam&) = default;
};

// A parameter read from literal arguments (alternative 0, "known") or only
// hashed (alternative 1, "unknown").
template <class T>
using KnownOrUnknown = std::variant<T, UnknownParam>;

using ParamList = KnownOrUnknown<std::vector<StringId>>;

struct ColumnRename {
  StringId from = 0;
  StringId to = 0;
  friend bool operator==(const ColumnRename&, const ColumnRename&) = default;
};

struct ColumnTypeTransform {
  StringId column = 0;
  std::uint64_t ty_hash = 0;
  friend bool operator==(const ColumnTypeTransform&, const ColumnTypeTransform&) = default;
};

// The interpreted parameters of a step, texts interned, in the order of
// `StepType`.
namespace interned_params {

struct TableSelectRows {
  std::uint64_t predicate_hash = 0;
  friend bool operator==(const TableSelectRows&, const TableSelectRows&) = default;
};
struct TableRemoveColumns {
  ParamList columns;
  friend bool operator==(const TableRemoveColumns&, const TableRemoveColumns&) = default;
};
struct TableRenameColumns {
  KnownOrUnknown<std::vector<ColumnRename>> renames;
  friend bool operator==(const TableRenameColumns&, const TableRenameColumns&) = default;
};
struct TableTransformColumnTypes {
  KnownOrUnknown<std::vector<ColumnTypeTransform>> transforms;
  friend bool operator==(const TableTransformColumnTypes&,
                         const TableTransformColumnTypes&) = default;
};
struct TableNestedJoin {
  ParamList left_keys;
  ParamList right_keys;
  KnownOrUnknown<StringId> new_column;
  std::optional<std::uint64_t> join_kind_hash;
  friend bool operator==(const TableNestedJoin&, const TableNestedJoin&) = default;
};
struct TableJoin {
  ParamList left_keys;
  ParamList right_keys;
  std::optional<std::uint64_t> join_kind_hash;
  friend bool operator==(const TableJoin&, const TableJoin&) = default;
};
struct Other {
  std::optional<std::uint64_t> function_name_hash;
  std::optional<std::uint32_t> arity;
  std::uint64_t expr_hash = 0;
  friend bool operator==(const Other&, const Other&) = default;
};

}  // namespace interned_params

using InternedStepParams =
    std::variant<interned_params::TableSelectRows, interned_params::TableRemoveColumns,
                 interned_params::TableRenameColumns, interned_params::TableTransformColumnTypes,
                 interned_params::TableNestedJoin, interned_params::TableJoin,
                 interned_params::Other>;

inline StepType step_type_of(const InternedStepParams& params) {
  return static_cast<StepType>(params.index());
}

// One step as reported. `index` is its position in its own (old or new) list.
struct StepRecord {
  StringId name = 0;
  std::uint32_t index = 0;
  StepType step_type = StepType::Other;
  std::vector<StringId> source_refs;
  std::optional<InternedStepParams> params;
  std::optional<std::uint64_t> signature;
  friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

// How a paired step changed, in the order renamed, source_refs_changed,
// params_changed.
struct StepRenamed {
  StringId from = 0;
  StringId to = 0;
  friend bool operator==(const StepRenamed&, const StepRenamed&) = default;
};
struct StepSourceRefsChanged {
  std::vector<StringId> removed;
  std::vector<StringId> added;
  friend bool operator==(const StepSourceRefsChanged&, const StepSourceRefsChanged&) = default;
};
struct StepParamsChanged {
  friend bool operator==(const StepParamsChanged&, const StepParamsChanged&) = default;
};
using StepChange = std::variant<StepRenamed, StepSourceRefsChanged, StepParamsChanged>;

struct StepAdded {
  StepRecord step;
  friend bool operator==(const StepAdded&, const StepAdded&) = default;
};
struct StepRemoved {
  StepRecord step;
  friend bool operator==(const StepRemoved&, const StepRemoved&) = default;
};
struct StepReordered {
  StringId name = 0;
  std::uint32_t from_index = 0;
  std::uint32_t to_index = 0;
  friend bool operator==(const StepReordered&, const StepReordered&) = default;
};
struct StepModified {
  StepRecord before;
  StepRecord after;
  std::vector<StepChange> changes;  // never empty
  friend bool operator==(const StepModified&, const StepModified&) = default;
};
using StepDiff = std::variant<StepAdded, StepRemoved, StepReordered, StepModified>;

enum class AstDiffMode : std::uint8_t { SmallExact = 0, LargeHeuristic = 1 };

struct AstMoveHint {
  std::uint64_t subtree_hash = 0;
  std::uint32_t from_preorder = 0;
  std::uint32_t to_preorder = 0;
  std::uint32_t subtree_size = 0;
  friend bool operator==(const AstMoveHint&, const AstMoveHint&) = default;
};

struct AstDiffSummary {
  AstDiffMode mode = AstDiffMode::SmallExact;
  std::uint32_t node_count_old = 0;
  std::uint32_t node_count_new = 0;
  std::uint32_t inserted = 0;
  std::uint32_t deleted = 0;
  std::uint32_t updated = 0;
  std::uint32_t moved = 0;
  std::vector<AstMoveHint> move_hints;
  friend bool operator==(const AstDiffSummary&, const AstDiffSummary&) = default;
};

// Either non-empty `step_diffs` and no summary, or no step diffs and a
// summary.
struct QuerySemanticDetail {
  std::vector<StepDiff> step_diffs;
  std::optional<AstDiffSummary> ast_summary;
  friend bool operator==(const QuerySemanticDetail&, const QuerySemanticDetail&) = default;
};

}  // namespace gridlark
