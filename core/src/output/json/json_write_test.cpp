/*
 * Pins the compact JSON of diff operations byte for byte, along with the address and string
 * writers beneath it. A table holds one operation for each variant index, and further tests vary
 * what that table keeps fixed: cell values, absent fields, refused numbers and nested query
 * details. Expected texts are complete literals in most cases, so a changed key order, a stray
 * space or a null in place of a missing key fails a test. The long-text test is built around the
 * sixteen-byte scan used when escaping strings.
 */
#include "core/src/output/json/json_write.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace gridlark {
namespace {

// The largest hash has 20 digits, 18446744073709551615. It would come out changed if it passed
// through a double or a signed 64-bit integer.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
// returns a value. After a failure the unfinished text is still returned, so the caller's
// comparison shows how far the writer got.
std::string compact(const DiffOp& op) {
  std::string out;
  EXPECT_TRUE(write_op_json(out, op).has_value());
  return out;
}

// Row and column are zero-based, so snapshot(2, 1, ...) is written with the address "B3". The
// value and the formula may be absent independently of each other.
CellSnapshot snapshot(std::uint32_t row, std::uint32_t col, std::optional<CellValue> value,
                      std::optional<StringId> formula) {
  return CellSnapshot{CellAddress{row, col}, value, formula};
}

// A step with no source refs, params or signature. Those three keys are then left out, and the
// JSON holds only name, index and step_type.
StepRecord bare_step(StringId name, std::uint32_t index) {
  return StepRecord{name, index, StepType::Other, {}, std::nullopt, std::nullopt};
}

// The name serves both as the trace label and as the expected kind name, so it must match the
// "kind" text exactly.
struct OpCase {
  const char* name;
  DiffOp op;
  const char* json;
};

// One case per variant, in variant order, with distinct field values so a
// swapped key shows.
std::vector<OpCase> all_kinds() {
  // Absent fields follow two conventions, and the rows fix which one applies. A missing
  // row_signature, col_signature or block_hash drops its key, while a missing cell value, formula
  // or old metadata value is written as null. The 128-bit signatures are padded to 32 hex digits
  // with the high half first: make_u128(0xabcdef, 0x10) gives 0000000000abcdef followed by
  // 0000000000000010.
  return {
      {"SheetAdded", SheetAdded{3}, R"({"kind":"SheetAdded","sheet":3})"},
      {"SheetRemoved", SheetRemoved{4}, R"({"kind":"SheetRemoved","sheet":4})"},
      {"SheetRenamed", SheetRenamed{1, 2, 3},
       R"({"kind":"SheetRenamed","sheet":1,"from":2,"to":3})"},
      {"RowAdded", RowAdded{1, 7, RowSignature{1}},
       R"({"kind":"RowAdded","sheet":1,"row_idx":7,"row_signature":{"hash":"00000000000000000000000000000001"}})"},
      {"RowRemoved", RowRemoved{1, 8, std::nullopt},
       R"({"kind":"RowRemoved","sheet":1,"row_idx":8})"},
      {"DuplicateKeyCluster",
       DuplicateKeyCluster{2, {std::nullopt, CellValue::of_text(5)}, {1, 4}, {}},
       R"({"kind":"DuplicateKeyCluster","sheet":2,"key":[null,{"Text":5}],"left_rows":[1,4],"right_rows":[]})"},
      {"RowReplaced", RowReplaced{1, 9}, R"({"kind":"RowReplaced","sheet":1,"row_idx":9})"},
      {"ColumnAdded", ColumnAdded{1, 2, ColSignature{make_u128(0xabcdef, 0x10)}},
       R"({"kind":"ColumnAdded","sheet":1,"col_idx":2,"col_signature":{"hash":"0000000000abcdef0000000000000010"}})"},
      {"ColumnRemoved", ColumnRemoved{1, 3, std::nullopt},
       R"({"kind":"ColumnRemoved","sheet":1,"col_idx":3})"},
      {"BlockMovedRows", BlockMovedRows{1, 2, 3, 4, kMax64},
       R"({"kind":"BlockMovedRows","sheet":1,"src_start_row":2,"row_count":3,"dst_start_row":4,"block_hash":18446744073709551615})"},
      {"BlockMovedColumns", BlockMovedColumns{1, 5, 6, 7, std::nullopt},
       R"({"kind":"BlockMovedColumns","sheet":1,"src_start_col":5,"col_count":6,"dst_start_col":7})"},
      {"BlockMovedRect", BlockMovedRect{1, 2, 3, 4, 5, 6, 7, 8},
       R"({"kind":"BlockMovedRect","sheet":1,"src_start_row":2,"src_row_count":3,"src_start_col":4,"src_col_count":5,"dst_start_row":6,"dst_start_col":7,"block_hash":8})"},
      {"RectReplaced", RectReplaced{1, 2, 3, 4, 5},
       R"({"kind":"RectReplaced","sheet":1,"start_row":2,"row_count":3,"start_col":4,"col_count":5})"},
      {"CellEdited",
       CellEdited{1, CellAddress{2, 1}, snapshot(2, 1, std::nullopt, std::nullopt),
                  snapshot(2, 1, CellValue::of_number(1.0), 6), FormulaDiffResult::Added},
       R"({"kind":"CellEdited","sheet":1,"addr":"B3","from":{"addr":"B3","value":null,"formula":null},"to":{"addr":"B3","value":{"Number":1.0},"formula":6},"formula_diff":"added"})"},
      {"VbaModuleAdded", VbaModuleAdded{1}, R"({"kind":"VbaModuleAdded","name":1})"},
      {"VbaModuleRemoved", VbaModuleRemoved{2}, R"({"kind":"VbaModuleRemoved","name":2})"},
      {"VbaModuleChanged", VbaModuleChanged{3}, R"({"kind":"VbaModuleChanged","name":3})"},
      {"NamedRangeAdded", NamedRangeAdded{4}, R"({"kind":"NamedRangeAdded","name":4})"},
      {"NamedRangeRemoved", NamedRangeRemoved{5}, R"({"kind":"NamedRangeRemoved","name":5})"},
      {"NamedRangeChanged", NamedRangeChanged{1, 2, 3},
       R"({"kind":"NamedRangeChanged","name":1,"old_ref":2,"new_ref":3})"},
      {"ChartAdded", ChartAdded{1, 2}, R"({"kind":"ChartAdded","sheet":1,"name":2})"},
      {"ChartRemoved", ChartRemoved{3, 4}, R"({"kind":"ChartRemoved","sheet":3,"name":4})"},
      {"ChartChanged", ChartChanged{5, 6}, R"({"kind":"ChartChanged","sheet":5,"name":6})"},
      {"QueryAdded", QueryAdded{1}, R"({"kind":"QueryAdded","name":1})"},
      {"QueryRemoved", QueryRemoved{2}, R"({"kind":"QueryRemoved","name":2})"},
      {"QueryRenamed", QueryRenamed{3, 4}, R"({"kind":"QueryRenamed","from":3,"to":4})"},
      {"QueryDefinitionChanged",
       QueryDefinitionChanged{1, QueryChangeKind::FormattingOnly, 10, 11, QuerySemanticDetail{}},
       R"({"kind":"QueryDefinitionChanged","name":1,"change_kind":"formatting_only","old_hash":10,"new_hash":11,"semantic_detail":{}})"},
      {"QueryMetadataChanged",
       QueryMetadataChanged{1, QueryMetadataField::GroupPath, std::nullopt, 7},
       R"({"kind":"QueryMetadataChanged","name":1,"field":"GroupPath","old":null,"new":7})"},
      {"TableAdded", TableAdded{1}, R"({"kind":"TableAdded","name":1})"},
      {"TableRemoved", TableRemoved{2}, R"({"kind":"TableRemoved","name":2})"},
      {"ModelColumnAdded", ModelColumnAdded{1, 2, 3},
       R"({"kind":"ModelColumnAdded","table":1,"name":2,"data_type":3})"},
      {"ModelColumnRemoved", ModelColumnRemoved{1, 2},
       R"({"kind":"ModelColumnRemoved","table":1,"name":2})"},
      {"ModelColumnTypeChanged", ModelColumnTypeChanged{1, 2, std::nullopt, 4},
       R"({"kind":"ModelColumnTypeChanged","table":1,"name":2,"new_type":4})"},
      {"ModelColumnPropertyChanged",
       ModelColumnPropertyChanged{1, 2, ModelColumnProperty::SummarizeBy, std::nullopt, 9},
       R"({"kind":"ModelColumnPropertyChanged","table":1,"name":2,"field":"summarize_by","new":9})"},
      {"CalculatedColumnDefinitionChanged",
       CalculatedColumnDefinitionChanged{1, 2, DaxChangeKind::Semantic, 3, 4},
       R"({"kind":"CalculatedColumnDefinitionChanged","table":1,"name":2,"change_kind":"semantic","old_hash":3,"new_hash":4})"},
      {"RelationshipAdded", RelationshipAdded{1, 2, 3, 4},
       R"({"kind":"RelationshipAdded","from_table":1,"from_column":2,"to_table":3,"to_column":4})"},
      {"RelationshipRemoved", RelationshipRemoved{5, 6, 7, 8},
       R"({"kind":"RelationshipRemoved","from_table":5,"from_column":6,"to_table":7,"to_column":8})"},
      {"RelationshipPropertyChanged",
       RelationshipPropertyChanged{1, 2, 3, 4, RelationshipProperty::IsActive, 5, 6},
       R"({"kind":"RelationshipPropertyChanged","from_table":1,"from_column":2,"to_table":3,"to_column":4,"field":"is_active","old":5,"new":6})"},
      {"MeasureAdded", MeasureAdded{1}, R"({"kind":"MeasureAdded","name":1})"},
      {"MeasureRemoved", MeasureRemoved{2}, R"({"kind":"MeasureRemoved","name":2})"},
      {"MeasureDefinitionChanged", MeasureDefinitionChanged{3, DaxChangeKind::Unknown, 4, 5},
       R"({"kind":"MeasureDefinitionChanged","name":3,"change_kind":"unknown","old_hash":4,"new_hash":5})"},
      {"ModelObjectPropertyChanged",
       ModelObjectPropertyChanged{ModelObjectKind::Measure, 1, 2, ModelObjectProperty::FormatString, 3, 4},
       R"({"kind":"ModelObjectPropertyChanged","object":"measure","table":1,"name":2,"field":"format_string","old":3,"new":4})"},
  };
}

TEST(OpJson, EveryKindInCompactForm) {
  const std::vector<OpCase> cases = all_kinds();
  // Fatal, so a variant added without a row here stops the test at once instead of going unnoticed
  // in the loop.
  ASSERT_EQ(cases.size(), kDiffOpKindCount);
  for (std::size_t kind = 0; kind < cases.size(); ++kind) {
    const OpCase& c = cases[kind];
    SCOPED_TRACE(c.name);
    // Ties the position in the list to the variant's index. Together with the count above, this
    // proves that each variant appears exactly once.
    EXPECT_EQ(c.op.index(), kind);
    EXPECT_EQ(diff_op_kind_name(c.op), c.name);
    EXPECT_EQ(compact(c.op), c.json);
  }
}

// Here an absent old value removes the "old" key, unlike QueryMetadataChanged, which writes null
// for it. The absent name is removed in the same way.
TEST(OpJson, TablePropertyChangeHasNoNameAndLeavesOutAbsentValues) {
  EXPECT_EQ(compact(ModelObjectPropertyChanged{ModelObjectKind::Table, 7, std::nullopt, ModelObjectProperty::Hidden,
                                               std::nullopt, 8}),
            R"({"kind":"ModelObjectPropertyChanged","object":"table","table":7,"field":"hidden","new":8})");
}

TEST(OpJson, CellValues) {
  struct Case {
    const char* name;
    std::optional<CellValue> value;
    const char* json;
  };
  // An absent value is null, but a blank cell is the bare string "Blank", so readers can tell the
  // two apart. The other values are objects with a single key. Negative zero keeps its sign, and
  // 1e16 has no plus because the compact form signs only negative exponents.
  const Case cases[] = {
      {"absent", std::nullopt, "null"},
      {"blank", CellValue::blank(), R"("Blank")"},
      {"number", CellValue::of_number(-0.0), R"({"Number":-0.0})"},
      {"big_number", CellValue::of_number(1e16), R"({"Number":1e16})"},
      {"text", CellValue::of_text(5), R"({"Text":5})"},
      {"bool", CellValue::of_bool(false), R"({"Bool":false})"},
      {"error", CellValue::of_error(2), R"({"Error":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the `from` side varies. The `to` side stays empty so that it adds nothing specific to
    // the case.
    const std::string json = compact(CellEdited{0,
                                                {0, 0},
                                                snapshot(0, 0, c.value, std::nullopt),
                                                snapshot(0, 0, std::nullopt, std::nullopt),
                                                FormulaDiffResult::TextChange});
    // The searched fragment starts at the "from" key. Without that anchor, the null value on the
    // `to` side would satisfy the absent case whatever was written for `from`.
    EXPECT_NE(json.find(std::string("\"from\":{\"addr\":\"A1\",\"value\":") + c.json +
                        ",\"formula\":null}"),
              std::string::npos)
        << json;
  }
}

TEST(OpJson, NonFiniteNumberFailsAtTheNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf}) {
    // NaN and both infinities take the same path, since the writer refuses whatever std::isfinite
    // rejects.
    std::string out = "kept";
    auto result =
        write_op_json(out, DiffOp{DuplicateKeyCluster{1, {CellValue::of_number(bad)}, {}, {}}});
    // Must be fatal: calling error() on a result that holds a value is undefined behaviour.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "non-finite numbers are not supported in JSON output");
    // The leading "kept" shows that the writer appends and leaves earlier content alone. The text
    // stops after the key because the closing brackets are ignored once a number is refused. The
    // staged part still reaches the buffer, as the writer's destructor flushes it before
    // write_op_json returns.
    EXPECT_EQ(out, R"(kept{"kind":"DuplicateKeyCluster","sheet":1,"key":[{"Number":)");
  }
}

TEST(OpJson, Addresses) {
  struct Case {
    std::uint32_t row, col;
    const char* text;
  };
  // Column letters count from A = 1 with no zero digit, so the length grows after index 25 (Z to
  // AA) and after 701 (ZZ to AAA): 701 + 1 = 26 * 26 + 26, which is ZZ. XFD is the last column of
  // an Excel sheet. In the last row both one-based numbers are 4294967296, which no longer fits in
  // 32 bits, so adding one in 32-bit arithmetic would wrap to 0.
  const Case cases[] = {{0, 0, R"("A1")"},
                        {9, 25, R"("Z10")"},
                        {0, 26, R"("AA1")"},
                        {0, 701, R"("ZZ1")"},
                        {0, 702, R"("AAA1")"},
                        {0, 16383, R"("XFD1")"},
                        {0xffffffffu, 0xffffffffu, R"("MWLQKWV4294967296")"}};
  for (const Case& c : cases) {
    std::string out;
    write_a1_address(out, c.row, c.col);
    EXPECT_EQ(out, c.text);
  }
}

TEST(OpJson, StringEscaping) {
  std::string out;
  write_json_string(out, std::string_view("a\"b\\ \n\r\t\b\f\x01\x1b\x1f\x7f/\xc3\xa9", 17));
  EXPECT_EQ(out, "\"a\\\"b\\\\ \\n\\r\\t\\b\\f\\u0001\\u001b\\u001f\x7f/\xc3\xa9\"");
}

// Texts of a block and more are checked sixteen bytes at a time, the last
// block overlapping the one before: a byte that needs an escape is found at
// every place, and the bytes either side of the escaped ranges pass as they
// are.
TEST(OpJson, StringEscapingFindsEverySpecialByteInLongTexts) {
  // The NUL and 0x1f are the two ends of the control range. The newline lies inside that range but
  // has a short escape, and the quote and backslash are matched separately from it.
  const std::pair<char, std::string_view> specials[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\0', "\\u0000"}, {'\x1f', "\\u001f"}, {'\n', "\\n"}};
  // With SSE2, 15 stays below one block and is scanned byte by byte, and 16 is exactly one block.
  // For 17 the blocks start at 0 and 1; for 33 they start at 0, 16 and 17. At 32 the blocks meet
  // without overlapping, and at 47 the last one starts at 31.
  for (const std::size_t size : {15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
    // A space is 0x20, the lowest byte that needs no escape, so an off-by-one in the range test
    // would show in every position.
    const std::string plain(size, ' ');
    std::string out;
    write_json_string(out, plain);
    EXPECT_EQ(out, "\"" + plain + "\"") << size;
    // The tail holds bytes that must not be escaped. 0x80 and 0xff are negative when read as
    // signed chars, so a signed comparison with 0x20 would wrongly take them for control bytes.
    const std::string unescaped = std::string(size - 4, 'x') + "\x20\x7f\x80\xff";
    out.clear();
    write_json_string(out, unescaped);
    EXPECT_EQ(out, "\"" + unescaped + "\"") << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const auto& [byte, escaped] : specials) {
        // Built by size rather than from a literal, so the string keeps its full length when the
        // byte put in is a NUL.
        std::string text(size, 'y');
        text[at] = byte;
        out.clear();
        write_json_string(out, text);
        // For size 16, position 3 and a newline, the expected text is yyy, then \n as two
        // characters, then twelve y. Being fatal, the check reports the first bad combination and
        // stops rather than repeating it for the remaining ones.
        ASSERT_EQ(out, "\"" + text.substr(0, at) + std::string(escaped) + text.substr(at + 1) + "\"")
            << size << " " << at << " " << static_cast<int>(byte);
      }
    }
  }
}

TEST(OpJson, QuerySemanticDetail) {
  using namespace interned_params;
  // The fully filled step: source refs, params and signature are each present, so their keys all
  // appear. The known column list is written with kind "known" and its ids under "values".
  StepRecord removed{4,
                     2,
                     StepType::TableRemoveColumns,
                     {1, 2},
                     InternedStepParams{TableRemoveColumns{ParamList{std::vector<StringId>{7, 8}}}},
                     99};
  // Mixes the parameter states in one step. An unknown list keeps only its hash, a known but empty
  // list is written as "values":[], and the missing join kind becomes null. The empty source refs
  // and the missing signature drop their keys instead.
  StepRecord before{5,
                    0,
                    StepType::TableNestedJoin,
                    {},
                    InternedStepParams{TableNestedJoin{
                        ParamList{UnknownParam{11}}, ParamList{std::vector<StringId>{}},
                        KnownOrUnknown<StringId>{StringId{3}}, std::nullopt}},
                    std::nullopt};
  // The missing function name hash is written as null and its key stays, although absent keys on
  // the step itself are dropped.
  StepRecord after{6, 1, StepType::Other, {}, InternedStepParams{Other{std::nullopt, 2, 12}}, 13};
  // A known rename list uses "pairs" with from and to, where plain column lists use "values".
  StepRecord renames{7,
                     3,
                     StepType::TableRenameColumns,
                     {},
                     InternedStepParams{TableRenameColumns{std::vector<ColumnRename>{{1, 2}}}},
                     std::nullopt};
  StepRecord types{8,
                   4,
                   StepType::TableTransformColumnTypes,
                   {},
                   InternedStepParams{TableTransformColumnTypes{UnknownParam{14}}},
                   std::nullopt};
  QuerySemanticDetail detail;
  // Diffs are written in the order given here, not sorted or grouped by kind. In the modified
  // step, the empty first list of StepSourceRefsChanged leaves out its key, so only "added":[2]
  // remains, and StepParamsChanged carries nothing beyond its kind.
  detail.step_diffs = {
      StepRemoved{removed},
      StepAdded{bare_step(9, 0)},
      StepReordered{3, 1, 2},
      StepModified{
          before, after, {StepRenamed{5, 6}, StepSourceRefsChanged{{}, {2}}, StepParamsChanged{}}},
      StepAdded{renames},
      StepAdded{types},
  };
  // The numbers are distinct where a swap would matter most, such as 300 and 310 for the old and
  // new node counts. The largest hash checks that nested values are also written as full 64-bit
  // integers.
  detail.ast_summary =
      AstDiffSummary{AstDiffMode::LargeHeuristic, 300, 310, 1, 2, 3, 1, {{kMax64, 4, 5, 6}}};
  const std::string json =
      compact(QueryDefinitionChanged{1, QueryChangeKind::Semantic, 2, 3, std::move(detail)});
  // Adjacent raw literals join into one string with nothing between them, so the line breaks here
  // add no whitespace to the expected JSON.
  EXPECT_EQ(
      json,
      R"({"kind":"QueryDefinitionChanged","name":1,"change_kind":"semantic","old_hash":2,"new_hash":3,)"
      R"("semantic_detail":{"step_diffs":[)"
      R"({"kind":"step_removed","step":{"name":4,"index":2,"step_type":"table_remove_columns","source_refs":[1,2],)"
      R"("params":{"kind":"table_remove_columns","columns":{"kind":"known","values":[7,8]}},"signature":99}},)"
      R"({"kind":"step_added","step":{"name":9,"index":0,"step_type":"other"}},)"
      R"({"kind":"step_reordered","name":3,"from_index":1,"to_index":2},)"
      R"({"kind":"step_modified","before":{"name":5,"index":0,"step_type":"table_nested_join",)"
      R"("params":{"kind":"table_nested_join","left_keys":{"kind":"unknown","hash":11},)"
      R"("right_keys":{"kind":"known","values":[]},"new_column":{"kind":"known","value":3},"join_kind_hash":null}},)"
      R"("after":{"name":6,"index":1,"step_type":"other","params":{"kind":"other","function_name_hash":null,)"
      R"("arity":2,"expr_hash":12},"signature":13},"changes":[{"kind":"renamed","from":5,"to":6},)"
      R"({"kind":"source_refs_changed","added":[2]},{"kind":"params_changed"}]},)"
      R"({"kind":"step_added","step":{"name":7,"index":3,"step_type":"table_rename_columns",)"
      R"("params":{"kind":"table_rename_columns","renames":{"kind":"known","pairs":[{"from":1,"to":2}]}}}},)"
      R"({"kind":"step_added","step":{"name":8,"index":4,"step_type":"table_transform_column_types",)"
      R"("params":{"kind":"table_transform_column_types","transforms":{"kind":"unknown","hash":14}}}}],)"
      R"("ast_summary":{"mode":"large_heuristic","node_count_old":300,"node_count_new":310,"inserted":1,)"
      R"("deleted":2,"updated":3,"moved":1,"move_hints":[{"subtree_hash":18446744073709551615,)"
      R"("from_preorder":4,"to_preorder":5,"subtree_size":6}]}}})");
}

}  // namespace
}  // namespace gridlark
