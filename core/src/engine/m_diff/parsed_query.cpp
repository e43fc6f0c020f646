/*
 * Parses a query's text at most once and keeps what comes of it. The first call that needs the
 * tree runs parse(), which fills the tree and digest together; steps() builds on that tree.
 * take_tree() gives the tree away, after which tree() fails its check while the digest stays
 * readable.
 */
#include "core/src/engine/m_diff/parsed_query.h"

#include <xxhash.h>

#include <string_view>
#include <utility>

#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_hash.h"
#include "core/src/formula/power_query/m_parser.h"
#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

std::uint64_t text_hash_of(std::string_view text) {
  XXH64_state_t* state = XXH64_createState();
  XXH64_reset(state, 0);
  XXH64_update(state, text.data(), text.size());
  const unsigned char end = 0xFF;
  XXH64_update(state, &end, 1);
  const std::uint64_t digest = XXH64_digest(state);
  XXH64_freeState(state);
  return digest;
}

}  // namespace

ParsedQuery::ParsedQuery(Query query) : query_(std::move(query)), text_hash_(text_hash_of(query_.expression)) {}

ParsedQuery::ParsedQuery(ParsedQuery&& other) noexcept
    : query_(std::move(other.query_)), text_hash_(other.text_hash_) {
  GL_CHECK(!other.parsed_, "a query is moved after it was parsed");
}

void ParsedQuery::parse() const {
  if (parsed_) return;
  // Set before parsing, so a text that fails is not tried again and simply leaves the tree and
  // digest empty.
  parsed_ = true;
  auto tree = parse_m_expression(query_.expression);
  if (!tree) return;
  canonicalize_m_ast(tree->root);
  digest_ = m_tree_digest(tree->root);
  tree_ = std::move(*tree);
}

const MExpr* ParsedQuery::tree() const {
  GL_CHECK(!taken_, "a query's tree is read after it was taken");
  parse();
  return tree_ ? &tree_->root : nullptr;
}

MTree ParsedQuery::take_tree() const {
  parse();
  GL_CHECK(!taken_ && tree_, "a query's tree is taken twice or does not exist");
  taken_ = true;
  MTree tree = std::move(*tree_);
  // A moved-from optional still holds a value, so it is emptied explicitly.
  tree_.reset();
  return tree;
}

std::optional<std::uint64_t> ParsedQuery::digest() const {
  parse();
  return digest_;
}

const std::optional<std::vector<MStep>>& ParsedQuery::steps() const {
  // The flag tells "not built yet" from "not a let". The first call must come before take_tree(),
  // as tree() checks; later calls read the kept result.
  if (!stepped_) {
    stepped_ = true;
    if (const MExpr* canonical = tree()) steps_ = build_step_model(*canonical);
  }
  return steps_;
}

std::expected<std::vector<ParsedQuery>, SectionParseError> collect_queries(const DataMashup& mashup) {
  auto queries = build_queries(mashup);
  if (!queries) return std::unexpected(queries.error());
  std::vector<ParsedQuery> out;
  // Growing the vector moves its queries, which is allowed because none is parsed yet.
  for (Query& query : *queries) out.emplace_back(std::move(query));
  for (Query& query : build_embedded_queries(mashup)) out.emplace_back(std::move(query));
  return out;
}

}  // namespace gridlark
