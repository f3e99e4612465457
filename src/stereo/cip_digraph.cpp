// CIP digraph: lazy expansion, duplicate nodes, re-rooting and the molecule tables behind them.
#include "quillmere/stereo/cip_digraph.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"

namespace quillmere::stereo {
namespace {

using types::BondOrder;

// The integer order of a bond for duplication, or -1 for an order the rules cannot count.
int integer_order(BondOrder order) noexcept {
  switch (order) {
    case BondOrder::Single:
    // An order that is still Aromatic when it gets here counts as single, so it makes no
    // duplicates.
    case BondOrder::Aromatic:
      return 1;
    case BondOrder::Double:
      return 2;
    case BondOrder::Triple:
      return 3;
    case BondOrder::Quadruple:
      return 4;
    case BondOrder::Quintuple:
      return 5;
    case BondOrder::Hextuple:
      return 6;
    case BondOrder::Hydrogen:
    case BondOrder::Dative:
    case BondOrder::DativeLeft:
    case BondOrder::DativeRight:
    case BondOrder::Zero:
      // Zero keeps the neighbour in the digraph but adds no duplicates, because expand() clamps k
      // - 1 at zero. It differs from -1, which kekule_order() turns into an error.
      return 0;
    default:
      return -1;
  }
}

// Lowest terms matter because callers test the denominator to see whether an average is truly
// fractional: 12/2 becomes 6/1 and counts as whole, while 13/2 stays as it is. A denominator of
// zero or less gives 0/1.
Fraction reduced(std::int64_t num, std::int64_t den) {
  if (den <= 0) return {0, 1};
  const std::int64_t g = std::gcd(num < 0 ? -num : num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  return {static_cast<std::int32_t>(num), static_cast<std::int32_t>(den)};
}

enum class AromaticType : std::uint8_t {
  Other,
  NeutralCarbon,
  Carbanion,
  NeutralNitrogen,
  CationicNitrogen,
  AnionicNitrogen,
  Oxonium
};

// The count packs an atom's bonds into one number: 1 for each single bond or hydrogen, 256 for
// each double bond and 16777216 for any other order. So 258 is one double and two singles, 257 one
// double and one single, and 3 three singles. A triple or zero-order bond pushes the count past
// every value tested here, which leaves the atom as Other.
AromaticType aromatic_type(std::uint8_t z, int charge, std::uint64_t count) {
  const bool carbon_like = z == 6 || z == 14 || z == 32;
  const bool nitrogen_like = z == 7 || z == 15 || z == 33;
  if (carbon_like && charge == 0 && count == 258) return AromaticType::NeutralCarbon;
  if (carbon_like && charge == -1 && count == 3) return AromaticType::Carbanion;
  if (nitrogen_like && charge == 0 && count == 257) return AromaticType::NeutralNitrogen;
  if (nitrogen_like && charge == 1 && count == 258) return AromaticType::CationicNitrogen;
  if (nitrogen_like && charge == -1 && count == 2) return AromaticType::AnionicNitrogen;
  if (z == 8 && charge == 1 && count == 257) return AromaticType::Oxonium;
  return AromaticType::Other;
}

// Neutral carbons can belong to a delocalised system but do not start one, so a molecule whose
// typed atoms are all neutral carbons, such as benzene, keeps whole atomic numbers.
bool starts_averaging(AromaticType t) { return t != AromaticType::Other && t != AromaticType::NeutralCarbon; }

}  // namespace

// ---- Molecule tables -----------------------------------------------------------------------------

Result<void, CipLabelerError> CipMolecule::fill_rings() {
  // The done flag is set only after success, here and in the other fill functions, so a failed
  // fill is tried again by the next call that needs the table.
  if (rings_done_) return {};
  auto rings = core::compute_ring_info_for_topology(*topology_, false);
  if (!rings) return fail(CipLabelerError::RingFinding{std::move(rings).error()});
  const core::MemberRows members = rings->bond_members();
  ring_bonds_.assign(topology_->bond_count(), 0);
  for (std::uint64_t b = 0; b < topology_->bond_count() && b < members.row_count(); ++b) {
    // A bond counts as a ring bond when at least one ring lists it as a member.
    ring_bonds_[b] = members.row(b).empty() ? 0 : 1;
  }
  rings_done_ = true;
  return {};
}

Result<void, CipLabelerError> CipMolecule::fill_kekule() {
  if (kekule_done_) return {};
  const auto bonds = topology_->bonds();
  std::vector<BondOrder> orders(bonds.size());
  bool aromatic = false;
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    orders[b] = bonds[b].order;
    aromatic = aromatic || bonds[b].order == BondOrder::Aromatic || bonds[b].is_aromatic;
  }
  // Without aromatic bonds a Kekule form has nothing to change.
  if (aromatic) {
    auto kekulized = core::kekulize(*topology_, core::KekulizeParams{});
    if (!kekulized) return fail(CipLabelerError::Kekulize{std::move(kekulized).error()});
    const auto rows = kekulized->topology.bonds();
    for (std::size_t b = 0; b < bonds.size() && b < rows.size(); ++b) orders[b] = rows[b].order;
  }
  kekule_orders_.resize(bonds.size());
  // The orders are kept beside their integer form so that kekule_order() can name the offending
  // one. An uncountable order is stored as -1 and does not fail here: the error comes only when
  // that bond is asked for.
  kekule_source_orders_ = orders;
  for (std::size_t b = 0; b < bonds.size(); ++b) kekule_orders_[b] = static_cast<std::int8_t>(integer_order(orders[b]));
  kekule_done_ = true;
  return {};
}

Result<void, CipLabelerError> CipMolecule::fill_hydrogens() {
  if (hydrogens_done_) return {};
  auto rows = core::assign_valences_with_mode(*topology_, false);
  if (!rows) return fail(CipLabelerError::Valence{std::move(rows).error()});
  implicit_hydrogens_ = std::move(rows->implicit_hydrogens);
  // Pads the row to one entry per atom, since fill_fractions() indexes it by atom without a bounds
  // check.
  implicit_hydrogens_.resize(topology_->atom_count(), 0);
  hydrogens_done_ = true;
  return {};
}

Result<bool, CipLabelerError> CipMolecule::in_ring(std::uint32_t bond) {
  QM_TRY_VOID(fill_rings());
  return bond < ring_bonds_.size() && ring_bonds_[bond] != 0;
}

Result<int, CipLabelerError> CipMolecule::kekule_order(std::uint32_t bond) {
  QM_TRY_VOID(fill_kekule());
  if (bond >= kekule_orders_.size()) return fail(CipLabelerError::BondIndexOutOfRange{bond, topology_->bond_count()});
  const int k = kekule_orders_[bond];
  // Raised per bond, so an uncountable order in a part of the molecule the digraph never reaches
  // does no harm.
  if (k < 0) return fail(CipLabelerError::NonIntegerBondOrder{kekule_source_orders_[bond]});
  return k;
}

Result<std::int32_t, CipLabelerError> CipMolecule::implicit_hydrogens(std::uint32_t atom) {
  QM_TRY_VOID(fill_hydrogens());
  return atom < implicit_hydrogens_.size() ? implicit_hydrogens_[atom] : 0;
}

Result<Fraction, CipLabelerError> CipMolecule::fraction(std::uint32_t atom) {
  QM_TRY_VOID(fill_fractions());
  return atom < fractions_.size() ? fractions_[atom] : Fraction{};
}

double CipMolecule::hydrogen_mass() {
  if (!hydrogen_mass_) {
    auto mass = core::atomic_mass(types::Element::from_atomic_number(1).value_or(types::Element{}), std::nullopt);
    // The fallback is cached like a looked-up mass, so every hydrogen leaf of this molecule gets
    // the same value and none differs from another by mass.
    hydrogen_mass_ = mass ? *mass : 1.008;
  }
  return *hydrogen_mass_;
}

CipMolecule::CipMolecule(const model::Topology& topology) noexcept : topology_(&topology) {}
CipMolecule::~CipMolecule() = default;

void CipMolecule::keep_storage(std::vector<CipNode>& nodes, std::vector<CipEdge>& edges,
                               std::unique_ptr<CipDigraphCache> cache) noexcept {
  // The larger of what is kept and what comes back stays: the next digraph is as likely as not
  // to grow as far as the largest so far.
  if (nodes.capacity() > spare_nodes_.capacity()) {
    nodes.clear();
    // The swap hands the smaller buffer back to the caller, which still owns it and has to free
    // it. The kept vector was cleared first, so a later loan starts empty.
    spare_nodes_.swap(nodes);
  }
  if (edges.capacity() > spare_edges_.capacity()) {
    edges.clear();
    spare_edges_.swap(edges);
  }
  if (cache && (!spare_cache_ || cache->capacity_bytes() > spare_cache_->capacity_bytes())) {
    spare_cache_ = std::move(cache);
  }
}

void CipMolecule::lend_storage(std::vector<CipNode>& nodes, std::vector<CipEdge>& edges) noexcept {
  // Lends only into an empty vector, because the swap would otherwise move live nodes into the
  // spare slot.
  if (nodes.empty() && spare_nodes_.capacity() > nodes.capacity()) spare_nodes_.swap(nodes);
  if (edges.empty() && spare_edges_.capacity() > edges.capacity()) spare_edges_.swap(edges);
}

// Zero means "not on the path". The row is shared by every digraph of this molecule and resize()
// does not reset old entries, so each user must wipe the marks it set.
std::vector<std::int32_t>& CipMolecule::path_marks() {
  path_marks_.resize(topology_->atom_count(), 0);
  return path_marks_;
}

std::vector<std::uint32_t>& CipMolecule::atom_ranks() {
  atom_ranks_.resize(topology_->atom_count(), 0);
  return atom_ranks_;
}

const std::vector<std::uint8_t>& CipMolecule::cycle_bonds() {
  if (cycle_bonds_done_) return cycle_bonds_;
  // Depth-first lowpoints, iteratively: a tree bond is a bridge when nothing below it reaches
  // above it; every other bond lies on a cycle.
  const model::Topology& t = *topology_;
  const std::size_t atoms = t.atom_count();
  // Every bond starts as a cycle bond and only proven bridges are cleared below, so bonds outside
  // the search tree need no further handling.
  cycle_bonds_.assign(t.bond_count(), 1);
  // Visit numbers start at 1, which leaves 0 to mean unvisited. The low value is the smallest
  // visit number reachable from an atom's subtree.
  std::vector<std::uint32_t> order(atoms, 0), low(atoms, 0);
  struct Frame {
    std::uint32_t atom;
    std::uint64_t up_bond;
    std::size_t next;
  };
  std::vector<Frame> stack;
  std::uint32_t clock = 0;
  for (std::size_t start = 0; start < atoms; ++start) {
    if (order[start] != 0) continue;
    order[start] = low[start] = ++clock;
    // The largest 64-bit value stands for "no bond above", so no bond of the starting atom is
    // mistaken for the way back up.
    stack.push_back({static_cast<std::uint32_t>(start), std::numeric_limits<std::uint64_t>::max(), 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto row = t.neighbors(AtomId{f.atom});
      if (f.next < row.size()) {
        const model::AdjacencyEntry& e = row[f.next++];
        const std::uint64_t b = index(e.bond);
        const std::uint64_t v = index(e.neighbor);
        // The way back is recognised by bond and not by atom, so a second bond between the same
        // two atoms would still count as closing a cycle.
        if (b == f.up_bond || v >= atoms) continue;
        if (order[v] == 0) {
          order[v] = low[v] = ++clock;
          // This push may reallocate the stack and leave f dangling; nothing may read f between
          // here and the next round of the loop.
          stack.push_back({static_cast<std::uint32_t>(v), b, 0});
        } else {
          low[f.atom] = std::min(low[f.atom], order[v]);
        }
        continue;
      }
      // Copied because the pop ends the life of the frame that f refers to.
      const Frame done = f;
      stack.pop_back();
      if (stack.empty()) break;
      const std::uint32_t parent = stack.back().atom;
      low[parent] = std::min(low[parent], low[done.atom]);
      // In a chain of two atoms the visit numbers are 1 and 2, and the second atom's low stays 2,
      // above 1, so the bond is a bridge. In a triangle the third atom sees the first, low drops
      // to 1 for the atoms below it, and no bond is cleared.
      if (low[done.atom] > order[parent] && done.up_bond < cycle_bonds_.size()) cycle_bonds_[done.up_bond] = 0;
    }
  }
  cycle_bonds_done_ = true;
  return cycle_bonds_;
}

Result<void, CipLabelerError> CipMolecule::fill_fractions() {
  if (fractions_done_) return {};
  const model::Topology& t = *topology_;
  const std::uint64_t n = t.atom_count();
  std::vector<Fraction> fractions(n);
  // Each atom defaults to its own atomic number over 1; only atoms of a delocalised component are
  // overwritten further down.
  for (std::uint64_t a = 0; a < n; ++a) fractions[a] = {t.atoms()[a].element.atomic_number(), 1};

  // The loops below read these three tables directly instead of through the accessors, so all of
  // them must be filled first.
  QM_TRY_VOID(fill_rings());
  QM_TRY_VOID(fill_kekule());
  QM_TRY_VOID(fill_hydrogens());

  std::vector<AromaticType> type(n, AromaticType::Other);
  bool any_start = false;
  for (std::uint64_t a = 0; a < n; ++a) {
    const model::Atom& atom = t.atoms()[a];
    const std::uint8_t z = atom.element.atomic_number();
    // No type in aromatic_type() goes beyond atomic number 33, so heavier atoms can skip the bond
    // count.
    if (z > 33) continue;
    bool ring = false;
    std::uint64_t count = 0;
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
      const auto b = index(e.bond);
      if (b >= ring_bonds_.size()) continue;
      ring = ring || ring_bonds_[b] != 0;
      const int k = kekule_orders_[b];
      count += k == 1 ? 1u : k == 2 ? 256u : 16777216u;
    }
    if (!ring) continue;
    // Hydrogens count as single bonds, so a ring carbon with one hydrogen, one single and one
    // double bond reaches 258 just like a fully substituted one.
    count += static_cast<std::uint64_t>(std::max(0, implicit_hydrogens_[a])) + atom.properties.explicit_hydrogens;
    type[a] = aromatic_type(z, atom.properties.formal_charge, count);
    any_start = any_start || starts_averaging(type[a]);
  }
  // With no heteroatom or ion to start averaging, the whole numbers are final and the component
  // work is skipped.
  if (!any_start) {
    fractions_ = std::move(fractions);
    fractions_done_ = true;
    return {};
  }

  // Atoms at the end of a chain of typed atoms cannot be part of a delocalised ring system.
  std::vector<std::uint32_t> typed_neighbours(n, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    if (type[a] == AromaticType::Other) continue;
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
      if (type[index(e.neighbor)] != AromaticType::Other) ++typed_neighbours[a];
    }
  }
  std::vector<std::uint64_t> prune;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (type[a] != AromaticType::Other && typed_neighbours[a] == 1) prune.push_back(a);
  }
  while (!prune.empty()) {
    const std::uint64_t a = prune.back();
    prune.pop_back();
    // Checked again because an atom's count can change while it waits. When two typed atoms have
    // only each other, both are queued; clearing one drops the other to 0, so the other is skipped
    // here and stays typed.
    if (type[a] == AromaticType::Other || typed_neighbours[a] != 1) continue;
    type[a] = AromaticType::Other;
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
      const std::uint64_t o = index(e.neighbor);
      if (type[o] == AromaticType::Other) continue;
      // Removing an end can turn its neighbour into the new end, so pruning eats along the chain
      // until it meets an atom with two or more typed neighbours left.
      if (--typed_neighbours[o] == 1) prune.push_back(o);
    }
  }

  // Components through ring bonds, numbered in index order of their first atom.
  std::vector<std::uint32_t> component(n, 0);
  std::uint32_t components = 0;
  std::vector<std::uint64_t> stack;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (type[a] == AromaticType::Other || component[a] != 0) continue;
    component[a] = ++components;
    stack.assign(1, a);
    while (!stack.empty()) {
      const std::uint64_t x = stack.back();
      stack.pop_back();
      for (const model::AdjacencyEntry& e : t.neighbors(AtomId{x})) {
        const std::uint64_t o = index(e.neighbor);
        const auto b = index(e.bond);
        if (b < ring_bonds_.size() && ring_bonds_[b] != 0 && type[o] != AromaticType::Other && component[o] == 0) {
          component[o] = components;
          stack.push_back(o);
        }
      }
    }
  }

  for (std::uint64_t a = 0; a < n; ++a) {
    if (component[a] == 0) continue;
    std::int64_t sum = 0, count = 0;
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
      const std::uint64_t o = index(e.neighbor);
      if (component[o] != component[a]) continue;
      sum += t.atoms()[o].element.atomic_number();
      ++count;
    }
    // Takes the mean atomic number of the neighbours in the component. In pyridine a carbon next
    // to the nitrogen gets (7 + 6) / 2 = 13/2, and the nitrogen gets 12/2 = 6/1. An atom alone in
    // its component gets 0/1, which add_bond_duplicates() ignores because the denominator is 1.
    fractions[a] = count == 0 ? Fraction{0, 1} : reduced(sum, count);
  }

  // A component holding an anion shares its extra electrons over the whole component: every atom
  // receives the same totals, so the result does not depend on how the atoms are numbered.
  std::vector<std::uint8_t> anionic(components + 1, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    if (type[a] == AromaticType::Carbanion || type[a] == AromaticType::AnionicNitrogen) anionic[component[a]] = 1;
  }
  std::vector<std::int64_t> total(components + 1, 0), members(components + 1, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    const std::uint32_t c = component[a];
    if (c == 0 || !anionic[c]) continue;
    ++members[c];
    // Each multiple bond is met from both ends and adds the far atom's number once per extra
    // order. The cyclopentadienyl anion has two double bonds, so four carbons each add 6, and the
    // five members all receive 24/5.
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
      const std::uint64_t o = index(e.neighbor);
      const int k = kekule_orders_[index(e.bond)];
      if (component[o] == c && k >= 2)
        total[c] += static_cast<std::int64_t>(t.atoms()[o].element.atomic_number()) * (k - 1);
    }
  }
  for (std::uint64_t a = 0; a < n; ++a) {
    const std::uint32_t c = component[a];
    // Replaces the neighbour mean written above, so this loop has to come after it.
    if (c != 0 && anionic[c]) fractions[a] = reduced(total[c], members[c]);
  }
  // The table is published only once complete; an error in one of the fills above leaves the
  // member untouched.
  fractions_ = std::move(fractions);
  fractions_done_ = true;
  return {};
}

// ---- Digraph -------------------------------------------------------------------------------------

namespace {

// When no mass is known for the element and isotope, atomic number 0 weighs nothing and any other
// atom falls back on its isotope number, or 0 when it has none.
double node_mass(const model::Atom& atom) {
  auto mass = core::atomic_mass(atom.element, atom.properties.isotope);
  if (mass) return *mass;
  if (atom.element.atomic_number() == 0) return 0.0;
  return static_cast<double>(atom.properties.isotope.value_or(0));
}

}  // namespace

CipDigraph::CipDigraph(CipMolecule& molecule, bool duplicate_root_bonds)
    : molecule_(&molecule), duplicate_root_bonds_(duplicate_root_bonds) {}
CipDigraph::CipDigraph(CipDigraph&&) noexcept = default;
CipDigraph& CipDigraph::operator=(CipDigraph&&) noexcept = default;
CipDigraph::~CipDigraph() = default;

void CipDigraph::release() noexcept {
  molecule_->keep_storage(nodes_, edges_, std::move(cache_));
  // keep_storage() may leave a smaller buffer behind in exchange, so swapping with temporaries
  // frees whatever came back. The root atom and the duplicate setting survive, which is what
  // rebuild() needs to start again.
  std::vector<CipNode>().swap(nodes_);
  std::vector<CipEdge>().swap(edges_);
  cache_.reset();
  std::vector<std::int32_t>().swap(farthest_since_);
  current_root_ = 0;
  rule6_reference_.reset();
}

Result<void, CipLabelerError> CipDigraph::rebuild() {
  // Builds the new digraph completely before the assignment, so an error leaves the present one as
  // it was. Node and edge numbers held from before mean nothing afterwards.
  QM_TRY(CipDigraph fresh, make(*molecule_, root_atom_, duplicate_root_bonds_));
  *this = std::move(fresh);
  return {};
}

CipNode& CipDigraph::mutable_node(std::uint32_t n) noexcept {
  // The caller may change anything through the reference, so cached results are dropped
  // beforehand. The reference itself lasts only until an expansion grows the vector.
  if (cache_) cache_->forget();
  return nodes_[n];
}

CipEdge& CipDigraph::mutable_edge(std::uint32_t e) noexcept {
  if (cache_) cache_->forget();
  return edges_[e];
}

void CipDigraph::set_aux_descriptors(std::span<const std::pair<std::uint32_t, CipDescriptor>> descriptors) {
  if (descriptors.empty()) return;
  std::int32_t farthest = 0;
  bool ordinary = true;
  for (const auto& [n, d] : descriptors) {
    // Written straight to the node and not through mutable_node(), which would throw away the
    // whole cache on every descriptor.
    nodes_[n].aux_descriptor = d;
    ordinary = ordinary && nodes_[n].is_ordinary();
    farthest = std::max(farthest, nodes_[n].distance);
  }
  // Rounds are told apart by the sphere of ordinary nodes only; anything else is forgotten whole.
  if (ordinary) {
    // Entry i holds the farthest distance touched in round i or any later one. Rounds reaching 3,
    // 5 and 2 give first 3, then 5 5, then 5 5 2.
    for (std::int32_t& since : farthest_since_) since = std::max(since, farthest);
    farthest_since_.push_back(farthest);
  } else if (cache_) {
    cache_->forget();
  }
}

Result<CipDigraph, CipLabelerError> CipDigraph::make(CipMolecule& molecule, std::uint64_t root_atom,
                                                     bool duplicate_root_bonds) {
  const model::Topology& t = molecule.topology();
  if (root_atom >= t.atom_count()) return fail(CipLabelerError::AtomIndexOutOfRange{root_atom, t.atom_count()});
  // Atom numbers are stored in 32 bits and k_no_index is reserved for "none", so every valid index
  // must lie below it.
  if (t.atom_count() >= k_no_index)
    return fail(CipLabelerError::SourceIndexWidthExceeded{"atom count", t.atom_count()});
  CipDigraph g(molecule, duplicate_root_bonds);
  g.root_atom_ = root_atom;
  CipNode root;
  root.atom = static_cast<std::uint32_t>(root_atom);
  // Distances start at 1 so that the root's path mark differs from 0, the mark of an atom off the
  // path.
  root.distance = 1;
  const model::Atom& atom = t.atoms()[root_atom];
  root.atomic_number = {atom.element.atomic_number(), 1};
  root.mass = node_mass(atom);
  g.nodes_.push_back(std::move(root));
  return g;
}

void CipDigraph::add_edge(std::uint32_t begin, std::uint32_t bond, std::uint32_t end) {
  const auto id = static_cast<std::uint32_t>(edges_.size());
  edges_.push_back(CipEdge{bond, begin, end, CipDescriptor::NONE});
  // Only the expansion of `begin` makes edges while it runs, so its edges stay one run of ids.
  CipNodeEdges& made = nodes_[begin].edges;
  // A node's own edges are stored as a first id and a count, which works only while their ids are
  // consecutive.
  if (made.made_count == 0) made.first_made = id;
  ++made.made_count;
  nodes_[end].edges.parent_edge = id;
}

// Leaves the node unexpanded and without an edge; the caller must link it with add_edge() before
// anything looks for its parent edge.
Result<std::uint32_t, CipLabelerError> CipDigraph::add_ordinary(std::uint32_t parent, std::uint32_t atom,
                                                                std::int32_t distance) {
  const model::Atom& row = topology().atoms()[atom];
  CipNode node;
  node.atom = atom;
  node.parent = parent;
  node.distance = distance;
  node.atomic_number = {row.element.atomic_number(), 1};
  node.mass = node_mass(row);
  nodes_.push_back(std::move(node));
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t CipDigraph::add_duplicate(std::uint32_t parent, std::uint32_t bond, std::uint32_t atom, std::uint8_t flag,
                                        Fraction atomic_number) {
  CipNode node;
  node.atom = atom;
  node.parent = parent;
  // A duplicate takes the distance of the atom it repeats, as marked on the path, and not its own
  // depth. For an atom off the path this is 0. The marks must therefore still be set when this
  // runs.
  node.distance = molecule_->path_marks()[atom];
  node.atomic_number = atomic_number;
  // Marked as expanded from the start, so a duplicate stays a leaf and the digraph remains finite
  // in ring systems.
  node.flags = static_cast<std::uint8_t>(flag | k_node_expanded);
  nodes_.push_back(std::move(node));
  const auto id = static_cast<std::uint32_t>(nodes_.size() - 1);
  add_edge(parent, bond, id);
  return id;
}

Result<void, CipLabelerError> CipDigraph::add_bond_duplicates(std::uint32_t parent, std::uint32_t bond,
                                                              std::uint32_t other, int count) {
  const std::uint32_t from = nodes_[parent].atom;
  if (from == k_no_index)
    return fail(CipLabelerError::InvalidInternalState{"Node::newTerminalChild bond duplicate from null atom"});
  Fraction z{topology().atoms()[other].element.atomic_number(), 1};
  // The fraction belongs to the atom that carries the duplicates, not to the one repeated, and
  // replaces the plain number only when truly fractional. Asking only for a positive count spares
  // molecules without multiple bonds the fraction tables.
  if (count > 0) {
    QM_TRY(Fraction f, molecule_->fraction(from));
    if (f.den > 1) z = f;
  }
  for (int i = 0; i < count; ++i) add_duplicate(parent, bond, other, k_node_bond_duplicate, z);
  return {};
}

Result<void, CipLabelerError> CipDigraph::expand(std::uint32_t n) {
  if (n == 0 && nodes_.size() == 1 && edges_.empty()) {
    // The first expansion grows into the storage an earlier digraph of the call gave back.
    const CipNode root = nodes_[0];
    nodes_.clear();
    molecule_->lend_storage(nodes_, edges_);
    nodes_.push_back(root);
  }
  nodes_[n].flags |= k_node_expanded;
  const std::uint32_t atom = nodes_[n].atom;
  if (atom == k_no_index) return fail(CipLabelerError::InvalidInternalState{"Digraph::expand on null atom node"});
  std::uint32_t parent_bond = k_no_index;
  if (n != 0 && !nodes_[n].edges.empty()) {
    const CipEdge& up = edges_[nodes_[n].edges.front()];
    // The first edge is the parent edge, pointing into this node. change_root() expands each node
    // on its path before turning edges round, so an unexpanded node still sees the original
    // direction.
    if (up.begin != n) parent_bond = up.bond;
  }
  // Tested once per expansion, so the total can pass the limit by the children of a single node.
  if (nodes_.size() >= k_digraph_node_limit) return fail(CipLabelerError::TooManyNodes{k_digraph_node_limit});

  const model::Topology& t = topology();
  // Distances of the atoms on the path from the root, read off the parent chain into the call's
  // row of marks (32 bits wide, so that long chains keep their true distances) and wiped after.
  // An atom on the path bonded to this one again closes a cycle with the path between, so every
  // bond of that stretch lies on a cycle: past the parent (whose duplicates read its distance), the
  // marks stop at the first bridge up the chain, which keeps the walk within the ring system
  // instead of the whole depth of the path.
  std::vector<std::int32_t>& path_marks = molecule_->path_marks();
  const std::vector<std::uint8_t>& cycle_bonds = molecule_->cycle_bonds();
  const auto walk_path = [&](auto&& visit) {
    for (std::uint32_t p = n; p != k_no_index; p = nodes_[p].parent) {
      visit(nodes_[p]);
      const std::uint32_t parent = nodes_[p].parent;
      if (parent == k_no_index || nodes_[p].edges.empty()) break;
      const std::uint32_t up = edges_[nodes_[p].edges.front()].bond;
      if (up < cycle_bonds.size() && cycle_bonds[up] != 0) continue;
      // Reached when the bond to the parent is a bridge. The parent is marked even so, because the
      // duplicates of a multiple parent bond read its distance.
      if (p == n) visit(nodes_[parent]);
      break;
    }
  };
  walk_path([&](const CipNode& node) { path_marks[node.atom] = node.distance; });
  // Repeats the same walk to wipe exactly what was marked. It goes by index and by parent links,
  // which stay valid although the expansion may reallocate the nodes.
  const auto clear_marks = [&] { walk_path([&](const CipNode& node) { path_marks[node.atom] = 0; }); };

  const std::int32_t distance = nodes_[n].distance;
  const model::Atom& row = t.atoms()[atom];
  const bool anion = row.properties.formal_charge < 0;
  const bool skip_root_duplicates = n == 0 && !duplicate_root_bonds_;
  const std::uint32_t root_atom = nodes_[0].atom;

  auto body = [&]() -> Result<void, CipLabelerError> {
    // Duplicates of a multiple bond; an anionic mancude atom gets one, whatever the order.
    const auto multiple_count = [&](int k) -> Result<int, CipLabelerError> {
      if (anion) {
        QM_TRY(Fraction f, molecule_->fraction(atom));
        if (f.den >= 2) return 1;
      }
      // A double bond gives one duplicate and a triple bond two; single and zero-order bonds give
      // none.
      return std::max(0, k - 1);
    };
    for (const model::AdjacencyEntry& entry : t.neighbors(AtomId{atom})) {
      const std::uint64_t b64 = index(entry.bond);
      if (b64 >= t.bond_count()) return fail(CipLabelerError::BondIndexOutOfRange{b64, t.bond_count()});
      const model::Bond& bond = t.bonds()[b64];
      if (index(bond.begin) != atom && index(bond.end) != atom)
        return fail(CipLabelerError::BondNotIncident{b64, atom});
      const auto b = static_cast<std::uint32_t>(b64);
      QM_TRY(int k, molecule_->kekule_order(b));
      const auto other = static_cast<std::uint32_t>(index(bond.other_atom(AtomId{atom})));
      // The parent is already in the digraph, so this bond adds no new child, only duplicates of
      // the parent. They are left out when the parent is the root atom and root duplicates are
      // switched off.
      if (b == parent_bond) {
        if (k - 1 > 0 && !(other == root_atom && !duplicate_root_bonds_)) {
          QM_TRY_VOID(add_bond_duplicates(n, b, other, k - 1));
        }
      } else if (path_marks[other] == 0) {
        // An atom off the path becomes a real child even if another branch already holds it, so
        // one atom can appear in several nodes.
        QM_TRY(std::uint32_t child, add_ordinary(n, other, distance + 1));
        add_edge(n, b, child);
        if (!skip_root_duplicates) {
          QM_TRY(int count, multiple_count(k));
          QM_TRY_VOID(add_bond_duplicates(n, b, other, count));
        }
      } else {
        // The atom is already on the path, so the ring closes here with a duplicate leaf. A double
        // closing bond gives two leaves: this one with the plain atomic number and one bond
        // duplicate.
        add_duplicate(n, b, other, k_node_ring_duplicate, Fraction{t.atoms()[other].element.atomic_number(), 1});
        QM_TRY(int count, multiple_count(k));
        QM_TRY_VOID(add_bond_duplicates(n, b, other, count));
      }
    }
    QM_TRY(std::int32_t implicit, molecule_->implicit_hydrogens(atom));
    const std::int32_t hydrogens = std::max(0, implicit) + row.properties.explicit_hydrogens;
    const double h_mass = molecule_->hydrogen_mass();
    // Hydrogens that are not atoms of the molecule become leaves with no bond index, each already
    // marked as expanded.
    for (std::int32_t h = 0; h < hydrogens; ++h) {
      CipNode leaf;
      leaf.parent = n;
      leaf.atomic_number = {1, 1};
      leaf.mass = h_mass;
      leaf.distance = distance + 1;
      leaf.flags = k_node_implicit_hydrogen | k_node_expanded;
      nodes_.push_back(std::move(leaf));
      add_edge(n, k_no_index, static_cast<std::uint32_t>(nodes_.size() - 1));
    }
    return {};
  };
  // The work sits in a lambda so that every early error return still passes through clear_marks().
  // A leftover mark would make a later expansion see a ring closure where there is none.
  auto done = body();
  clear_marks();
  return done;
}

Result<std::vector<std::uint32_t>, CipLabelerError> CipDigraph::node_edges(std::uint32_t node) {
  if ((nodes_[node].flags & k_node_expanded) == 0) QM_TRY_VOID(expand(node));
  // Returns a copy, so the list stays valid while later expansions add nodes and edges.
  return nodes_[node].edges.to_vector();
}

Result<void, CipLabelerError> CipDigraph::node_edges(std::uint32_t node, std::vector<std::uint32_t>& out) {
  if ((nodes_[node].flags & k_node_expanded) == 0) QM_TRY_VOID(expand(node));
  const CipNodeEdges& edges = nodes_[node].edges;
  out.assign(edges.begin(), edges.end());
  return {};
}

Result<void, CipLabelerError> CipDigraph::change_root(std::uint32_t node) {
  std::vector<std::uint32_t> path;
  std::uint32_t at = node;
  while (at != current_root_) {
    QM_TRY(auto edges, node_edges(at));
    std::uint32_t up = k_no_index;
    for (std::uint32_t e : edges) {
      // Edges point away from the current root, so the one ending at this node leads back towards
      // it.
      if (edges_[e].end == at) {
        up = e;
        break;
      }
    }
    if (up == k_no_index) return fail(CipLabelerError::UnexpectedUpEdgeOrdering{});
    path.push_back(up);
    at = edges_[up].begin;
  }
  // Covers the case where the node already is the current root: the walk above then does nothing,
  // and the root still gets its edges.
  QM_TRY_VOID(node_edges(current_root_));
  // Turned round only after the whole path is known, so an error leaves the directions intact.
  // Moving the root from 0 to 4 along 0→1→4 gives 4→1→0. Parent links and distances still refer to
  // the original root, and expand() relies on that.
  for (std::uint32_t e : path) std::swap(edges_[e].begin, edges_[e].end);
  current_root_ = node;
  return {};
}

Result<void, CipLabelerError> CipDigraph::set_rule6_reference(std::optional<std::uint32_t> atom) {
  if (atom && *atom >= topology().atom_count()) {
    return fail(CipLabelerError::AtomIndexOutOfRange{*atom, topology().atom_count()});
  }
  rule6_reference_ = atom;
  return {};
}

std::optional<std::uint32_t> CipDigraph::find_bond_edge(const std::vector<std::uint32_t>& edges, std::uint32_t a,
                                                        std::uint32_t b) const {
  for (std::uint32_t e : edges) {
    const CipNode& x = nodes_[edges_[e].begin];
    const CipNode& y = nodes_[edges_[e].end];
    // Ring and bond duplicates carry the same atom indices as the real nodes, so they are skipped
    // to find the edge of the bond itself.
    if (x.is_duplicate() || y.is_duplicate()) continue;
    if ((x.atom == a && y.atom == b) || (x.atom == b && y.atom == a)) return e;
  }
  return std::nullopt;
}

void CipDigraph::remove_bond_edges(std::vector<std::uint32_t>& edges, std::uint32_t a, std::uint32_t b) const {
  // Compares atom indices only, so unlike find_bond_edge() it also drops the edges to duplicates
  // of the same bond.
  std::erase_if(edges, [&](std::uint32_t e) {
    const std::uint32_t x = nodes_[edges_[e].begin].atom;
    const std::uint32_t y = nodes_[edges_[e].end].atom;
    return (x == a && y == b) || (x == b && y == a);
  });
}

void CipDigraph::remove_duplicate_and_hydrogen_edges(std::vector<std::uint32_t>& edges) const {
  std::erase_if(edges, [&](std::uint32_t e) {
    return !nodes_[edges_[e].begin].is_ordinary() || !nodes_[edges_[e].end].is_ordinary();
  });
}

// A duplicate reports the atom it repeats; only an implicit hydrogen has no index to give.
std::uint32_t node_atom_index(const CipNode& node) noexcept {
  return (node.flags & k_node_implicit_hydrogen) != 0 ? k_no_index : node.atom;
}

}  // namespace quillmere::stereo
