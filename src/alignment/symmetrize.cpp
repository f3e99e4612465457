// The terminal-group pattern, read once per process, and the edit of the matched atoms and bonds.
#include "quillmere/alignment/symmetrize.hpp"

#include <string>
#include <string_view>

#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::alignment {
namespace {

// The terminal atom: O or N with one explicit connection, single-bonded to an atom that is
// double-bonded to another such atom, or the other way round; then any neighbour.
constexpr std::string_view k_template =
    "[{atomPattern};$([{atomPattern}]-[*]=[{atomPattern}]),$([{atomPattern}]=[*]-[{atomPattern}])]~[*]";
constexpr std::string_view k_slot = "{atomPattern}";
constexpr std::string_view k_filling = "O,N;D1";

// Replaces each slot in the template with the filling. The search runs only on what is left of the
// template, so inserted text is never scanned again. After the last slot, the tail "])]~[*]"
// remains in rest and has to be appended separately.
std::string filled_template() {
  std::string out;
  std::string_view rest = k_template;
  for (std::size_t at = rest.find(k_slot); at != std::string_view::npos; at = rest.find(k_slot)) {
    out.append(rest.substr(0, at)).append(k_filling);
    rest.remove_prefix(at + k_slot.size());
  }
  out.append(rest);
  return out;
}

// The function-local static is initialised once, even when several threads make the first call
// together. A parse failure is stored the same way, so every later call sees the same error.
const Result<model::QueryGraph, errors::SmartsParseError>& terminal_group_query() {
  static const Result<model::QueryGraph, errors::SmartsParseError> query = search::parse_smarts(filled_template());
  return query;
}

search::SubstructMatchParams template_params() {
  search::SubstructMatchParams p;
  p.max_matches = 1000;
  p.uniquify = true;
  p.recursion_possible = true;
  p.max_recursive_matches = 1000;
  p.num_threads = 1;
  return p;
}

}  // namespace

// The query is taken by value, so a failure halfway through the matches discards a partly edited
// copy. Atom and bond indices found in the topology are used directly on the query, so both must
// be numbered alike.
Result<model::QueryGraph, errors::AlignmentError> symmetrize_terminal_groups(model::QueryGraph query,
                                                                             const search::MatchTarget& topology) {
  using errors::AlignmentError;
  const auto& pattern = terminal_group_query();
  if (!pattern) return fail(AlignmentError::QueryParse{pattern.error()});
  auto matches = search::find_substruct_matches_default(topology, *pattern, template_params());
  if (!matches) return fail(AlignmentError::Matching{std::move(matches).error()});
  const model::Topology& topo = *topology.topology;
  for (const search::MatchResult& match : *matches) {
    // The mapping follows the pattern's atom order: entry 0 is the terminal O or N, entry 1 the
    // neighbour after "~". In a carboxylate each oxygen matches with the shared carbon, so both
    // bonds get relaxed.
    const std::uint64_t terminal = match.atom_mapping[0];
    const std::uint64_t centre = match.atom_mapping[1];
    std::optional<types::BondId> bond;
    for (const model::AdjacencyEntry& e : topo.neighbors(types::AtomId{terminal})) {
      if (types::index(e.neighbor) == centre) {
        bond = e.bond;
        break;
      }
    }
    // Must come before the edits below, which index the query without a bounds check.
    if (!bond || terminal >= query.atoms.size() || types::index(*bond) >= query.bonds.size()) {
      return fail(AlignmentError::TerminalGroupSymmetrization{.message = "could not find expected terminal bond"});
    }
    query.atoms[terminal].properties.formal_charge = 0;
    const model::Bond& source = topo.bond(*bond);
    // Built afresh, so anything else the old query bond held is dropped. Identity and end atoms
    // come from the topology.
    model::QueryBond relaxed;
    relaxed.bond.id = source.id;
    relaxed.bond.begin = source.begin;
    relaxed.bond.end = source.end;
    relaxed.predicate = model::BondPredicate::OrderIn{{types::BondOrder::Single, types::BondOrder::Double}};
    relaxed.predicate_origin = model::PredicateOrigin::Explicit;
    query.bonds[types::index(*bond)] = std::move(relaxed);
  }
  return query;
}

}  // namespace quillmere::alignment
