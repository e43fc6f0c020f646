/*
 * Turns the text of a DataModelSchema document into a tree of SchemaRecord values, or into one
 * message with a line and column. A scan for excessive nesting comes first; then nlohmann's event
 * parser reads the text and calls a handler for every value, key and bracket. The handler looks
 * each key up in the field table of the record being filled and stores, steps over or refuses the
 * value that follows. The iterator given to the parser and the handler share one pointer to the
 * last position read, which is how a fault gets its place. The first fault ends the reading, and
 * the records are taken only when there was none.
 */
#include "core/src/readers/tabular_schema/internal/schema_strict_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace gridlark::detail {
namespace {

// LooseText is a text taken only when it is a string, anything else stepped
// over; LooseLines also takes a list of strings, joined with "\n" (a list
// holding anything else leaves the field absent); LooseFlag a boolean only;
// Value is any value, kept as it stands for a lenient reading. None of them
// is refused for its type or for being repeated (the later one wins).
enum class FieldType : std::uint8_t {
  // The first five types are strict: a repeated key or a value of another type refuses the whole
  // document. Null is the exception and leaves the field absent.
  Text,
  Flag,
  Expression,
  Record,
  RecordList,
  LooseText,
  LooseLines,
  LooseFlag,
  Value,
};

// Loose fields are exempt from the duplicate check in key(), and all of them but Value have an
// object stepped over in start_object().
bool is_loose(FieldType type) {
  return type == FieldType::LooseText || type == FieldType::LooseLines || type == FieldType::LooseFlag ||
         type == FieldType::Value;
}

// One row of a record's field table. The type decides which array of the record `slot` indexes:
// texts, lists or values. Flags ignore it, since a record has a single `flag`. Only Record and
// RecordList use `element`; the other rows merely fill it in.
struct Field {
  std::string_view key;
  FieldType type;
  std::size_t slot;        // text or list slot
  SchemaKind element;      // Record, RecordList
};

// A field's position in its table is also its bit in Frame::seen, which has 32 bits, so no table
// may grow beyond 32 fields. The order of the rows does not matter otherwise.
constexpr std::array kRootFields = {Field{"model", FieldType::Record, slot::kRootModel, SchemaKind::Model}};
constexpr std::array kModelFields = {
    Field{"tables", FieldType::RecordList, slot::kModelTables, SchemaKind::Table},
    Field{"relationships", FieldType::RecordList, slot::kModelRelationships, SchemaKind::Relationship},
    Field{"expressions", FieldType::Value, slot::kModelExpressions, SchemaKind::Model}};
// A table's isHidden is loose while a column's is strict: the string "true" is ignored here but
// refuses the document there.
constexpr std::array kTableFields = {
    Field{"name", FieldType::Text, slot::kTableName, SchemaKind::Table},
    Field{"columns", FieldType::RecordList, slot::kTableColumns, SchemaKind::Column},
    Field{"measures", FieldType::RecordList, slot::kTableMeasures, SchemaKind::Measure},
    Field{"partitions", FieldType::Value, slot::kTablePartitions, SchemaKind::Table},
    Field{"description", FieldType::LooseLines, slot::kTableDescription, SchemaKind::Table},
    Field{"isHidden", FieldType::LooseFlag, 0, SchemaKind::Table}};
constexpr std::array kColumnFields = {
    Field{"name", FieldType::Text, slot::kColumnName, SchemaKind::Column},
    Field{"dataType", FieldType::Text, slot::kColumnDataType, SchemaKind::Column},
    Field{"isHidden", FieldType::Flag, 0, SchemaKind::Column},
    Field{"expression", FieldType::Expression, slot::kColumnExpression, SchemaKind::Column},
    Field{"formatString", FieldType::Text, slot::kColumnFormatString, SchemaKind::Column},
    Field{"sortByColumn", FieldType::Text, slot::kColumnSortByColumn, SchemaKind::Column},
    Field{"summarizeBy", FieldType::Text, slot::kColumnSummarizeBy, SchemaKind::Column},
    Field{"type", FieldType::LooseText, slot::kColumnType, SchemaKind::Column}};
// Only the name and the expression of a measure can refuse the document; the other three are read
// loosely.
constexpr std::array kMeasureFields = {
    Field{"name", FieldType::Text, slot::kMeasureName, SchemaKind::Measure},
    Field{"expression", FieldType::Expression, slot::kMeasureExpression, SchemaKind::Measure},
    Field{"formatString", FieldType::LooseLines, slot::kMeasureFormatString, SchemaKind::Measure},
    Field{"description", FieldType::LooseLines, slot::kMeasureDescription, SchemaKind::Measure},
    Field{"displayFolder", FieldType::LooseLines, slot::kMeasureDisplayFolder, SchemaKind::Measure}};
constexpr std::array kRelationshipFields = {
    Field{"name", FieldType::Text, slot::kRelationshipName, SchemaKind::Relationship},
    Field{"fromTable", FieldType::Text, slot::kRelationshipFromTable, SchemaKind::Relationship},
    Field{"fromColumn", FieldType::Text, slot::kRelationshipFromColumn, SchemaKind::Relationship},
    Field{"toTable", FieldType::Text, slot::kRelationshipToTable, SchemaKind::Relationship},
    Field{"toColumn", FieldType::Text, slot::kRelationshipToColumn, SchemaKind::Relationship},
    Field{"crossFilteringBehavior", FieldType::Text, slot::kRelationshipCrossFiltering, SchemaKind::Relationship},
    Field{"cardinality", FieldType::Text, slot::kRelationshipCardinality, SchemaKind::Relationship},
    Field{"isActive", FieldType::Flag, 0, SchemaKind::Relationship}};

// The spans refer to constant tables that live as long as the program, so pointers to their fields
// can be handed around freely. A new kind needs a case here and in struct_name().
std::span<const Field> fields_of(SchemaKind kind) {
  switch (kind) {
    case SchemaKind::Root:
      return kRootFields;
    case SchemaKind::Model:
      return kModelFields;
    case SchemaKind::Table:
      return kTableFields;
    case SchemaKind::Column:
      return kColumnFields;
    case SchemaKind::Measure:
      return kMeasureFields;
    case SchemaKind::Relationship:
      return kRelationshipFields;
  }
  return {};
}

// These names appear only in messages, whose wording the tests compare exactly.
std::string_view struct_name(SchemaKind kind) {
  switch (kind) {
    case SchemaKind::Root:
      return "struct SchemaRoot";
    case SchemaKind::Model:
      return "struct SchemaModel";
    case SchemaKind::Table:
      return "struct SchemaTable";
    case SchemaKind::Column:
      return "struct SchemaColumn";
    case SchemaKind::Measure:
      return "struct SchemaMeasure";
    case SchemaKind::Relationship:
      return "struct SchemaRelationship";
  }
  return "struct";
}

// Names what a strict field wanted. Loose fields are not refused for their type, so they share the
// general text at the end.
std::string_view expected_text(const Field& field) {
  switch (field.type) {
    case FieldType::Text:
      return "a string";
    case FieldType::Flag:
      return "a boolean";
    case FieldType::Expression:
      return "a string or a sequence of strings";
    case FieldType::Record:
      return struct_name(field.element);
    case FieldType::RecordList:
      return "a sequence";
    case FieldType::LooseText:
    case FieldType::LooseLines:
    case FieldType::LooseFlag:
    case FieldType::Value:
      break;
  }
  return "a value";
}

// A byte iterator that records how far the JSON reader has read, so that a
// fault found in an event (which carries no position) can still be placed.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  // `reached` is a pointer to the caller's pointer, so that the copies the parser makes of this
  // iterator all report to the same place.
  CountingIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // Updated on each step and not on reading a character, so it stands just after the last byte
    // taken. The end iterator has no pointer to update.
    if (reached_ != nullptr) *reached_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Compares positions only, so the end iterator equals one that carries a `reached` pointer.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** reached_ = nullptr;
};

// The events of the JSON reader turned into records. Every container pushes
// a frame; a container under an unknown key is stepped over by counting.
class StrictHandler {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // The text must outlive the handler, and `*reached` must point into it, because positions are
  // computed as the distance from its start.
  StrictHandler(std::string_view text, const char** reached) : text_(text), reached_(reached) {}

  // Each scalar event passes on its kind, its value in the forms a field may need, and a function
  // that describes it. The description is built only if the value is refused.
  bool null() { return scalar(Found::Null, nullptr, false, json(), [] { return std::string("null"); }); }
  bool boolean(bool value) {
    return scalar(Found::Bool, nullptr, value, json(value), [value] { return fmt::format("boolean `{}`", value); });
  }
  bool number_integer(number_integer_t value) {
    return scalar(Found::Other, nullptr, false, json(value), [value] { return fmt::format("integer `{}`", value); });
  }
  // The parser reports non-negative integers here and negative ones through number_integer();
  // messages call both an integer.
  bool number_unsigned(number_unsigned_t value) {
    return scalar(Found::Other, nullptr, false, json(value), [value] { return fmt::format("integer `{}`", value); });
  }
  bool number_float(number_float_t value, const string_t&) {
    return scalar(Found::Other, nullptr, false, json(value),
                  [value] { return fmt::format("floating point `{}`", value); });
  }
  // The description refers to the string itself, so it must be made before the string is moved
  // into a record.
  bool string(string_t& value) {
    return scalar(Found::String, &value, false, json(), [&value] { return fmt::format("string {:?}", value); });
  }
  // JSON text has no binary values, but the parser's event interface requires this method.
  bool binary(binary_t&) {
    return scalar(Found::Other, nullptr, false, json(), [] { return std::string("bytes"); });
  }

  // The order of the checks matters, here and in the other events: inside a skipped container
  // nothing else applies, and inside a kept value the record frames must stay untouched. Only then
  // does the innermost frame decide.
  bool start_object(std::size_t) {
    if (skipping_ > 0) return ++skipping_, true;
    if (!kept_.empty()) return keep_container(json::object());
    if (frames_.empty()) {
      started_ = true;
      frames_.push_back(Frame{.record = &root_});
      return true;
    }
    Frame& top = frames_.back();
    if (top.list != nullptr) {
      // Growing the list may move the records already in it. No frame points at them any more,
      // because the previous element's frame was popped at its closing brace.
      SchemaRecord& record = top.list->emplace_back();
      record.kind = top.element;
      frames_.push_back(Frame{.record = &record});
      return true;
    }
    if (top.loose_lines != nullptr) return spoil_lines(top), ++skipping_, true;
    if (top.expression != nullptr) return fail("invalid type: map, expected a string");
    const Field* field = take_field(top);
    // An unknown key, or a loose field that cannot hold an object: count this container as open
    // and ignore everything up to its end.
    if (field == nullptr || (is_loose(field->type) && field->type != FieldType::Value)) return ++skipping_, true;
    if (field->type == FieldType::Value) return start_kept(top, *field, json::object());
    if (field->type != FieldType::Record) return fail(fmt::format("invalid type: map, expected {}", expected_text(*field)));
    // A single record is stored as a list of one, so `model` sits in the root's lists.
    std::vector<SchemaRecord>& holder = top.record->lists[field->slot].emplace();
    SchemaRecord& record = holder.emplace_back();
    record.kind = field->element;
    frames_.push_back(Frame{.record = &record});
    return true;
  }

  bool key(string_t& name) {
    if (skipping_ > 0) return true;
    if (!kept_.empty()) {
      // Remembered until the value arrives, when add_kept() uses it as the member's name.
      kept_key_ = name;
      return true;
    }
    Frame& top = frames_.back();
    const std::span<const Field> fields = fields_of(top.record->kind);
    const auto found = std::ranges::find(fields, std::string_view(name), &Field::key);
    if (found == fields.end()) {
      top.pending = kUnknownKey;
      return true;
    }
    const std::size_t index = static_cast<std::size_t>(found - fields.begin());
    // Checked when the key is read, before its value, so a repeat is refused even if either value
    // is null. In a table `name` is field 0, so a second one finds bit 0 of `seen` set.
    if (!is_loose(found->type) && (top.seen & (1U << index)) != 0) {
      return fail(fmt::format("duplicate field `{}`", name));
    }
    top.seen |= 1U << index;
    top.pending = index;
    return true;
  }

  // Closes whatever the matching start_object() opened, tested in the same order. When the last
  // container of a kept value closes, kept_ is empty and the events go to the record frames again.
  bool end_object() {
    if (skipping_ > 0) return --skipping_, true;
    if (!kept_.empty()) return kept_.pop_back(), true;
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (skipping_ > 0) return ++skipping_, true;
    if (!kept_.empty()) return keep_container(json::array());
    if (frames_.empty()) return fail(fmt::format("invalid type: sequence, expected {}", struct_name(SchemaKind::Root)));
    Frame& top = frames_.back();
    if (top.list != nullptr) return fail(fmt::format("invalid type: sequence, expected {}", struct_name(top.element)));
    if (top.loose_lines != nullptr) return spoil_lines(top), ++skipping_, true;
    if (top.expression != nullptr) return fail("invalid type: sequence, expected a string");
    const Field* field = take_field(top);
    // LooseLines is not in this test because a list is one of the forms it accepts.
    if (field == nullptr || field->type == FieldType::LooseText || field->type == FieldType::LooseFlag) {
      return ++skipping_, true;
    }
    if (field->type == FieldType::Value) return start_kept(top, *field, json::array());
    if (field->type == FieldType::LooseLines) {
      std::optional<std::string>& lines = top.record->texts[field->slot];
      // The frame points both at the text being built and at the optional that holds it, so that a
      // wrong element can still remove the whole field. A list without elements leaves empty text,
      // not an absent field.
      frames_.push_back(Frame{.expression = &lines.emplace(), .loose_lines = &lines});
      return true;
    }
    if (field->type == FieldType::RecordList) {
      // The list exists from here on even if it gets no elements, so an empty `tables` can be told
      // from a missing or null one.
      std::vector<SchemaRecord>& list = top.record->lists[field->slot].emplace();
      frames_.push_back(Frame{.list = &list, .element = field->element});
      return true;
    }
    if (field->type == FieldType::Expression) {
      // An expression stored line by line: the lines joined with "\n".
      std::string& text = top.record->texts[field->slot].emplace();
      frames_.push_back(Frame{.expression = &text});
      return true;
    }
    return fail(fmt::format("invalid type: sequence, expected {}", expected_text(*field)));
  }

  bool end_array() {
    if (skipping_ > 0) return --skipping_, true;
    if (!kept_.empty()) return kept_.pop_back(), true;
    frames_.pop_back();
    return true;
  }

  // Called by the parser for malformed JSON. Its own position is dropped from the text and
  // replaced by here(), so that syntax and type faults are placed in the same way.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) {
    if (!message_) message_ = fmt::format("{}{}", json_fault_description(fault.what()), here());
    return false;
  }

  // The fault's text, or none when the events made a whole document.
  std::optional<std::string> take_message() {
    // Covers a reading that ended with neither a root object nor a message. The message is moved
    // out, so call this once, and take the root only if it returned none.
    if (!message_ && !started_) message_ = fmt::format("invalid type: no value, expected {}{}", struct_name(SchemaKind::Root), here());
    return std::move(message_);
  }
  SchemaRecord take_root() { return std::move(root_); }

 private:
  // Numbers need no kind of their own, since no field type is reserved for them; only a Value
  // field keeps one.
  enum class Found : std::uint8_t { Null, Bool, String, Other };
  // Two values of `pending` that no field index can reach: a key that is in no table, and no key
  // waiting at all. take_field() answers both with null.
  static constexpr std::size_t kUnknownKey = SIZE_MAX;
  static constexpr std::size_t kNoKey = SIZE_MAX - 1;

  // Exactly one of `record`, `list` and `expression` is set. A list of
  // lines read leniently also has `loose_lines`, the field it fills, until
  // an element that is not a string spoils it.
  struct Frame {
    SchemaRecord* record = nullptr;
    std::vector<SchemaRecord>* list = nullptr;
    SchemaKind element = SchemaKind::Root;
    std::string* expression = nullptr;
    std::optional<std::string>* loose_lines = nullptr;
    bool spoiled = false;
    // Empty text cannot tell whether a line was already added. With this flag the list ["", "a"]
    // becomes "\na" and keeps its empty first line.
    bool has_line = false;
    std::size_t pending = kNoKey;
    std::uint32_t seen = 0;
  };

  // A list of lines holding something other than a string: the field is
  // absent, and the rest of the list is stepped over.
  static void spoil_lines(Frame& lines) {
    // Resetting the optional destroys the text that `expression` points at. From then on nothing
    // may be appended, which is why scalar() looks at `spoiled` before it adds a line.
    if (!std::exchange(lines.spoiled, true)) lines.loose_lines->reset();
  }

  // The field of the key just read, none for a key no record names.
  const Field* take_field(Frame& top) {
    // Taking the field also clears it, so one key serves exactly one value.
    const std::size_t pending = std::exchange(top.pending, kNoKey);
    if (pending == kUnknownKey || pending == kNoKey) return nullptr;
    return &fields_of(top.record->kind)[pending];
  }

  // A container inside a kept value: added to the innermost open one.
  bool keep_container(json container) {
    // The pointer to the new container stays good while it is open, because its parent receives no
    // further element until it has closed.
    kept_.push_back(&add_kept(std::move(container)));
    return true;
  }

  // The kept value of `field` begins with a container.
  bool start_kept(Frame& top, const Field& field, json container) {
    // A repeated field replaces the value kept before it.
    std::optional<json>& value = top.record->values[field.slot];
    value = std::move(container);
    kept_.push_back(&*value);
    return true;
  }

  json& add_kept(json value) {
    json& into = *kept_.back();
    if (into.is_array()) {
      into.push_back(std::move(value));
      return into.back();
    }
    // A key repeated inside a kept object overwrites its earlier value, so the last one counts.
    json& member = into[kept_key_];
    member = std::move(value);
    return member;
  }

  // A value that is not a container; `shown` describes it in a message and
  // `as_json` is it for a kept value (a string's is built from `text`).
  template <class Shown>
  bool scalar(Found found, string_t* text, bool flag, json as_json, Shown shown) {
    if (skipping_ > 0) return true;
    if (!kept_.empty()) {
      // A string arrives through `text`, with `as_json` left null, and is moved into the kept
      // value.
      add_kept(text != nullptr ? json(std::move(*text)) : std::move(as_json));
      return true;
    }
    if (frames_.empty()) return fail(fmt::format("invalid type: {}, expected {}", shown(), struct_name(SchemaKind::Root)));
    Frame& top = frames_.back();
    // List elements must be objects. Even null is refused here, although it is accepted as the
    // value of a field.
    if (top.list != nullptr) return fail(fmt::format("invalid type: {}, expected {}", shown(), struct_name(top.element)));
    if (top.expression != nullptr) {
      // For ["a", 1, "b"] the 1 removes the field and "b" is passed over, since the list is
      // already spoiled.
      if (top.loose_lines != nullptr && (top.spoiled || found != Found::String)) return spoil_lines(top), true;
      if (found != Found::String) return fail(fmt::format("invalid type: {}, expected a string", shown()));
      // The break goes before each line but the first: ["1 +", "2"] becomes "1 +\n2", with none at
      // the end.
      if (std::exchange(top.has_line, true)) top.expression->push_back('\n');
      top.expression->append(*text);
      return true;
    }
    const Field* field = take_field(top);
    // Null stores nothing for any field type, Value included, so null `partitions` look the same
    // as missing ones. The key has already been taken, so the next value cannot be mistaken for
    // its own.
    if (field == nullptr || found == Found::Null) return true;
    switch (field->type) {
      case FieldType::LooseText:
      case FieldType::LooseLines:
        if (found == Found::String) top.record->texts[field->slot] = std::move(*text);
        return true;
      case FieldType::LooseFlag:
        if (found == Found::Bool) top.record->flag = flag;
        return true;
      case FieldType::Value:
        top.record->values[field->slot] = text != nullptr ? json(std::move(*text)) : std::move(as_json);
        return true;
      case FieldType::Text:
      case FieldType::Expression:
        // Leaving the switch leads to the shared refusal below it.
        if (found != Found::String) break;
        top.record->texts[field->slot] = std::move(*text);
        return true;
      case FieldType::Flag:
        if (found != Found::Bool) break;
        top.record->flag = flag;
        return true;
      case FieldType::Record:
      case FieldType::RecordList:
        break;
    }
    return fail(fmt::format("invalid type: {}, expected {}", shown(), expected_text(*field)));
  }

  // Keeps the first message and returns false, which makes the parser stop. Event methods return
  // this result directly.
  bool fail(std::string description) {
    if (!message_) message_ = fmt::format("{}{}", description, here());
    return false;
  }

  // The place is the last byte the parser took, not the start of the faulty value. After a number
  // it has already taken the character that ended it, so the column can be one further on.
  std::string here() const {
    return schema_position(text_, static_cast<std::size_t>(*reached_ - text_.data()));
  }

  std::string_view text_;
  const char** reached_;
  // Frames hold pointers into this record and its lists, so the handler must not be copied or
  // moved while the parser runs.
  SchemaRecord root_;
  std::vector<Frame> frames_;
  // How many containers are open inside the part being ignored; zero means that events count
  // again.
  std::size_t skipping_ = 0;
  // The open containers of a kept value, innermost last, and the key of the
  // member that comes next in the innermost object.
  std::vector<json*> kept_;
  // One string is enough for any depth, since each key is used by its value before another key can
  // be read.
  std::string kept_key_;
  bool started_ = false;
  std::optional<std::string> message_;
};

// The offset of the first bracket or brace that opens a container deeper
// than the bound, strings stepped over. Checked before anything is read, so
// that depth is refused the same way wherever it occurs; malformed text
// cannot hide nesting from this scan that the JSON reader would then see.
std::optional<std::size_t> first_too_deep(std::string_view text) {
  // Brackets and braces share one count, and whether they match is left to the parser.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so an escaped quote does not end the string.
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxSchemaDepth) return at;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the unsigned count below zero, where it would wrap
        // to a huge depth.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string json_fault_description(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (const std::size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  if (what.starts_with("parse error")) {
    if (const std::size_t colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

std::string schema_position(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t last_feed = before.rfind('\n');
  const std::size_t column = last_feed == std::string_view::npos ? offset : offset - last_feed - 1;
  return fmt::format(" at line {} column {}", line, column);
}

std::expected<SchemaRecord, std::string> read_schema_strict(std::string_view text) {
  if (const std::optional<std::size_t> opening = first_too_deep(text)) {
    // One is added because positions count bytes read: the bracket at index 512 is reported as
    // column 513.
    return std::unexpected(fmt::format("recursion limit exceeded (nesting deeper than {}){}", kMaxSchemaDepth,
                                       schema_position(text, *opening + 1)));
  }
  // Starts at the beginning, so that an empty text, in which the iterator takes no step, still
  // gives a valid offset of 0.
  const char* reached = text.data();
  StrictHandler handler(text, &reached);
  const CountingIterator first(text.data(), &reached);
  const CountingIterator last(text.data() + text.size(), nullptr);
  // The final `true` makes the parser refuse anything but white space after the document.
  const bool read = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, true);
  // The handler's message comes before the parser's result, because it says what was wrong. The
  // line after it answers a failure that left no message.
  std::optional<std::string> message = handler.take_message();
  if (message) return std::unexpected(std::move(*message));
  if (!read) return std::unexpected(fmt::format("invalid JSON{}", schema_position(text, static_cast<std::size_t>(reached - text.data()))));
  return handler.take_root();
}

}  // namespace gridlark::detail
