// Path and layered fingerprints: the shared path enumeration and query rules, the per-path hashes,
// density folding, and the molecular hash.
#include "quillmere/fingerprints/path_fingerprints.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "quillmere/core/rings/paths.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/fingerprints/rng.hpp"
#include "subgraph_walk.hpp"

namespace quillmere::fingerprints {
namespace {

using model::BondPredicate;
using model::BondPredicateTree;
using PathMap = std::map<std::uint64_t, std::vector<std::vector<std::uint64_t>>>;

bool single_or_aromatic(types::BondOrder order) {
  return order == types::BondOrder::Single || order == types::BondOrder::Aromatic;
}

// One query flag per bond: 1 when the bond's stored query is complex. Molecule atoms never count.
std::vector<std::uint8_t> bond_query_flags(const model::Topology& topology) {
  std::vector<std::uint8_t> flags(topology.bond_count(), 0);
  for (const model::Bond& b : topology.bonds()) {
    if (b.query() && is_complex_bond_query(b.query()->predicate)) flags[index(b.id)] = 1;
  }
  return flags;
}

// The per-path walk both fingerprints share: path degrees, path atoms and neighbour counts.
struct PathShape {
  std::vector<std::uint32_t> degree;      // per atom of the graph, within the path
  std::vector<std::uint64_t> atoms;       // the path's atoms, in the order the path reaches them
  std::vector<std::uint32_t> neighbours;  // per path position: bonds of the path sharing an end
  // No bond joins an atom to itself and no two bonds join the same pair: then the bonds sharing an
  // end with a path bond are the other path bonds at its two ends, read from the degrees.
  bool simple = false;

  void prepare(const model::Topology& topology) {
    degree.assign(topology.atom_count(), 0);
    simple = true;
    for (const model::Bond& b : topology.bonds())
      if (b.begin == b.end) simple = false;
    for (std::uint64_t a = 0; a < topology.atom_count() && simple; ++a) {
      const auto row = topology.neighbors(AtomId{a});
      for (std::size_t i = 0; i < row.size() && simple; ++i)
        for (std::size_t j = 0; j < i; ++j)
          if (row[j].neighbor == row[i].neighbor) simple = false;
    }
  }

  void build(const model::Topology& topology, std::span<const std::uint64_t> path) {
    for (std::uint64_t a : atoms) degree[a] = 0;
    atoms.clear();
    for (std::uint64_t b : path) {
      const model::Bond& bond = topology.bond(BondId{b});
      for (AtomId end : {bond.begin, bond.end}) {
        if (degree[index(end)]++ == 0) atoms.push_back(index(end));
      }
    }
    neighbours.assign(path.size(), 0);
    if (simple) {
      for (std::size_t i = 0; i < path.size(); ++i) {
        const model::Bond& x = topology.bond(BondId{path[i]});
        neighbours[i] = degree[index(x.begin)] + degree[index(x.end)] - 2;
      }
      return;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
      const model::Bond& x = topology.bond(BondId{path[i]});
      for (std::size_t j = i + 1; j < path.size(); ++j) {
        const model::Bond& y = topology.bond(BondId{path[j]});
        if (x.begin == y.begin || x.begin == y.end || x.end == y.begin || x.end == y.end) {
          ++neighbours[i];
          ++neighbours[j];
        }
      }
    }
  }
};

// Optimal sorting networks for two to eight values (seven bonds and the atom count).
struct Exchange {
  std::uint8_t i, j;
};
constexpr Exchange k_network_2[] = {{0, 1}};
constexpr Exchange k_network_3[] = {{0, 2}, {0, 1}, {1, 2}};
constexpr Exchange k_network_4[] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}, {1, 2}};
constexpr Exchange k_network_5[] = {{0, 3}, {1, 4}, {0, 2}, {1, 3}, {0, 1}, {2, 4}, {1, 2}, {3, 4}, {2, 3}};
constexpr Exchange k_network_6[] = {{0, 5}, {1, 3}, {2, 4}, {1, 2}, {3, 4}, {0, 3},
                                    {2, 5}, {0, 1}, {2, 3}, {4, 5}, {1, 2}, {3, 4}};
constexpr Exchange k_network_7[] = {{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6}, {0, 1}, {2, 5},
                                    {3, 4}, {1, 2}, {4, 6}, {2, 3}, {4, 5}, {1, 2}, {3, 4}, {5, 6}};
constexpr Exchange k_network_8[] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                                    {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};

// The smaller value is picked by a mask from the borrow of a - b: the compiler turns std::min
// and std::max of hash values into branches it then mispredicts half the time.
template <std::size_t K>
void run_network(std::uint32_t* v, const Exchange (&network)[K]) {
#pragma GCC unroll 20
  for (const Exchange& e : network) {
    const std::uint32_t a = v[e.i], b = v[e.j];
    const auto below = static_cast<std::uint32_t>(0u - ((std::uint64_t{a} - b) >> 63));  // all ones when a < b
    const std::uint32_t low = b ^ ((a ^ b) & below);
    v[e.i] = low;
    v[e.j] = a ^ b ^ low;
  }
}

// Paths have at most a few tens of bonds. Up to eight values are put in order by a network, whose
// compare-exchanges have no branch to mispredict on hash values; longer runs take an insertion
// sort, and runs past 32 the general one.
void sort_small(std::span<std::uint32_t> values) {
  switch (values.size()) {
    case 0:
    case 1:
      return;
    case 2:
      return run_network(values.data(), k_network_2);
    case 3:
      return run_network(values.data(), k_network_3);
    case 4:
      return run_network(values.data(), k_network_4);
    case 5:
      return run_network(values.data(), k_network_5);
    case 6:
      return run_network(values.data(), k_network_6);
    case 7:
      return run_network(values.data(), k_network_7);
    case 8:
      return run_network(values.data(), k_network_8);
    default:
      break;
  }
  if (values.size() > 32) {
    std::sort(values.begin(), values.end());
    return;
  }
  for (std::size_t i = 1; i < values.size(); ++i) {
    const std::uint32_t v = values[i];
    std::size_t j = i;
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
}

std::unexpected<TopologicalFingerprintError> path_invalid(std::string_view reason) {
  return fail(TopologicalFingerprintError{TopologicalFingerprintError::InvalidArguments{reason}});
}
std::unexpected<LayeredFingerprintError> layered_invalid(std::string_view reason) {
  return fail(LayeredFingerprintError{LayeredFingerprintError::InvalidArguments{reason}});
}

// Chiral tag codes 1 and 3 exchange places; every other code hashes as itself.
std::uint32_t chiral_value(types::ChiralTag tag) {
  const auto code = static_cast<std::uint32_t>(tag);
  if (code == 1) return 3;
  if (code == 3) return 1;
  return code;
}

std::uint32_t bond_order_value(types::BondOrder order) {
  constexpr std::uint32_t k_values[] = {0, 1, 2, 3, 4, 0, 0, 6, 7, 8, 0, 0, 5, 11, 10, 0, 9, 9};
  const auto code = static_cast<std::size_t>(order);
  return code < std::size(k_values) ? k_values[code] : 0;
}

}  // namespace

namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;

bool element_test(const AtomPredicate& leaf) noexcept {
  return leaf.get_if<AtomPredicate::AtomicNumber>() != nullptr || leaf.get_if<AtomPredicate::AtomType>() != nullptr;
}

// Below an And: an Or, Xor or Not, or an element-list leaf, is complex; element tests are noted.
bool and_child_complex(const AtomPredicateTree& tree, bool& saw_element) noexcept {
  if (const AtomPredicate* leaf = tree.leaf()) {
    if (leaf->get_if<AtomPredicate::AtomicNumberIn>() != nullptr ||
        leaf->get_if<AtomPredicate::AtomicNumberNotIn>() != nullptr)
      return true;
    saw_element = saw_element || element_test(*leaf);
    return false;
  }
  const auto* all = std::get_if<AtomPredicateTree::And>(&tree.node());
  if (all == nullptr) return true;
  for (const AtomPredicateTree& child : all->operands)
    if (and_child_complex(child, saw_element)) return true;
  return false;
}

// The aromaticity a query atom asks for, read from its predicate's shape.
bool query_atom_aromatic(const model::QueryAtom& atom, bool carrier_aromatic) {
  if (atom.predicate_origin == model::PredicateOrigin::CarrierDerived) return carrier_aromatic;
  const auto leaf_aromatic = [&](const AtomPredicate& leaf, bool& known) -> bool {
    known = true;
    if (leaf.get_if<AtomPredicate::AtomicNumber>() != nullptr) return atom.properties.is_aromatic;
    if (const auto* t = leaf.get_if<AtomPredicate::AtomType>()) return t->aromatic;
    if (const auto* r = leaf.get_if<AtomPredicate::IsAromatic>()) return r->value;
    known = false;
    return false;
  };
  const AtomPredicateTree& tree = atom.predicate;
  bool known = false;
  if (const AtomPredicate* leaf = tree.leaf()) return leaf_aromatic(*leaf, known);
  if (const auto* all = std::get_if<AtomPredicateTree::And>(&tree.node())) {
    if (all->operands.size() < 2) return false;
    const AtomPredicate* first = all->operands[0].leaf();
    if (first == nullptr || first->get_if<AtomPredicate::AtomicNumber>() == nullptr) return false;
    const AtomPredicateTree* second = &all->operands[1];
    if (const auto* negated = std::get_if<AtomPredicateTree::Not>(&second->node())) second = &*negated->operand;
    const AtomPredicate* second_leaf = second->leaf();
    if (second_leaf == nullptr) return false;
    if (const auto* r = second_leaf->get_if<AtomPredicate::IsAromatic>()) return r->value;
    return false;
  }
  if (const auto* negated = std::get_if<AtomPredicateTree::Not>(&tree.node())) {
    const AtomPredicate* inner = negated->operand->leaf();
    if (inner == nullptr) return false;
    if (inner->get_if<AtomPredicate::AtomicNumber>() != nullptr) return atom.properties.is_aromatic;
    if (const auto* t = inner->get_if<AtomPredicate::AtomType>()) return !t->aromatic;
    if (const auto* r = inner->get_if<AtomPredicate::IsAromatic>()) return !r->value;
    return false;
  }
  return false;
}

// The first element test among an And's factors, at any depth.
const AtomPredicate* and_element_test(const AtomPredicateTree& tree) noexcept {
  if (const AtomPredicate* leaf = tree.leaf()) return element_test(*leaf) ? leaf : nullptr;
  const auto* all = std::get_if<AtomPredicateTree::And>(&tree.node());
  if (all == nullptr) return nullptr;
  for (const AtomPredicateTree& child : all->operands)
    if (const AtomPredicate* found = and_element_test(child)) return found;
  return nullptr;
}

}  // namespace

std::uint8_t query_atom_screening_element(const model::QueryAtom& atom) noexcept {
  // The reader takes the identity from an And's first factor only, so "[D2&N]" holds none; its
  // element test holds for every atom it matches all the same.
  if (atom.predicate_origin == model::PredicateOrigin::Explicit) {
    if (const AtomPredicate* test = and_element_test(atom.predicate)) {
      if (const auto* number = test->get_if<AtomPredicate::AtomicNumber>()) return number->value;
      return test->get_if<AtomPredicate::AtomType>()->atomic_number;
    }
  }
  return atom.identity.atomic_number();
}

namespace {

// The carrier graph; with `screening_elements` each atom holds the element of its element test.
Result<model::Topology, errors::TopologyError> carrier_topology(const model::QueryGraph& query,
                                                                bool screening_elements) {
  std::vector<model::Atom> atoms;
  atoms.reserve(query.atoms.size());
  for (const model::QueryAtom& q : query.atoms) {
    model::Atom a;
    a.id = q.id;
    if (auto element = q.identity.as_element()) a.element = *element;
    if (screening_elements) {
      if (auto element = types::Element::from_atomic_number(query_atom_screening_element(q))) a.element = *element;
    }
    a.properties = q.properties;
    atoms.push_back(std::move(a));
  }
  std::vector<model::Bond> bonds;
  bonds.reserve(query.bonds.size());
  for (const model::QueryBond& q : query.bonds) bonds.push_back(q.bond);
  return model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
}

}  // namespace

Result<model::Topology, errors::TopologyError> query_carrier_topology(const model::QueryGraph& query) {
  return carrier_topology(query, false);
}

bool is_complex_atom_query(const model::QueryAtom& atom) noexcept {
  if (atom.predicate_origin == model::PredicateOrigin::CarrierDerived) return false;
  const AtomPredicateTree& tree = atom.predicate;
  if (const AtomPredicate* leaf = tree.leaf())
    return !(leaf->get_if<AtomPredicate::Any>() != nullptr || element_test(*leaf));
  const auto* all = std::get_if<AtomPredicateTree::And>(&tree.node());
  if (all == nullptr) return true;
  bool saw_element = false;
  for (const AtomPredicateTree& child : all->operands)
    if (and_child_complex(child, saw_element)) return true;
  return !saw_element;
}

bool is_complex_bond_query(const BondPredicateTree& predicate) noexcept {
  if (const BondPredicate* leaf = predicate.leaf()) {
    if (leaf->get_if<BondPredicate::Order>() != nullptr) return false;
    if (const auto* in = leaf->get_if<BondPredicate::OrderIn>()) {
      return !(in->value.size() == 2 && in->value[0] == types::BondOrder::Single &&
               in->value[1] == types::BondOrder::Aromatic);
    }
    return true;
  }
  if (const auto* any = std::get_if<BondPredicateTree::Or>(&predicate.node())) {
    if (any->operands.size() != 2) return true;
    for (const BondPredicateTree& child : any->operands) {
      const BondPredicate* leaf = child.leaf();
      const auto* order = leaf != nullptr ? leaf->get_if<BondPredicate::Order>() : nullptr;
      if (order == nullptr || !single_or_aromatic(order->value)) return true;
    }
    return false;
  }
  return true;
}

Result<PathMap, LayeredFingerprintError> enumerate_fingerprint_paths(
    const model::Topology& topology, std::uint32_t min_path, std::uint32_t max_path, bool use_hs, bool branched_paths,
    std::optional<std::span<const std::uint32_t>> from_atoms) {
  if (min_path - 1u >= max_path) return layered_invalid("invalid path lengths");
  PathMap out;
  const auto run = [&](std::optional<AtomId> root) -> Result<void, LayeredFingerprintError> {
    if (branched_paths) {
      core::SubgraphEnumerationOptions options;
      options.root_atom = root;
      options.use_hs = use_hs;
      auto found = core::enumerate_subgraphs(core::PathGraph(topology), min_path, max_path, options);
      if (!found) return fail(LayeredFingerprintError::Paths{std::move(found).error()});
      for (auto& [length, subgraphs] : *found) {
        auto& list = out[length];
        for (const auto& bonds : subgraphs) {
          std::vector<std::uint64_t> ids;
          ids.reserve(bonds.size());
          for (BondId b : bonds) ids.push_back(index(b));
          list.push_back(std::move(ids));
        }
      }
      return {};
    }
    core::PathEnumerationOptions options;
    options.root_atom = root;
    options.use_hs = use_hs;
    auto found = core::enumerate_paths(topology, min_path, max_path, options);
    if (!found) return fail(LayeredFingerprintError::Paths{std::move(found).error()});
    for (auto& [length, paths] : *found) {
      auto& list = out[length];
      for (auto& p : paths) {
        if (p.kind != core::PathEntry::Kind::Bonds) return layered_invalid("bond path enumeration returned atom path");
        list.push_back(std::move(p.ids));
      }
    }
    return {};
  };
  if (!from_atoms) {
    QM_TRY_VOID(run(std::nullopt));
  } else {
    for (std::uint32_t a : *from_atoms) {
      if (a >= topology.atom_count()) continue;  // a root that is no atom has no paths
      QM_TRY_VOID(run(AtomId{a}));
    }
  }
  return out;
}

Result<Fingerprint, FingerprintError> fold_fingerprint_in_half(const Fingerprint& fingerprint) {
  const std::uint32_t n = fingerprint.n_bits();
  if (n <= 2) return fail(FingerprintError::InvalidFoldFactor{2, n});
  Fingerprint folded(n / 2);
  for (std::uint32_t j : fingerprint.on_bits()) folded.set(j % (n / 2));
  return folded;
}

namespace {

// The parameter checks of the path fingerprint, in their order, for a graph of `n` atoms.
Result<void, TopologicalFingerprintError> check_path_params(std::uint64_t n,
                                                            const TopologicalFingerprintParams& params) {
  if (params.min_path == 0) return path_invalid("minPath==0");
  if (params.max_path < params.min_path) return path_invalid("maxPath<minPath");
  if (params.fp_size == 0) return path_invalid("fpSize==0");
  if (params.fp_size > k_max_dense_fingerprint_bits) return path_invalid(k_dense_fingerprint_too_large);
  if (params.num_bits_per_feature == 0) return path_invalid("nBitsPerHash==0");
  if (!std::isfinite(params.target_density) || params.target_density < 0)
    return path_invalid("tgtDensity must be finite and non-negative");
  if (params.atom_invariants && params.atom_invariants->size() < n) return path_invalid("bad atomInvariants size");
  return {};
}

// The flags of a query graph's bonds: bit 0 a complex bond, bits 1 and 2 a complex begin or end
// atom. With `wildcard_complex` an explicit "*" atom counts as complex too.
std::vector<std::uint8_t> query_graph_bond_flags(const model::QueryGraph& query, bool wildcard_complex) {
  const auto complex_atom = [&](AtomId a) {
    const model::QueryAtom& atom = query.atoms[index(a)];
    const AtomPredicate* leaf = atom.predicate.leaf();
    const bool wildcard = wildcard_complex && atom.predicate_origin == model::PredicateOrigin::Explicit &&
                          leaf != nullptr && leaf->get_if<AtomPredicate::Any>() != nullptr;
    return wildcard || is_complex_atom_query(atom);
  };
  std::vector<std::uint8_t> flags(query.bonds.size(), 0);
  for (std::size_t b = 0; b < query.bonds.size(); ++b) {
    const model::QueryBond& bond = query.bonds[b];
    const bool complex_bond =
        bond.predicate_origin == model::PredicateOrigin::Explicit && is_complex_bond_query(bond.predicate);
    flags[b] = static_cast<std::uint8_t>((complex_bond ? 1 : 0) | (complex_atom(bond.bond.begin) ? 2 : 0) |
                                         (complex_atom(bond.bond.end) ? 4 : 0));
  }
  return flags;
}

// A bond's part in a path's hash: its order, its ends' invariants and degrees within the path,
// heavier end first, over the count of the path's bonds that share an end with it.
std::uint32_t path_bond_hash(std::uint32_t neighbours, std::uint32_t bond_hash, std::uint32_t a1, std::uint32_t d1,
                             std::uint32_t a2, std::uint32_t d2) {
  if (a1 < a2 || (a1 == a2 && d1 < d2)) {
    std::swap(a1, a2);
    std::swap(d1, d2);
  }
  std::uint32_t h = neighbours;
  for (std::uint32_t v : {bond_hash, a1, d1, a2, d2}) h = hash_combine32(h, v);
  return h;
}

std::uint32_t path_bond_order_hash(const model::Bond& bond, bool use_bond_order) {
  return !use_bond_order ? 1u : bond.is_aromatic ? 12u : static_cast<std::uint32_t>(bond.order);
}

// The bits of every branched subgraph of a simple graph, as the walk meets them. A path through a
// flagged bond, or through a hydrogen without `use_hs`, takes no part, so those bonds are left out
// of the walk. In a simple graph a bond's neighbour count within a subgraph is its ends' degrees
// there less two, so a bond's part in the hash depends on those two degrees alone and is read from
// a table of the bond's degree pairs, filled once.
void set_subgraph_bits(const model::Topology& topology, const TopologicalFingerprintParams& params,
                       std::span<const std::uint32_t> invariants, std::span<const std::uint8_t> flags,
                       std::optional<std::span<const std::uint32_t>> from, Fingerprint& fp) {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  const auto hydrogen = [&](AtomId a) { return topology.atom(a).element.atomic_number() == 1; };
  std::vector<std::uint8_t> usable(m, 0);
  // The most bonds of one subgraph that can meet at an atom.
  std::vector<std::uint64_t> reach(n, 0);
  for (const model::Bond& b : topology.bonds()) {
    if (flags[index(b.id)] != 0 || (!params.use_hs && (hydrogen(b.begin) || hydrogen(b.end)))) continue;
    usable[index(b.id)] = 1;
    ++reach[index(b.begin)];
    ++reach[index(b.end)];
  }
  for (std::uint64_t& r : reach) r = std::min<std::uint64_t>(r, params.max_path);
  std::vector<std::uint64_t> offset(m + 1, 0);
  for (std::uint64_t b = 0; b < m; ++b) {
    const model::Bond& bond = topology.bond(BondId{b});
    offset[b + 1] = offset[b] + (usable[b] ? reach[index(bond.begin)] * reach[index(bond.end)] : 0);
  }
  std::vector<std::uint32_t> table(offset[m]);
  for (std::uint64_t b = 0; b < m; ++b) {
    if (!usable[b]) continue;
    const model::Bond& bond = topology.bond(BondId{b});
    const std::uint32_t order = path_bond_order_hash(bond, params.use_bond_order);
    const std::uint32_t a1 = invariants[index(bond.begin)], a2 = invariants[index(bond.end)];
    const std::uint64_t r1 = reach[index(bond.begin)], r2 = reach[index(bond.end)];
    for (std::uint64_t d1 = 1; d1 <= r1; ++d1)
      for (std::uint64_t d2 = 1; d2 <= r2; ++d2)
        table[offset[b] + (d1 - 1) * r2 + (d2 - 1)] =
            path_bond_hash(static_cast<std::uint32_t>(d1 + d2 - 2), order, a1, static_cast<std::uint32_t>(d1), a2,
                           static_cast<std::uint32_t>(d2));
  }

  const std::uint32_t size = params.fp_size;
  const bool power_of_two = (size & (size - 1)) == 0;
  const auto bit_of = [&](std::uint32_t h) { return power_of_two ? h & (size - 1) : h % size; };
  std::vector<std::uint32_t> hashes(std::min<std::uint64_t>(params.max_path, m) + 1);
  FingerprintRng rng;
  const auto visit = [&](const SubgraphWalk& walk) {
    const auto bonds = walk.bonds();
    std::uint32_t seed;
    if (bonds.size() == 1) {
      seed = table[offset[bonds[0]]];  // both degrees 1
    } else {
      for (std::size_t i = 0; i < bonds.size(); ++i) {
        const std::uint64_t b = bonds[i];
        const std::uint64_t u = walk.begin_atom(b), v = walk.end_atom(b);
        hashes[i] = table[offset[b] + (walk.degree(u) - 1) * reach[v] + (walk.degree(v) - 1)];
      }
      sort_small(std::span(hashes).first(bonds.size()));
      seed = 0;
      for (std::size_t i = 0; i < bonds.size(); ++i) seed = hash_combine32(seed, hashes[i]);
      seed = hash_combine32(seed, static_cast<std::uint32_t>(walk.atoms().size()));
    }
    fp.set(bit_of(seed));
    if (params.num_bits_per_feature == 2) {
      fp.set(bit_of(FingerprintRng::first_draw(seed)));
    } else if (params.num_bits_per_feature > 2) {
      rng.seed(seed);
      for (std::uint32_t k = 1; k < params.num_bits_per_feature; ++k) fp.set(bit_of(rng.draw()));
    }
  };
  SubgraphWalk walk(topology, usable);
  if (!from) {
    walk.run(params.min_path, params.max_path, std::nullopt, visit);
  } else {
    for (std::uint32_t a : *from) {
      if (a < n) walk.run(params.min_path, params.max_path, a, visit);  // a root that is no atom has no paths
    }
  }
}

// The path fingerprint over a checked graph with one query flag byte per bond; a path through a
// flagged bond takes no part.
Result<TopologicalFingerprintOutput, TopologicalFingerprintError> path_fingerprint_run(
    const model::Topology& topology, const TopologicalFingerprintParams& params,
    const TopologicalFingerprintOutputRequest& request, const std::vector<std::uint8_t>& flags) {
  using Err = TopologicalFingerprintError;
  const std::uint64_t n = topology.atom_count();
  std::vector<std::uint32_t> invariants;
  if (params.atom_invariants) {
    invariants.assign(params.atom_invariants->begin(),
                      params.atom_invariants->begin() + static_cast<std::ptrdiff_t>(n));
  } else {
    for (const model::Atom& a : topology.atoms())
      invariants.push_back(((a.element.atomic_number() % 128u) << 1) | (a.properties.is_aromatic ? 1u : 0u));
  }
  std::optional<std::span<const std::uint32_t>> from;
  if (params.from_atoms) from = std::span<const std::uint32_t>(*params.from_atoms);
  TopologicalFingerprintOutput out;
  if (request.atom_bits) out.atom_bits.emplace(n);
  if (request.bit_info) out.bit_info.emplace();
  Fingerprint fp(params.fp_size);
  PathShape shape;
  shape.prepare(topology);
  std::vector<std::uint32_t> hashes;
  std::optional<FingerprintRng> rng;
  if (params.num_bits_per_feature > 1) rng.emplace();
  const auto record = [&](std::uint32_t bit, std::span<const std::uint64_t> path) {
    fp.set(bit);
    if (out.bit_info) (*out.bit_info)[bit].emplace_back(path.begin(), path.end());
    if (out.atom_bits) {
      for (std::uint64_t a : shape.atoms) {
        auto& row = (*out.atom_bits)[a];
        if (std::find(row.begin(), row.end(), bit) == row.end()) row.push_back(bit);
      }
    }
  };
  const auto visit = [&](std::span<const std::uint64_t> path) -> Result<void, TopologicalFingerprintError> {
    bool skip = false;
    for (std::uint64_t b : path) {
      if (b >= topology.bond_count()) return path_invalid("bond not in cache");
      if (flags[b] != 0) skip = true;
    }
    if (skip) return {};
    shape.build(topology, path);
    hashes.clear();
    for (std::size_t i = 0; i < path.size(); ++i) {
      const model::Bond& bond = topology.bond(BondId{path[i]});
      hashes.push_back(path_bond_hash(shape.neighbours[i], path_bond_order_hash(bond, params.use_bond_order),
                                      invariants[index(bond.begin)], shape.degree[index(bond.begin)],
                                      invariants[index(bond.end)], shape.degree[index(bond.end)]));
    }
    std::uint32_t seed = hashes.front();
    if (path.size() > 1) {
      sort_small(hashes);
      hashes.push_back(static_cast<std::uint32_t>(shape.atoms.size()));
      seed = 0;
      for (std::uint32_t v : hashes) seed = hash_combine32(seed, v);
    }
    record(seed % params.fp_size, path);
    if (rng) {
      rng->seed(seed);
      for (std::uint32_t k = 1; k < params.num_bits_per_feature; ++k) record(rng->draw() % params.fp_size, path);
    }
    return {};
  };
  if (params.branched_paths && !out.atom_bits && !out.bit_info && shape.simple) {
    set_subgraph_bits(topology, params, invariants, flags, from, fp);
  } else if (params.branched_paths && !from && !out.atom_bits && !out.bit_info) {
    // Only the set of bits is asked for, which the order of the subgraphs does not change: each is
    // hashed as the enumeration finds it, through one row.
    struct Hash final : core::SubgraphVisitor {
      decltype(visit)& hash;
      std::vector<std::uint64_t> row{};
      Result<void, TopologicalFingerprintError> status{};
      explicit Hash(decltype(visit)& h) : hash(h) {}
      void operator()(std::span<const BondId> bonds) override {
        if (!status) return;
        row.clear();
        for (BondId b : bonds) row.push_back(index(b));
        status = hash(row);
      }
    } hash(visit);
    core::SubgraphEnumerationOptions options;
    options.use_hs = params.use_hs;
    auto walked = core::visit_subgraphs(core::PathGraph(topology), params.min_path, params.max_path, options, hash);
    if (!walked)
      return fail(Err::Paths{LayeredFingerprintError{LayeredFingerprintError::Paths{std::move(walked).error()}}});
    QM_TRY_VOID(std::move(hash.status));
  } else if (params.branched_paths && !from) {
    // The subgraphs are read where the enumeration leaves them, in its order, through one row.
    core::SubgraphEnumerationOptions options;
    options.use_hs = params.use_hs;
    auto found = core::enumerate_subgraphs(core::PathGraph(topology), params.min_path, params.max_path, options);
    if (!found)
      return fail(Err::Paths{LayeredFingerprintError{LayeredFingerprintError::Paths{std::move(found).error()}}});
    std::vector<std::uint64_t> row;
    for (const auto& [length, subgraphs] : *found) {
      for (const auto& bonds : subgraphs) {
        row.clear();
        for (BondId b : bonds) row.push_back(index(b));
        QM_TRY_VOID(visit(row));
      }
    }
  } else {
    auto paths = enumerate_fingerprint_paths(topology, params.min_path, params.max_path, params.use_hs,
                                             params.branched_paths, from);
    if (!paths) return fail(Err::Paths{std::move(paths).error()});
    for (const auto& [length, list] : *paths) {
      for (const auto& path : list) QM_TRY_VOID(visit(path));
    }
  }

  // Folding halves the vector until the density is reached; the tables follow every halving, so
  // they name bits of the fingerprint that is returned.
  std::vector<std::uint32_t> sizes;
  const auto density = [](const Fingerprint& f) {
    return static_cast<double>(f.on_bit_count()) / static_cast<double>(f.n_bits());
  };
  if (params.target_density > 0 && params.target_density > density(fp)) {
    for (;;) {
      if (fp.n_bits() < 2 * std::uint64_t{params.min_size}) break;
      auto folded = fold_fingerprint_in_half(fp);
      if (!folded) return fail(Err::Value{std::move(folded).error()});
      fp = *std::move(folded);
      sizes.push_back(fp.n_bits());
      if (!(params.target_density > density(fp))) break;
    }
  }
  if (!sizes.empty()) {
    const auto remap = [&](std::uint32_t bit) {
      for (std::uint32_t s : sizes) bit %= s;
      return bit;
    };
    if (out.atom_bits) {
      for (auto& row : *out.atom_bits) {
        std::vector<std::uint32_t> moved;
        for (std::uint32_t bit : row) {
          const std::uint32_t m = remap(bit);
          if (std::find(moved.begin(), moved.end(), m) == moved.end()) moved.push_back(m);
        }
        row = std::move(moved);
      }
    }
    if (out.bit_info) {
      std::map<std::uint32_t, std::vector<std::vector<std::uint32_t>>> moved;
      for (auto& [bit, list] : *out.bit_info) {
        auto& target = moved[remap(bit)];
        for (auto& p : list) target.push_back(std::move(p));
      }
      out.bit_info = std::move(moved);
    }
  }
  out.fingerprint = std::move(fp);
  return out;
}

}  // namespace

Result<TopologicalFingerprintOutput, TopologicalFingerprintError> topological_fingerprint(
    const model::Topology& topology, const TopologicalFingerprintParams& params,
    const TopologicalFingerprintOutputRequest& request) {
  QM_TRY_VOID(check_path_params(topology.atom_count(), params));
  return path_fingerprint_run(topology, params, request, bond_query_flags(topology));
}

Result<TopologicalFingerprintOutput, TopologicalFingerprintError> topological_fingerprint(
    const model::QueryGraph& query, const TopologicalFingerprintParams& params,
    const TopologicalFingerprintOutputRequest& request) {
  using Err = TopologicalFingerprintError;
  QM_TRY_VOID(check_path_params(query.atoms.size(), params));
  if (auto valid = model::validate_query_graph(query); !valid) return fail(Err::Query{std::move(valid).error()});
  auto carrier = query_carrier_topology(query);
  if (!carrier) return fail(Err::Topology{std::move(carrier).error()});
  return path_fingerprint_run(*carrier, params, request, query_graph_bond_flags(query, false));
}

namespace {

Result<void, LayeredFingerprintError> check_layered_params(std::uint64_t n, const LayeredFingerprintParams& params) {
  if (params.min_path == 0) return layered_invalid("minPath==0");
  if (params.max_path < params.min_path) return layered_invalid("maxPath<minPath");
  if (params.fp_size == 0) return layered_invalid("fpSize==0");
  if (params.fp_size > k_max_dense_fingerprint_bits) return layered_invalid(k_dense_fingerprint_too_large);
  if (params.from_atoms &&
      std::any_of(params.from_atoms->begin(), params.from_atoms->end(), [&](std::uint32_t a) { return a >= n; }))
    return layered_invalid("fromAtoms contains atom index out of range");
  if (params.atom_counts && params.atom_counts->size() < n) return layered_invalid("bad atomCounts size");
  if (params.set_only_bits && params.set_only_bits->n_bits() != params.fp_size)
    return layered_invalid("bad setOnlyBits size");
  return {};
}

// Rings as given when initialised, else found for the call; their rows must match the graph.
Result<const core::SourceRingInfo*, LayeredFingerprintError> layered_rings(const model::Topology& topology,
                                                                           const core::SourceRingInfo* rings,
                                                                           std::optional<core::SourceRingInfo>& found) {
  if (rings == nullptr || !rings->initialized()) {
    auto computed = core::compute_ring_info_for_topology(topology, false);
    if (!computed) return fail(LayeredFingerprintError::Rings{std::move(computed).error()});
    rings = &found.emplace(*std::move(computed));
  }
  if (rings->atom_members().row_count() != topology.atom_count() ||
      rings->bond_members().row_count() != topology.bond_count())
    return layered_invalid("ring rows do not match topology");
  return rings;
}

// An atom aromatic by its own flag or by an aromatic bond.
std::vector<std::uint8_t> carrier_aromatic_flags(const model::Topology& topology) {
  std::vector<std::uint8_t> aromatic(topology.atom_count(), 0);
  for (const model::Atom& a : topology.atoms()) aromatic[index(a.id)] = a.properties.is_aromatic ? 1 : 0;
  for (const model::Bond& b : topology.bonds()) {
    if (b.is_aromatic || b.order == types::BondOrder::Aromatic) aromatic[index(b.begin)] = aromatic[index(b.end)] = 1;
  }
  return aromatic;
}

// The layer bits of every branched subgraph of a simple graph, as the walk meets them (the bits and
// the counters are the same in any order); bonds to hydrogen take no part. What a layer takes from
// a bond apart from the degrees is read once per bond.
void set_layered_subgraph_bits(const model::Topology& topology, const core::SourceRingInfo& rings,
                               const LayeredFingerprintParams& params, std::span<const std::uint8_t> flags,
                               std::span<const std::uint8_t> aromatic, LayeredFingerprintOutput& out) {
  const std::uint64_t m = topology.bond_count();
  struct BondLayers {
    std::uint32_t order;       // the bond-order layer's value
    std::uint32_t begin, end;  // the atom-type layer's element numbers
    bool in_ring;              // the ring-membership layer
    std::uint32_t ring_size;   // the ring-size layer
    std::uint32_t aromatic;    // the aromaticity layer's end flags
  };
  const auto hydrogen = [&](AtomId a) { return topology.atom(a).element.atomic_number() == 1; };
  std::vector<std::uint8_t> usable(m, 0);
  std::vector<BondLayers> layers(m);
  for (const model::Bond& bond : topology.bonds()) {
    const std::uint64_t b = index(bond.id);
    usable[b] = hydrogen(bond.begin) || hydrogen(bond.end) ? 0 : 1;
    const auto order = static_cast<std::uint32_t>(bond.order);
    const std::uint32_t any = aromatic[index(bond.begin)] | aromatic[index(bond.end)];
    const std::uint32_t both = aromatic[index(bond.begin)] & aromatic[index(bond.end)];
    layers[b] = {bond.is_aromatic || order == 1 || order == 12 ? 1u : (order & 7u),
                 topology.atom(bond.begin).element.atomic_number() & 0x7fu,
                 topology.atom(bond.end).element.atomic_number() & 0x7fu,
                 !rings.bond_members().row(b).empty(),
                 static_cast<std::uint32_t>(rings.min_bond_ring_size(b)) & 7u,
                 any + (both << 1)};
  }

  constexpr std::size_t k_layers = 6;  // the higher layer bits select nothing
  const std::size_t cap = std::min<std::uint64_t>(params.max_path, m) + 2;
  // One row of values per layer in one table, filled through the rows' own pointers.
  std::vector<std::uint32_t> table(k_layers * cap);
  std::array<std::uint32_t*, k_layers> values{};
  for (std::size_t layer = 0; layer < k_layers; ++layer) values[layer] = table.data() + layer * cap;
  const std::uint32_t size = params.fp_size;
  const bool power_of_two = (size & (size - 1)) == 0;
  const bool topology_layer = (params.layers & 0x01u) != 0, order_layer = (params.layers & 0x02u) != 0;
  const bool type_layer = (params.layers & 0x04u) != 0, ring_layer = (params.layers & 0x08u) != 0;
  const bool ring_size_layer = (params.layers & 0x10u) != 0, aromatic_layer = (params.layers & 0x20u) != 0;
  const auto visit = [&](const SubgraphWalk& walk) {
    const auto bonds = walk.bonds();
    std::uint8_t path_flags = 0;
    for (std::uint64_t b : bonds) path_flags |= flags[b];
    const bool bond_queries = (path_flags & 1) != 0;
    const bool atom_queries = (path_flags & 6) != 0;
    const bool orders = order_layer && !bond_queries;
    const bool types = type_layer && !atom_queries, ring = ring_layer && !atom_queries;
    const bool ring_size = ring_size_layer && !atom_queries, aromaticity = aromatic_layer && !atom_queries;
    std::array<std::size_t, k_layers> count{};
    for (std::uint64_t b : bonds) {
      const BondLayers& bond = layers[b];
      const std::uint32_t db = walk.degree(walk.begin_atom(b)), de = walk.degree(walk.end_atom(b));
      const std::uint32_t nbr = (db + de - 2) & 7u;
      const std::uint32_t dmax = std::max(db, de) & 7u, dmin = std::min(db, de) & 7u;
      if (topology_layer) values[0][count[0]++] = nbr + (dmax << 3) + (dmin << 6);
      if (orders) values[1][count[1]++] = bond.order + (nbr << 3) + (dmax << 6) + (dmin << 9);
      if (types) {
        std::uint32_t a1 = bond.begin, d1 = db;
        std::uint32_t a2 = bond.end, d2 = de;
        if (a1 < a2 || (a1 == a2 && d1 < d2)) {
          std::swap(a1, a2);
          std::swap(d1, d2);
        }
        values[2][count[2]++] = a1 + (a2 << 7) + ((d1 & 7u) << 14) + ((d2 & 7u) << 17) + (nbr << 20);
      }
      if (ring && bond.in_ring) values[3][count[3]++] = 1;
      if (ring_size) values[4][count[4]++] = bond.ring_size;
      if (aromaticity) values[5][count[5]++] = bond.aromatic + (nbr << 5);
    }
    for (std::uint32_t layer = 0; layer < k_layers; ++layer) {
      if (layer != 3) sort_small({values[layer], count[layer]});  // the ring layer's values are all 1
    }
    // The layers' hash chains are independent: run side by side, they overlap in the processor.
    std::array<std::uint32_t, k_layers> hash{};
    for (std::size_t i = 0; i < bonds.size(); ++i) {
      for (std::size_t layer = 0; layer < k_layers; ++layer)
        if (i < count[layer]) hash[layer] = hash_combine32(hash[layer], values[layer][i]);
    }
    const auto atom_count = static_cast<std::uint32_t>(walk.atoms().size());
    bool counted = false;
    for (std::uint32_t layer = 0; layer < k_layers; ++layer) {
      if (count[layer] == 0) continue;
      const std::uint32_t h = hash_combine32(hash_combine32(hash[layer], atom_count), layer + 1);
      const std::uint32_t bit = power_of_two ? h & (size - 1) : h % size;
      if (params.set_only_bits && !params.set_only_bits->test(bit)) continue;
      out.fingerprint.set(bit);
      if (out.atom_counts && !counted) {
        for (std::uint64_t a : walk.atoms()) ++(*out.atom_counts)[a];
        counted = true;
      }
    }
  };
  SubgraphWalk walk(topology, usable);
  if (!params.from_atoms) {
    walk.run(params.min_path, params.max_path, std::nullopt, visit);
  } else {
    for (std::uint32_t a : *params.from_atoms) {
      if (a < topology.atom_count()) walk.run(params.min_path, params.max_path, a, visit);
    }
  }
}

// The paths and their layer bits over a checked graph with its per-bond query flags (bit 0 a
// complex bond, bits 1 and 2 a complex end atom) and per-atom aromatic flags.
Result<LayeredFingerprintOutput, LayeredFingerprintError> layered_run(const model::Topology& topology,
                                                                      const core::SourceRingInfo* rings,
                                                                      const LayeredFingerprintParams& params,
                                                                      const std::vector<std::uint8_t>& flags,
                                                                      const std::vector<std::uint8_t>& aromatic) {
  LayeredFingerprintOutput out;
  out.fingerprint = Fingerprint(params.fp_size);
  out.atom_counts = params.atom_counts;
  PathShape shape;
  shape.prepare(topology);
  if (params.branched_paths && shape.simple) {
    set_layered_subgraph_bits(topology, *rings, params, flags, aromatic, out);
    return out;
  }
  std::optional<std::span<const std::uint32_t>> from;
  if (params.from_atoms) from = std::span<const std::uint32_t>(*params.from_atoms);
  QM_TRY(PathMap paths,
         enumerate_fingerprint_paths(topology, params.min_path, params.max_path, false, params.branched_paths, from));
  std::array<std::vector<std::uint32_t>, 10> layer_values;
  for (const auto& [length, list] : paths) {
    for (const auto& path : list) {
      std::uint8_t path_flags = 0;
      for (std::uint64_t b : path) {
        if (b >= topology.bond_count()) return layered_invalid("enumerated path contains invalid bond index");
        path_flags |= flags[b];
      }
      shape.build(topology, path);
      for (auto& v : layer_values) v.clear();
      const bool bond_queries = (path_flags & 1) != 0;
      const bool atom_queries = (path_flags & 6) != 0;
      for (std::size_t i = 0; i < path.size(); ++i) {
        const model::Bond& bond = topology.bond(BondId{path[i]});
        const std::uint32_t nbr = shape.neighbours[i] & 7u;
        const std::uint32_t db = shape.degree[index(bond.begin)], de = shape.degree[index(bond.end)];
        const std::uint32_t dmax = std::max(db, de) & 7u, dmin = std::min(db, de) & 7u;
        const auto order = static_cast<std::uint32_t>(bond.order);
        if (params.layers & 0x01u) layer_values[0].push_back(nbr + (dmax << 3) + (dmin << 6));
        if ((params.layers & 0x02u) && !bond_queries) {
          const std::uint32_t b = bond.is_aromatic || order == 1 || order == 12 ? 1u : (order & 7u);
          layer_values[1].push_back(b + (nbr << 3) + (dmax << 6) + (dmin << 9));
        }
        if (atom_queries) continue;
        if (params.layers & 0x04u) {
          std::uint32_t a1 = topology.atom(bond.begin).element.atomic_number() & 0x7fu, d1 = db;
          std::uint32_t a2 = topology.atom(bond.end).element.atomic_number() & 0x7fu, d2 = de;
          if (a1 < a2 || (a1 == a2 && d1 < d2)) {
            std::swap(a1, a2);
            std::swap(d1, d2);
          }
          layer_values[2].push_back(a1 + (a2 << 7) + ((d1 & 7u) << 14) + ((d2 & 7u) << 17) + (nbr << 20));
        }
        if ((params.layers & 0x08u) && !rings->bond_members().row(path[i]).empty()) layer_values[3].push_back(1);
        if (params.layers & 0x10u)
          layer_values[4].push_back(static_cast<std::uint32_t>(rings->min_bond_ring_size(path[i])) & 7u);
        if (params.layers & 0x20u) {
          const std::uint32_t any = aromatic[index(bond.begin)] | aromatic[index(bond.end)];
          const std::uint32_t both = aromatic[index(bond.begin)] & aromatic[index(bond.end)];
          layer_values[5].push_back(any + (both << 1) + (nbr << 5));
        }
      }
      bool counted = false;
      for (std::uint32_t layer = 0; layer < layer_values.size(); ++layer) {
        auto& values = layer_values[layer];
        if (values.empty()) continue;
        sort_small(values);
        values.push_back(static_cast<std::uint32_t>(shape.atoms.size()));
        values.push_back(layer + 1);
        std::uint32_t h = 0;
        for (std::uint32_t v : values) h = hash_combine32(h, v);
        const std::uint32_t bit = h % params.fp_size;
        if (params.set_only_bits && !params.set_only_bits->test(bit)) continue;
        out.fingerprint.set(bit);
        if (out.atom_counts && !counted) {
          for (std::uint64_t a : shape.atoms) ++(*out.atom_counts)[a];
          counted = true;
        }
      }
    }
  }
  return out;
}

}  // namespace

Result<LayeredFingerprintOutput, LayeredFingerprintError> layered_fingerprint(const model::Topology& topology,
                                                                              const core::SourceRingInfo* rings,
                                                                              const LayeredFingerprintParams& params) {
  QM_TRY_VOID(check_layered_params(topology.atom_count(), params));
  std::optional<core::SourceRingInfo> found;
  QM_TRY(const core::SourceRingInfo* checked, layered_rings(topology, rings, found));
  return layered_run(topology, checked, params, bond_query_flags(topology), carrier_aromatic_flags(topology));
}

Result<LayeredFingerprintOutput, LayeredFingerprintError> layered_query_fingerprint(
    const model::QueryGraph& query, const LayeredFingerprintParams& params) {
  QM_TRY_VOID(check_layered_params(query.atoms.size(), params));
  // A query's bits must be a subset of those of every molecule it matches. The ring-size and
  // aromaticity layers are left out: a query path outside a ring, or a "[#6]" atom, matches ring
  // bonds and aromatic atoms too. For the same reason a wildcard atom counts as a complex one (it
  // has no element for the atom-type layer).
  LayeredFingerprintParams screening = params;
  screening.layers &= ~std::uint32_t{0x30};
  if (auto valid = model::validate_query_graph(query); !valid)
    return fail(LayeredFingerprintError::Query{std::move(valid).error()});
  // The atom-type layer hashes the element every matched atom holds.
  auto carrier = carrier_topology(query, true);
  if (!carrier) return fail(LayeredFingerprintError::Topology{std::move(carrier).error()});
  std::optional<core::SourceRingInfo> found;
  QM_TRY(const core::SourceRingInfo* rings, layered_rings(*carrier, nullptr, found));
  const std::vector<std::uint8_t> flags = query_graph_bond_flags(query, true);
  const std::vector<std::uint8_t> carrier_flags = carrier_aromatic_flags(*carrier);
  std::vector<std::uint8_t> aromatic(query.atoms.size(), 0);
  for (std::size_t a = 0; a < query.atoms.size(); ++a)
    aromatic[a] = query_atom_aromatic(query.atoms[a], carrier_flags[a] != 0) ? 1 : 0;
  return layered_run(*carrier, rings, screening, flags, aromatic);
}

Result<std::uint64_t, MoleculeHashError> molecular_hash(const model::Topology& topology,
                                                        const core::SourceRingInfo* rings,
                                                        std::span<const std::uint32_t> ranks, HashTieOrder ties) {
  using Err = MoleculeHashError;
  const std::uint64_t n = topology.atom_count();
  if (n == 0) return fail(Err::EmptyMolecule{});
  if (ranks.size() != n) return fail(Err::RankCount{ranks.size(), n});
  std::optional<core::SourceRingInfo> found;
  if (rings == nullptr || !rings->initialized()) {
    // Without rings found for the call the value would depend on what the caller had cached; a
    // topology that passed validation always has its rings, so a failure here leaves them out.
    if (auto computed = core::compute_ring_info_for_topology(topology, false))
      rings = &found.emplace(*std::move(computed));
    else
      rings = nullptr;
  }
  // Each atom's own hash, then the atoms folded in rank order. Given ranks are the whole order:
  // ties go by index and stored order. Coarse ranks (the CIP-style ones) may tie atoms that are not
  // equivalent, so there ties are broken by the atom's own hash rather than by its index, and tied
  // neighbours by what they contribute: the value then does not depend on the numbering. Where
  // ranks are distinct both are the plain rank order.
  const bool by_content = ties == HashTieOrder::Content;
  struct Contribution {
    std::uint32_t bond, element, aromatic;
    auto operator<=>(const Contribution&) const = default;
  };
  struct Neighbour {
    std::uint32_t rank;
    Contribution c;
    std::uint32_t base;  // the neighbour's hash without chirality: only for the order of a centre
    std::uint64_t bond;
  };
  std::vector<Neighbour> row;
  const auto fill_row = [&](const model::Atom& atom, std::span<const std::uint32_t> base) {
    row.clear();
    for (const model::AdjacencyEntry& e : topology.neighbors(atom.id)) {
      const model::Bond& bond = topology.bond(e.bond);
      row.push_back({ranks[index(e.neighbor)],
                     {bond_order_value(bond.order), topology.atom(e.neighbor).element.atomic_number(),
                      bond.is_aromatic ? 1u : 0u},
                     base.empty() ? 0u : base[index(e.neighbor)],
                     index(e.bond)});
    }
  };
  const auto hash_atoms = [&](std::span<const std::uint32_t> chiral, std::vector<std::uint32_t>& out) {
    out.assign(n, 0);
    for (std::uint64_t a = 0; a < n; ++a) {
      const model::Atom& atom = topology.atom(AtomId{a});
      std::uint32_t h = hash_combine32(0, atom.element.atomic_number());
      const auto charge = static_cast<std::int8_t>(static_cast<std::uint8_t>(atom.properties.formal_charge) + 8u);
      h = hash_combine32(h, static_cast<std::uint32_t>(static_cast<std::int32_t>(charge)));
      h = hash_combine32(h, atom.properties.isotope.value_or(0));
      h = hash_combine32(h, chiral.empty() ? 0u : chiral[a]);
      h = hash_combine32(h, atom.properties.is_aromatic ? 1u : 0u);
      const bool in_ring =
          rings != nullptr && a < rings->atom_members().row_count() && !rings->atom_members().row(a).empty();
      h = hash_combine32(h, in_ring ? 1u : 0u);
      fill_row(atom, {});
      std::stable_sort(row.begin(), row.end(), [by_content](const Neighbour& x, const Neighbour& y) {
        return by_content ? std::pair{x.rank, x.c} < std::pair{y.rank, y.c} : x.rank < y.rank;
      });
      for (const Neighbour& nb : row) {
        h = hash_combine32(h, nb.c.bond);
        h = hash_combine32(h, nb.c.element);
        h = hash_combine32(h, nb.c.aromatic);
      }
      out[a] = h;
    }
  };
  // A tetrahedral mark names the order of the atom's stored neighbours, which differs from one
  // spelling to the next: for coarse ranks it is turned to the order of the neighbours by rank,
  // contribution and own hash (an implicit hydrogen or lone pair last in both), so that every
  // spelling of a molecule hashes alike. Where that order has ties the mark cannot be told from its
  // mirror and counts as no mark. Given ranks take each tag as it stands.
  std::vector<std::uint32_t> base;
  if (by_content) hash_atoms({}, base);
  std::vector<std::uint32_t> chiral(n);
  for (std::uint64_t a = 0; a < n; ++a) {
    const model::Atom& atom = topology.atom(AtomId{a});
    const types::ChiralTag tag = atom.properties.chiral_tag;
    if (!by_content || (tag != types::ChiralTag::TetrahedralCw && tag != types::ChiralTag::TetrahedralCcw)) {
      chiral[a] = chiral_value(tag);
      continue;
    }
    fill_row(atom, base);
    std::vector<std::uint64_t> stored;
    for (const Neighbour& nb : row) stored.push_back(nb.bond);
    const auto key = [](const Neighbour& x) { return std::tuple{x.rank, x.c, x.base}; };
    std::sort(row.begin(), row.end(), [&](const Neighbour& x, const Neighbour& y) { return key(x) < key(y); });
    bool tied = false;
    for (std::size_t i = 1; i < row.size(); ++i) tied = tied || key(row[i]) == key(row[i - 1]);
    if (tied) {
      chiral[a] = chiral_value(types::ChiralTag::Unspecified);
      continue;
    }
    std::vector<std::uint64_t> sorted;
    for (const Neighbour& nb : row) sorted.push_back(nb.bond);
    // The two lists hold the same bonds, so the count cannot fail.
    const bool turn = core::count_permutation_swaps(sorted, stored).value_or(0) % 2 == 1;
    chiral[a] = chiral_value(turn == (tag == types::ChiralTag::TetrahedralCw) ? types::ChiralTag::TetrahedralCcw
                                                                              : types::ChiralTag::TetrahedralCw);
  }
  std::vector<std::uint32_t> atom_hash;
  hash_atoms(chiral, atom_hash);
  std::vector<std::uint64_t> order(n);
  for (std::uint64_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
    return std::tuple{ranks[a], by_content ? atom_hash[a] : 0u, a} <
           std::tuple{ranks[b], by_content ? atom_hash[b] : 0u, b};
  });
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  for (std::uint64_t a : order) {
    high = hash_combine32(high, atom_hash[a]);
    low = hash_combine32(low, atom_hash[a] * 0x9e3779b9u);
  }
  return std::uint64_t{high} << 32 | low;
}

}  // namespace quillmere::fingerprints
