/*
 * Checks the M parser, mostly by writing each tree as a compact string and comparing it with the
 * string expected for the text. The case tables go through expect_trees, which parses a text and
 * turns the result into a shape or an error number; shape recurses through its list helpers and
 * ends at literal_text and token_text. Two further tests build very large texts, one for the depth
 * bound and one for long lists, records and lets, and the last calls the token helpers directly.
 * Trees view the text they came from, so each text stays alive until its tree has been checked.
 */
#include "core/src/formula/power_query/m_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace gridlark {
namespace {

// Trees written as kind(children): literals and identifiers bare (texts in
// quotes), Opaque(tokens separated by spaces), Let(a=1; body),
// Fn((x:number) as number => body).
std::string shape(const MExpr& e);

// Spells one token kept by an Opaque node. Text tokens get quotes so that the word x and the text
// "x" give different shapes.
std::string token_text(const MToken& t) {
  switch (t.kind) {
    case MTokenKind::Identifier:
    case MTokenKind::Number:
      return std::string(t.text);
    case MTokenKind::Text:
      return "\"" + std::string(t.text) + "\"";
    case MTokenKind::Symbol:
      return std::string(1, static_cast<char>(t.symbol));
    case MTokenKind::Let:
      return "let";
    case MTokenKind::In:
      return "in";
    // Left for if, then, else and each, which keyword_token_text spells without looking up a text,
    // so an empty MTokenTexts is enough. A token kind that it has no text for needs its own case
    // above, because the optional is dereferenced unchecked.
    default:
      return std::string(*keyword_token_text(MLexedToken::keyword(t.kind), MTokenTexts{}));
  }
}

// A quote inside a text is printed as it is stored, not doubled again: the source "a""b" is
// expected as "a"b".
std::string literal_text(const MLiteral& l) {
  switch (l.kind) {
    case MLiteralKind::Text:
      return "\"" + std::string(l.text) + "\"";
    // The text includes the sign of a negative literal, so -1 prints as a bare -1, while a
    // negation that stayed an operator prints as Negate(...).
    case MLiteralKind::Number:
      return std::string(l.text);
    case MLiteralKind::Logical:
      return l.logical ? "true" : "false";
    case MLiteralKind::Null:
      return "null";
  }
  // Reached only by a value outside the four kinds; the switch has no default, so a compiler can
  // warn when a kind is added.
  return "?";
}

std::string shape_list(const MArray<MExpr>& items) {
  std::string out;
  for (const MExpr& item : items) out += (out.empty() ? "" : ",") + shape(item);
  return out;
}

// The name is made a std::string first because a C string and a string_view cannot be joined with
// +. Names are printed without quotes, so the field "a b" = 1 gives a b=1.
std::string shape_named(const MArray<MNamedExpr>& items, const char* sep) {
  std::string out;
  for (const MNamedExpr& item : items)
    out += (out.empty() ? "" : sep) + std::string(item.name) + "=" + shape(item.value);
  return out;
}

// Tries the node kinds one after another; a node holds exactly one of them, so the order of the
// tests does not affect the result. Parentheses in the output come from the nodes alone, which is
// why (((x))) has the shape x.
std::string shape(const MExpr& e) {
  // Indexed by the operator's enum value, so these names must stay in the order of the
  // enumerators. An operator added in the middle would shift the names after it, and one added at
  // the end without a name would read past the table.
  static const char* const kBinary[] = {"Add",      "Subtract",    "Multiply",       "Divide",
                                        "Concatenate", "Equal",    "NotEqual",       "LessThan",
                                        "LessOrEqual", "GreaterThan", "GreaterOrEqual", "And",
                                        "Or"};
  static const char* const kUnary[] = {"Not", "Plus", "Negate"};
  if (auto* n = std::get_if<MExpr::Let>(&e.node))
    return "Let(" + shape_named(n->bindings, ",") + "; " + shape(*n->body) + ")";
  if (auto* n = std::get_if<MExpr::Record>(&e.node))
    return "Record(" + shape_named(n->fields, ",") + ")";
  if (auto* n = std::get_if<MExpr::List>(&e.node)) return "List(" + shape_list(n->items) + ")";
  if (auto* n = std::get_if<MExpr::FunctionCall>(&e.node))
    return "Call " + *n->name + "(" + shape_list(n->args) + ")";
  if (auto* n = std::get_if<MExpr::FunctionLiteral>(&e.node)) {
    std::string params;
    const MExpr::FunctionSignature& signature = *n->signature;
    // A parameter without a type prints its name alone: (x as number, y) gives x:number,y. The
    // return type is printed after the closing parenthesis, so the two cannot be confused.
    for (const MParam& p : signature.params)
      params += (params.empty() ? "" : ",") + std::string(p.name) +
                (p.type_name ? ":" + std::string(*p.type_name) : "");
    return "Fn((" + params + ")" + (signature.return_type ? " as " + std::string(*signature.return_type) : "") +
           " => " +
           shape(*n->body) + ")";
  }
  if (auto* n = std::get_if<MExpr::UnaryOp>(&e.node))
    return std::string(kUnary[static_cast<int>(n->op)]) + "(" + shape(*n->operand) + ")";
  if (auto* n = std::get_if<MExpr::BinaryOp>(&e.node))
    return std::string(kBinary[static_cast<int>(n->op)]) + "(" + shape(*n->left) + "," +
           shape(*n->right) + ")";
  if (auto* n = std::get_if<MExpr::TypeAscription>(&e.node))
    return "As(" + shape(*n->expr) + ":" + std::string(n->type_name) + ")";
  if (auto* n = std::get_if<MExpr::TryOtherwise>(&e.node))
    return "Try(" + shape(*n->body) + "," + shape(*n->otherwise) + ")";
  if (auto* n = std::get_if<MExpr::Identifier>(&e.node)) return std::string(n->name);
  if (auto* n = std::get_if<MExpr::IfThenElse>(&e.node))
    return "If(" + shape(*n->cond) + "," + shape(*n->then_branch) + "," + shape(*n->else_branch) +
           ")";
  if (auto* n = std::get_if<MExpr::Each>(&e.node)) return "Each(" + shape(*n->body) + ")";
  if (auto* n = std::get_if<MExpr::Access>(&e.node))
    return std::string(n->kind == MAccessKind::Field ? "Field" : "Item") + "(" +
           shape(*n->target) + "," + shape(*n->key) + ")";
  if (auto* n = std::get_if<MExpr::Literal>(&e.node)) return literal_text(n->literal);
  // The last kind is taken with std::get, which throws when the node is something else. A node
  // kind added without a branch above therefore fails the test instead of printing a wrong shape.
  const auto& tokens = std::get<MExpr::Opaque>(e.node).tokens;
  std::string out;
  for (const MToken& t : tokens) out += (out.empty() ? "" : " ") + token_text(t);
  return "Opaque(" + out + ")";
}

// The number in an expected error is the enumerator's value in MParseError, so reordering that
// enum changes the expected strings.
struct TreeCase {
  const char* text;
  const char* tree;  // or "error N"
};

void expect_trees(std::span<const TreeCase> cases) {
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = parse_m_expression(c.text);
    // Held as a std::string so that EXPECT_EQ compares characters with the C string in the case,
    // not two pointers.
    const std::string got =
        tree ? shape(tree->root) : "error " + std::to_string(static_cast<int>(tree.error()));
    EXPECT_EQ(got, c.tree);
  }
}

// A text without tokens, whether empty or made of comments, gives error 0. An unended text and an
// unended quoted identifier share error 1, and a wrong, a missing and an extra closing bracket
// share error 3.
TEST(MParser, LexerErrors) {
  const TreeCase cases[] = {
      {"", "error 0"},
      {"  // only a comment\n /* and a block */ ", "error 0"},
      {"\"open", "error 1"},
      {"#\"open", "error 1"},
      {"1 /* open", "error 2"},
      {"(a]", "error 3"},
      {"(a", "error 3"},
      {"a)", "error 3"},
  };
  expect_trees(cases);
}

// A number that lexes as one token stays a literal, as 1..10 does, while 1e5 splits into 1 and e5
// and no form claims the pair. The last case puts non-ASCII white space around the plus; its
// literal is split before b because b is a hexadecimal digit and would otherwise be read as part
// of the \xA0 escape.
TEST(MParser, Lexing) {
  const TreeCase cases[] = {
      {"1.2.3", "1.2.3"},
      {"1..10", "1..10"},
      {"1e5", "Opaque(1 e5)"},
      {"#\"My Step\"", "My Step"},
      {"#date", "#date"},
      {"#", "Opaque(#)"},
      {"\"a\"\"b\"", "\"a\"b\""},
      {"\"#(lf)\"", "\"#(lf)\""},
      {"a // comment\n+ b", "Add(a,b)"},
      {"a /** x **/ + b", "Add(a,b)"},
      {"a\xE2\x80\x83+\xC2\xA0" "b", "Add(a,b)"},
  };
  expect_trees(cases);
}

// Error 5 is a let whose in never comes, error 4 a binding or body that is malformed or empty. The
// list case shows that a let's error ends the whole parse, where another malformed item would
// become Opaque. In the nested case the inner in closes the inner let, so the comma after it
// separates the outer bindings.
TEST(MParser, LetRule) {
  const TreeCase cases[] = {
      {"let a = 1 in a", "Let(a=1; a)"},
      {"LET a = 1 IN a", "Let(a=1; a)"},
      {"let a = 1, in a", "Let(a=1; a)"},
      {"let a = 1", "error 5"},
      {"let", "error 5"},
      {"let a = in a", "error 4"},
      {"let a = 1 in", "error 4"},
      {"let 1 = 2 in 3", "error 4"},
      {"let a 1 in a", "error 4"},
      {"let a = let b = 1 in b, c = 2 in c", "Let(a=Let(b=1; b),c=2; c)"},
      {"let #\"My Step\" = 1 in #\"My Step\"", "Let(My Step=1; My Step)"},
      {"{1, let a = in a}", "error 4"},
      {"(let a = 1 in a)", "Let(a=1; a)"},
  };
  expect_trees(cases);
}

// Chains lean left: 1 - 2 - 3 is cut at its last minus, leaving 1 - 2 as the left operand. A type
// has to be an identifier path, so nullable number, being two words, leaves its whole slice
// Opaque; the lower case in number.type comes from parse_type_name.
TEST(MParser, ParenthesesAndOperators) {
  const TreeCase cases[] = {
      {"(((x)))", "x"},
      {"(a) + (b)", "Add(a,b)"},
      {"()", "Opaque(( ))"},
      {"1 + 2 * 3", "Add(1,Multiply(2,3))"},
      {"1 - 2 - 3", "Subtract(Subtract(1,2),3)"},
      {"a = b and c <> d", "And(Equal(a,b),NotEqual(c,d))"},
      {"a <= b or c >= d", "Or(LessOrEqual(a,b),GreaterOrEqual(c,d))"},
      {"a < b", "LessThan(a,b)"},
      {"x & y & z", "Concatenate(Concatenate(x,y),z)"},
      {"x as number", "As(x:number)"},
      {"x as Number.Type", "As(x:number.type)"},
      {"x as nullable number", "Opaque(x as nullable number)"},
      {"-1", "-1"},
      {"-x", "Negate(x)"},
      {"+x", "Plus(x)"},
      {"not a and b", "And(Not(a),b)"},
      {"a - -1", "Subtract(Opaque(a -),1)"},
      {"a ?? b", "Opaque(a ? ? b)"},
      {"x is number", "Opaque(x is number)"},
      {"error \"bad\"", "Opaque(error \"bad\")"},
  };
  expect_trees(cases);
}

// The arrow is two tokens, = and >. When a parameter's type is not a path, the function form gives
// up and the slice is read as a comparison: (x as nullable number) => x is cut at >, with
// everything up to and including = on the left.
TEST(MParser, KeywordForms) {
  const TreeCase cases[] = {
      {"x + if a then b else c", "Add(x,If(a,b,c))"},
      {"if a then if b then c else d else e", "If(a,If(b,c,d),e)"},
      {"if a then b", "Opaque(if a then b)"},
      {"try x otherwise 0", "Try(x,0)"},
      {"try x", "Opaque(try x)"},
      {"try", "try"},
      {"(x, y) => x + y", "Fn((x,y) => Add(x,y))"},
      {"(x as number) as number => x", "Fn((x:number) as number => x)"},
      {"() => 1", "Fn(() => 1)"},
      {"x + (y) => y", "Add(x,Fn((y) => y))"},
      {"(optional x as number) => x", "Fn((optional:number) => x)"},
      {"(x as nullable number) => x", "GreaterThan(Opaque(( x as nullable number ) =),x)"},
      {"each _ + 1", "Each(Add(_,1))"},
      {"each [Sales] > 100", "Each(GreaterThan(Opaque([ Sales ]),100))"},
      {"each", "each"},
      {"true", "true"},
      {"FALSE", "false"},
      {"Null", "null"},
  };
  expect_trees(cases);
}

// A suffix needs something before it: [x] alone is neither a record, having no =, nor an access,
// having no target, so it stays Opaque. One empty piece between commas makes the whole list or
// call Opaque. A call node keeps a name as its callee, so f(x)(y) is not a call.
TEST(MParser, ContainersAccessAndCalls) {
  const TreeCase cases[] = {
      {"[a = 1, b = 2]", "Record(a=1,b=2)"},
      {"[]", "Record()"},
      {"[\"a b\" = 1, if = 2]", "Record(a b=1,if=2)"},
      {"{1, 2}", "List(1,2)"},
      {"{}", "List()"},
      {"{1, , 2}", "Opaque({ 1 , , 2 })"},
      {"Source{0}[Name]", "Field(Item(Source,0),Name)"},
      {"Table.SelectRows(Source, each [x] > 1)",
       "Call Table.SelectRows(Source,Each(GreaterThan(Opaque([ x ]),1)))"},
      {"f()", "Call f()"},
      {"f(a, , b)", "Opaque(f ( a , , b ))"},
      {"Table.SelectRows", "Opaque(Table . SelectRows)"},
      {"#table({\"a\"}, {{1}})", "Call #table(List(\"a\"),List(List(1)))"},
      {"Source{0}(x)", "Opaque(Source { 0 } ( x ))"},
      {"f(x)(y)", "Opaque(f ( x ) ( y ))"},
      {"x meta [a = 1]", "Field(Opaque(x meta),Equal(a,1))"},
      {"x{}", "Opaque(x { })"},
  };
  expect_trees(cases);
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t idx = 0; idx < count; ++idx) out += piece;
  return out;
}

// Deep texts fail instead of recursing: the lexer refuses bracket nesting
// past the bound, and the parser counts each access and operator as a level,
// so no tree walk or destructor can run out of stack (their time is measured
// in bench/power_query).
TEST(MParser, DeepTextsFailFastWithinTheBound) {
  // The name stands in for the text in failure messages, since the texts run to hundreds of
  // thousands of characters.
  struct DeepCase {
    const char* name;
    std::string text;
    bool parses;
  };
  // The cases fix the bound from both sides: 256 nested lists parse and 257 do not, and 256
  // additions, one level each, still parse. Width does not count: 100000 items in a list are
  // siblings on one level, whereas 100000 additions each add a level and fail. Lets, nots and
  // ascriptions nest without brackets, so they exercise the parser's own count, not the lexer's.
  const DeepCase cases[] = {
      {"200000 braces", repeated("{", 200000) + "1" + repeated("}", 200000), false},
      {"200000 parentheses", repeated("(", 200000) + "x" + repeated(")", 200000), false},
      {"100000 item accesses", "x" + repeated("{0}", 100000), false},
      {"10000 additions", "x" + repeated("+x", 10000), false},
      {"256 additions", "x" + repeated("+x", 256), true},
      {"256 nested lists", repeated("{", 256) + "1" + repeated("}", 256), true},
      {"257 nested lists", repeated("{", 257) + "1" + repeated("}", 257), false},
      {"200 nested lists", repeated("{", 200) + "1" + repeated("}", 200), true},
      {"200 accesses", "x" + repeated("{0}", 200), true},
      // Long slices under many levels: each level reads only its own
      // tokens, so these take milliseconds where they took seconds.
      {"250 parentheses around 100000 additions", repeated("(", 250) + "x" + repeated("+x", 100000) + repeated(")", 250),
       false},
      {"250 lists around 100000 items", repeated("{", 250) + "x" + repeated(",x", 100000) + repeated("}", 250), true},
      {"250 calls around 100000 additions", repeated("f(", 250) + "x" + repeated("+x", 100000) + repeated(")", 250),
       false},
      {"100000 lets, each in a binding", repeated("let a = ", 100000) + "1" + repeated(" in a", 100000), false},
      {"250 lets, each in a binding, around 100000 words",
       repeated("let a = ", 250) + repeated("x ", 100000) + repeated(" in a", 250), true},
      {"250 nots before 100000 words", repeated("not ", 250) + repeated("x ", 100000), true},
      {"100000 negations", repeated("-", 100000) + "x", false},
      {"100000 ascriptions and comparisons", repeated("x as t = ", 100000) + "x", false},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = parse_m_expression(c.text);
    EXPECT_EQ(tree.has_value(), c.parses);
    if (!c.parses) {
      EXPECT_EQ(tree.error(), MParseError::UnbalancedBrackets);
    }
  }
}

// The tokens of a long list, record or let go back to the system as their
// items are parsed, but never where a form may read them again: the trees
// are whole, and a read of a token given back would fail (the sanitizer
// reports it; elsewhere it reads as zero).
TEST(MParser, LongTextsParseWholeWhileTheirTokensAreGivenBack) {
  // Being constexpr, it can be read by the lambdas below without a capture.
  constexpr int kItems = 300000;  // a few megabytes of tokens
  // `item(k)` for each k, joined by `sep`.
  const auto joined = [](const auto& item, const char* sep) {
    std::string out;
    for (int k = 0; k < kItems; ++k) out += (k ? sep : "") + item(k);
    return out;
  };
  const auto number = [](int k) { return std::to_string(k); };
  const auto record = [](int k) { return "[a = " + std::to_string(k) + "]"; };
  const auto record_shape = [](int k) { return "Record(a=" + std::to_string(k) + ")"; };
  // Each binding refers to the one before it, as in x0 = 0, x1 = x0, x2 = x1, so a name or value
  // read from the wrong place shows up in the shape. binding_shape is the same text without the
  // spaces around the equals sign.
  const auto binding = [](int k) { return "x" + std::to_string(k) + " = " + (k ? "x" + std::to_string(k - 1) : "0"); };
  const auto binding_shape = [](int k) { return "x" + std::to_string(k) + "=" + (k ? "x" + std::to_string(k - 1) : "0"); };
  struct Case {
    const char* name;
    std::string text;
    std::string tree;
  };
  // Source and expected shape are built from the same numbers with different separators: ", " in
  // the M text, "," in a shape, and " , " inside Opaque, where each comma is a token of its own.
  const Case cases[] = {
      {"list", "{" + joined(number, ", ") + "}", "List(" + joined(number, ",") + ")"},
      {"records in a call", "f({" + joined(record, ", ") + "})", "Call f(List(" + joined(record_shape, ",") + "))"},
      {"let", "let " + joined(binding, ",\n") + " in x0", "Let(" + joined(binding_shape, ",") + "; x0)"},
      {"an item of a call's result", "f({" + joined(number, ", ") + "}){1}",
       "Item(Call f(List(" + joined(number, ",") + ")),1)"},
      // The empty key gives the access up after its target is parsed: the
      // slice is read again, whole.
      {"access with an empty key", "f({" + joined(number, ", ") + "}){}",
       "Opaque(f ( { " + joined(number, " , ") + " } ) { })"},
      // A field's or a binding's name is read before its value, whose
      // tokens go back past the name.
      {"a record's field names", "{" + joined(number, ", ") + ", [a = {" + joined(number, ", ") + "}, b = 1]}",
       "List(" + joined(number, ",") + ",Record(a=List(" + joined(number, ",") + "),b=1))"},
      {"a let's binding names", "{" + joined(number, ", ") + ", let a = {" + joined(number, ", ") + "}, b = 1 in b}",
       "List(" + joined(number, ",") + ",Let(a=List(" + joined(number, ",") + "),b=1; b))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = parse_m_expression(c.text);
    // Stops the test at the first failed parse, because the next line dereferences the tree.
    ASSERT_TRUE(tree);
    EXPECT_TRUE(shape(tree->root) == c.tree);  // not printed: megabytes
  }
}

TEST(MParser, Helpers) {
  auto lexed = lex_m("a, (b, c), let x = 1, y = 2 in x, , d");
  ASSERT_TRUE(lexed);
  // The pieces are views into lexed->tokens, so lexed must outlive them.
  const std::vector<MTokenSlice> pieces = split_top_level_commas(lexed->tokens);
  std::vector<std::size_t> sizes;
  for (MTokenSlice piece : pieces) sizes.push_back(piece.size());
  // Counted in tokens: a is 1; (b, c) is 5, its comma being inside brackets; the let is 10, its
  // comma belonging to its bindings; the gap between two commas is 0; and d is 1.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 5, 10, 0, 1}));
  // No tokens still make one empty piece, so a caller has to tell an empty list from a list with
  // one item itself.
  EXPECT_EQ(split_top_level_commas({}).size(), 1u);

  // Seven tokens: the first five are the whole path, the first four end in a dot, and all seven
  // have x after Join with no dot between them. The last two slices are refused outright; no
  // shorter path is returned.
  auto path = lex_m("Table.Nested.Join x.");
  ASSERT_TRUE(path);
  const MTokenSlice all(path->tokens);
  EXPECT_EQ(parse_identifier_path(all.first(5), path->texts()), "Table.Nested.Join");
  EXPECT_EQ(parse_type_name(all.first(5), path->texts()), "table.nested.join");
  EXPECT_FALSE(parse_identifier_path(all.first(4), path->texts()));
  EXPECT_FALSE(parse_identifier_path(all, path->texts()));
}

}  // namespace
}  // namespace gridlark
