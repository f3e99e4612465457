// Parsed SMARTS into a query graph: assembly of the parse state, and chirality re-expressed from
// the written neighbour order to the stored one.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <tuple>

#include "quillmere/core/stereo/parser_stereo_order.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/model/property_keys.hpp"
#include "smarts_parser.hpp"

namespace quillmere::search {
namespace detail {
namespace {

using errors::SmartsParseError;
using model::PropertyValue;
using model::QueryGraph;
using types::BondOrder;
using types::ChiralTag;
using types::PropertyText;

SmartsParseError carrier_error(std::string text) {
  return SmartsParseError::ParserCarrier{errors::PropertyAccessError::Model{std::move(text)}};
}

bool is_tetrahedral(ChiralTag t) noexcept { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }

std::uint32_t class_maximum(ChiralTag t) noexcept {
  switch (t) {
    case ChiralTag::Tetrahedral:
    case ChiralTag::Allene:
      return 2;
    default:
      return core::stereo_class_count(t);  // 3, 20, 30; 0 for tags without permutations
  }
}

// Per atom, its ring-closure bonds in text order: ring_bonds[begin[a] .. begin[a + 1]).
struct RingBondLists {
  std::vector<std::size_t> begin;
  std::vector<std::int64_t> bonds;

  RingBondLists(const SmartsParseState& st, std::size_t atom_count) : begin(atom_count + 1, 0) {
    for (const auto& r : st.ring_closures) ++begin[r.atom + 1];
    for (std::size_t a = 0; a < atom_count; ++a) begin[a + 1] += begin[a];
    bonds.resize(st.ring_closures.size());
    std::vector<std::size_t> fill(begin.begin(), begin.end() - 1);
    for (const auto& r : st.ring_closures) bonds[fill[r.atom]++] = r.bond;
  }
  [[nodiscard]] std::span<const std::int64_t> of(std::size_t atom) const noexcept {
    return {bonds.data() + begin[atom], begin[atom + 1] - begin[atom]};
  }
};

// The atom's bonds in the order the text writes them: neighbours that precede it, its ring
// closures at its own place, then its branches and the next atom.
Result<void, SmartsParseError> smiles_bond_order(std::uint64_t atom, const QueryGraph& g,
                                                 std::span<const std::int64_t> ring_bonds,
                                                 std::vector<std::uint64_t>& out) {
  struct Entry {
    std::uint64_t atom;
    std::optional<std::uint64_t> bond;
  };
  std::vector<Entry> entries;
  entries.reserve(g.adjacency[atom].size() + 1);
  entries.push_back({atom, std::nullopt});
  for (const model::QueryNeighbor& n : g.adjacency[atom]) {
    const bool ring =
        std::find(ring_bonds.begin(), ring_bonds.end(), static_cast<std::int64_t>(n.second)) != ring_bonds.end();
    if (!ring) entries.push_back({n.first, n.second});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.atom < b.atom; });
  out.clear();
  bool sentinel = false;
  for (const Entry& e : entries) {
    if (!e.bond) {
      sentinel = true;
      for (std::int64_t b : ring_bonds) out.push_back(static_cast<std::uint64_t>(b));
    } else {
      out.push_back(*e.bond);
    }
  }
  if (!sentinel) return fail(carrier_error("SMILES atom is absent from bond ordering"));
  for (std::uint64_t b : out) {
    const model::Bond& bond = g.bonds[b].bond;
    if (index(bond.begin) != atom && index(bond.end) != atom)
      return fail(carrier_error("SMILES bond ordering contains a non-incident bond"));
  }
  return {};
}

// Exchanges that turn `work` (the stored order) into `written`; -1 when they are not orders of the
// same bonds.
int count_transpositions(std::span<const std::uint64_t> written, std::vector<std::uint64_t>& work) {
  if (written.size() != work.size()) return -1;
  int count = 0;
  for (std::size_t p = 0; p < written.size(); ++p) {
    if (work[p] == written[p]) continue;
    const auto it = std::find(work.begin() + static_cast<std::ptrdiff_t>(p) + 1, work.end(), written[p]);
    if (it == work.end()) return -1;
    std::iter_swap(work.begin() + static_cast<std::ptrdiff_t>(p), it);
    ++count;
  }
  return count;
}

// The rare fields of a bond that holds only its two working properties, "_cxsmilesBondIdx" =
// `cx_index` and, for an unwritten bond symbol, "_unspecifiedOrder" = 1: one object for each small
// index and flag, which every such bond shares (an edit copies it first). Each is made by the inserts
// the bond would make, so its store is the same; nothing for a larger index.
const model::BondRareFields* working_bond_fields(std::uint32_t cx_index, bool unspecified) {
  constexpr std::uint32_t k_indices = 128;
  static const std::array<model::BondRareFields, 2 * k_indices> k_held = [] {
    std::array<model::BondRareFields, 2 * k_indices> made;
    for (std::uint32_t i = 0; i < made.size(); ++i) {
      model::PropertyStore& props = made[i].properties;
      // Neither insert can fail: the keys are fixed and non-empty.
      std::ignore = props.insert(PropertyText(model::keys::k_cxsmiles_bond_index), PropertyValue::of_uint(i / 2));
      if (i % 2 != 0)
        std::ignore = props.insert(PropertyText(model::keys::k_unspecified_order), PropertyValue::of_int(1));
    }
    return made;
  }();
  if (cx_index >= k_indices) return nullptr;
  return &k_held[std::size_t{cx_index} * 2 + (unspecified ? 1 : 0)];
}

}  // namespace

Result<void, SmartsParseError> assemble_query_graph(SmartsParseState& st, bool working_properties, StateOrigin origin,
                                                    QueryGraph& g) {
  const std::size_t n_bonds = st.bond_predicates.size();
  const std::size_t n_atoms = st.atoms.size();
  bool aligned = st.bond_orders.size() == n_bonds && st.bond_directions.size() == n_bonds &&
                 st.cx_bond_indices.size() == n_bonds && st.unspecified_order_flags.size() == n_bonds &&
                 st.bond_endpoints.size() == n_bonds && st.start_atoms.size() == n_atoms;
  // The grammar gives each atom its position as its id when it makes the row; a caller's ids are checked.
  if (origin == StateOrigin::Caller)
    for (std::size_t a = 0; aligned && a < n_atoms; ++a) aligned = index(st.atoms[a].id) == a;
  for (const auto& r : st.ring_closures) aligned = aligned && r.atom < n_atoms;
  if (!aligned) return fail(SmartsParseError::Parse{"SMARTS parser state has misaligned graph arrays"});

  g.bonds.reserve(n_bonds);
  // Degrees of the usual small pattern are counted on the stack.
  constexpr std::size_t k_stack_atoms = 256;
  std::array<std::uint32_t, k_stack_atoms> stack_degree;  // the first n_atoms are zeroed below
  std::vector<std::uint32_t> heap_degree;
  if (n_atoms > k_stack_atoms) heap_degree.assign(n_atoms, 0);
  const std::span<std::uint32_t> degree = n_atoms > k_stack_atoms
                                              ? std::span<std::uint32_t>(heap_degree)
                                              : std::span<std::uint32_t>(stack_degree.data(), n_atoms);
  std::fill(degree.begin(), degree.end(), 0);
  for (std::size_t i = 0; i < n_bonds; ++i) {
    const auto [begin, end] = st.bond_endpoints[i];
    if (begin >= n_atoms || end >= n_atoms)
      return fail(
          SmartsParseError::Parse{"SMARTS bond " + std::to_string(i) + " references an atom outside the graph"});
    model::QueryBond& row = g.bonds.emplace_back(DefaultInitialized{});
    row.bond.id = BondId{i};
    row.bond.begin = AtomId{begin};
    row.bond.end = AtomId{end};
    row.bond.order = st.bond_orders[i];
    row.bond.direction = st.bond_directions[i];
    row.predicate = std::move(st.bond_predicates[i]);
    if (working_properties) {
      if (const model::BondRareFields* held =
              working_bond_fields(st.cx_bond_indices[i], st.unspecified_order_flags[i] != 0)) {
        row.bond.rare_fields = model::BondRareFieldsBox::shared(*held);
      } else {
        // Neither insert can fail: the keys are fixed and non-empty. One edit makes both.
        row.bond.edit_properties([&](model::PropertyStore& props) {
          std::ignore = props.insert(PropertyText(model::keys::k_cxsmiles_bond_index),
                                     PropertyValue::of_uint(st.cx_bond_indices[i]));
          if (st.unspecified_order_flags[i])
            std::ignore = props.insert(PropertyText(model::keys::k_unspecified_order), PropertyValue::of_int(1));
        });
      }
    }
    ++degree[begin];
    ++degree[end];
  }
  // Each list gets its full room first (a heap block only past the room in place), then is filled
  // in bond order.
  g.adjacency.clear();
  g.adjacency.resize(n_atoms);
  for (std::size_t a = 0; a < n_atoms; ++a) g.adjacency[a].reserve(degree[a]);
  for (std::size_t i = 0; i < n_bonds; ++i) {
    const auto [begin, end] = st.bond_endpoints[i];
    g.adjacency[begin].emplace_back(end, i);
    g.adjacency[end].emplace_back(begin, i);
  }
  g.atoms = std::move(st.atoms);
  if (working_properties && st.ring_closures.empty()) {
    // Most recursive SMARTS close no ring: their atoms take the start marks only.
    for (std::size_t a = 0; a < n_atoms; ++a)
      if (st.start_atoms[a])
        std::ignore =
            g.atoms[a].properties.props.insert(PropertyText(model::keys::k_smiles_start), PropertyValue::of_int(1));
  } else if (working_properties) {
    const RingBondLists rings(st, n_atoms);
    for (std::size_t a = 0; a < n_atoms; ++a) {
      model::PropertyStore& props = g.atoms[a].properties.props;
      if (st.start_atoms[a])
        std::ignore = props.insert(PropertyText(model::keys::k_smiles_start), PropertyValue::of_int(1));
      const auto ring_bonds = rings.of(a);
      if (ring_bonds.empty()) continue;
      std::vector<std::int32_t> values(ring_bonds.size());
      std::transform(ring_bonds.begin(), ring_bonds.end(), values.begin(),
                     [](std::int64_t b) { return static_cast<std::int32_t>(b); });
      std::ignore =
          props.insert(PropertyText(model::keys::k_ring_closures), PropertyValue::of_int_vector(std::move(values)));
    }
  }
  if (origin == StateOrigin::Caller) {
    if (auto valid = model::validate_query_graph(g); !valid)
      return fail(SmartsParseError::Parse{valid.error().message()});
  }
  return {};
}

Result<void, SmartsParseError> adjust_chirality(SmartsParseState& st, bool working_properties, StateOrigin origin,
                                                QueryGraph& g) {
  // Assembly takes the atoms and predicates; the flags and ring closures stay in the state.
  QM_TRY_VOID(assemble_query_graph(st, working_properties, origin, g));
  const std::vector<std::uint8_t>& unspecified = st.unspecified_order_flags;
  const std::vector<std::uint8_t>& starts = st.start_atoms;

  // Permutation numbers against their class, and explicit tetrahedral classes as plain marks.
  for (model::QueryAtom& atom : g.atoms) {
    model::AtomProperties& p = atom.properties;
    if (static_cast<unsigned>(p.chiral_tag) < static_cast<unsigned>(ChiralTag::Tetrahedral) || !p.chiral_permutation())
      continue;
    if (*p.chiral_permutation() > class_maximum(p.chiral_tag))
      return fail(SmartsParseError::Parse{"Invalid chiral specification on atom " + std::to_string(index(atom.id))});
    if (p.chiral_tag == ChiralTag::Tetrahedral) {
      p.chiral_tag = *p.chiral_permutation() < 2 ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
      p.set_chiral_permutation(std::nullopt);
    }
  }
  // Bonds written without a symbol take their order from their atoms.
  for (std::size_t i = 0; i < g.bonds.size(); ++i) {
    if (!unspecified[i]) continue;
    model::Bond& b = g.bonds[i].bond;
    const bool aromatic =
        g.atoms[index(b.begin)].properties.is_aromatic && g.atoms[index(b.end)].properties.is_aromatic;
    b.order = aromatic ? BondOrder::Aromatic : BondOrder::Single;
    b.is_aromatic = aromatic;
  }
  for (const auto& r : st.ring_closures)
    if (r.bond < 0) return fail(carrier_error("query ring closure remained unresolved during chirality adjustment"));
  const auto chiral = [](const model::QueryAtom& a) {
    return is_tetrahedral(a.properties.chiral_tag) || core::stereo_class_size(a.properties.chiral_tag) != 0;
  };
  if (std::none_of(g.atoms.begin(), g.atoms.end(), chiral)) return {};
  const RingBondLists rings(st, g.atoms.size());

  struct NewChirality {
    std::size_t atom;
    ChiralTag tag;
    std::optional<std::uint32_t> permutation;
  };
  std::vector<NewChirality> changes;
  std::vector<std::uint64_t> written, stored;
  std::vector<core::StereoNeighbor> probe;
  std::vector<BondId> target;
  for (std::size_t a = 0; a < g.atoms.size(); ++a) {
    const model::AtomProperties& p = g.atoms[a].properties;
    const bool tetrahedral = is_tetrahedral(p.chiral_tag);
    if (!tetrahedral && core::stereo_class_size(p.chiral_tag) == 0) continue;
    const auto ring_bonds = rings.of(a);
    QM_TRY_VOID(smiles_bond_order(a, g, ring_bonds, written));
    if (tetrahedral) {
      stored.clear();
      for (const model::QueryNeighbor& n : g.adjacency[a]) stored.push_back(n.second);
      int swaps = count_transpositions(written, stored);
      if (swaps < 0) return fail(carrier_error("SMILES and storage bond orderings are not permutations"));
      if (core::ParserStereoOrder::implicit_ligand_moves(g.adjacency[a].size(), starts[a] != 0)) ++swaps;
      const ChiralTag tag = swaps % 2 == 0                             ? p.chiral_tag
                            : p.chiral_tag == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw
                                                                       : ChiralTag::TetrahedralCw;
      changes.push_back({a, tag, p.chiral_permutation()});
      continue;
    }
    probe.clear();
    for (std::uint64_t b : written) probe.emplace_back(BondId{b});
    core::ParserStereoOrder::insert_implicit_neighbors(probe, p.chiral_tag, starts[a] != 0);
    target.clear();
    for (const model::QueryNeighbor& n : g.adjacency[a]) target.push_back(BondId{n.second});
    auto permutation =
        core::order_parser_stereo_neighbors(p.chiral_permutation().value_or(0), p.chiral_tag, g.bonds.size(), target,
                                            probe, core::StereoOrderDirection::SourceToTarget);
    if (!permutation) return fail(carrier_error(permutation.error().message()));
    changes.push_back({a, p.chiral_tag, *permutation});
  }
  for (const NewChirality& c : changes) {
    g.atoms[c.atom].properties.chiral_tag = c.tag;
    g.atoms[c.atom].properties.set_chiral_permutation(c.permutation);
  }
  return {};
}

}  // namespace detail

Result<model::QueryGraph, errors::SmartsParseError> assemble_parsed_query_graph(SmartsParseState state) {
  model::QueryGraph g;
  QM_TRY_VOID(detail::assemble_query_graph(state, true, detail::StateOrigin::Caller, g));
  return g;
}

Result<model::QueryGraph, errors::SmartsParseError> adjust_parsed_chirality(SmartsParseState state) {
  model::QueryGraph g;
  QM_TRY_VOID(detail::adjust_chirality(state, true, detail::StateOrigin::Caller, g));
  return g;
}

}  // namespace quillmere::search
