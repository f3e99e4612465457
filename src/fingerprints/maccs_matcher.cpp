// The MACCS key table matched in one pass: per molecule, every distinct atom test of the table is
// evaluated once per kind of atom (the few quantities the tests read), every distinct bond test once
// per kind of bond, and each key is then a walk over bit masks. The answers are those of the general
// search: the same maps are accepted, counted as distinct atom sets up to the number a key needs.
#include "maccs_matcher.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "quillmere/search/query_evaluation.hpp"

namespace quillmere::fingerprints::detail {

// Named, since the plan's members are of these types and a unity batch shares one anonymous
// namespace between sources.
namespace maccs_matching {

constexpr std::size_t k_max_query_atoms = 16;
constexpr std::size_t k_mask_words = 2;  // atom tests per molecule: at most 128
constexpr std::size_t k_max_bond_tests = 32;
constexpr std::size_t k_max_kinds = std::size_t{1} << 14;  // kinds of atom or bond remembered per thread
constexpr std::uint32_t k_far = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint8_t k_no_step = 0xff;

// Leaves whose answer depends on nothing but the atom's kind: its element, aromaticity, charge,
// hydrogens, hydrogen neighbours, ring count and ring bond count (see Matcher::prepare).
bool summary_leaf(const model::AtomPredicate& p) {
  using P = model::AtomPredicate;
  return p.get_if<P::Any>() || p.get_if<P::AtomicNumber>() || p.get_if<P::AtomType>() ||
         p.get_if<P::AtomicNumberIn>() || p.get_if<P::AtomicNumberNotIn>() || p.get_if<P::FormalCharge>() ||
         p.get_if<P::NegativeFormalCharge>() || p.get_if<P::IsAromatic>() || p.get_if<P::HydrogenCount>() ||
         p.get_if<P::HasImplicitHydrogen>() || p.get_if<P::ImplicitHydrogenCount>() ||
         p.get_if<P::ImplicitHydrogenCountLessEqual>() || p.get_if<P::InRing>() || p.get_if<P::NumAtomRings>() ||
         p.get_if<P::RingBondCount>() || p.get_if<P::HasRingBond>();
}

// Leaves whose answer depends on nothing but the bond's kind: its order, aromaticity and ring count.
bool summary_leaf(const model::BondPredicate& p) {
  using P = model::BondPredicate;
  return p.get_if<P::Any>() || p.get_if<P::Order>() || p.get_if<P::OrderIn>() || p.get_if<P::IsAromatic>() ||
         p.get_if<P::IsInRing>() || p.get_if<P::NumRingBonds>();
}

template <class Leaf>
bool summary_tree(const model::Predicate<Leaf>& tree) {
  using Tree = model::Predicate<Leaf>;
  return std::visit(
      [](const auto& node) {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, Leaf>)
          return summary_leaf(node);
        else if constexpr (std::is_same_v<N, typename Tree::Not>)
          return summary_tree(*node.operand);
        else
          return std::ranges::all_of(node.operands, [](const Tree& child) { return summary_tree(child); });
      },
      tree.node());
}

// One query atom after the first: its test, its neighbour count, the earlier step whose image its
// own must neighbour (through a bond passing `bond_test`), and the other bonds back to earlier steps.
struct Step {
  std::uint16_t test = 0;
  std::uint16_t degree = 0;
  std::uint8_t parent = k_no_step;
  std::uint8_t bond_test = 0;
  std::uint8_t closures_begin = 0;
  std::uint8_t closures_end = 0;
};

struct Closure {
  std::uint8_t step = 0;
  std::uint8_t bond_test = 0;
};

// The query atoms in breadth-first order from one of them.
struct Program {
  std::vector<Step> steps;
  std::vector<Closure> closures;
  std::uint8_t root_step = 0;  // the step of query atom 0, a recursive query's root
};

struct GraphPlan {
  std::vector<std::uint16_t> tests;  // per query atom
  std::vector<Program> from;         // per query atom, the walk that starts there
  // A ring of one atom test and one bond test is matched by a walk of the cycles; so is a ring of
  // one bond test whose atoms pass anything but one (the marker), as a cycle through such an atom.
  bool uniform_ring = false;
  std::uint32_t ring_graph = 0;  // index into the plan's ring graphs
  std::uint32_t ring_marker = k_far;
};

// What one key asks of a ring graph: the distinct cycles of the sizes in `sizes` (a bit per size)
// with an atom passing `marker` (k_far: any cycle), up to `cap`.
struct RingDemand {
  std::uint32_t sizes = 0;
  std::uint32_t cap = 1;
  std::uint32_t marker = k_far;
};

struct RingUse {
  std::uint32_t ring_graph = 0;
  std::uint32_t demand = 0;
};

struct KeyPlan {
  std::uint32_t cap = 1;
  bool choice = false;  // a one-atom key that is a choice of recursive queries (the graphs)
  std::vector<GraphPlan> graphs;
  // The key's rings, walked as cycles: a ring key's own, or a choice's ring alternatives (which
  // then leave `graphs`).
  std::vector<RingUse> rings;
};

// The rings matched in one graph: its two tests and what the keys ask of it.
struct RingTests {
  std::uint16_t atom_test = 0;
  std::uint8_t bond_test = 0;
  std::vector<RingDemand> demands;
};

}  // namespace maccs_matching

struct MaccsMatcherPlan {
  std::uint64_t serial = 0;  // tells the per-thread memory of one plan from another's
  std::vector<const model::AtomPredicateTree*> atom_tests;
  std::vector<const model::BondPredicateTree*> bond_tests;
  std::vector<maccs_matching::RingTests> ring_graphs;
  std::vector<maccs_matching::KeyPlan> keys;
};

namespace maccs_matching {
namespace {

template <class Tree>
std::size_t test_index(std::vector<const Tree*>& tests, const Tree& tree) {
  std::size_t t = 0;
  while (t < tests.size() && !(*tests[t] == tree)) ++t;
  if (t == tests.size()) tests.push_back(&tree);
  return t;
}

// Whether the graph is one ring of n >= 3 atoms with one bond test.
bool is_ring(const model::QueryGraph& query) {
  const std::uint64_t n = query.atoms.size();
  if (n < 3 || query.bonds.size() != n) return false;
  for (const model::QueryBond& b : query.bonds)
    if (!(b.predicate == query.bonds[0].predicate)) return false;
  for (const auto& row : query.adjacency)
    if (row.size() != 2) return false;
  std::uint64_t previous = 0, at = query.adjacency[0][0].first, steps = 1;
  while (at != 0 && steps <= n) {
    const auto& row = query.adjacency[at];
    const std::uint64_t next = row[0].first == previous ? row[1].first : row[0].first;
    previous = at;
    at = next;
    ++steps;
  }
  return at == 0 && steps == n;
}

// The plan of one connected query graph of summary tests, or nothing.
std::optional<GraphPlan> graph_plan(const model::QueryGraph& query, MaccsMatcherPlan& plan) {
  const std::size_t n = query.atoms.size();
  if (n == 0 || n > k_max_query_atoms || query.adjacency.size() != n) return std::nullopt;
  GraphPlan out;
  for (const model::QueryAtom& a : query.atoms) {
    if (a.predicate_origin != model::PredicateOrigin::Explicit || !summary_tree(a.predicate)) return std::nullopt;
    out.tests.push_back(static_cast<std::uint16_t>(test_index(plan.atom_tests, a.predicate)));
  }
  std::vector<std::uint8_t> bond_tests;
  for (const model::QueryBond& b : query.bonds) {
    // A dative pair is tested again through its ends; such queries are left to the search.
    if (b.predicate_origin != model::PredicateOrigin::Explicit || b.bond.order == types::BondOrder::Dative ||
        !summary_tree(b.predicate))
      return std::nullopt;
    bond_tests.push_back(static_cast<std::uint8_t>(test_index(plan.bond_tests, b.predicate)));
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t i = 0; i < query.adjacency[a].size(); ++i) {
      const auto [nb, bond] = query.adjacency[a][i];
      if (nb == a || nb >= n || bond >= bond_tests.size()) return std::nullopt;
      for (std::size_t j = 0; j < i; ++j)
        if (query.adjacency[a][j].first == nb) return std::nullopt;
    }
  }
  for (std::size_t start = 0; start < n; ++start) {
    std::vector<std::size_t> order{start};
    std::vector<std::uint8_t> position(n, k_no_step);
    std::vector<std::uint8_t> parent_of(n, k_no_step);
    std::vector<std::uint64_t> parent_bond(n, 0);
    position[start] = 0;
    for (std::size_t head = 0; head < order.size(); ++head) {
      for (const auto& [nb, bond] : query.adjacency[order[head]]) {
        if (position[nb] != k_no_step) continue;
        position[nb] = static_cast<std::uint8_t>(order.size());
        parent_of[nb] = static_cast<std::uint8_t>(head);
        parent_bond[nb] = bond;
        order.push_back(nb);
      }
    }
    if (order.size() != n) return std::nullopt;  // not connected
    Program p;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t a = order[k];
      Step s;
      s.test = out.tests[a];
      s.degree = static_cast<std::uint16_t>(query.adjacency[a].size());
      s.closures_begin = static_cast<std::uint8_t>(p.closures.size());
      if (k != 0) {
        s.parent = parent_of[a];
        s.bond_test = bond_tests[parent_bond[a]];
        for (const auto& [nb, bond] : query.adjacency[a])
          if (position[nb] < k && bond != parent_bond[a]) p.closures.push_back({position[nb], bond_tests[bond]});
      }
      s.closures_end = static_cast<std::uint8_t>(p.closures.size());
      p.steps.push_back(s);
    }
    p.root_step = position[0];
    out.from.push_back(std::move(p));
  }
  if (!is_ring(query)) return out;
  // The test all atoms carry, or all but one when that test passes any atom.
  const std::uint16_t common = out.tests[0] == out.tests[1] ? out.tests[0] : out.tests[2];
  const auto odd =
      static_cast<std::size_t>(std::ranges::count_if(out.tests, [&](std::uint16_t t) { return t != common; }));
  const model::AtomPredicate* leaf = plan.atom_tests[common]->leaf();
  const bool any = leaf != nullptr && leaf->get_if<model::AtomPredicate::Any>() != nullptr;
  if (odd > 1 || (odd == 1 && !any)) return out;
  out.uniform_ring = true;
  if (odd == 1) out.ring_marker = *std::ranges::find_if(out.tests, [&](std::uint16_t t) { return t != common; });
  const auto found = std::ranges::find_if(
      plan.ring_graphs, [&](const RingTests& r) { return r.atom_test == common && r.bond_test == bond_tests[0]; });
  out.ring_graph = static_cast<std::uint32_t>(found - plan.ring_graphs.begin());
  if (found == plan.ring_graphs.end()) plan.ring_graphs.push_back({common, bond_tests[0], {}});
  return out;
}

std::optional<MaccsMatcherPlan> build_plan(std::span<const search::CompiledQuery> patterns,
                                           std::span<const std::uint32_t> caps) {
  if (patterns.size() != caps.size()) return std::nullopt;
  MaccsMatcherPlan plan;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const model::QueryGraph& query = patterns[i].query;
    KeyPlan key;
    key.cap = caps[i];
    if (key.cap == 0) return std::nullopt;
    const bool recursive = std::ranges::any_of(query.atoms, [](const model::QueryAtom& a) {
      return a.predicate_origin == model::PredicateOrigin::Explicit && search::reads_recursive_queries(a.predicate);
    });
    if (recursive) {
      const std::vector<const model::QueryGraph*> choices = recursive_choices(query);
      if (choices.empty()) return std::nullopt;
      key.choice = true;
      for (const model::QueryGraph* g : choices) {
        std::optional<GraphPlan> graph = graph_plan(*g, plan);
        if (!graph) return std::nullopt;
        key.graphs.push_back(*std::move(graph));
      }
    } else {
      std::optional<GraphPlan> graph = graph_plan(query, plan);
      if (!graph) return std::nullopt;
      key.graphs.push_back(*std::move(graph));
    }
    // A counted choice is matched root by root, never as cycles; a choice of rings needs one cycle
    // of any of their sizes, so each ring graph is asked once for all of them.
    if (!key.choice || key.cap == 1) {
      std::vector<GraphPlan> others;
      for (GraphPlan& g : key.graphs) {
        if (!g.uniform_ring) {
          others.push_back(std::move(g));
          continue;
        }
        std::vector<RingDemand>& demands = plan.ring_graphs[g.ring_graph].demands;
        auto use = std::ranges::find_if(key.rings, [&](const RingUse& u) {
          return u.ring_graph == g.ring_graph && demands[u.demand].marker == g.ring_marker;
        });
        if (use == key.rings.end()) {
          key.rings.push_back({g.ring_graph, static_cast<std::uint32_t>(demands.size())});
          demands.push_back({0, key.cap, g.ring_marker});
          use = key.rings.end() - 1;
        }
        demands[use->demand].sizes |= std::uint32_t{1} << g.tests.size();
      }
      key.graphs = std::move(others);
    }
    plan.keys.push_back(std::move(key));
  }
  if (plan.atom_tests.size() > 64 * k_mask_words || plan.bond_tests.size() > k_max_bond_tests) return std::nullopt;
  return plan;
}

struct Entry {
  std::uint32_t neighbor;
  std::uint32_t bond_mask;
};

// A graph of the atoms passing one test joined by the bonds passing another, with every atom on no
// cycle peeled away (`kept` false).
struct RingGraph {
  bool built = false;
  bool walked = false;
  std::vector<std::uint32_t> counts;  // per demand, the distinct cycles found up to its cap
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> edges;
  std::vector<std::uint8_t> kept;
  // Its blocks (biconnected parts), in each of which lies every cycle through its edges: per edge
  // slot its block (k_far: none), and per block its atoms in ascending order.
  std::vector<std::uint32_t> block;
  std::vector<std::uint32_t> block_offsets;
  std::vector<std::uint32_t> block_atoms;
  std::vector<std::uint32_t> block_edges;  // per block, its edge count
};

struct DepthFrame {
  std::uint32_t atom;
  std::uint32_t parent;
  std::uint32_t next;  // the next edge slot to look at
};

// The per-thread tables of one molecule, kept between calls so that a call allocates only when a
// molecule is larger than any before it.
struct Scratch {
  std::vector<std::uint64_t> masks;  // k_mask_words per atom
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> bond_masks;
  std::vector<std::uint32_t> offsets;
  std::vector<Entry> entries;
  std::vector<std::uint8_t> used;
  std::vector<std::uint8_t> marks;
  std::vector<std::uint32_t> list_offsets;  // per atom test, its row of `lists`
  std::vector<std::uint32_t> lists;         // the atoms passing each test, in atom order
  // The tests' answers per kind of atom and bond, which depend on the kind alone: kept across the
  // molecules of one plan.
  std::uint64_t plan_serial = 0;
  std::unordered_map<std::uint64_t, std::array<std::uint64_t, k_mask_words>> atom_kinds;
  std::unordered_map<std::uint64_t, std::uint32_t> bond_kinds;
  std::vector<RingGraph> rings;
  std::vector<std::uint32_t> distance, queue, degree, low, stamp;
  std::vector<DepthFrame> frames;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edge_stack;  // (atom, edge slot)
  std::vector<std::uint8_t> on_path;
  std::vector<std::array<std::uint32_t, k_max_query_atoms>> sets;
  std::vector<std::pair<std::uint32_t, std::array<std::uint32_t, k_max_query_atoms>>> cycles;
  std::array<std::vector<std::uint32_t>, 3> theta;
};

// The quantities the summary tests read, packed; nothing when one does not fit (the atom is then
// tested on its own).
std::optional<std::uint64_t> pack(std::initializer_list<std::int64_t> fields) {
  std::uint64_t key = 0;
  for (const std::int64_t f : fields) {
    if (f < -128 || f > 127) return std::nullopt;
    key = (key << 8) | static_cast<std::uint8_t>(f);
  }
  return key;
}

class Matcher {
 public:
  Matcher(const MaccsMatcherPlan& plan, const search::MatchTarget& target, const search::PreparedTarget& prepared,
          Scratch& s)
      : plan_(plan), target_(target), prepared_(prepared), s_(s) {}

  bool prepare() {
    const model::Topology& topology = *target_.topology;
    n_ = topology.atom_count();
    const std::uint64_t m = topology.bond_count();
    const core::SourceRingInfo* rings = prepared_.ring_info();
    const auto valence = prepared_.valence_rows();
    if (rings == nullptr || !rings->initialized() || !valence || !target_.atomic_number_override.empty() ||
        !target_.query_atoms.empty() || !target_.query_bonds.empty() || n_ >= k_far || m >= k_far)
      return false;
    const model::Adjacency& adjacency = prepared_.adjacency();
    const auto atom_members = rings->atom_members();
    const auto bond_members = rings->bond_members();

    if (s_.plan_serial != plan_.serial || s_.atom_kinds.size() >= k_max_kinds || s_.bond_kinds.size() >= k_max_kinds) {
      s_.atom_kinds.clear();
      s_.bond_kinds.clear();
      s_.plan_serial = plan_.serial;
    }
    // Bonds: one mask of passed tests per bond, evaluated once per kind of bond.
    const std::size_t bond_tests = plan_.bond_tests.size();
    s_.bond_masks.assign(m, 0);
    for (std::uint64_t b = 0; b < m; ++b) {
      const model::Bond& bond = topology.bonds()[b];
      const std::uint64_t id = index(bond.id);
      const std::uint64_t ring_count = id < bond_members.row_count() ? bond_members.row(id).size() : 0;
      const std::optional<std::uint64_t> key =
          pack({static_cast<std::int64_t>(bond.order), bond.is_aromatic, std::min<std::int64_t>(ring_count, 127)});
      const bool memo = key && ring_count < 127;
      if (memo) {
        const auto it = s_.bond_kinds.find(*key);
        if (it != s_.bond_kinds.end()) {
          s_.bond_masks[b] = it->second;
          continue;
        }
      }
      std::uint32_t mask = 0;
      for (std::size_t t = 0; t < bond_tests; ++t) {
        auto ok = search::evaluate_bond_predicate(*plan_.bond_tests[t], bond, prepared_);
        if (!ok) return false;
        if (*ok) mask |= std::uint32_t{1} << t;
      }
      s_.bond_masks[b] = mask;
      if (memo) s_.bond_kinds.emplace(*key, mask);
    }

    // The neighbour table with each bond's mask, refusing rows the general search would read
    // differently (an atom joined to itself or twice to one neighbour).
    s_.offsets.resize(n_ + 1);
    s_.entries.clear();
    for (std::uint64_t a = 0; a < n_; ++a) {
      s_.offsets[a] = static_cast<std::uint32_t>(s_.entries.size());
      const std::size_t begin = s_.entries.size();
      for (const model::AdjacencyEntry& e : adjacency.neighbors(a)) {
        const std::uint64_t nb = index(e.neighbor);
        const std::uint64_t b = index(e.bond);
        if (nb >= n_ || nb == a || b >= m) return false;
        for (std::size_t j = begin; j < s_.entries.size(); ++j)
          if (s_.entries[j].neighbor == nb) return false;
        s_.entries.push_back({static_cast<std::uint32_t>(nb), s_.bond_masks[b]});
      }
    }
    s_.offsets[n_] = static_cast<std::uint32_t>(s_.entries.size());

    // Atoms: one mask of passed tests per atom, evaluated once per kind of atom.
    const std::size_t atom_tests = plan_.atom_tests.size();
    s_.masks.assign(n_ * k_mask_words, 0);
    s_.counts.assign(atom_tests, 0);
    const std::span<const std::int32_t> implicit = valence->implicit_hydrogens;
    for (std::uint64_t a = 0; a < n_; ++a) {
      const model::Atom& atom = topology.atoms()[a];
      const model::AtomProperties& props = atom.properties;
      std::int64_t hydrogens = props.explicit_hydrogens;
      if (!props.no_implicit) {
        if (a >= implicit.size() || implicit[a] < 0) return false;
        hydrogens += implicit[a];
      }
      std::int64_t hydrogen_neighbors = 0, ring_bonds = 0;
      for (std::uint32_t i = s_.offsets[a]; i < s_.offsets[a + 1]; ++i)
        hydrogen_neighbors += topology.atoms()[s_.entries[i].neighbor].element.atomic_number() == 1;
      for (const model::AdjacencyEntry& e : adjacency.neighbors(a)) {
        const std::uint64_t b = index(e.bond);
        ring_bonds += b < bond_members.row_count() && !bond_members.row(b).empty();
      }
      const std::int64_t ring_count =
          a < atom_members.row_count() ? static_cast<std::int64_t>(atom_members.row(a).size()) : 0;
      const std::optional<std::uint64_t> key =
          pack({atom.element.atomic_number() - 128, props.is_aromatic, props.formal_charge, hydrogens,
                hydrogen_neighbors, std::min<std::int64_t>(ring_count, 127), ring_bonds});
      const bool memo = key && ring_count < 127;
      std::array<std::uint64_t, k_mask_words> mask{};
      bool known = false;
      if (memo) {
        const auto it = s_.atom_kinds.find(*key);
        if (it != s_.atom_kinds.end()) {
          mask = it->second;
          known = true;
        }
      }
      if (!known) {
        for (std::size_t t = 0; t < atom_tests; ++t) {
          auto ok = search::evaluate_atom_predicate(*plan_.atom_tests[t], a, target_, false, nullptr, prepared_);
          if (!ok) return false;
          if (*ok) mask[t / 64] |= std::uint64_t{1} << (t % 64);
        }
        if (memo) s_.atom_kinds.emplace(*key, mask);
      }
      for (std::size_t w = 0; w < k_mask_words; ++w) {
        s_.masks[a * k_mask_words + w] = mask[w];
        for (std::uint64_t bits = mask[w]; bits != 0; bits &= bits - 1)
          ++s_.counts[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
      }
    }
    s_.list_offsets.resize(atom_tests + 1);
    std::uint32_t total = 0;
    for (std::size_t t = 0; t < atom_tests; ++t) {
      s_.list_offsets[t] = total;
      total += s_.counts[t];
    }
    s_.list_offsets[atom_tests] = total;
    s_.lists.resize(total);
    s_.queue.assign(s_.list_offsets.begin(), s_.list_offsets.end() - 1);  // next free place per test
    for (std::uint32_t a = 0; a < n_; ++a)
      for (std::size_t w = 0; w < k_mask_words; ++w)
        for (std::uint64_t bits = s_.masks[a * k_mask_words + w]; bits != 0; bits &= bits - 1)
          s_.lists[s_.queue[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))]++] = a;
    s_.used.assign(n_, 0);
    s_.rings.resize(plan_.ring_graphs.size());
    for (RingGraph& r : s_.rings) r.built = r.walked = false;
    return true;
  }

  // The count of one key row, up to its cap.
  std::uint32_t count(const KeyPlan& key) {
    if (!key.choice) {
      if (!key.rings.empty()) return ring_count(key.rings[0]);
      return count_graph(key.graphs[0], key.cap);
    }
    if (key.cap == 1) {
      for (const RingUse& use : key.rings)
        if (ring_count(use) != 0) return 1;
      for (const GraphPlan& g : key.graphs)
        if (count_graph(g, 1) != 0) return 1;
      return 0;
    }
    // Counted choice: the atoms that are the root of a match of one of the queries, found from
    // the maps of each query that start at its rarest atom.
    s_.marks.assign(n_, 0);
    std::uint32_t roots = 0;
    for (const GraphPlan& g : key.graphs) {
      if (roots >= key.cap) break;
      if (!possible(g)) continue;
      const Program& p = g.from[rarest(g)];
      const auto found = [&] {
        const std::uint32_t root = mapped_[p.root_step];
        if (s_.marks[root] == 0) {
          s_.marks[root] = 1;
          ++roots;
        }
        return roots >= key.cap;
      };
      for (const std::uint32_t t : passing(p.steps[0].test))
        if (degree(t) >= p.steps[0].degree && walk_from(p, t, found)) break;
    }
    return roots;
  }

 private:
  [[nodiscard]] bool passes(std::uint32_t atom, std::uint32_t test) const {
    return ((s_.masks[atom * k_mask_words + test / 64] >> (test % 64)) & 1) != 0;
  }
  [[nodiscard]] std::uint32_t degree(std::uint32_t atom) const { return s_.offsets[atom + 1] - s_.offsets[atom]; }
  [[nodiscard]] bool fits(std::uint32_t atom, const Step& step) const {
    return passes(atom, step.test) && degree(atom) >= step.degree;
  }
  [[nodiscard]] std::span<const std::uint32_t> passing(std::uint32_t test) const {
    return std::span<const std::uint32_t>(s_.lists).subspan(s_.list_offsets[test],
                                                            s_.list_offsets[test + 1] - s_.list_offsets[test]);
  }
  // The query atom whose test passes the fewest atoms, where a walk starts.
  [[nodiscard]] std::size_t rarest(const GraphPlan& g) const {
    std::size_t start = 0;
    for (std::size_t a = 1; a < g.tests.size(); ++a)
      if (s_.counts[g.tests[a]] < s_.counts[g.tests[start]]) start = a;
    return start;
  }
  // False when some query atom's test passes no atom of the molecule.
  [[nodiscard]] bool possible(const GraphPlan& g) const {
    return std::ranges::none_of(g.tests, [&](std::uint16_t t) { return s_.counts[t] == 0; });
  }

  template <class Found>
  bool extend(const Program& p, std::size_t k, Found& found) {
    if (k == p.steps.size()) return found();
    const Step& step = p.steps[k];
    const std::uint32_t anchor = mapped_[step.parent];
    const std::uint32_t bond_bit = std::uint32_t{1} << step.bond_test;
    for (std::uint32_t i = s_.offsets[anchor]; i < s_.offsets[anchor + 1]; ++i) {
      const Entry& e = s_.entries[i];
      const std::uint32_t t = e.neighbor;
      if ((e.bond_mask & bond_bit) == 0 || s_.used[t] != 0 || !fits(t, step)) continue;
      bool closed = true;
      for (std::uint8_t c = step.closures_begin; c < step.closures_end && closed; ++c) {
        const Closure& closure = p.closures[c];
        const std::uint32_t other = mapped_[closure.step];
        closed = false;
        for (std::uint32_t j = s_.offsets[t]; j < s_.offsets[t + 1]; ++j)
          if (s_.entries[j].neighbor == other) {
            closed = ((s_.entries[j].bond_mask >> closure.bond_test) & 1) != 0;
            break;
          }
      }
      if (!closed) continue;
      mapped_[k] = t;
      s_.used[t] = 1;
      const bool stop = extend(p, k + 1, found);
      s_.used[t] = 0;
      if (stop) return true;
    }
    return false;
  }

  // Walks the maps whose first query atom goes to `root` (which must fit it); true when `found`
  // asked to stop.
  template <class Found>
  bool walk_from(const Program& p, std::uint32_t root, Found&& found) {
    mapped_[0] = root;
    s_.used[root] = 1;
    const bool stop = extend(p, 1, found);
    s_.used[root] = 0;
    return stop;
  }

  std::uint32_t count_graph(const GraphPlan& g, std::uint32_t cap) {
    if (!possible(g)) return 0;
    if (g.tests.size() == 1) return std::min(s_.counts[g.tests[0]], cap);
    const Program& p = g.from[rarest(g)];
    const Step& first = p.steps[0];
    if (cap == 1) {
      for (const std::uint32_t t : passing(first.test))
        if (degree(t) >= first.degree && walk_from(p, t, [] { return true; })) return 1;
      return 0;
    }
    s_.sets.clear();
    const std::size_t size = p.steps.size();
    const auto found = [&] {
      std::array<std::uint32_t, k_max_query_atoms> set{};
      std::copy_n(mapped_.begin(), size, set.begin());
      std::sort(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(size));
      if (std::ranges::find(s_.sets, set) == s_.sets.end()) s_.sets.push_back(set);
      return s_.sets.size() >= cap;
    };
    for (const std::uint32_t t : passing(first.test))
      if (degree(t) >= first.degree && walk_from(p, t, found)) break;
    return static_cast<std::uint32_t>(s_.sets.size());
  }

  const RingGraph& ring_graph(std::uint32_t which) {
    RingGraph& r = s_.rings[which];
    if (r.built) return r;
    r.built = true;
    const RingTests tests = plan_.ring_graphs[which];
    const auto allowed = [&](std::uint32_t t) { return degree(t) >= 2 && passes(t, tests.atom_test); };
    r.offsets.assign(n_ + 1, 0);
    r.edges.clear();
    for (std::uint32_t t = 0; t < n_; ++t) {
      r.offsets[t] = static_cast<std::uint32_t>(r.edges.size());
      if (!allowed(t)) continue;
      for (std::uint32_t i = s_.offsets[t]; i < s_.offsets[t + 1]; ++i) {
        const Entry& e = s_.entries[i];
        if (allowed(e.neighbor) && ((e.bond_mask >> tests.bond_test) & 1) != 0) r.edges.push_back(e.neighbor);
      }
    }
    r.offsets[n_] = static_cast<std::uint32_t>(r.edges.size());
    // An atom left with fewer than two edges lies on no cycle: peeling such atoms away until none
    // is left keeps every cycle and spares the walks the chains and side groups.
    s_.degree.resize(n_);
    r.kept.assign(n_, 1);
    s_.queue.clear();
    for (std::uint32_t t = 0; t < n_; ++t) {
      s_.degree[t] = r.offsets[t + 1] - r.offsets[t];
      if (s_.degree[t] < 2) {
        r.kept[t] = 0;
        s_.queue.push_back(t);
      }
    }
    while (!s_.queue.empty()) {
      const std::uint32_t v = s_.queue.back();
      s_.queue.pop_back();
      for (std::uint32_t i = r.offsets[v]; i < r.offsets[v + 1]; ++i) {
        const std::uint32_t u = r.edges[i];
        if (r.kept[u] != 0 && --s_.degree[u] < 2) {
          r.kept[u] = 0;
          s_.queue.push_back(u);
        }
      }
    }
    find_blocks(r);
    return r;
  }

  // The blocks of the kept graph by a depth-first search (discovery times in `distance`, lowest
  // reachable times in `low`), each block's edges popped off a stack when its root is left.
  void find_blocks(RingGraph& r) {
    std::vector<std::uint32_t>& discovered = s_.distance;
    discovered.assign(n_, 0);
    s_.low.assign(n_, 0);
    s_.stamp.assign(n_, k_far);
    r.block.assign(r.edges.size(), k_far);
    r.block_offsets.assign(1, 0);
    r.block_atoms.clear();
    r.block_edges.clear();
    std::uint32_t clock = 0;
    const auto reverse_slot = [&](std::uint32_t from, std::uint32_t to) {
      std::uint32_t j = r.offsets[to];
      while (r.edges[j] != from) ++j;
      return j;
    };
    for (std::uint32_t root = 0; root < n_; ++root) {
      if (r.kept[root] == 0 || discovered[root] != 0) continue;
      discovered[root] = s_.low[root] = ++clock;
      s_.frames.assign(1, {root, k_far, r.offsets[root]});
      while (!s_.frames.empty()) {
        const std::uint32_t v = s_.frames.back().atom;
        if (s_.frames.back().next < r.offsets[v + 1]) {
          const std::uint32_t slot = s_.frames.back().next++;
          const std::uint32_t u = r.edges[slot];
          if (r.kept[u] == 0 || u == s_.frames.back().parent) continue;
          if (discovered[u] == 0) {
            s_.edge_stack.emplace_back(v, slot);
            discovered[u] = s_.low[u] = ++clock;
            s_.frames.push_back({u, v, r.offsets[u]});
          } else if (discovered[u] < discovered[v]) {
            s_.edge_stack.emplace_back(v, slot);
            s_.low[v] = std::min(s_.low[v], discovered[u]);
          }
          continue;
        }
        s_.frames.pop_back();
        if (s_.frames.empty()) break;
        const std::uint32_t p = s_.frames.back().atom;
        s_.low[p] = std::min(s_.low[p], s_.low[v]);
        if (s_.low[v] < discovered[p]) continue;
        // p separates the edges stacked since the tree edge p-v: they are one block.
        const auto id = static_cast<std::uint32_t>(r.block_offsets.size() - 1);
        const std::size_t first = r.block_atoms.size();
        std::uint32_t edges = 0;
        while (true) {
          ++edges;
          const auto [from, slot] = s_.edge_stack.back();
          s_.edge_stack.pop_back();
          const std::uint32_t to = r.edges[slot];
          r.block[slot] = id;
          r.block[reverse_slot(from, to)] = id;
          for (const std::uint32_t end : {from, to})
            if (s_.stamp[end] != id) {
              s_.stamp[end] = id;
              r.block_atoms.push_back(end);
            }
          if (from == p && to == v) break;
        }
        std::sort(r.block_atoms.begin() + static_cast<std::ptrdiff_t>(first), r.block_atoms.end());
        r.block_offsets.push_back(static_cast<std::uint32_t>(r.block_atoms.size()));
        r.block_edges.push_back(edges);
      }
    }
  }

  std::uint32_t ring_count(const RingUse& use) { return cycle_counts(use.ring_graph)[use.demand]; }

  // Per demand on the ring graph, the distinct atom sets of simple cycles of its sizes, up to its
  // cap. One walk serves them all: each cycle is walked from its lowest atom through higher ones of
  // its block only, each path going on only while it can still close within the largest size.
  const std::vector<std::uint32_t>& cycle_counts(std::uint32_t which) {
    RingGraph& r = s_.rings[which];
    if (r.walked) return r.counts;
    ring_graph(which);
    r.walked = true;
    const std::vector<RingDemand>& demands = plan_.ring_graphs[which].demands;
    r.counts.assign(demands.size(), 0);
    std::uint32_t sizes = 0;
    for (const RingDemand& d : demands) sizes |= d.sizes;
    if (sizes == 0) return r.counts;
    const auto smallest = static_cast<std::uint64_t>(std::countr_zero(sizes));
    const auto largest = static_cast<std::uint64_t>(31 - std::countl_zero(sizes));
    auto open = static_cast<std::uint32_t>(demands.size());  // demands short of their cap
    for (std::size_t d = 0; d < demands.size(); ++d) {
      // No cycle has an atom passing a marker no atom passes: such a demand is never met.
      if (demands[d].marker != k_far && s_.counts[demands[d].marker] == 0) --open;
    }
    s_.distance.assign(n_, k_far);
    s_.on_path.assign(n_, 0);
    s_.cycles.clear();
    for (std::uint32_t b = 0; b + 1 < r.block_offsets.size() && open != 0; ++b) {
      const std::span<const std::uint32_t> atoms(r.block_atoms.data() + r.block_offsets[b],
                                                 r.block_offsets[b + 1] - r.block_offsets[b]);
      if (atoms.size() < smallest) continue;
      // A block with as many edges as atoms is one cycle, the only one through its edges.
      if (r.block_edges[b] == atoms.size()) {
        if (atoms.size() <= largest) record_cycle(r, demands, atoms, open);
        continue;
      }
      if (r.block_edges[b] == atoms.size() + 1 && theta_cycles(r, b, atoms, largest, demands, open)) continue;
      // A cycle walked from its lowest atom has the rest of its atoms above it.
      for (std::size_t i = 0; i + smallest <= atoms.size() && open != 0; ++i)
        walk_cycles(r, b, atoms[i], std::min<std::uint64_t>(largest, atoms.size() - i), demands, open);
    }
    return r.counts;
  }

  // A block with one edge more than atoms is three paths between its two atoms of three edges
  // (two fused rings, or a bicycle): its cycles are the three pairs of paths, recorded here. False
  // when the block is not of that shape after all, for the walk to take it.
  bool theta_cycles(RingGraph& r, std::uint32_t b, std::span<const std::uint32_t> atoms, std::uint64_t largest,
                    const std::vector<RingDemand>& demands, std::uint32_t& open) {
    const auto block_degree = [&](std::uint32_t a) {
      std::uint32_t d = 0;
      for (std::uint32_t i = r.offsets[a]; i < r.offsets[a + 1]; ++i) d += r.block[i] == b;
      return d;
    };
    std::array<std::uint32_t, 2> ends{};
    std::size_t branches = 0;
    for (const std::uint32_t a : atoms) {
      const std::uint32_t d = block_degree(a);
      if (d == 2) continue;
      if (d != 3 || branches == 2) return false;
      ends[branches++] = a;
    }
    if (branches != 2) return false;
    // The inner atoms of each path from the first end to the second.
    std::size_t path = 0;
    for (std::uint32_t i = r.offsets[ends[0]]; i < r.offsets[ends[0] + 1]; ++i) {
      if (r.block[i] != b) continue;
      std::vector<std::uint32_t>& inner = s_.theta[path++];
      inner.clear();
      std::uint32_t previous = ends[0], at = r.edges[i];
      while (at != ends[1]) {
        if (at == ends[0] || inner.size() > atoms.size()) return false;
        inner.push_back(at);
        std::uint32_t next = k_far;
        for (std::uint32_t j = r.offsets[at]; j < r.offsets[at + 1] && next == k_far; ++j)
          if (r.block[j] == b && r.edges[j] != previous) next = r.edges[j];
        if (next == k_far) return false;
        previous = at;
        at = next;
      }
    }
    for (std::size_t x = 0; x < 3; ++x) {
      for (std::size_t y = x + 1; y < 3; ++y) {
        const std::size_t size = 2 + s_.theta[x].size() + s_.theta[y].size();
        if (size < 3 || size > largest) continue;
        std::array<std::uint32_t, k_max_query_atoms> cycle{};
        std::size_t k = 0;
        cycle[k++] = ends[0];
        cycle[k++] = ends[1];
        for (const std::uint32_t a : s_.theta[x]) cycle[k++] = a;
        for (const std::uint32_t a : s_.theta[y]) cycle[k++] = a;
        record_cycle(r, demands, std::span<const std::uint32_t>(cycle.data(), k), open);
      }
    }
    return true;
  }

  // Counts a cycle (its atoms, at most the largest size asked for) towards the demands of its size
  // that are short of their cap, once per atom set.
  void record_cycle(RingGraph& r, const std::vector<RingDemand>& demands, std::span<const std::uint32_t> atoms,
                    std::uint32_t& open) {
    const std::size_t k = atoms.size();
    const std::uint32_t bit = std::uint32_t{1} << k;
    const auto takes = [&](std::size_t d) {
      const RingDemand& demand = demands[d];
      if ((demand.sizes & bit) == 0 || r.counts[d] >= demand.cap) return false;
      return demand.marker == k_far ||
             std::ranges::any_of(atoms, [&](std::uint32_t a) { return passes(a, demand.marker); });
    };
    bool wanted = false;
    for (std::size_t d = 0; d < demands.size() && !wanted; ++d) wanted = takes(d);
    if (!wanted) return;
    std::pair<std::uint32_t, std::array<std::uint32_t, k_max_query_atoms>> cycle{static_cast<std::uint32_t>(k), {}};
    std::copy(atoms.begin(), atoms.end(), cycle.second.begin());
    std::sort(cycle.second.begin(), cycle.second.begin() + static_cast<std::ptrdiff_t>(k));
    if (std::ranges::find(s_.cycles, cycle) != s_.cycles.end()) return;
    s_.cycles.push_back(cycle);
    for (std::size_t d = 0; d < demands.size(); ++d)
      if (takes(d) && ++r.counts[d] == demands[d].cap) --open;
  }

  void walk_cycles(RingGraph& r, std::uint32_t block, std::uint32_t start, std::uint64_t largest,
                   const std::vector<RingDemand>& demands, std::uint32_t& open) {
    const auto usable = [&](std::uint32_t slot) { return r.block[slot] == block && r.edges[slot] >= start; };
    s_.queue.assign(1, start);
    s_.distance[start] = 0;
    for (std::size_t head = 0; head < s_.queue.size(); ++head) {
      const std::uint32_t v = s_.queue[head];
      if (s_.distance[v] >= largest) break;
      for (std::uint32_t i = r.offsets[v]; i < r.offsets[v + 1]; ++i) {
        const std::uint32_t u = r.edges[i];
        if (usable(i) && s_.distance[u] == k_far) {
          s_.distance[u] = s_.distance[v] + 1;
          s_.queue.push_back(u);
        }
      }
    }
    // The path and, per position, the next edge slot to try (a path holds at most `largest` atoms).
    std::array<std::uint32_t, k_max_query_atoms> path{};
    std::array<std::uint32_t, k_max_query_atoms> next{};
    std::size_t k = 1;
    path[0] = start;
    next[0] = r.offsets[start];
    s_.on_path[start] = 1;
    while (k != 0 && open != 0) {
      const std::uint32_t v = path[k - 1];
      if (next[k - 1] == r.offsets[v + 1]) {
        s_.on_path[v] = 0;
        --k;
        continue;
      }
      const std::uint32_t slot = next[k - 1]++;
      if (!usable(slot)) continue;
      const std::uint32_t u = r.edges[slot];
      if (u == start) {
        if (k >= 3) record_cycle(r, demands, std::span<const std::uint32_t>(path.data(), k), open);
        continue;
      }
      if (k == largest || s_.on_path[u] != 0 || s_.distance[u] > largest - k) continue;
      s_.on_path[u] = 1;
      path[k] = u;
      next[k] = r.offsets[u];
      ++k;
    }
    for (std::size_t i = 0; i < k; ++i) s_.on_path[path[i]] = 0;
    for (const std::uint32_t v : s_.queue) s_.distance[v] = k_far;
  }

  const MaccsMatcherPlan& plan_;
  const search::MatchTarget& target_;
  const search::PreparedTarget& prepared_;
  Scratch& s_;
  std::uint64_t n_ = 0;
  std::array<std::uint32_t, k_max_query_atoms> mapped_{};
};

}  // namespace
}  // namespace maccs_matching

std::shared_ptr<const MaccsMatcherPlan> make_maccs_matcher_plan(std::span<const search::CompiledQuery> patterns,
                                                                std::span<const std::uint32_t> caps) {
  static std::atomic<std::uint64_t> serials{0};
  std::optional<MaccsMatcherPlan> plan = maccs_matching::build_plan(patterns, caps);
  if (!plan) return nullptr;
  plan->serial = ++serials;
  return std::make_shared<const MaccsMatcherPlan>(*std::move(plan));
}

bool match_maccs_rows(const MaccsMatcherPlan& plan, const search::MatchTarget& target,
                      const search::PreparedTarget& prepared, std::span<std::uint32_t> counts) {
  if (counts.size() != plan.keys.size()) return false;
  // Only a pointer is thread-local: the module shares its static thread-local block with the
  // other extension modules a process loads, and the tables would not fit beside them.
  thread_local std::unique_ptr<maccs_matching::Scratch> scratch;
  if (!scratch) scratch = std::make_unique<maccs_matching::Scratch>();
  maccs_matching::Matcher matcher(plan, target, prepared, *scratch);
  if (!matcher.prepare()) return false;
  for (std::size_t i = 0; i < plan.keys.size(); ++i) counts[i] = matcher.count(plan.keys[i]);
  return true;
}

std::vector<const model::QueryGraph*> recursive_choices(const model::QueryGraph& query) {
  if (query.atoms.size() != 1 || !query.bonds.empty() ||
      query.atoms[0].predicate_origin != model::PredicateOrigin::Explicit)
    return {};
  std::vector<const model::AtomPredicateTree*> leaves;
  std::vector<const model::AtomPredicateTree*> stack{&query.atoms[0].predicate};
  while (!stack.empty()) {
    const model::AtomPredicateTree* t = stack.back();
    stack.pop_back();
    if (const auto* any = std::get_if<model::AtomPredicateTree::Or>(&t->node())) {
      for (auto child = any->operands.rbegin(); child != any->operands.rend(); ++child) stack.push_back(&*child);
    } else {
      leaves.push_back(t);
    }
  }
  std::vector<const model::QueryGraph*> out;
  for (const model::AtomPredicateTree* leaf : leaves) {
    const model::AtomPredicate* p = leaf->leaf();
    const auto* r = p != nullptr ? p->get_if<model::AtomPredicate::RecursiveSmarts>() : nullptr;
    const model::QueryGraph* g = r != nullptr ? r->value.query_graph.get() : nullptr;
    if (g == nullptr || g->props.get("_queryRootAtom") != nullptr) return {};
    out.push_back(g);
  }
  return out;
}

}  // namespace quillmere::fingerprints::detail
