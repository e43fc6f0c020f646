// The step model of a let query: one step per top-level binding, with the
// earlier steps it reads, the kind of table transformation it performs, the
// parameters that matter for that kind and a 64-bit signature of them.
//
// Built from the canonical tree only. Library functions are recognised by
// their ASCII-lower-cased dotted names. Parameters that are not literals of
// the expected shape are kept as structural hashes, in which a reference to
// a step is fed without its name: renaming a step leaves the parameters and
// signatures of the steps that read it unchanged. Every hash is XXH64 with
// seed 0 over a fixed byte feed; the hashes reach the report output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/src/formula/power_query/m_ast.h"

namespace gridlark {

// Known (alternative 0): read from literal arguments; Unknown (1): the
// structural hash of an argument of another shape.
template <class T>
using MParamList = std::variant<std::vector<T>, std::uint64_t>;
using MParamValue = std::variant<std::string, std::uint64_t>;

struct MColumnRename {
  std::string from;
  std::string to;
  friend bool operator==(const MColumnRename&, const MColumnRename&) = default;
};

struct MColumnType {
  std::string column;
  std::uint64_t ty_hash = 0;
  friend bool operator==(const MColumnType&, const MColumnType&) = default;
};

// The parameters of a step by kind, in the order of StepType. The
// `extra_arg_hashes` (arguments after those a kind reads) feed only the
// signature.
namespace step_params {

struct TableSelectRows {
  std::uint64_t predicate_hash = 0;
  std::vector<std::uint64_t> extra_arg_hashes;
  friend bool operator==(const TableSelectRows&, const TableSelectRows&) = default;
};
struct TableRemoveColumns {
  MParamList<std::string> columns;
  std::vector<std::uint64_t> extra_arg_hashes;
  friend bool operator==(const TableRemoveColumns&, const TableRemoveColumns&) = default;
};
struct TableRenameColumns {
  MParamList<MColumnRename> renames;
  std::vector<std::uint64_t> extra_arg_hashes;
  friend bool operator==(const TableRenameColumns&, const TableRenameColumns&) = default;
};
struct TableTransformColumnTypes {
  MParamList<MColumnType> transforms;
  std::vector<std::uint64_t> extra_arg_hashes;
  friend bool operator==(const TableTransformColumnTypes&,
                         const TableTransformColumnTypes&) = default;
};
struct TableNestedJoin {
  MParamList<std::string> left_keys;
  MParamList<std::string> right_keys;
  MParamValue new_column;
  std::optional<std::uint64_t> join_kind_hash;
  std::vector<std::uint64_t> extra_arg_hashes;
  friend bool operator==(const TableNestedJoin&, const TableNestedJoin&) = default;
};
struct TableJoin {
  MParamList<std::string> left_keys;
  MParamList<std::string> right_keys;
  std::optional<std::uint64_t> join_kind_hash;
  std::vector<std::uint64_t> extra_arg_hashes;
  friend bool operator==(const TableJoin&, const TableJoin&) = default;
};
struct Other {
  std::optional<std::uint64_t> function_name_hash;
  std::optional<std::uint32_t> arity;
  std::uint64_t expr_hash = 0;
  friend bool operator==(const Other&, const Other&) = default;
};

}  // namespace step_params

using StepParams =
    std::variant<step_params::TableSelectRows, step_params::TableRemoveColumns,
                 step_params::TableRenameColumns, step_params::TableTransformColumnTypes,
                 step_params::TableNestedJoin, step_params::TableJoin, step_params::Other>;

struct MStep {
  StepParams params;
  std::string name;  // as the canonical tree holds it
  // Earlier steps the value reads, without repeats, by ascending position.
  std::vector<std::string> source_refs;
  std::uint64_t signature = 0;  // the hash of `params`
};

// One step per top-level binding in binding order, or none when the root is
// not a Let. A name bound twice counts at its later position.
// Example: "let S = T, F = Table.SelectRows(S, each [a] > 1) in F" gives
// S (Other) and F (TableSelectRows, source_refs {S}).
std::optional<std::vector<MStep>> build_step_model(const MExpr& canonical_tree);

}  // namespace gridlark
