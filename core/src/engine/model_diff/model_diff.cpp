/*
 * Compares two interned data models and collects their differences in one list of operations.
 * Objects of each kind are indexed by key, and the old and new indexes are walked side by side,
 * which sorts the objects into removed, added and matched; matched ones are then compared field by
 * field. `ModelWalk` holds the shared result, and its `add` enforces the operation limit: a false
 * answer passes up through the nested walks and ends the diff. `take` has to come last, since it
 * fills in texts that were held back and moves the result out.
 */
#include "core/src/engine/model_diff/model_diff.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/src/engine/model_diff/dax_comparison.h"
#include "core/src/engine/model_diff/model_indexes.h"

namespace gridlark {
namespace {

// Walks two indexes in ascending key order, calling `only_old`, `only_new`
// or `both`; a callback that answers false stops the walk.
template <class Key, class Record, class OnlyOld, class OnlyNew, class Both>
bool merge_walk(const ModelIndex<Key, Record>& old_index, const ModelIndex<Key, Record>& new_index,
                OnlyOld only_old, OnlyNew only_new, Both both) {
  // Both indexes must be sorted by the same `<`, or matches are missed. Old keys a, c against new
  // keys b, c give `only_old` for a, `only_new` for b and `both` for c.
  auto old_it = old_index.begin();
  auto new_it = new_index.begin();
  while (old_it != old_index.end() || new_it != new_index.end()) {
    bool go_on = true;
    // The end tests come before the key comparison, so an iterator at its end is not dereferenced.
    // Once the new side is used up, the rest of the old side lands here.
    if (new_it == new_index.end() || (old_it != old_index.end() && old_it->first < new_it->first)) {
      go_on = only_old(*old_it->second);
      ++old_it;
    } else if (old_it == old_index.end() || new_it->first < old_it->first) {
      go_on = only_new(*new_it->second);
      ++new_it;
    } else {
      // Neither key is less than the other, so they are equal, and both sides advance together.
      go_on = both(*old_it->second, *new_it->second);
      ++old_it;
      ++new_it;
    }
    if (!go_on) return false;
  }
  return true;
}

// State of one diff run. It keeps references to the pool and the configuration, which must outlive
// it.
class ModelWalk {
 public:
  ModelWalk(StringPool& pool, const DiffConfig& config) : pool_(pool), config_(config) {}

  // False once the limit is reached: the operation is dropped and the walk
  // is to stop.
  bool add(DiffOp op) {
    // The limit is tested before the push, so the result is marked incomplete only when an
    // operation is really lost. With a limit of 2, two operations still make a complete result and
    // the third is dropped. An unset limit lets everything through.
    if (config_.max_ops && result_.ops.size() >= *config_.max_ops) {
      // `complete` also records that the warning was given, so a further refused call adds no
      // second one.
      if (result_.complete) {
        result_.complete = false;
        result_.warnings.push_back(
            fmt::format("model-diff: max ops limit ({}) reached; model ops truncated", *config_.max_ops));
      }
      return false;
    }
    result_.ops.push_back(std::move(op));
    return true;
  }

  bool tables(const InternedModel& old_model, const InternedModel& new_model) {
    return merge_walk(
        index_tables_by_name(old_model.tables, pool_), index_tables_by_name(new_model.tables, pool_),
        [&](const InternedTable& table) { return add(TableRemoved{table.name}); },
        [&](const InternedTable& table) { return add(TableAdded{table.name}); },
        [&](const InternedTable& old_table, const InternedTable& new_table) {
          // The table's own properties come before its columns, and `&&` keeps the column walk
          // from starting after a refused operation. A table found on one side only yields a
          // single operation, without its columns.
          return object_properties(ModelObjectKind::Table, new_table.name, std::nullopt, std::nullopt,
                                   old_table.properties, new_table.properties) &&
                 columns(old_table, new_table);
        });
  }

  bool relationships(const InternedModel& old_model, const InternedModel& new_model) {
    return merge_walk(
        index_relationships_by_key(old_model.relationships, pool_),
        index_relationships_by_key(new_model.relationships, pool_),
        [&](const InternedRelationship& rel) {
          return add(RelationshipRemoved{rel.from_table, rel.from_column, rel.to_table, rel.to_column});
        },
        [&](const InternedRelationship& rel) {
          return add(RelationshipAdded{rel.from_table, rel.from_column, rel.to_table, rel.to_column});
        },
        [&](const InternedRelationship& old_rel, const InternedRelationship& new_rel) {
          auto changed = [&](RelationshipProperty field, std::optional<StringId> old_value,
                             std::optional<StringId> new_value) {
            return add(RelationshipPropertyChanged{new_rel.from_table, new_rel.from_column, new_rel.to_table,
                                                   new_rel.to_column, field, old_value, new_value});
          };
          // The pattern used for each field: an equal field skips `changed`, and false is returned
          // only when a needed operation was refused.
          if (old_rel.cross_filtering_behavior != new_rel.cross_filtering_behavior &&
              !changed(RelationshipProperty::CrossFilteringBehavior, old_rel.cross_filtering_behavior,
                       new_rel.cross_filtering_behavior)) {
            return false;
          }
          if (old_rel.cardinality != new_rel.cardinality &&
              !changed(RelationshipProperty::Cardinality, old_rel.cardinality, new_rel.cardinality)) {
            return false;
          }
          if (old_rel.is_active != new_rel.is_active) {
            // Two statements fix the order of interning, old before new. As arguments of one call
            // they could be evaluated in either order, and the ids of new texts could differ with
            // it. Equal flags do not reach this point and intern nothing.
            const std::optional<StringId> old_value = flag_text(old_rel.is_active);
            const std::optional<StringId> new_value = flag_text(new_rel.is_active);
            return changed(RelationshipProperty::IsActive, old_value, new_value);
          }
          return true;
        });
  }

  bool measures(const InternedModel& old_model, const InternedModel& new_model) {
    return merge_walk(
        index_measures_by_name(old_model.measures, pool_), index_measures_by_name(new_model.measures, pool_),
        [&](const InternedMeasure& measure) { return add(MeasureRemoved{measure.name}); },
        [&](const InternedMeasure& measure) { return add(MeasureAdded{measure.name}); },
        [&](const InternedMeasure& old_measure, const InternedMeasure& new_measure) {
          const DaxComparison comparison = compare(pool_.resolve(old_measure.expression),
                                                   pool_.resolve(new_measure.expression));
          // An absent kind means the definition counts as unchanged; the properties below are
          // compared in either case.
          if (comparison.change_kind && !add(MeasureDefinitionChanged{new_measure.name, *comparison.change_kind,
                                                                      comparison.old_hash, comparison.new_hash})) {
            return false;
          }
          // The 0 is a placeholder for the table id. The table's text travels along separately and
          // `take` replaces the 0 with its interned id.
          return object_properties(ModelObjectKind::Measure, 0, new_measure.name, new_measure.table,
                                   old_measure.properties, new_measure.properties);
        });
  }

  // The texts of the object property changes are interned only now, after
  // every text the models and the rest of the diff interned, so that the
  // ids of those stay what they are without these operations.
  ModelDiffResult take() {
    for (const PendingTexts& pending : pending_) {
      // The index still fits because operations are only appended. `std::get` would throw if it
      // pointed at another kind of operation.
      auto& op = std::get<ModelObjectPropertyChanged>(result_.ops[pending.op]);
      // Set for measures only; a table's operation already carries its id.
      if (pending.table) op.table = pool_.intern(*pending.table);
      if (pending.old_value) op.old_value = pool_.intern(*pending.old_value);
      if (pending.new_value) op.new_value = pool_.intern(*pending.new_value);
    }
    return std::move(result_);
  }

 private:
  // An object property change added with these texts still to intern (a
  // measure's table, the old and the new value).
  struct PendingTexts {
    // A position in `result_.ops`, not a pointer, because a growing vector may move its elements.
    std::size_t op = 0;
    // These views own nothing: they refer to strings inside the models or to literals, so both
    // models must stay alive and unchanged until `take` has run.
    std::optional<std::string_view> table;
    std::optional<std::string_view> old_value;
    std::optional<std::string_view> new_value;
  };

  // The properties of a table (`table` its name) or of a measure (`name` its
  // name, `measure_table` its table's text), in the order of
  // ModelObjectProperty.
  bool object_properties(ModelObjectKind object, StringId table, std::optional<StringId> name,
                         std::optional<std::string_view> measure_table, const ModelObjectProperties& old_props,
                         const ModelObjectProperties& new_props) {
    using Value = std::optional<std::string_view>;
    // The optional is taken by reference so that the view refers to the model's own string and not
    // to a temporary copy.
    auto text = [](const std::optional<std::string>& value) -> Value {
      if (!value) return std::nullopt;
      return std::string_view(*value);
    };
    // String literals last for the whole program, so these views can wait for `take`.
    auto flag = [](std::optional<bool> value) -> Value {
      if (!value) return std::nullopt;
      return *value ? std::string_view("true") : std::string_view("false");
    };
    // The order of the entries is the order of the operations: a changed description and a changed
    // hidden flag come out as Description, then Hidden.
    const std::array<std::pair<ModelObjectProperty, std::pair<Value, Value>>, 4> fields = {{
        {ModelObjectProperty::FormatString, {text(old_props.format_string), text(new_props.format_string)}},
        {ModelObjectProperty::Description, {text(old_props.description), text(new_props.description)}},
        {ModelObjectProperty::DisplayFolder, {text(old_props.display_folder), text(new_props.display_folder)}},
        {ModelObjectProperty::Hidden, {flag(old_props.is_hidden), flag(new_props.is_hidden)}},
    }};
    for (const auto& [field, values] : fields) {
      // Two absent values are equal, while an absent value differs from any present one, even an
      // empty text.
      if (values.first == values.second) continue;
      if (!add(ModelObjectPropertyChanged{object, table, name, field, std::nullopt, std::nullopt})) return false;
      // Runs only after `add` accepted the operation, so the last element is the right one. After
      // a refusal the index would name an earlier operation.
      pending_.push_back(PendingTexts{result_.ops.size() - 1, measure_table, values.first, values.second});
    }
    return true;
  }

  bool columns(const InternedTable& old_table, const InternedTable& new_table) {
    const StringId table = new_table.name;
    return merge_walk(
        index_columns_by_name(old_table.columns, pool_), index_columns_by_name(new_table.columns, pool_),
        [&](const InternedColumn& column) { return add(ModelColumnRemoved{table, column.name}); },
        [&](const InternedColumn& column) { return add(ModelColumnAdded{table, column.name, column.data_type}); },
        [&](const InternedColumn& old_column, const InternedColumn& new_column) {
          return column_changes(table, old_column, new_column);
        });
  }

  // One column can yield several operations, in the fixed order of the tests below; the first
  // refusal skips the remaining ones.
  bool column_changes(StringId table, const InternedColumn& old_column, const InternedColumn& new_column) {
    const StringId name = new_column.name;
    if (old_column.data_type != new_column.data_type &&
        !add(ModelColumnTypeChanged{table, name, old_column.data_type, new_column.data_type})) {
      return false;
    }
    auto changed = [&](ModelColumnProperty field, std::optional<StringId> old_value, std::optional<StringId> new_value) {
      return add(ModelColumnPropertyChanged{table, name, field, old_value, new_value});
    };
    if (old_column.is_hidden != new_column.is_hidden) {
      const std::optional<StringId> old_value = flag_text(old_column.is_hidden);
      const std::optional<StringId> new_value = flag_text(new_column.is_hidden);
      if (!changed(ModelColumnProperty::Hidden, old_value, new_value)) return false;
    }
    // Interned texts are compared by id, which relies on both models having been interned in the
    // same pool.
    if (old_column.format_string != new_column.format_string &&
        !changed(ModelColumnProperty::FormatString, old_column.format_string, new_column.format_string)) {
      return false;
    }
    if (old_column.sort_by_column != new_column.sort_by_column &&
        !changed(ModelColumnProperty::SortBy, old_column.sort_by_column, new_column.sort_by_column)) {
      return false;
    }
    if (old_column.summarize_by != new_column.summarize_by &&
        !changed(ModelColumnProperty::SummarizeBy, old_column.summarize_by, new_column.summarize_by)) {
      return false;
    }
    return expression_change(table, name, old_column.expression, new_column.expression);
  }

  // A calculated column that gains or loses its expression is a change of
  // meaning, measured against the empty text.
  bool expression_change(StringId table, StringId name, std::optional<StringId> old_expression,
                         std::optional<StringId> new_expression) {
    // A column without an expression on either side has no definition to compare.
    if (!old_expression && !new_expression) return true;
    DaxComparison comparison;
    if (old_expression && new_expression) {
      comparison = compare(pool_.resolve(*old_expression), pool_.resolve(*new_expression));
      if (!comparison.change_kind) return true;
    } else {
      // Set directly, without `compare`, so the kind is Semantic even when semantic comparison is
      // switched off. Both hashes are text hashes here, not tree hashes.
      comparison.change_kind = DaxChangeKind::Semantic;
      comparison.old_hash = dax_text_hash(old_expression ? pool_.resolve(*old_expression) : std::string_view());
      comparison.new_hash = dax_text_hash(new_expression ? pool_.resolve(*new_expression) : std::string_view());
    }
    // The kind is present on both paths: the first returned early without one, and the second has
    // just set it.
    return add(CalculatedColumnDefinitionChanged{table, name, *comparison.change_kind, comparison.old_hash,
                                                 comparison.new_hash});
  }

  DaxComparison compare(std::string_view old_text, std::string_view new_text) const {
    return compare_dax_expressions(old_text, new_text, config_.enable_dax_semantic_diff,
                                   config_.report_formatting_only_changes);
  }

  // "true" or "false" as interned texts, absent for an absent flag.
  std::optional<StringId> flag_text(std::optional<bool> flag) {
    if (!flag) return std::nullopt;
    return pool_.intern(*flag ? "true" : "false");
  }

  StringPool& pool_;
  const DiffConfig& config_;
  ModelDiffResult result_;
  // One entry for each object property change in `result_.ops`, in the same order.
  std::vector<PendingTexts> pending_;
};

}  // namespace

ModelDiffResult diff_data_models(const InternedModel& old_model, const InternedModel& new_model, StringPool& pool,
                                 const DiffConfig& config) {
  ModelWalk walk(pool, config);
  // Each stage starts only if the one before it finished without a refused operation.
  if (walk.tables(old_model, new_model) && walk.relationships(old_model, new_model)) {
    // The answer is not needed, as no stage follows. `take` runs after a stop as well, so a
    // truncated result also gets its held-back texts.
    walk.measures(old_model, new_model);
  }
  return walk.take();
}

}  // namespace gridlark
