// The pattern fingerprint of molecules and query graphs: thirteen generic patterns matched
// without uniquifying, every match hashed from its elements and bond orders.
#include <limits>
#include <variant>

#include "fingerprint_patterns.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/fingerprints/path_fingerprints.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/search/query_evaluation.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::fingerprints {

namespace {

using E = PatternFingerprintError;
using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;

constexpr std::uint32_t k_count_salt = 0xBEEF;
constexpr std::uint32_t k_tautomer_bond = 0xFFFFFFFFu;
// The limit applies to each pattern's own search, not to the run as a whole.
constexpr std::uint64_t k_max_pattern_matches = 100000000;

// The patterns are parsed and compiled once, on the first call, and the outcome is kept in a
// static, so the returned pointer stays valid between calls and needs no freeing. A failure is
// kept too: later calls report it again without another attempt.
Result<const std::vector<search::CompiledQuery>*, E> compiled_pattern_fingerprint_queries() {
  using Outcome = std::variant<std::vector<search::CompiledQuery>, E>;
  static const Outcome outcome = []() -> Outcome {
    std::vector<search::CompiledQuery> out;
    for (std::string_view text : detail::k_pattern_fingerprint_smarts) {
      auto parsed = search::parse_smarts_with_params(text, search::SmartsParseParams{});
      if (!parsed) return E::Smarts{errors::Box<errors::SmartsParseError>(std::move(parsed).error())};
      auto compiled = search::compile_query(*std::move(parsed));
      if (!compiled) return E::QueryCompile{std::move(compiled).error()};
      out.push_back(*std::move(compiled));
    }
    return out;
  }();
  // The stored error has to stay in place for later calls, so a copy is handed out.
  if (const auto* e = std::get_if<E>(&outcome)) return fail(e->copy());
  return &std::get<std::vector<search::CompiledQuery>>(outcome);
}

bool element_leaf(const AtomPredicate& leaf) noexcept {
  return leaf.get_if<AtomPredicate::AtomicNumber>() != nullptr || leaf.get_if<AtomPredicate::AtomType>() != nullptr;
}

// A query atom whose test is more than one element: a molecule it matches may hold any of several
// elements there, so its matches add no atom or bond bits.
bool complex_query_atom(const model::QueryAtom& atom) {
  // A predicate derived from the carrier atom counts as simple whatever its tree looks like.
  if (atom.predicate_origin == model::PredicateOrigin::CarrierDerived) return false;
  const AtomPredicateTree& tree = atom.predicate;
  if (const AtomPredicate* leaf = tree.leaf()) return !element_leaf(*leaf);
  const auto* all = std::get_if<AtomPredicateTree::And>(&tree.node());
  if (all == nullptr) return true;  // Or, Xor, Not
  bool saw_element = false;
  // saw_element gathers over all the operands, so an And that names no element turns out complex
  // even when no single operand is.
  for (const AtomPredicateTree& child : all->operands)
    if (search::atom_predicate_is_complex(child, saw_element)) return true;
  return !saw_element;
}

// A bond test other than one plain bond order.
bool query_bond(const BondPredicateTree& tree) noexcept {
  // A composite tree has no leaf and so counts as a query bond, as does a leaf that lists several
  // orders.
  const BondPredicate* leaf = tree.leaf();
  return leaf == nullptr || leaf->get_if<BondPredicate::Order>() == nullptr;
}

// "single or double or aromatic" and "single or aromatic", also under one Not: the bonds a
// tautomer may move.
bool tautomer_bond(const BondPredicateTree& tree) noexcept {
  const BondPredicateTree* t = &tree;
  // Just one Not is looked through; under a second one there is no leaf and the answer is false.
  if (const auto* negated = std::get_if<BondPredicateTree::Not>(&t->node())) t = &*negated->operand;
  const BondPredicate* leaf = t->leaf();
  if (leaf == nullptr) return false;
  const auto* in = leaf->get_if<BondPredicate::OrderIn>();
  if (in == nullptr) return false;
  using types::BondOrder;
  const model::BondOrderList& v = in->value;
  return v == model::BondOrderList{BondOrder::Single, BondOrder::Double, BondOrder::Aromatic} ||
         v == model::BondOrderList{BondOrder::Single, BondOrder::Aromatic};
}

// The aromatic flag wins over the stored order, so a flagged bond gives 12 even if it is stored as
// single or double.
std::uint32_t bond_value(const model::Bond& bond) noexcept {
  return bond.is_aromatic ? 12u : static_cast<std::uint32_t>(bond.order);
}

}  // namespace

// Every match sets a count bit. A match without complex atoms may also set a bit for its elements
// and bond orders and, when `tautomeric`, one that treats movable bonds alike. `rings` may be
// null; if given, it must describe the graph being matched.
Result<Fingerprint, PatternFingerprintError> pattern_fingerprint(PatternSource source,
                                                                 const core::SourceRingInfo* rings,
                                                                 std::uint64_t n_bits, bool tautomeric) {
  // The size is the divisor of every `% bits` below, so zero has to be refused first.
  if (n_bits == 0) return fail(E::EmptyFingerprint{});
  // This precedes the dense limit so that a size such as 5000000000 gets the message about 32
  // bits, while 20000000 gets the one below.
  if (n_bits > std::numeric_limits<std::uint32_t>::max())
    return fail(E::InvalidArguments{"pattern n_bits exceeds the width of an unsigned 32-bit integer"});
  if (n_bits > k_max_dense_fingerprint_bits)
    return fail(E::InvalidArguments{"n_bits of a dense fingerprint must be at most 16777216"});
  const auto bits = static_cast<std::uint32_t>(n_bits);
  Fingerprint fp(bits);
  QM_TRY(const std::vector<search::CompiledQuery>* patterns, compiled_pattern_fingerprint_queries());

  const model::QueryGraph* query = nullptr;
  // Owns the topology built for a query graph. target_graph points into it, so it is declared
  // outside the branch to last until the matching ends.
  std::optional<model::Topology> carrier;
  const model::Topology* target_graph = nullptr;
  if (const auto* q = std::get_if<const model::QueryGraph*>(&source)) {
    query = *q;
    if (auto valid = model::validate_query_graph(*query); !valid) return fail(E::Query{std::move(valid).error()});
    // The carrier must keep the query's atom and bond numbering, because the loops below index
    // query->atoms and query->bonds with the carrier's indices.
    auto built = query_carrier_topology(*query);
    if (!built) return fail(E::Topology{std::move(built).error()});
    target_graph = &carrier.emplace(*std::move(built));
  } else {
    target_graph = std::get<const model::Topology*>(source);
  }
  const model::Topology& graph = *target_graph;
  const std::uint64_t n = graph.atom_count();
  const std::uint64_t m = graph.bond_count();

  // Holds ring information computed here when the caller's is absent, uninitialised or of unknown
  // kind; `rings` is then redirected to it.
  std::optional<core::SourceRingInfo> found;
  if (rings == nullptr || !rings->initialized() || rings->find_type() == core::RingFindType::Unknown) {
    auto computed = core::compute_ring_info_for_graph(core::RingGraphView::of(graph));
    if (!computed) return fail(E::Rings{std::move(computed).error()});
    rings = &found.emplace(*std::move(computed));
  }
  const auto context = [](errors::PreparedTargetError e) {
    return fail(E::QueryContext{errors::Box<errors::PreparedTargetError>(std::move(e))});
  };
  using errors::PreparedTargetError;
  const std::uint64_t ra = rings->atom_members().row_count();
  const std::uint64_t rb = rings->bond_members().row_count();
  // Just a surplus of rows is refused here; tables with fewer rows than atoms or bonds go on to
  // the extents check.
  if (ra > n) return context(PreparedTargetError::RingMembershipRows{"atoms", n, ra});
  if (rb > m) return context(PreparedTargetError::RingMembershipRows{"bonds", m, rb});
  if (auto extents = search::check_ring_info_extents(ra, rb, *rings); !extents)
    return context(std::move(extents).error());
  search::MatchTarget target = search::MatchTarget::of(graph, rings);
  target.stereo_groups = {};
  // Built once and shared by all the patterns. It borrows the adjacency and the rings, so both
  // must outlive the loop.
  const search::PreparedTarget prepared = search::PreparedTarget::borrowing(graph.adjacency(), rings, std::nullopt);

  // Stays zero for a molecule, so matches are skipped for complex atoms in query graphs alone.
  std::vector<std::uint8_t> complex_atom(n, 0);
  std::vector<std::uint32_t> element(n, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    if (query != nullptr) {
      complex_atom[a] = complex_query_atom(query->atoms[a]) ? 1 : 0;
      element[a] = query_atom_screening_element(query->atoms[a]);
    } else {
      element[a] = graph.atom(AtomId{a}).element.atomic_number();
    }
  }
  std::vector<std::uint8_t> query_flag(m, 0);
  std::vector<std::uint8_t> tautomer_flag(m, 0);
  for (std::uint64_t b = 0; b < m; ++b) {
    const BondPredicateTree* predicate = nullptr;
    if (query != nullptr) {
      // A bond whose predicate is not explicit keeps both flags at 0 and is hashed by its order
      // like a molecule's bond.
      if (query->bonds[b].predicate_origin == model::PredicateOrigin::Explicit) predicate = &query->bonds[b].predicate;
    } else if (const model::Bond& bond = graph.bond(BondId{b}); bond.query()) {
      // A molecule's bond can carry a query as well, and is then flagged in the same way.
      predicate = &bond.query()->predicate;
    }
    if (predicate == nullptr) continue;
    query_flag[b] = query_bond(*predicate) ? 1 : 0;
    // Without `tautomeric` the flag stays 0, so any query bond ends the bond hashing of its match.
    if (tautomeric) tautomer_flag[b] = tautomer_bond(*predicate) ? 1 : 0;
  }

  search::SubstructMatchParams params;
  params.max_matches = k_max_pattern_matches;
  // The same atoms matched in another order form another row. Each row is hashed, so the bits do
  // not depend on which order the matcher meets first.
  params.uniquify = false;
  for (std::size_t pi = 0; pi < patterns->size(); ++pi) {
    const search::CompiledQuery& pattern = (*patterns)[pi];
    const auto p = static_cast<std::uint32_t>(pi + 1);
    auto matches = search::find_substruct_matches_generic(target, pattern, params, prepared);
    if (!matches) return fail(E::Match{errors::Box<errors::SubstructMatchError>(std::move(matches).error())});
    // If the third pattern had 3 atoms and 2 bonds, h would start at 3 + 5 = 8.
    std::uint32_t h = p + static_cast<std::uint32_t>(pattern.num_atoms + pattern.num_bonds);
    for (const std::vector<std::uint64_t>& row : *matches) {
      // h runs on from match to match, so k matches set the first k values of one chain and a
      // target with more matches sets those same bits and further ones. This comes before the
      // complex-atom test, so skipped matches still count.
      h = hash_combine32(h, k_count_salt);
      fp.set(h % bits);
      std::uint32_t atoms_hash = p;
      bool skip = false;
      for (std::uint64_t t : row) {
        if (complex_atom[t] != 0) {
          skip = true;
          break;
        }
        // Elements enter in the order of the pattern's atoms, which is the order of the row.
        atoms_hash = hash_combine32(atoms_hash, element[t]);
      }
      if (skip) continue;
      if (pattern.num_bonds == 0) {
        fp.set(atoms_hash % bits);
        continue;
      }
      std::uint32_t bonds_hash = atoms_hash;
      std::uint32_t tautomer_hash = atoms_hash;
      bool saw_query_bond = false;
      bool stop = false;
      // The edges give positions in the row, which are turned into target atoms and then into the
      // bond joining them.
      for (const auto& [begin, end] : pattern.edges) {
        const std::uint64_t from = row[begin];
        const std::uint64_t to = row[end];
        std::uint64_t found_bond = search::k_no_index;
        for (const model::AdjacencyEntry& e : graph.adjacency().neighbors(AtomId{from}))
          if (index(e.neighbor) == to) {
            found_bond = index(e.bond);
            break;
          }
        // A match should map each pattern edge onto a bond; if one is missing, the whole
        // fingerprint fails instead of dropping the match.
        if (found_bond == search::k_no_index)
          return fail(E::InvalidArguments{"Pattern substructure mapping does not preserve query bond"});
        const model::Bond& bond = graph.bond(BondId{found_bond});
        if (query_flag[found_bond] != 0) {
          saw_query_bond = true;
          // A query bond that is not a tautomer bond leaves nothing definite to hash, so both bond
          // bits of this match are given up. Its count bit remains.
          if (tautomer_flag[found_bond] == 0) {
            stop = true;
            break;
          }
        }
        // Any other bond adds nothing: a match over one single and one triple bond mixes
        // k_tautomer_bond in once.
        if (tautomeric &&
            (tautomer_flag[found_bond] != 0 || bond.is_aromatic || bond.order == types::BondOrder::Single ||
             bond.order == types::BondOrder::Double || bond.order == types::BondOrder::Aromatic))
          tautomer_hash = hash_combine32(tautomer_hash, k_tautomer_bond);
        if (!saw_query_bond) bonds_hash = hash_combine32(bonds_hash, bond_value(bond));
      }
      if (stop) continue;
      // With a tautomer query bond the orders are unknown and just the tautomer bit is set. A
      // molecule with a double bond there sets both bits, so it still shares the query's tautomer
      // bit.
      if (!saw_query_bond) fp.set(bonds_hash % bits);
      if (tautomeric) fp.set(tautomer_hash % bits);
    }
  }
  return fp;
}

}  // namespace quillmere::fingerprints
