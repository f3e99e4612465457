// SMARTS parse driver: the text-level stages (split, replacements, recursive-SMARTS labels, the
// CX part and the name) and the order in which every stage runs.
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "quillmere/cx/parse.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/search/cx_query.hpp"
#include "quillmere/search/pattern_query.hpp"
#include "quillmere/search/query_placeholders.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "smarts_parser.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsParseError;
using model::PropertyValue;
using types::PropertyText;

bool is_blank(char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

void replace_all(std::string& text, std::string_view key, std::string_view value, std::string& scratch) {
  scratch.clear();
  std::size_t from = 0;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
    scratch.append(text, from, at - from);
    scratch.append(value);
    from = at + key.size();
  }
  scratch.append(text, from, std::string::npos);
  text.swap(scratch);
}

// Passes over the keys in byte order until a pass finds none. A map that re-creates its own keys
// would pass forever, and one that expands into itself grows without end, so both are bounded: a
// settling map needs at most one pass per key (each pass can uncover the keys of the values it put
// in), and the slack covers keys that only appear where replacements meet.
Result<std::string, SmartsParseError> apply_smarts_replacements(
    std::string_view input, const std::map<std::string, std::string, std::less<>>& replacements) {
  std::string text(input);
  if (replacements.empty()) return text;
  if (replacements.contains(std::string_view{}))
    return fail(SmartsParseError::Parse{"replacement key must not be empty"});
  const std::size_t pass_limit = replacements.size() + 32;
  const std::size_t size_limit = std::max<std::size_t>(std::size_t{1} << 20, 64 * input.size());
  std::string scratch;
  for (std::size_t pass = 0;; ++pass) {
    const std::string* occurring = nullptr;
    for (const auto& [key, value] : replacements) {
      if (text.find(key) == std::string::npos) continue;
      occurring = &key;
      replace_all(text, key, value, scratch);
      if (text.size() > size_limit)
        return fail(SmartsParseError::Parse{"replacements grow the SMARTS text beyond " + std::to_string(size_limit) +
                                            " bytes"});
    }
    if (!occurring) return text;
    if (pass + 1 == pass_limit)
      return fail(SmartsParseError::Parse{"replacements do not settle: key '" + *occurring + "' still occurs after " +
                                          std::to_string(pass_limit) + " passes"});
  }
}

// "As drawn" ring-bond and substitution counts take their values from the query itself once the
// CX block is applied; a placeholder left in place would match no atom.
Result<void, SmartsParseError> resolve_drawn_counts(model::QueryGraph& graph) {
  if (graph.props.get(model::keys::k_needs_query_scan) == nullptr) return {};
  if (auto r = graph.props.remove(model::keys::k_needs_query_scan); !r)
    return fail(SmartsParseError::MoleculeProperty{std::move(r).error()});
  resolve_query_placeholders(graph);
  return {};
}

}  // namespace

errors::SmartsParseParams SmartsParseParams::debug_record() const {
  errors::SmartsParseParams r{allow_cxsmiles, strict_cxsmiles, parse_name, merge_hs, skip_cleanup, debug_parse, {}};
  for (const auto& [key, value] : replacements) r.replacements.emplace(PropertyText(key), PropertyText(value));
  return r;
}

std::string_view trim_ascii_whitespace(std::string_view text) noexcept {
  std::size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

namespace {

// The split of step one, as views of the input; only the replacements need a text of their own.
struct TextViews {
  std::string_view smarts;
  std::string_view name;
  std::string_view cx;
};

TextViews split_views(std::string_view text, const SmartsParseParams& params) {
  TextViews views{text, {}, {}};
  if (!params.allow_cxsmiles && !params.parse_name) return views;
  // A plain loop: the library's search for a set of bytes looks each byte up in the set.
  std::size_t cut = 0;
  while (cut < text.size() && text[cut] != ' ' && text[cut] != '\t') ++cut;
  if (cut == text.size() || cut == 0) return views;
  views.smarts = text.substr(0, cut);
  (params.allow_cxsmiles ? views.cx : views.name) = trim_ascii_whitespace(text.substr(cut));
  return views;
}

}  // namespace

Result<SmartsTextParts, SmartsParseError> split_smarts_name(std::string_view text, const SmartsParseParams& params) {
  const TextViews views = split_views(text, params);
  SmartsTextParts parts;
  QM_TRY(parts.smarts, apply_smarts_replacements(views.smarts, params.replacements));
  parts.name = std::string(views.name);
  parts.cx = std::string(views.cx);
  return parts;
}

namespace {

// The labels given so far, by the text of their recursive SMARTS: looked for one by one while there
// are few, as in every usual pattern, and in a map past that.
class RecursiveLabels {
 public:
  // The label of `key`, a new one (100 and up, in order of appearance) when it has none.
  std::size_t of(std::string_view key) {
    if (map_.empty()) {
      for (const auto& [text, label] : few_)
        if (text == key) return label;
      if (few_.size() < k_few) {
        few_.emplace_back(key, 100 + few_.size());
        return few_.back().second;
      }
      map_.insert(few_.begin(), few_.end());
    }
    return map_.emplace(key, 100 + map_.size()).first->second;
  }

 private:
  static constexpr std::size_t k_few = 16;
  std::vector<std::pair<std::string_view, std::size_t>> few_;
  std::map<std::string_view, std::size_t> map_;  // keys view the unlabelled input
};

}  // namespace

Result<std::string, SmartsParseError> label_recursive_smarts(std::string_view text) {
  enum : std::uint8_t { k_top, k_group, k_recursion };
  // Deeper text fails below, so the stacks never hold more than the limit and the two levels
  // around it.
  std::array<std::uint8_t, k_smarts_nesting_limit + 2> context;
  std::array<std::size_t, k_smarts_nesting_limit + 2> starts;
  std::size_t depth = 1, open_recursions = 0;
  context[0] = k_top;
  RecursiveLabels labels;
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;  // the input before this is in `out`
  std::size_t lead = 0;
  while (lead < text.size() && static_cast<unsigned char>(text[lead]) <= 0x20) ++lead;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '(') {
      context[depth++] = k_recursion;
      starts[open_recursions++] = i;
      ++i;
    } else if (c == '(') {
      context[depth++] = k_group;
    } else if (c == ')') {
      if (context[depth - 1] == k_top) return std::string(text);
      if (context[--depth] != k_recursion) continue;
      const std::size_t start = starts[--open_recursions];
      if (i + 1 < text.size() && text[i + 1] == '_') continue;
      const std::size_t label = labels.of(text.substr(start, i - start + 1));
      out.append(text, copied, i + 1 - copied);
      copied = i + 1;
      out += '_';
      out += std::to_string(label);
      continue;
    } else {
      continue;
    }
    // Deeper text would fail in the parser anyway; stopping here keeps the label map linear.
    if (depth - 1 > k_smarts_nesting_limit) {
      out.append(text, copied, i + 1 - copied);
      return fail(detail::nesting_error(out.size() - 1 - lead));
    }
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

Result<SmartsParseState, SmartsParseError> parse_smarts_graph_text(std::string_view labelled) {
  if (labelled.empty()) return SmartsParseState{};
  std::uint32_t bond_counter = 0;
  return detail::parse_smarts_text(labelled, smarts_scan_range(labelled), bond_counter, 0, 0);
}

void set_query_graph_name(model::QueryGraph& graph, std::string_view name) {
  std::ignore =
      graph.props.insert(PropertyText(model::keys::k_name), PropertyValue::of_string(PropertyText(name)));  // fixed key
}

namespace {

// The driver's stages into `graph`, a new graph.
Result<void, SmartsParseError> read_smarts_into(std::string_view text, const SmartsParseParams& params,
                                                model::QueryGraph& graph) {
  if (params.debug_parse) return fail(SmartsParseError::UnsupportedFeature{"Bison debug_parse diagnostic output"});
  const TextViews parts = split_views(text, params);
  std::string replaced, labelled_text;
  std::string_view labelled = parts.smarts;
  if (!params.replacements.empty()) {
    QM_TRY(replaced, apply_smarts_replacements(labelled, params.replacements));
    labelled = replaced;
  }
  if (labelled.find("$(") != std::string_view::npos) {
    QM_TRY(labelled_text, label_recursive_smarts(labelled));
    labelled = labelled_text;
  }
  // The working properties only matter to a caller that keeps them and to a CX block, which names
  // bonds by their text numbers; otherwise the clean-up would remove them at once.
  const bool cx_block = !parts.cx.empty() && parts.cx.front() == '|';
  {
    // The lease ends with the assembly: the later stages may read SMARTS of their own.
    const detail::ScratchLease lease(0);
    if (!labelled.empty()) {
      std::uint32_t bond_counter = 0;
      QM_TRY_VOID(detail::parse_smarts_text_into(labelled, smarts_scan_range(labelled), bond_counter, 0, 0, *lease));
    }
    QM_TRY_VOID(
        detail::adjust_chirality((*lease).state, params.skip_cleanup || cx_block, detail::StateOrigin::Grammar, graph));
  }

  bool name_on = params.parse_name;
  std::size_t cx_cursor = 0;
  bool cx_applied = false;
  if (!parts.cx.empty()) {
    if (parts.cx.front() != '|') {
      if (!params.parse_name && params.strict_cxsmiles)
        return fail(SmartsParseError::CxSmiles{"CXSMILES extension does not start with | and parseName=false"});
    } else {
      cx_applied = true;
      if (graph.atoms.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(SmartsParseError::CxSmiles{"CX atom count exceeds source unsigned32 domain"});
      const cx::CxExtensions block =
          cx::parse_cx_extensions(parts.cx, cx::CxAtomWindow{0, static_cast<std::uint32_t>(graph.atoms.size())});
      cx_cursor = block.consumed;
      std::uint64_t replay_cursor = block.consumed;
      if (auto applied = apply_cx_extensions_to_query(graph, block, replay_cursor); !applied) {
        if (params.strict_cxsmiles) return fail(std::move(applied).error());
        cx_cursor = replay_cursor;
        name_on = false;
      } else if (!block.complete) {
        if (params.strict_cxsmiles) return fail(SmartsParseError::CxSmiles{"failure parsing CXSMILES extensions"});
        name_on = false;
      }
      if (cx_cursor > parts.cx.size())
        return fail(SmartsParseError::CxSmiles{"CX source cursor exceeds the counted extension"});
      QM_TRY_VOID(resolve_drawn_counts(graph));
      if (auto r = set_cxsmiles_data_property(graph, parts.cx.substr(0, cx_cursor)); !r)
        return fail(SmartsParseError::MoleculeProperty{std::move(r).error()});
    }
  }
  std::string_view name = parts.name;
  if (name_on && cx_cursor < parts.cx.size()) name = trim_ascii_whitespace(parts.cx.substr(cx_cursor));

  if (params.merge_hs) QM_TRY_VOID(merge_query_hydrogens(graph));
  // The grammar's graph, untouched by a CX block or the merge, is consistent and carries no marker,
  // so without a directional bond the detection would find nothing.
  const auto directional = [](const model::QueryBond& row) {
    return row.bond.direction == types::BondDirection::EndUpRight ||
           row.bond.direction == types::BondDirection::EndDownRight;
  };
  if (cx_applied || params.merge_hs || std::any_of(graph.bonds.begin(), graph.bonds.end(), directional))
    QM_TRY_VOID(detect_query_bond_stereo(graph));
  if (!params.skip_cleanup) QM_TRY_VOID(cleanup_smarts_parse_properties(graph));
  if (!name.empty()) set_query_graph_name(graph, name);
  return {};
}

}  // namespace

Result<model::QueryGraph, SmartsParseError> parse_smarts_with_params(std::string_view text,
                                                                     const SmartsParseParams& params) {
  // The graph is read in the result it is returned in (one return of it, so it is not moved out).
  Result<model::QueryGraph, SmartsParseError> graph(std::in_place);
  if (auto read = read_smarts_into(text, params, *graph); !read) graph = fail(std::move(read).error());
  return graph;
}

Result<void, SmartsParseError> parse_smarts_at(std::string_view text, const SmartsParseParams& params,
                                               model::QueryGraph* storage) {
  model::QueryGraph& graph = *std::construct_at(storage);
  Result<void, SmartsParseError> read;
  try {
    read = read_smarts_into(text, params, graph);
  } catch (...) {
    std::destroy_at(storage);
    throw;
  }
  if (!read) std::destroy_at(storage);
  return read;
}

Result<model::QueryGraph, SmartsParseError> parse_smarts(std::string_view text) {
  return parse_smarts_with_params(text, SmartsParseParams{});
}

}  // namespace quillmere::search
