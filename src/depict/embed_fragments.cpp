// Fragment embedding: seed fragments (fixed points, ring systems, non-tetrahedral centres, stereo
// double bonds), then growth from attachment points until every atom is placed.
#include <algorithm>
#include <functional>
#include <queue>

#include "crowding_grid.hpp"
#include "geometry.hpp"
#include "graph_facts.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/depict/ring_templates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {
namespace {

using Err = Coordinate2DLayoutError;
using types::ChiralTag;

// Slots around a non-tetrahedral centre at the origin, 1.5 from it; the decimals are part of the
// layout and kept as written.
constexpr Vec2 k_sp_slots[] = {
    {1.0606605, 1.0606605}, {1.0606605, -1.0606605}, {-1.0606605, -1.0606605}, {-1.0606605, 1.0606605}};
constexpr Vec2 k_tb_axial[] = {{0.0, 1.5}, {0.0, -1.5}};
constexpr Vec2 k_tb_equatorial[] = {{-1.2990375, 0.75}, {-1.2990375, -0.75}, {1.5, 0.0}};
constexpr Vec2 k_oh_p0{0.0, 1.5};
constexpr Vec2 k_oh_p1{0.0, -1.5};
constexpr Vec2 k_oh_q0{1.2990375, 0.75};
constexpr Vec2 k_oh_q0_trans{-1.2990375, -0.75};
constexpr Vec2 k_oh_q1{1.2990375, -0.75};
constexpr Vec2 k_oh_q1_trans{-1.2990375, 0.75};

// Axial adjacency positions of the trigonal-bipyramidal classes 1 to 20.
constexpr std::pair<std::uint32_t, std::uint32_t> k_tb_axial_positions[20] = {
    {0, 4}, {0, 4}, {0, 3}, {0, 3}, {0, 2}, {0, 2}, {0, 1}, {0, 1}, {1, 4}, {1, 4},
    {1, 3}, {1, 3}, {1, 2}, {1, 2}, {2, 4}, {2, 3}, {3, 4}, {3, 4}, {2, 3}, {2, 4}};

double ligand_angle(const model::Topology& t, std::uint64_t centre, std::uint64_t x, std::uint64_t y) {
  return core::ideal_neighbor_angle(t, AtomId{centre}, AtomId{x}, AtomId{y});
}
bool is_trans(const model::Topology& t, std::uint64_t c, std::uint64_t x, std::uint64_t y) {
  return std::abs(ligand_angle(t, c, x, y) - 180.0) < 0.1;
}
bool is_cis(const model::Topology& t, std::uint64_t c, std::uint64_t x, std::uint64_t y) {
  return std::abs(ligand_angle(t, c, x, y) - 90.0) <= 0.1;
}

Result<std::map<std::uint64_t, Vec2>, Err> centre_slots(const model::Topology& t, std::uint64_t centre,
                                                        std::span<const std::int32_t> ranks) {
  std::map<std::uint64_t, Vec2> map{{centre, Vec2{0.0, 0.0}}};
  const std::vector<std::uint64_t> ligands = neighbours_sorted_by_rank(t, centre, ranks);
  const model::Atom& atom = t.atoms()[centre];
  switch (atom.properties.chiral_tag) {
    case ChiralTag::SquarePlanar: {
      if (ligands.empty()) return fail(Err::NonTetrahedralNoLigand{centre});
      map[ligands[0]] = k_sp_slots[0];
      bool first_cis = true;
      for (std::size_t i = 1; i < ligands.size(); ++i) {
        if (is_trans(t, centre, ligands[0], ligands[i])) {
          map[ligands[i]] = k_sp_slots[2];
        } else {
          map[ligands[i]] = first_cis ? k_sp_slots[1] : k_sp_slots[3];
          first_cis = false;
        }
      }
      break;
    }
    case ChiralTag::TrigonalBipyramidal: {
      const auto row = t.neighbors(AtomId{centre});
      std::optional<std::uint64_t> axial[2];
      const auto perm = atom.properties.chiral_permutation();
      if (row.size() <= 5 && perm && *perm >= 1 && *perm <= 20) {
        const auto [p0, p1] = k_tb_axial_positions[*perm - 1];
        if (p0 < row.size()) axial[0] = index(row[p0].neighbor);
        if (p1 < row.size()) axial[1] = index(row[p1].neighbor);
      }
      if (axial[0]) map[*axial[0]] = k_tb_axial[0];
      if (axial[1]) map[*axial[1]] = k_tb_axial[1];
      std::size_t next = 0;
      for (std::uint64_t l : ligands) {
        if (l == axial[0] || l == axial[1]) continue;
        if (next == 3) return fail(Err::NonTetrahedralLigandOverflow{centre});
        map[l] = k_tb_equatorial[next++];
      }
      break;
    }
    case ChiralTag::Octahedral: {
      for (std::size_t i = 0; i < ligands.size(); ++i) {
        bool all_cis = true;
        std::optional<std::size_t> partner;
        for (std::size_t j = i + 1; j < ligands.size(); ++j) {
          if (is_trans(t, centre, ligands[i], ligands[j])) {
            partner = j;
            break;
          }
          if (!is_cis(t, centre, ligands[i], ligands[j])) all_cis = false;
        }
        if (partner) {
          map[ligands[i]] = k_oh_p0;
          map[ligands[*partner]] = k_oh_p1;
          break;
        }
        if (all_cis) {
          map[ligands[i]] = k_oh_p0;
          break;
        }
      }
      auto place_with_partner = [&](std::size_t from, Vec2 slot, Vec2 trans_slot) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < ligands.size(); ++i) {
          if (map.contains(ligands[i])) continue;
          map[ligands[i]] = slot;
          if (auto partner = core::trans_neighbor(t, AtomId{centre}, AtomId{ligands[i]}))
            map[index(*partner)] = trans_slot;
          return i;
        }
        return std::nullopt;
      };
      if (auto c = place_with_partner(0, k_oh_q0, k_oh_q0_trans)) place_with_partner(*c + 1, k_oh_q1, k_oh_q1_trans);
      break;
    }
    default:
      break;
  }
  return map;
}

Result<EmbeddedFragment, Err> stereo_bond_fragment(const model::Topology& t, const core::SourceRingInfo& rings,
                                                   std::uint64_t bond_index) {
  const model::Bond& bond = t.bonds()[bond_index];
  const std::uint64_t id = index(bond.id);
  if (id >= t.bond_count()) return fail(Err::CisTransBondInvalid{bond_index});
  const model::Bond& row = t.bonds()[id];
  if (row.order != types::BondOrder::Double || static_cast<std::uint8_t>(row.stereo) < 2 ||
      row.stereo_atoms().size() != 2)
    return fail(Err::CisTransBondInvalid{bond_index});
  const bool cis = row.stereo == types::BondStereo::Z || row.stereo == types::BondStereo::Cis;
  const std::uint64_t begin = index(row.begin);
  const std::uint64_t end = index(row.end);
  EmbeddedFragment f(t, rings);
  FragmentAtom b;
  b.position = {0.0, 0.0};
  b.normal = {0.0, -1.0};
  b.normal_clockwise = false;
  b.arc_start = end;
  b.stereo_side_neighbour = index(row.stereo_atoms()[0]);
  FragmentAtom e;
  e.position = {1.5, 0.0};
  e.normal = cis ? Vec2{0.0, -1.0} : Vec2{0.0, 1.0};
  e.normal_clockwise = cis;
  e.arc_start = begin;
  e.stereo_side_neighbour = index(row.stereo_atoms()[1]);
  f.atoms.emplace(begin, std::move(b));
  f.atoms.emplace(end, std::move(e));
  QM_TRY_VOID(f.setup_new_neighbours());
  return f;
}

// The list of fragments by index, with the position of any index, erasure and insertion anywhere in
// logarithmic time: a treap ordered by position, one node per index. The priorities are drawn from
// the indices, so the tree's shape, which nothing reads, is the same on every run.
class FragmentList {
 public:
  explicit FragmentList(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) push_back(i);
  }

  [[nodiscard]] std::size_t size() const { return size_of(root_); }

  /// Appends `id`, which must not be in the list.
  void push_back(std::size_t id) { insert(id, size()); }

  /// The number of entries before `id`, which must be in the list.
  [[nodiscard]] std::size_t position(std::size_t id) const {
    std::size_t pos = size_of(nodes_[id].left);
    for (std::size_t x = id; nodes_[x].parent != k_none; x = nodes_[x].parent) {
      const std::size_t p = nodes_[x].parent;
      if (nodes_[p].right == x) pos += size_of(nodes_[p].left) + 1;
    }
    return pos;
  }

  /// Takes `id`, which must be in the list, out of it.
  void erase(std::size_t id) {
    std::size_t before = k_none;
    std::size_t rest = k_none;
    std::size_t one = k_none;
    std::size_t after = k_none;
    split(root_, position(id), before, rest);
    split(rest, 1, one, after);
    set_root(merge(before, after));
    nodes_[id] = Node{.priority = nodes_[id].priority};
  }

  /// Puts `id`, which must not be in the list, at `pos` (at most the size).
  void insert(std::size_t id, std::size_t pos) {
    if (id >= nodes_.size()) {
      const std::size_t from = nodes_.size();
      nodes_.resize(id + 1);
      for (std::size_t i = from; i <= id; ++i) nodes_[i].priority = mixed(i);
    }
    std::size_t before = k_none;
    std::size_t after = k_none;
    split(root_, pos, before, after);
    set_root(merge(merge(before, id), after));
  }

  /// The indices in list order.
  [[nodiscard]] std::vector<std::size_t> ids() const {
    std::vector<std::size_t> out;
    out.reserve(size());
    std::vector<std::size_t> stack;
    for (std::size_t x = root_; x != k_none || !stack.empty();) {
      for (; x != k_none; x = nodes_[x].left) stack.push_back(x);
      x = stack.back();
      stack.pop_back();
      out.push_back(x);
      x = nodes_[x].right;
    }
    return out;
  }

 private:
  static constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  struct Node {
    std::size_t left = k_none;
    std::size_t right = k_none;
    std::size_t parent = k_none;
    std::size_t size = 1;
    std::uint64_t priority = 0;
  };

  static std::uint64_t mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
  [[nodiscard]] std::size_t size_of(std::size_t x) const { return x == k_none ? 0 : nodes_[x].size; }
  void update(std::size_t x) {
    Node& n = nodes_[x];
    n.size = 1 + size_of(n.left) + size_of(n.right);
    if (n.left != k_none) nodes_[n.left].parent = x;
    if (n.right != k_none) nodes_[n.right].parent = x;
  }
  void set_root(std::size_t x) {
    root_ = x;
    if (x != k_none) nodes_[x].parent = k_none;
  }
  // The first `k` entries of the tree at `x` go to `left`, the others to `right`.
  void split(std::size_t x, std::size_t k, std::size_t& left, std::size_t& right) {
    if (x == k_none) {
      left = right = k_none;
      return;
    }
    const std::size_t here = size_of(nodes_[x].left);
    if (here < k) {
      std::size_t rest = k_none;
      split(nodes_[x].right, k - here - 1, rest, right);
      nodes_[x].right = rest;
      left = x;
    } else {
      std::size_t rest = k_none;
      split(nodes_[x].left, k, left, rest);
      nodes_[x].left = rest;
      right = x;
    }
    update(x);
  }
  std::size_t merge(std::size_t a, std::size_t b) {
    if (a == k_none) return b;
    if (b == k_none) return a;
    if (nodes_[a].priority > nodes_[b].priority) {
      nodes_[a].right = merge(nodes_[a].right, b);
      update(a);
      return a;
    }
    nodes_[b].left = merge(a, nodes_[b].left);
    update(b);
    return b;
  }

  std::vector<Node> nodes_;
  std::size_t root_ = k_none;
};

// The layout's fragments, with an index from each atom to those that hold it, so that a growing
// master finds the pending fragments it meets without scanning them all. A fragment keeps its
// index in `fragments` for the whole layout, and `list` is the order the result is read in, where a
// master is taken out while it grows and a fragment it absorbs leaves; the fragments not done keep
// their relative order in it, so the lowest index among them is the first in the list.
class GrowthPool {
 public:
  GrowthPool(std::vector<EmbeddedFragment> fragments, std::uint64_t atom_count)
      : fragments_(std::move(fragments)),
        list_(fragments_.size()),
        first_holder_(atom_count + 1, 0),
        announced_(atom_count, 0) {
    for (const auto& f : fragments_)
      for (const auto& [atom, rec] : f.atoms)
        if (atom < atom_count) ++first_holder_[atom + 1];
    for (std::uint64_t a = 0; a < atom_count; ++a) first_holder_[a + 1] += first_holder_[a];
    holders_.resize(first_holder_[atom_count]);
    std::vector<std::size_t> next(first_holder_.begin(), first_holder_.end() - 1);
    for (std::size_t i = 0; i < fragments_.size(); ++i)
      for (const auto& [atom, rec] : fragments_[i].atoms)
        if (atom < atom_count) holders_[next[atom]++] = i;
    head_.assign(first_holder_.begin(), first_holder_.end() - 1);
  }

  std::vector<EmbeddedFragment>& fragments() { return fragments_; }
  FragmentList& list() { return list_; }

  /// A new fragment at the end of the list, held by no index entry: it is made a master at once.
  void push_back(EmbeddedFragment f) {
    fragments_.push_back(std::move(f));
    list_.push_back(fragments_.size() - 1);
  }

  /// Starts the growth of `fragments()[m]`: its atoms are the first ones the master holds.
  void begin_master(std::size_t m) {
    ++serial_;
    for (const auto& [atom, rec] : fragments_[m].atoms) announce(atom);
  }

  /// The master now holds `atom`: the pending fragments that hold it meet the master.
  void announce(std::uint64_t atom) {
    if (atom >= announced_.size() || announced_[atom] == serial_) return;
    announced_[atom] = serial_;
    for (std::size_t k = first_holder_[atom]; k < first_holder_[atom + 1]; ++k)
      if (!fragments_[holders_[k]].done) meeting_.push(holders_[k]);
  }

  /// The first pending fragment of the list that holds `atom`, if any.
  std::optional<std::size_t> first_pending_holder(std::uint64_t atom) {
    if (atom >= head_.size()) return std::nullopt;
    // A fragment done stays done, so the entries passed over are never needed again.
    std::size_t& k = head_[atom];
    while (k < first_holder_[atom + 1] && fragments_[holders_[k]].done) ++k;
    if (k == first_holder_[atom + 1]) return std::nullopt;
    return holders_[k];
  }

  /// Takes the merged fragment `i` out of the pending ones; the master now holds its atoms and the
  /// common ones.
  void absorbed(std::size_t i, std::span<const std::uint64_t> common) {
    fragments_[i].done = true;
    list_.erase(i);
    for (const auto& [atom, rec] : fragments_[i].atoms) announce(atom);
    for (std::uint64_t a : common) announce(a);
  }

  /// Absorbs, one by one and the lowest index first, every pending fragment that shares atoms with
  /// the master: the rule of `EmbeddedFragment::merge_fragments_with_common_atoms` without its scan.
  Result<void, Err> merge_meeting(EmbeddedFragment& master, detail::CrowdingGrid* grid) {
    while (!meeting_.empty()) {
      const std::size_t i = meeting_.top();
      meeting_.pop();
      if (fragments_[i].done) continue;
      QM_TRY(const std::vector<std::uint64_t> common, master.absorb_if_meeting(fragments_[i], grid));
      if (!common.empty()) absorbed(i, common);
    }
    return {};
  }

  /// The fragments left, in list order.
  std::vector<EmbeddedFragment> take() {
    std::vector<EmbeddedFragment> out;
    out.reserve(list_.size());
    for (std::size_t i : list_.ids()) out.push_back(std::move(fragments_[i]));
    return out;
  }

 private:
  std::vector<EmbeddedFragment> fragments_;
  FragmentList list_;
  std::vector<std::size_t> first_holder_;  // per atom, its first entry of `holders_`, and the end
  std::vector<std::size_t> holders_;       // the fragments holding each atom, by ascending index
  std::vector<std::size_t> head_;          // per atom, the first entry that may still be pending
  std::vector<std::size_t> announced_;     // per atom, the master serial that last announced it
  std::size_t serial_ = 0;
  // Pending fragments that share atoms with the master, lowest index first; absorbed entries are
  // skipped when they come up.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> meeting_;
};

Result<std::vector<EmbeddedFragment>, Err> embed_fragments(const model::Topology& t, const core::SourceRingInfo& rings,
                                                           const Coordinate2DParams& params,
                                                           const RingSystemTemplateLibrary& templates) {
  const std::uint64_t n = t.atom_count();
  std::vector<std::int32_t> ranks(n);
  for (std::uint64_t a = 0; a < n; ++a) ranks[a] = depiction_atom_rank(t, a);
  for (const auto& [atom, point] : params.coordinate_map)
    if (atom >= n) return fail(Err::AtomIndexOutOfRange{atom, n});

  std::vector<EmbeddedFragment> fragments;
  const bool has_fixed = params.coordinate_map.size() >= 2;
  if (has_fixed) {
    QM_TRY(EmbeddedFragment fixed, EmbeddedFragment::from_coordinate_map(t, rings, params.coordinate_map));
    fragments.push_back(std::move(fixed));
  }
  std::set<std::uint64_t> fixed_atoms;
  for (const auto& [atom, point] : params.coordinate_map) fixed_atoms.insert(atom);
  QM_TRY(std::vector<EmbeddedFragment> ring_fragments,
         embed_ring_systems(t, rings, fixed_atoms, params.use_ring_templates, templates));
  for (auto& f : ring_fragments) fragments.push_back(std::move(f));

  std::vector<EmbeddedFragment> centres;
  for (std::uint64_t a = 0; a < n; ++a) {
    const ChiralTag tag = t.atoms()[a].properties.chiral_tag;
    if (tag != ChiralTag::SquarePlanar && tag != ChiralTag::TrigonalBipyramidal && tag != ChiralTag::Octahedral)
      continue;
    QM_TRY(auto map, centre_slots(t, a, ranks));
    QM_TRY(EmbeddedFragment f, EmbeddedFragment::from_coordinate_map(t, rings, map));
    centres.push_back(std::move(f));
  }
  for (auto& f : centres) fragments.push_back(std::move(f));

  std::vector<EmbeddedFragment> stereo_bonds;
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    const model::Bond& bond = t.bonds()[b];
    if (bond.order != types::BondOrder::Double || static_cast<std::uint8_t>(bond.stereo) < 2 ||
        bond.stereo_atoms().size() != 2 || detail::ring_bond(rings, index(bond.id)))
      continue;
    QM_TRY(EmbeddedFragment f, stereo_bond_fragment(t, rings, b));
    stereo_bonds.push_back(std::move(f));
  }
  for (auto& f : stereo_bonds) fragments.push_back(std::move(f));

  std::vector<bool> unembedded(n, true);
  std::uint64_t unembedded_count = n;
  for (const auto& f : fragments)
    for (const auto& [atom, rec] : f.atoms)
      if (unembedded[atom]) {
        unembedded[atom] = false;
        --unembedded_count;
      }

  GrowthPool pool(std::move(fragments), n);
  FragmentList& list = pool.list();
  // The next master is the largest pending fragment, the first in the list on ties, and a pending
  // fragment keeps its size until it is absorbed: one sort settles every choice. A seed is the
  // unembedded atom of lowest rank, the lowest index on ties, and atoms only leave that set.
  std::vector<std::size_t> by_size = list.ids();
  std::ranges::stable_sort(by_size, std::ranges::greater{},
                           [&pool](std::size_t i) { return pool.fragments()[i].atoms.size(); });
  std::size_t next_by_size = 0;
  std::vector<std::uint64_t> by_rank;
  std::size_t next_by_rank = 0;
  bool fixed_first = has_fixed;
  while (true) {
    const std::vector<EmbeddedFragment>& all = pool.fragments();
    std::optional<std::size_t> master_id;
    if (fixed_first) {
      master_id = 0;  // the fixed points' fragment, first in the list
      fixed_first = false;
    } else {
      while (next_by_size < by_size.size() && all[by_size[next_by_size]].done) ++next_by_size;
      if (next_by_size < by_size.size()) master_id = by_size[next_by_size];
    }
    if (!master_id) {
      if (unembedded_count == 0) return pool.take();
      if (by_rank.empty()) {
        by_rank.resize(n);
        for (std::uint64_t a = 0; a < n; ++a) by_rank[a] = a;
        std::ranges::stable_sort(by_rank, {}, [&ranks](std::uint64_t a) { return ranks[a]; });
      }
      while (next_by_rank < n && !unembedded[by_rank[next_by_rank]]) ++next_by_rank;
      if (next_by_rank == n) return pool.take();
      const std::uint64_t seed = by_rank[next_by_rank];
      EmbeddedFragment f(t, rings);
      FragmentAtom rec;
      rec.normal = {1.0, 0.0};
      f.atoms.emplace(seed, std::move(rec));
      QM_TRY_VOID(f.update_new_neighbours(seed));
      unembedded[seed] = false;
      --unembedded_count;
      pool.push_back(std::move(f));
      master_id = pool.fragments().size() - 1;
    }
    const std::size_t master_index = list.position(*master_id);
    list.erase(*master_id);
    EmbeddedFragment& master = pool.fragments()[*master_id];
    master.done = true;
    pool.begin_master(*master_id);
    // The master's atoms stay where they are placed while it grows, so its grid only gains points.
    detail::CrowdingGrid grid;
    for (const auto& [atom, rec] : master.atoms) grid.add(atom, rec.position);
    QM_TRY_VOID(pool.merge_meeting(master, &grid));

    while (!master.attachment_points.empty()) {
      const std::uint64_t a = master.attachment_points.front();
      QM_TRY(FragmentAtom * rec, master.find(a));
      if (rec->pending_neighbours.empty()) return fail(Err::EmptyAttachment{a});
      const std::vector<std::uint64_t> pending = rec->pending_neighbours;
      for (std::uint64_t nb : pending) {
        if (unembedded[nb]) {
          QM_TRY_VOID(master.add_non_ring_atom(nb, a, &grid));
          pool.announce(nb);
          unembedded[nb] = false;
          --unembedded_count;
          continue;
        }
        const std::optional<std::size_t> other_id = pool.first_pending_holder(nb);
        if (!other_id) continue;
        EmbeddedFragment& other = pool.fragments()[*other_id];
        if (other.topology != master.topology) return fail(Err::MismatchedTopology{});
        QM_TRY_VOID(master.add_non_ring_atom(nb, a, &grid));
        QM_TRY_VOID(other.add_non_ring_atom(a, nb));
        std::vector<std::uint64_t> common{a, nb};
        QM_TRY_VOID(master.merge_with_common(other, common, &grid));
        QM_TRY(FragmentAtom * merged, master.find(nb));
        if (merged->pending_neighbours.empty()) std::erase(master.attachment_points, nb);
        pool.absorbed(*other_id, common);
      }
      master.attachment_points.erase(master.attachment_points.begin());
      QM_TRY(FragmentAtom * done_rec, master.find(a));
      done_rec->pending_neighbours.clear();
      QM_TRY_VOID(pool.merge_meeting(master, &grid));
    }
    list.insert(*master_id, std::min(master_index, list.size()));
  }
}

}  // namespace

Result<std::vector<EmbeddedFragment>, Coordinate2DError> embed_molecule_fragments(const model::Topology& topology,
                                                                                  const core::SourceRingInfo& ring_info,
                                                                                  const Coordinate2DParams& params) {
  const auto layout_error = [](Coordinate2DLayoutError e) {
    return Coordinate2DError::Fragment{errors::Box<Coordinate2DLayoutError>(std::move(e))};
  };
  // The map's atoms are checked before the templates are loaded; the library is loaded anew by
  // every call that asks for templates, and never otherwise.
  for (const auto& [atom, point] : params.coordinate_map)
    if (atom >= topology.atom_count()) return fail(layout_error(Err::AtomIndexOutOfRange{atom, topology.atom_count()}));
  RingSystemTemplateLibrary templates;
  if (params.use_ring_templates) {
    auto loaded = load_ring_system_templates();
    if (!loaded)
      return fail(
          Coordinate2DError::TemplateLoading{errors::Box<Coordinate2DTemplateError>(std::move(loaded).error())});
    templates = *std::move(loaded);
  }
  auto r = embed_fragments(topology, ring_info, params, templates);
  if (!r) return fail(layout_error(std::move(r).error()));
  return std::move(*r);
}

}  // namespace quillmere::depict
