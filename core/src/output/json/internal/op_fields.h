// The members of every operation and nested record, written once for both
// JSON forms: a writer `W` (compact or indented) supplies the layout, this
// file the keys, their order and the rules for absent values. Keeping one
// description is what makes the two forms agree key for key.
//
// W provides: open_object, close_object, open_array, close_array,
// key(k) (a member: separator and key), element() (an array element),
// u64, literal (a fixed text, quoted unescaped), null, boolean,
// number(double), a1(row, col), hex128(u128).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/diff/diff_op.h"
#include "core/src/model/common/overloaded.h"
#include "core/src/output/json/json_texts.h"

namespace gridlark::detail {

// Writes a member whose value is an unsigned integer. Besides pool ids it serves indexes, counts
// and 64-bit hashes, all widened to 64 bits on the way in.
template <class W>
void id_member(W& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.u64(value);
}

// Leaves the whole member out when the value is absent, so a reader sees no key at all. Compare
// null_member, which keeps the key; which of the two a field uses is part of the output format.
template <class W, class T>
void omitted_member(W& w, std::string_view key, const std::optional<T>& value) {
  if (value) id_member(w, key, *value);
}

// Writes the key in either case, with null for an absent value, so the member is present in every
// object that uses it.
template <class W, class T>
void null_member(W& w, std::string_view key, const std::optional<T>& value) {
  w.key(key);
  if (value) {
    w.u64(*value);
  } else {
    w.null();
  }
}

// The text goes through `literal`, which does not escape, so only fixed texts without quotes,
// backslashes or control characters may be passed. Texts from the workbook appear as pool ids
// instead.
template <class W>
void text_member(W& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.literal(text);
}

// Names the variant of the enclosing object. Callers write it directly after open_object, so a
// reader meets it before the members that depend on it.
template <class W>
void kind_member(W& w, std::string_view kind) {
  text_member(w, "kind", kind);
}

// Writes a bare array without a key, for places where the key is already out; an empty span gives
// []. Elements go through `u64`, so T may be a row number or a pool id.
template <class W, class T>
void u32s_value(W& w, std::span<const T> values) {
  w.open_array();
  for (const T& value : values) {
    w.element();
    w.u64(value);
  }
  w.close_array();
}

// Keeps the key for an empty list, which then reads []. The span is spelled out because template
// deduction does not convert a vector to a span.
template <class W, class T>
void u32s_member(W& w, std::string_view key, const std::vector<T>& values) {
  w.key(key);
  u32s_value(w, std::span<const T>(values));
}

// Leaves the key out for an empty list, so here a missing key and an empty list mean the same to a
// reader.
template <class W, class T>
void nonempty_u32s_member(W& w, std::string_view key, const std::vector<T>& values) {
  if (!values.empty()) u32s_member(w, key, values);
}

// Wraps the 128-bit hash in an object with the single key "hash". The value goes through `hex128`,
// not `u64`, since it does not fit in 64 bits.
template <class W>
void signature_value(W& w, u128 hash) {
  w.open_object();
  w.key("hash");
  w.hex128(hash);
  w.close_object();
}

// Serves row and column signatures alike, as it needs nothing but a `hash` field. An absent
// signature leaves the key out rather than writing null.
template <class W, class Signature>
void signature_member(W& w, std::string_view key, const std::optional<Signature>& signature) {
  if (!signature) return;
  w.key(key);
  signature_value(w, signature->hash);
}

// An absent value is null. What a non-finite number becomes is the writer's
// choice (the compact form fails, the indented form writes null).
template <class W>
void cell_value(W& w, const std::optional<CellValue>& value) {
  if (!value) {
    w.null();
    return;
  }
  // A blank is the bare text "Blank", while the other kinds are objects with one key naming the
  // kind, such as {"Bool":true}. A stored blank thus stays distinct from an absent value, which is
  // null.
  switch (value->kind) {
    case ValueKind::Blank:
      w.literal("Blank");
      return;
    case ValueKind::Number:
      w.open_object();
      w.key("Number");
      w.number(value->number);
      w.close_object();
      return;
    // Both kinds carry a pool id and differ in the key alone: a text with id 4 becomes {"Text":4},
    // an error with the same id {"Error":4}.
    case ValueKind::Text:
    case ValueKind::Error:
      w.open_object();
      w.key(value->kind == ValueKind::Text ? "Text" : "Error");
      w.u64(value->id);
      w.close_object();
      return;
    case ValueKind::Bool:
      w.open_object();
      w.key("Bool");
      w.boolean(value->boolean);
      w.close_object();
      return;
  }
}

// All three keys are present in each snapshot; "value" and "formula" turn null when absent, so an
// empty cell still shows its address. The formula is written as its id, not as text.
template <class W>
void cell_snapshot(W& w, const CellSnapshot& snapshot) {
  w.open_object();
  w.key("addr");
  w.a1(snapshot.addr.row, snapshot.addr.col);
  w.key("value");
  cell_value(w, snapshot.value);
  null_member(w, "formula", snapshot.formula);
  w.close_object();
}

// Known-or-hashed forms: {"kind":"unknown","hash":N} or {"kind":"known",<key>:...}.
template <class W, class T, class WriteKnown>
void known_or_unknown(W& w, const KnownOrUnknown<T>& form, std::string_view known_key,
                      WriteKnown write_known) {
  w.open_object();
  // Tests for the hashed alternative by type; whatever is left is read as alternative 0 below. The
  // payload must therefore stay first in the variant, and a third alternative would make std::get
  // throw.
  if (const auto* unknown = std::get_if<UnknownParam>(&form)) {
    kind_member(w, "unknown");
    id_member(w, "hash", unknown->hash);
  } else {
    kind_member(w, "known");
    w.key(known_key);
    write_known(std::get<0>(form));
  }
  w.close_object();
}

// A known list of ids 3 and 7 becomes {"kind":"known","values":[3,7]}, in the order of the list.
// The caller writes the key in front of it.
template <class W>
void column_set(W& w, const ParamList& list) {
  known_or_unknown(w, list, "values", [&](const std::vector<StringId>& ids) {
    u32s_value(w, std::span<const StringId>(ids));
  });
}

// Writes the parameters of one query step as an object tagged with the step type. The tag is
// derived from the same variant that is visited, so it cannot disagree with the members that
// follow. std::visit needs a handler for each alternative, so a new parameter type does not
// compile until it has one here.
template <class W>
void step_params(W& w, const InternedStepParams& params) {
  w.open_object();
  kind_member(w, step_type_text(step_type_of(params)));
  std::visit(Overloaded{
                 [&](const interned_params::TableSelectRows& p) {
                   id_member(w, "predicate_hash", p.predicate_hash);
                 },
                 [&](const interned_params::TableRemoveColumns& p) {
                   w.key("columns");
                   column_set(w, p.columns);
                 },
                 [&](const interned_params::TableRenameColumns& p) {
                   w.key("renames");
                   // The pairs are an array of objects, not one object keyed by the old name,
                   // which keeps their order and lets an id occur twice.
                   known_or_unknown(w, p.renames, "pairs",
                                    [&](const std::vector<ColumnRename>& pairs) {
                                      w.open_array();
                                      for (const ColumnRename& pair : pairs) {
                                        w.element();
                                        w.open_object();
                                        id_member(w, "from", pair.from);
                                        id_member(w, "to", pair.to);
                                        w.close_object();
                                      }
                                      w.close_array();
                                    });
                 },
                 [&](const interned_params::TableTransformColumnTypes& p) {
                   w.key("transforms");
                   // The same shape as the renames, with "changes" as the known key. Each entry
                   // holds a column id and the hash of its type, not the type's text.
                   known_or_unknown(w, p.transforms, "changes",
                                    [&](const std::vector<ColumnTypeTransform>& changes) {
                                      w.open_array();
                                      for (const ColumnTypeTransform& change : changes) {
                                        w.element();
                                        w.open_object();
                                        id_member(w, "column", change.column);
                                        id_member(w, "ty_hash", change.ty_hash);
                                        w.close_object();
                                      }
                                      w.close_array();
                                    });
                 },
                 [&](const interned_params::TableNestedJoin& p) {
                   w.key("left_keys");
                   column_set(w, p.left_keys);
                   w.key("right_keys");
                   column_set(w, p.right_keys);
                   w.key("new_column");
                   // A single id rather than a list, hence the key "value": id 12 gives
                   // {"kind":"known","value":12}.
                   known_or_unknown(w, p.new_column, "value", [&](StringId id) { w.u64(id); });
                   // Keeps its key with null when there is no hash, unlike most optional members
                   // of a step record, which are left out.
                   null_member(w, "join_kind_hash", p.join_kind_hash);
                 },
                 [&](const interned_params::TableJoin& p) {
                   // Matches the nested join member for member except for "new_column", which this
                   // step does not carry.
                   w.key("left_keys");
                   column_set(w, p.left_keys);
                   w.key("right_keys");
                   column_set(w, p.right_keys);
                   null_member(w, "join_kind_hash", p.join_kind_hash);
                 },
                 [&](const interned_params::Other& p) {
                   // The fallback for steps without parameters of their own kind: the function
                   // hash and the arity may each be null, while the expression hash is present in
                   // all cases.
                   null_member(w, "function_name_hash", p.function_name_hash);
                   null_member(w, "arity", p.arity);
                   id_member(w, "expr_hash", p.expr_hash);
                 },
             },
             params);
  w.close_object();
}

// Writes one step in full, for added and removed steps and for both sides of a modified one. Name,
// index and step type are fixed members; source references, parameters and signature appear only
// when there is something to show.
template <class W>
void step_record(W& w, const StepRecord& step) {
  w.open_object();
  id_member(w, "name", step.name);
  id_member(w, "index", step.index);
  text_member(w, "step_type", step_type_text(step.step_type));
  nonempty_u32s_member(w, "source_refs", step.source_refs);
  // The step type is already written above, so a step without parameters still tells its type.
  if (step.params) {
    w.key("params");
    step_params(w, *step.params);
  }
  omitted_member(w, "signature", step.signature);
  w.close_object();
}

// Writes one reason why a step counts as modified. A parameter change is written as its kind
// alone, since the old and new parameters stand in the "before" and "after" records of the
// enclosing step_diff.
template <class W>
void step_change(W& w, const StepChange& change) {
  w.open_object();
  std::visit(Overloaded{
                 [&](const StepRenamed& c) {
                   kind_member(w, "renamed");
                   id_member(w, "from", c.from);
                   id_member(w, "to", c.to);
                 },
                 [&](const StepSourceRefsChanged& c) {
                   kind_member(w, "source_refs_changed");
                   // Each side is left out when empty: a step that only gained references shows
                   // "added" and no "removed".
                   nonempty_u32s_member(w, "removed", c.removed);
                   nonempty_u32s_member(w, "added", c.added);
                 },
                 [&](const StepParamsChanged&) { kind_member(w, "params_changed"); },
             },
             change);
  w.close_object();
}

// Writes one difference between two step lists. Added and removed steps carry the full record, and
// modified ones carry two.
template <class W>
void step_diff(W& w, const StepDiff& diff) {
  w.open_object();
  std::visit(Overloaded{
                 [&](const StepAdded& d) {
                   kind_member(w, "step_added");
                   w.key("step");
                   step_record(w, d.step);
                 },
                 [&](const StepRemoved& d) {
                   kind_member(w, "step_removed");
                   w.key("step");
                   step_record(w, d.step);
                 },
                 [&](const StepReordered& d) {
                   // Moving changes nothing but the position, so the name and the two indexes take
                   // the place of a full record.
                   kind_member(w, "step_reordered");
                   id_member(w, "name", d.name);
                   id_member(w, "from_index", d.from_index);
                   id_member(w, "to_index", d.to_index);
                 },
                 [&](const StepModified& d) {
                   kind_member(w, "step_modified");
                   w.key("before");
                   step_record(w, d.before);
                   w.key("after");
                   step_record(w, d.after);
                   // An empty list of changes drops the key; "before" and "after" are written
                   // regardless.
                   if (!d.changes.empty()) {
                     w.key("changes");
                     w.open_array();
                     for (const StepChange& change : d.changes) {
                       w.element();
                       step_change(w, change);
                     }
                     w.close_array();
                   }
                 },
             },
             diff);
  w.close_object();
}

// The counts are written even when they are zero, so a reader can rely on all of them. Only the
// list of move hints is left out when empty.
template <class W>
void ast_summary(W& w, const AstDiffSummary& summary) {
  w.open_object();
  text_member(w, "mode", ast_diff_mode_text(summary.mode));
  id_member(w, "node_count_old", summary.node_count_old);
  id_member(w, "node_count_new", summary.node_count_new);
  id_member(w, "inserted", summary.inserted);
  id_member(w, "deleted", summary.deleted);
  id_member(w, "updated", summary.updated);
  id_member(w, "moved", summary.moved);
  if (!summary.move_hints.empty()) {
    w.key("move_hints");
    w.open_array();
    // Each hint pairs the old and new preorder position of a subtree with its hash and size; the
    // hints keep the order of the summary.
    for (const AstMoveHint& hint : summary.move_hints) {
      w.element();
      w.open_object();
      id_member(w, "subtree_hash", hint.subtree_hash);
      id_member(w, "from_preorder", hint.from_preorder);
      id_member(w, "to_preorder", hint.to_preorder);
      id_member(w, "subtree_size", hint.subtree_size);
      w.close_object();
    }
    w.close_array();
  }
  w.close_object();
}

// Both members are optional, so a detail that holds neither comes out as an empty object; the
// caller decides whether the object appears at all.
template <class W>
void semantic_detail(W& w, const QuerySemanticDetail& detail) {
  w.open_object();
  if (!detail.step_diffs.empty()) {
    w.key("step_diffs");
    w.open_array();
    for (const StepDiff& diff : detail.step_diffs) {
      w.element();
      step_diff(w, diff);
    }
    w.close_array();
  }
  if (detail.ast_summary) {
    w.key("ast_summary");
    ast_summary(w, *detail.ast_summary);
  }
  w.close_object();
}

// The members after "kind", per variant.
template <class W>
struct OpMembers {
  // Borrowed from op_object for the length of one visit. It has to stay a public member without a
  // constructor, because op_object fills it by aggregate initialization, OpMembers<W>{w}.
  W& w;

  // std::visit picks the overload by the operation's type, so a new operation fails to compile
  // until it has one. The calls inside each overload fix the order of its keys in both JSON forms.
  void operator()(const SheetAdded& op) { id_member(w, "sheet", op.sheet); }
  void operator()(const SheetRemoved& op) { id_member(w, "sheet", op.sheet); }
  void operator()(const SheetRenamed& op) {
    id_member(w, "sheet", op.sheet);
    id_member(w, "from", op.from);
    id_member(w, "to", op.to);
  }
  // Added and removed rows have the same members and share `row`; the kind written beforehand
  // tells them apart.
  void operator()(const RowAdded& op) { row(op.sheet, op.row_idx, op.row_signature); }
  void operator()(const RowRemoved& op) { row(op.sheet, op.row_idx, op.row_signature); }
  void operator()(const DuplicateKeyCluster& op) {
    id_member(w, "sheet", op.sheet);
    w.key("key");
    w.open_array();
    // An absent key part is written as null and not skipped, so the parts keep their positions: a
    // text with id 5 followed by nothing gives [{"Text":5},null].
    for (const std::optional<CellValue>& value : op.key) {
      w.element();
      cell_value(w, value);
    }
    w.close_array();
    // Both row lists are written even when empty, so the two sides can be compared without testing
    // for the keys.
    u32s_member(w, "left_rows", op.left_rows);
    u32s_member(w, "right_rows", op.right_rows);
  }
  void operator()(const RowReplaced& op) {
    id_member(w, "sheet", op.sheet);
    id_member(w, "row_idx", op.row_idx);
  }
  void operator()(const ColumnAdded& op) { column(op.sheet, op.col_idx, op.col_signature); }
  void operator()(const ColumnRemoved& op) { column(op.sheet, op.col_idx, op.col_signature); }
  // The count is given once and holds for source and destination: start 10, count 3, destination
  // 20 describes rows 10 to 12 arriving at 20 to 22. The indexes are written as stored, without
  // the 1-based shift that cell addresses get.
  void operator()(const BlockMovedRows& op) {
    id_member(w, "sheet", op.sheet);
    id_member(w, "src_start_row", op.src_start_row);
    id_member(w, "row_count", op.row_count);
    id_member(w, "dst_start_row", op.dst_start_row);
    // Goes out as a plain number through `u64`, not in the quoted hex form of row and column
    // signatures.
    omitted_member(w, "block_hash", op.block_hash);
  }
  void operator()(const BlockMovedColumns& op) {
    id_member(w, "sheet", op.sheet);
    id_member(w, "src_start_col", op.src_start_col);
    id_member(w, "col_count", op.col_count);
    id_member(w, "dst_start_col", op.dst_start_col);
    omitted_member(w, "block_hash", op.block_hash);
  }
  // Combines the row and column moves: the source has a start and a count on each axis, the
  // destination just its two starts.
  void operator()(const BlockMovedRect& op) {
    id_member(w, "sheet", op.sheet);
    id_member(w, "src_start_row", op.src_start_row);
    id_member(w, "src_row_count", op.src_row_count);
    id_member(w, "src_start_col", op.src_start_col);
    id_member(w, "src_col_count", op.src_col_count);
    id_member(w, "dst_start_row", op.dst_start_row);
    id_member(w, "dst_start_col", op.dst_start_col);
    omitted_member(w, "block_hash", op.block_hash);
  }
  void operator()(const RectReplaced& op) {
    id_member(w, "sheet", op.sheet);
    id_member(w, "start_row", op.start_row);
    id_member(w, "row_count", op.row_count);
    id_member(w, "start_col", op.start_col);
    id_member(w, "col_count", op.col_count);
  }
  // The address stands at the top and again inside both snapshots, so each snapshot can be read by
  // itself. "from" and "to" are always objects; a side without content shows null for its value
  // and formula.
  void operator()(const CellEdited& op) {
    id_member(w, "sheet", op.sheet);
    w.key("addr");
    w.a1(op.addr.row, op.addr.col);
    w.key("from");
    cell_snapshot(w, op.from);
    w.key("to");
    cell_snapshot(w, op.to);
    // A fixed text for how the two formulas compare; the formulas themselves are the ids in the
    // snapshots.
    text_member(w, "formula_diff", formula_diff_text(op.formula_diff));
  }
  void operator()(const VbaModuleAdded& op) { id_member(w, "name", op.name); }
  void operator()(const VbaModuleRemoved& op) { id_member(w, "name", op.name); }
  void operator()(const VbaModuleChanged& op) { id_member(w, "name", op.name); }
  void operator()(const NamedRangeAdded& op) { id_member(w, "name", op.name); }
  void operator()(const NamedRangeRemoved& op) { id_member(w, "name", op.name); }
  // Both definitions are pool ids and both are always written.
  void operator()(const NamedRangeChanged& op) {
    id_member(w, "name", op.name);
    id_member(w, "old_ref", op.old_ref);
    id_member(w, "new_ref", op.new_ref);
  }
  // All three chart operations identify the chart by sheet and name; a change does not say what
  // differs.
  void operator()(const ChartAdded& op) { chart(op.sheet, op.name); }
  void operator()(const ChartRemoved& op) { chart(op.sheet, op.name); }
  void operator()(const ChartChanged& op) { chart(op.sheet, op.name); }
  void operator()(const QueryAdded& op) { id_member(w, "name", op.name); }
  void operator()(const QueryRemoved& op) { id_member(w, "name", op.name); }
  void operator()(const QueryRenamed& op) {
    id_member(w, "from", op.from);
    id_member(w, "to", op.to);
  }
  // The hashes tell that the definition differs and "change_kind" in what way. The step-level
  // detail comes last and its key is missing when no detail was worked out.
  void operator()(const QueryDefinitionChanged& op) {
    id_member(w, "name", op.name);
    text_member(w, "change_kind", query_change_kind_text(op.change_kind));
    id_member(w, "old_hash", op.old_hash);
    id_member(w, "new_hash", op.new_hash);
    if (op.semantic_detail) {
      w.key("semantic_detail");
      semantic_detail(w, *op.semantic_detail);
    }
  }
  void operator()(const QueryMetadataChanged& op) {
    id_member(w, "name", op.name);
    text_member(w, "field", query_metadata_field_text(op.field));
    // An absent side is null here, so a field that was newly set reads "old":null. The model
    // property operations below drop the key instead.
    null_member(w, "old", op.old_value);
    null_member(w, "new", op.new_value);
  }
  void operator()(const TableAdded& op) { id_member(w, "name", op.name); }
  void operator()(const TableRemoved& op) { id_member(w, "name", op.name); }
  // The type is left out when the column has none; the removal below carries no type in any case.
  void operator()(const ModelColumnAdded& op) {
    id_member(w, "table", op.table);
    id_member(w, "name", op.name);
    omitted_member(w, "data_type", op.data_type);
  }
  void operator()(const ModelColumnRemoved& op) {
    id_member(w, "table", op.table);
    id_member(w, "name", op.name);
  }
  // A missing "old_type" or "new_type" means that side has no type, so a reader must accept one
  // key without the other.
  void operator()(const ModelColumnTypeChanged& op) {
    id_member(w, "table", op.table);
    id_member(w, "name", op.name);
    omitted_member(w, "old_type", op.old_type);
    omitted_member(w, "new_type", op.new_type);
  }
  // "field" names the property, and the two values are ids under the shorter keys "old" and "new",
  // each dropped when absent.
  void operator()(const ModelColumnPropertyChanged& op) {
    id_member(w, "table", op.table);
    id_member(w, "name", op.name);
    text_member(w, "field", model_column_property_text(op.field));
    omitted_member(w, "old", op.old_value);
    omitted_member(w, "new", op.new_value);
  }
  // The expressions are not written, only their hashes; "change_kind" is a fixed text that classes
  // the difference.
  void operator()(const CalculatedColumnDefinitionChanged& op) {
    id_member(w, "table", op.table);
    id_member(w, "name", op.name);
    text_member(w, "change_kind", dax_change_kind_text(op.change_kind));
    id_member(w, "old_hash", op.old_hash);
    id_member(w, "new_hash", op.new_hash);
  }
  void operator()(const RelationshipAdded& op) { ends(op); }
  void operator()(const RelationshipRemoved& op) { ends(op); }
  // Starts with the same four members as an added or removed relationship, so a reader can match
  // them by the same key.
  void operator()(const RelationshipPropertyChanged& op) {
    ends(op);
    text_member(w, "field", relationship_property_text(op.field));
    omitted_member(w, "old", op.old_value);
    omitted_member(w, "new", op.new_value);
  }
  // Measures are identified by name alone, without the table that columns carry.
  void operator()(const MeasureAdded& op) { id_member(w, "name", op.name); }
  void operator()(const MeasureRemoved& op) { id_member(w, "name", op.name); }
  void operator()(const MeasureDefinitionChanged& op) {
    id_member(w, "name", op.name);
    text_member(w, "change_kind", dax_change_kind_text(op.change_kind));
    id_member(w, "old_hash", op.old_hash);
    id_member(w, "new_hash", op.new_hash);
  }
  void operator()(const ModelObjectPropertyChanged& op) {
    text_member(w, "object", model_object_kind_text(op.object));
    id_member(w, "table", op.table);
    // Left out when the operation names no object inside the table; "object" and "table" are
    // present either way.
    omitted_member(w, "name", op.name);
    text_member(w, "field", model_object_property_text(op.field));
    omitted_member(w, "old", op.old_value);
    omitted_member(w, "new", op.new_value);
  }

 private:
  // Shared by the two row operations. `row_idx` is the stored index, and the signature key is
  // missing when none was recorded.
  void row(StringId sheet, std::uint32_t row_idx, const std::optional<RowSignature>& signature) {
    id_member(w, "sheet", sheet);
    id_member(w, "row_idx", row_idx);
    signature_member(w, "row_signature", signature);
  }
  // The column counterpart of `row`, with its own key names "col_idx" and "col_signature".
  void column(StringId sheet, std::uint32_t col_idx, const std::optional<ColSignature>& signature) {
    id_member(w, "sheet", sheet);
    id_member(w, "col_idx", col_idx);
    signature_member(w, "col_signature", signature);
  }
  void chart(StringId sheet, StringId name) {
    id_member(w, "sheet", sheet);
    id_member(w, "name", name);
  }
  // A template because the three relationship operations are unrelated types that share nothing
  // but the names of these four fields. The order is from before to, table before column.
  template <class Relationship>
  void ends(const Relationship& op) {
    id_member(w, "from_table", op.from_table);
    id_member(w, "from_column", op.from_column);
    id_member(w, "to_table", op.to_table);
    id_member(w, "to_column", op.to_column);
  }
};

// Writes one whole operation: the kind first, then the members its overload adds. Both parts come
// from the same `op`, and the object is closed here, so the overloads must leave every array and
// object they open closed.
template <class W>
void op_object(W& w, const DiffOp& op) {
  w.open_object();
  kind_member(w, diff_op_kind_name(op));
  std::visit(OpMembers<W>{w}, op);
  w.close_object();
}

}  // namespace gridlark::detail
