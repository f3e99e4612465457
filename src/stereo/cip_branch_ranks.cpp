// Ranks of branches beyond bonds on no cycle under rule 1a: the sides of those bonds, the branches'
// children and unfoldings, and the order of all of them with the first difference between neighbours.
#include "cip_branch_ranks.hpp"

#include <algorithm>
#include <utility>

namespace quillmere::stereo {
namespace {

// An unfolding of a ring system grows with the paths through it; past this many nodes its branch is
// left to the walk, which meets the node limit in its own time.
constexpr std::size_t k_unfolding_nodes = 4096;

constexpr CipRuleKind k_constitutional_order[] = {CipRuleKind::Rule1a, CipRuleKind::Rule1b, CipRuleKind::Rule2};

}  // namespace

CipBranchRanks::CipBranchRanks(CipMolecule& molecule, std::uint32_t min_side_atoms) noexcept
    : molecule_(&molecule), min_side_atoms_(min_side_atoms) {}
CipBranchRanks::~CipBranchRanks() = default;

std::size_t CipBranchRanks::capacity_bytes() const noexcept {
  return side_atoms_.capacity() * sizeof(std::uint32_t) + paths_.capacity() * sizeof(PathNode) + state_.capacity() +
         branches_.capacity() * sizeof(Branch) + children_.capacity() * sizeof(std::uint32_t) +
         sorted_children_.capacity() * sizeof(std::uint32_t) + sorted_first_.capacity() * sizeof(std::uint32_t) +
         nodes_.capacity() * sizeof(Node);
}

namespace {

// Rule 1a on two nodes: their atomic numbers as fractions, compared without division.
template <class B>
int compare_labels(const B& x, const B& y) noexcept {
  const std::int64_t l = std::int64_t{x.num} * y.den, r = std::int64_t{y.num} * x.den;
  return (l > r) - (l < r);
}

}  // namespace

CipBranchRanks* branch_ranks_of(const CipMolecule& molecule) noexcept {
  return static_cast<CipBranchRanks*>(molecule.call_cache().get());
}

bool CipBranchRanks::prepare() {
  if (prepared_) return usable_;
  prepared_ = true;
  const model::Topology& t = molecule_->topology();
  const std::uint64_t atoms = t.atom_count();
  const std::uint64_t bonds = t.bond_count();
  if (bonds >= (std::uint64_t{1} << 30) || atoms >= k_no_index) return false;
  for (const model::Atom& atom : t.atoms()) isotopes_ = isotopes_ || atom.properties.isotope.has_value();
  const std::vector<std::uint8_t>& cycle = molecule_->cycle_bonds();

  // A depth-first walk over each component: a bond on no cycle splits its component in two, the
  // child's subtree and the rest, so its two far sides are read off the subtree counts.
  std::vector<std::uint32_t> atoms_below(atoms, 0), parent_bond(atoms, k_no_index);
  std::vector<std::uint8_t> seen(atoms, 0);
  std::vector<std::uint32_t> order, stack;
  side_atoms_.assign(2 * bonds, 0);
  for (std::uint64_t start = 0; start < atoms; ++start) {
    if (seen[start]) continue;
    order.clear();
    stack.assign(1, static_cast<std::uint32_t>(start));
    seen[start] = 1;
    while (!stack.empty()) {
      const std::uint32_t a = stack.back();
      stack.pop_back();
      order.push_back(a);
      for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
        const auto w = static_cast<std::uint32_t>(index(e.neighbor));
        if (seen[w]) continue;
        seen[w] = 1;
        parent_bond[w] = static_cast<std::uint32_t>(index(e.bond));
        stack.push_back(w);
      }
    }
    // Children come after their parents in `order`, so the reverse order sums subtrees.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const std::uint32_t a = *it;
      atoms_below[a] += 1;
      if (parent_bond[a] == k_no_index) continue;
      const model::Bond& bond = t.bonds()[parent_bond[a]];
      atoms_below[index(bond.other_atom(AtomId{a}))] += atoms_below[a];
    }
    const std::uint32_t total_atoms = atoms_below[start];
    for (std::uint32_t a : order) {
      const std::uint32_t b = parent_bond[a];
      if (b == k_no_index || cycle[b] != 0) continue;
      const model::Bond& bond = t.bonds()[b];
      // Entered from the parent, the far side is the child's subtree; from the child, the rest.
      const std::uint32_t into_child = 2 * b + (index(bond.end) == a ? 0u : 1u);
      side_atoms_[into_child] = atoms_below[a];
      side_atoms_[into_child ^ 1u] = total_atoms - atoms_below[a];
    }
  }
  state_.assign(2 * bonds, State::Unknown);
  branches_.assign(2 * bonds, Branch{});
  paths_.assign(2 * bonds, PathNode{});
  usable_ = true;
  return true;
}

std::uint32_t CipBranchRanks::make_branch() {
  state_.push_back(State::Unknown);
  branches_.emplace_back();
  paths_.emplace_back();
  return static_cast<std::uint32_t>(branches_.size() - 1);
}

std::uint32_t CipBranchRanks::leaf(std::int32_t num, std::int32_t den, bool ring_duplicate) {
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(num)) << 32) |
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(den)) << 1) |
                            (ring_duplicate ? 1u : 0u);
  const auto [it, made] = leaves_.try_emplace(key, 0);
  if (made) {
    it->second = make_branch();
    Branch& b = branches_[it->second];
    b.num = num;
    b.den = den;
    b.described = true;
    b.ring_duplicate = ring_duplicate;
  }
  return it->second;
}

std::optional<std::uint32_t> CipBranchRanks::branch_of(const CipDigraph& g, std::uint32_t edge) {
  const CipEdge& e = g.edge(edge);
  const CipNode& end = g.node(e.end);
  if (!end.is_ordinary() || e.bond == k_no_index || end.parent != e.begin) return std::nullopt;
  const model::Bond& bond = molecule_->topology().bonds()[e.bond];
  const std::uint32_t id = 2 * e.bond + (index(bond.end) == end.atom ? 0u : 1u);
  if (molecule_->cycle_bonds()[e.bond] != 0) return std::nullopt;
  // Below a root that leaves out its multiple-bond duplicates, the child leaves out its duplicates
  // of the root too, so it is not the tree of the bond.
  if (e.begin == 0 && !g.duplicates_root_bonds()) {
    auto k = molecule_->kekule_order(e.bond);
    if (!k || *k >= 2) return std::nullopt;
  }
  return id;
}

bool CipBranchRanks::describe(std::uint32_t id) {
  // A bond on no cycle, entered: the node of its far atom, then the paths through the ring system
  // that atom may be on, each node expanded as the digraph expands it, up to the next such bonds.
  const model::Bond& bond = molecule_->topology().bonds()[id / 2];
  const AtomId from = (id & 1u) == 0 ? bond.begin : bond.end;
  paths_[id] = PathNode{static_cast<std::uint32_t>(index(bond.other_atom(from))),
                        static_cast<std::uint32_t>(index(from)), id / 2, k_no_index};
  std::vector<std::uint32_t> unfolding{id};
  for (std::size_t i = 0; i < unfolding.size(); ++i) {
    if (unfolding.size() > k_unfolding_nodes || !expand(unfolding[i], unfolding)) {
      for (std::uint32_t n : unfolding) state_[n] = State::Refused;
      return false;
    }
  }
  return true;
}

bool CipBranchRanks::expand(std::uint32_t id, std::vector<std::uint32_t>& unfolding) {
  const model::Topology& t = molecule_->topology();
  const std::vector<std::uint8_t>& cycle = molecule_->cycle_bonds();
  const PathNode node = paths_[id];
  const model::Atom& atom = t.atoms()[node.atom];
  const auto fraction = molecule_->fraction(node.atom);
  auto implicit = molecule_->implicit_hydrogens(node.atom);
  if (!fraction || !implicit) return false;
  const auto z_of = [&](std::uint32_t a) { return static_cast<std::int32_t>(t.atoms()[a].element.atomic_number()); };
  // As the digraph makes duplicates: a multiple bond's duplicates take the expanded atom's
  // fraction when it has one; an anionic mancude atom makes one whatever the order.
  const bool anion = atom.properties.formal_charge < 0;
  const auto duplicates = [&](std::uint32_t of, int count) {
    for (int i = 0; i < count; ++i) {
      children_.push_back(fraction->den > 1 ? leaf(fraction->num, fraction->den, false) : leaf(z_of(of), 1, false));
    }
  };
  const auto multiple_count = [&](int k) { return anion && fraction->den >= 2 ? 1 : std::max(0, k - 1); };
  const auto on_path = [&](std::uint32_t a) {
    for (std::uint32_t n = id; n != k_no_index; n = paths_[n].up)
      if (paths_[n].atom == a) return true;
    return false;
  };
  const auto first = static_cast<std::uint32_t>(children_.size());
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{node.atom})) {
    const auto b = static_cast<std::uint32_t>(index(e.bond));
    const auto other = static_cast<std::uint32_t>(index(e.neighbor));
    auto k = molecule_->kekule_order(b);
    if (!k) return false;
    if (b == node.from_bond) {
      duplicates(other, *k - 1);
    } else if (on_path(other)) {
      children_.push_back(leaf(z_of(other), 1, true));
      duplicates(other, multiple_count(*k));
    } else {
      if (cycle[b] == 0) {
        // Past a bond on no cycle the path's atoms are out of reach: the bond's own branch.
        children_.push_back(2 * b + (index(t.bonds()[b].begin) == node.atom ? 0u : 1u));
      } else {
        const std::uint32_t child = make_branch();
        paths_[child] = PathNode{other, node.atom, b, id};
        children_.push_back(child);
        unfolding.push_back(child);
      }
      duplicates(other, multiple_count(*k));
    }
  }
  const std::int32_t hydrogens = std::max(0, *implicit) + atom.properties.explicit_hydrogens;
  for (std::int32_t h = 0; h < hydrogens; ++h) children_.push_back(leaf(1, 1, false));
  Branch& out = branches_[id];
  out.num = z_of(node.atom);
  out.den = 1;
  out.first_child = first;
  out.child_count = static_cast<std::uint32_t>(children_.size()) - first;
  out.described = true;
  return true;
}

bool CipBranchRanks::rank(std::uint32_t id) {
  if (state_[id] != State::Unknown) return state_[id] == State::Ranked;
  // Children first, without recursion: a chain's branches nest as deep as the chain is long.
  std::vector<std::pair<std::uint32_t, bool>> stack{{id, false}};
  while (!stack.empty()) {
    const auto [x, ready] = stack.back();
    stack.pop_back();
    if (state_[x] != State::Unknown) continue;
    if (!ready) {
      if (!branches_[x].described && !describe(x)) {
        state_[x] = State::Refused;
        continue;
      }
      stack.emplace_back(x, true);
      const Branch& bx = branches_[x];
      for (std::uint32_t i = 0; i < bx.child_count; ++i) {
        const std::uint32_t c = children_[bx.first_child + i];
        if (state_[c] == State::Unknown) stack.emplace_back(c, false);
      }
      continue;
    }
    Branch& bx = branches_[x];
    bool children_ranked = true;
    for (std::uint32_t i = 0; i < bx.child_count; ++i) {
      const std::uint32_t c = children_[bx.first_child + i];
      children_ranked = children_ranked && state_[c] == State::Ranked;
      bx.ring_duplicate = bx.ring_duplicate || branches_[c].ring_duplicate;
    }
    if (!children_ranked) {
      state_[x] = State::Refused;
      continue;
    }
    insert(x);
    state_[x] = State::Ranked;
  }
  return state_[id] == State::Ranked;
}

std::optional<CipBranchRanks::Difference> CipBranchRanks::between(std::uint32_t x, std::uint32_t y) const {
  if (x == y) return std::nullopt;
  // The classes between two are those on the paths from each up to where the paths meet and the
  // subtrees hanging off those paths on the inner side; no places are needed.
  const auto depth = [&](std::uint32_t n) {
    std::uint32_t d = 0;
    for (; nodes_[n].parent != k_no_index; n = nodes_[n].parent) ++d;
    return d;
  };
  std::uint32_t dx = depth(x), dy = depth(y);
  std::uint32_t a = x, b = y, below_a = k_no_index, below_b = k_no_index;
  for (; dx > dy; --dx) below_a = std::exchange(a, nodes_[a].parent);
  for (; dy > dx; --dy) below_b = std::exchange(b, nodes_[b].parent);
  while (a != b) {
    below_a = std::exchange(a, nodes_[a].parent);
    below_b = std::exchange(b, nodes_[b].parent);
  }
  const std::uint32_t meet = a;
  // x comes first when it is the meeting class with y to its right, or lies to the meeting class's
  // left.
  const bool x_first = x == meet ? nodes_[meet].right == below_b : nodes_[meet].left == below_a;
  const std::uint32_t first = x_first ? x : y, second = x_first ? y : x;
  const auto least_of = [&](std::uint32_t n) { return n == k_no_index ? k_no_gap : nodes_[n].least; };
  std::int64_t least = nodes_[first].gap;
  // After `first` up to the meeting class: its right subtree, and every class left of which the
  // path climbs, with that class's right subtree.
  if (first != meet) {
    least = std::min(least, least_of(nodes_[first].right));
    for (std::uint32_t n = first, p = nodes_[n].parent; p != meet; n = p, p = nodes_[p].parent) {
      if (nodes_[p].left == n) least = std::min({least, nodes_[p].gap, least_of(nodes_[p].right)});
    }
    if (second != meet) least = std::min(least, nodes_[meet].gap);
  }
  // Before `second` down from the meeting class: the mirror image, without `second` itself.
  if (second != meet) {
    least = std::min(least, least_of(nodes_[second].left));
    for (std::uint32_t n = second, p = nodes_[n].parent; p != meet; n = p, p = nodes_[p].parent) {
      if (nodes_[p].right == n) least = std::min({least, nodes_[p].gap, least_of(nodes_[p].left)});
    }
  }
  return Difference{least, !x_first};
}

void CipBranchRanks::anchor(Anchor& a, std::uint32_t node) const {
  a.node = node;
  a.path.clear();
  a.after.clear();
  a.before.clear();
  const auto least_of = [&](std::uint32_t n) { return n == k_no_index ? k_no_gap : nodes_[n].least; };
  // Up to the node itself: with it first, only its own gap lies between; with it second, nothing.
  std::int64_t after = nodes_[node].gap, before = k_no_gap;
  const std::int64_t inner_after = std::min(after, least_of(nodes_[node].right));
  const std::int64_t inner_before = least_of(nodes_[node].left);
  for (std::uint32_t n = node, level = 0; n != k_no_index; n = nodes_[n].parent, ++level) {
    a.path.push_back(n);
    a.after.push_back(after);
    a.before.push_back(before);
    // Climbing on: the subtree of the node passed, then each class the path leaves on the inner side.
    if (level == 0) {
      after = inner_after;
      before = inner_before;
    }
    const std::uint32_t p = nodes_[n].parent;
    if (p == k_no_index) break;
    // The class `p` is passed on the way only once the path climbs one level above it.
    if (level > 0) {
      const std::uint32_t below = a.path[level - 1];
      if (nodes_[n].left == below) after = std::min({after, nodes_[n].gap, least_of(nodes_[n].right)});
      if (nodes_[n].right == below) before = std::min({before, nodes_[n].gap, least_of(nodes_[n].left)});
    }
  }
}

std::optional<CipBranchRanks::Difference> CipBranchRanks::from_anchor(const Anchor& a, std::uint32_t other) const {
  if (other == a.node) return std::nullopt;
  const auto least_of = [&](std::uint32_t n) { return n == k_no_index ? k_no_gap : nodes_[n].least; };
  std::uint32_t d = 0;
  for (std::uint32_t n = other; nodes_[n].parent != k_no_index; n = nodes_[n].parent) ++d;
  const auto anchor_depth = static_cast<std::uint32_t>(a.path.size() - 1);
  // Climb `other` to the anchor's depth, then both together until they meet.
  std::uint32_t b = other, below_b = k_no_index;
  for (; d > anchor_depth; --d) below_b = std::exchange(b, nodes_[b].parent);
  std::uint32_t level = anchor_depth - d;
  while (b != a.path[level]) {
    below_b = std::exchange(b, nodes_[b].parent);
    ++level;
  }
  const std::uint32_t meet = b;
  const std::uint32_t below_a = level == 0 ? k_no_index : a.path[level - 1];
  const bool anchor_first = a.node == meet ? nodes_[meet].right == below_b : nodes_[meet].left == below_a;
  std::int64_t least = anchor_first ? a.after[level] : a.before[level];
  // The meeting class lies between unless it is one of the two.
  if (meet != a.node && meet != other) least = std::min(least, nodes_[meet].gap);
  if (anchor_first) {
    // `other` second: what lies before it below the meeting class.
    if (other != meet) {
      least = std::min(least, least_of(nodes_[other].left));
      for (std::uint32_t n = other, p = nodes_[n].parent; p != meet; n = p, p = nodes_[p].parent)
        if (nodes_[p].right == n) least = std::min({least, nodes_[p].gap, least_of(nodes_[p].left)});
    }
  } else {
    // `other` first: its own gap, and what lies after it below the meeting class.
    least = std::min(least, nodes_[other].gap);
    if (other != meet) {
      least = std::min(least, least_of(nodes_[other].right));
      for (std::uint32_t n = other, p = nodes_[n].parent; p != meet; n = p, p = nodes_[p].parent)
        if (nodes_[p].left == n) least = std::min({least, nodes_[p].gap, least_of(nodes_[p].right)});
    }
  }
  return Difference{least, !anchor_first};  // the order rises: the later class ranks higher
}

std::optional<CipBranchRanks::Difference> CipBranchRanks::difference(std::uint32_t id,
                                                                     std::span<const std::uint32_t> xc,
                                                                     std::span<Anchor> anchors, std::uint32_t c) const {
  const Branch& x = branches_[id];
  const Branch& r = branches_[nodes_[c].representative];
  if (const int own = compare_labels(x, r); own != 0) return Difference{0, own > 0};
  // The children's atomic numbers in sorted order, then their number: the first sphere below.
  const std::span<const std::uint32_t> rc(sorted_children_.data() + sorted_first_[c], r.child_count);
  const std::size_t common = std::min(xc.size(), rc.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int below = compare_labels(branches_[nodes_[xc[i]].representative], branches_[nodes_[rc[i]].representative]);
    if (below != 0) return Difference{1, below > 0};
  }
  if (xc.size() != rc.size()) return Difference{1, xc.size() > rc.size()};
  // Then the pairs of children in that order, sphere by sphere: the nearest difference, the first
  // pair among equals.
  std::optional<Difference> best;
  for (std::size_t i = 0; i < common; ++i) {
    if (xc[i] == rc[i]) continue;
    Anchor& a = anchors[i];
    if (a.node != xc[i]) anchor(a, xc[i]);
    const std::optional<Difference> d = from_anchor(a, rc[i]);
    if (d && (!best || d->depth + 1 < best->depth)) best = Difference{d->depth + 1, d->higher};
  }
  return best;
}

void CipBranchRanks::insert(std::uint32_t id) {
  // The children's classes highest first: the order the deep sorts give them in every sphere.
  const Branch& x = branches_[id];
  std::vector<std::uint32_t> xc(x.child_count);
  for (std::uint32_t i = 0; i < x.child_count; ++i) xc[i] = branches_[children_[x.first_child + i]].cls;
  std::ranges::sort(xc, [&](std::uint32_t p, std::uint32_t q) {
    const std::optional<Difference> d = between(p, q);
    return d && d->higher;
  });
  const auto remember_children = [&](std::uint32_t c) {
    if (sorted_first_.size() <= c) sorted_first_.resize(c + 1, 0);
    sorted_first_[c] = static_cast<std::uint32_t>(sorted_children_.size());
    sorted_children_.insert(sorted_children_.end(), xc.begin(), xc.end());
  };
  const auto make_node = [&](std::uint32_t parent) {
    Node n;
    n.parent = parent;
    seed_ = seed_ * 1664525u + 1013904223u;
    n.priority = seed_;
    n.representative = id;
    nodes_.push_back(n);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  };
  // A branch made of the same atom and the same classes of children as one ranked before is in its
  // class: the copies of a substituent repeated along a chain, their rings' unfoldings, take no
  // descent.
  std::uint64_t shape =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x.num)) << 32) ^ static_cast<std::uint32_t>(x.den);
  for (std::uint32_t c : xc) shape = (shape ^ c) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL;
  for (auto [it, end] = alike_.equal_range(shape); it != end; ++it) {
    const std::uint32_t c = it->second;
    const Branch& r = branches_[nodes_[c].representative];
    if (r.num == x.num && r.den == x.den && r.child_count == xc.size() &&
        std::equal(xc.begin(), xc.end(), sorted_children_.begin() + sorted_first_[c])) {
      branches_[id].cls = c;
      return;
    }
  }
  const auto remember_shape = [&] { alike_.emplace(shape, branches_[id].cls); };
  if (root_ == k_no_index) {
    root_ = make_node(k_no_index);
    branches_[id].cls = root_;
    remember_children(root_);
    remember_shape();
    return;
  }
  // The children's paths as the descent finds the treap; it changes only once the place is found.
  if (anchors_.size() < xc.size()) anchors_.resize(xc.size());
  const std::span<Anchor> anchors(anchors_.data(), xc.size());
  for (Anchor& a : anchors) a.node = k_no_index;
  std::uint32_t pred = k_no_index, succ = k_no_index;
  std::int64_t pred_gap = k_no_gap, succ_gap = k_no_gap;
  std::uint32_t at = root_;
  bool right = false;
  while (true) {
    const std::optional<Difference> d = difference(id, xc, anchors, at);
    if (!d) {
      branches_[id].cls = at;  // a branch alike in every sphere: one class
      remember_shape();
      return;
    }
    right = d->higher;
    if (right) {
      pred = at;
      pred_gap = d->depth;
    } else {
      succ = at;
      succ_gap = d->depth;
    }
    const std::uint32_t next = right ? nodes_[at].right : nodes_[at].left;
    if (next == k_no_index) break;
    at = next;
  }
  const std::uint32_t n = make_node(at);
  (right ? nodes_[at].right : nodes_[at].left) = n;
  branches_[id].cls = n;
  nodes_[n].gap = succ != k_no_index ? succ_gap : k_no_gap;
  nodes_[n].least = nodes_[n].gap;
  for (std::uint32_t p = at; p != k_no_index; p = nodes_[p].parent) update(p);
  if (pred != k_no_index) set_gap(pred, pred_gap);
  rotate_up(n);
  remember_children(n);
  remember_shape();
}

void CipBranchRanks::update(std::uint32_t n) noexcept {
  Node& x = nodes_[n];
  x.size = 1;
  x.least = x.gap;
  for (std::uint32_t c : {x.left, x.right}) {
    if (c == k_no_index) continue;
    x.size += nodes_[c].size;
    x.least = std::min(x.least, nodes_[c].least);
  }
}

void CipBranchRanks::set_gap(std::uint32_t n, std::int64_t gap) noexcept {
  nodes_[n].gap = gap;
  for (std::uint32_t p = n; p != k_no_index; p = nodes_[p].parent) update(p);
}

void CipBranchRanks::rotate_up(std::uint32_t n) noexcept {
  while (nodes_[n].parent != k_no_index && nodes_[nodes_[n].parent].priority < nodes_[n].priority) {
    const std::uint32_t p = nodes_[n].parent;
    const std::uint32_t g = nodes_[p].parent;
    if (nodes_[p].left == n) {
      nodes_[p].left = nodes_[n].right;
      if (nodes_[n].right != k_no_index) nodes_[nodes_[n].right].parent = p;
      nodes_[n].right = p;
    } else {
      nodes_[p].right = nodes_[n].left;
      if (nodes_[n].left != k_no_index) nodes_[nodes_[n].left].parent = p;
      nodes_[n].left = p;
    }
    nodes_[p].parent = n;
    nodes_[n].parent = g;
    if (g == k_no_index) {
      root_ = n;
    } else if (nodes_[g].left == p) {
      nodes_[g].left = n;
    } else {
      nodes_[g].right = n;
    }
    update(p);
    update(n);
  }
}

std::optional<int> CipBranchRanks::compare(const CipDigraph& g, const CipRule& rule, std::optional<CipSorter> sorter,
                                           std::uint32_t a, std::uint32_t b) {
  // Two sides of the threshold's size each and the atom between them, at least: most molecules
  // end here.
  if (molecule_->topology().atom_count() <= 2 * std::uint64_t{min_side_atoms_}) return std::nullopt;
  // Rule 1a alone or first in its sorter, 1b and 2 after the rules before them, as rule sets
  // order them; anything else reads what the ranks do not hold.
  std::size_t k = 0;
  while (k < std::size(k_constitutional_order) && k_constitutional_order[k] != rule.kind) ++k;
  if (k == std::size(k_constitutional_order)) return std::nullopt;
  if (sorter) {
    if (sorter->size() != k + 1 || sorter->back() != &rule) return std::nullopt;
    for (std::size_t i = 0; i < k; ++i)
      if ((*sorter)[i]->kind != k_constitutional_order[i]) return std::nullopt;
  } else if (k != 0) {
    return std::nullopt;
  }
  if (g.current_root() != 0 || g.edge(a).begin != g.edge(b).begin || !prepare()) return std::nullopt;
  if (rule.kind == CipRuleKind::Rule2 && isotopes_) return std::nullopt;
  const std::optional<std::uint32_t> x = branch_of(g, a);
  if (!x) return std::nullopt;
  const std::optional<std::uint32_t> y = branch_of(g, b);
  if (!y) return std::nullopt;
  if (side_atoms_[*x] < min_side_atoms_ || side_atoms_[*y] < min_side_atoms_) return std::nullopt;
  if (!rank(*x) || !rank(*y)) return std::nullopt;
  const std::uint32_t cx = branches_[*x].cls, cy = branches_[*y].cls;
  if (rule.kind != CipRuleKind::Rule1a) {
    // Tied by 1a and without ring duplicates, the branches tie under 1b, and under 2 without isotopes.
    if (cx != cy || branches_[*x].ring_duplicate || branches_[*y].ring_duplicate) return std::nullopt;
    return 0;
  }
  const std::optional<Difference> d = between(cx, cy);
  if (!d) return 0;
  return d->higher ? 1 : -1;
}

}  // namespace quillmere::stereo
