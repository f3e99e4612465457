// Ranks of the branches beyond bonds on no cycle under rule 1a, shared by every digraph of one
// call: a comparison of two such branches is answered from their places in one order of all of
// them, without walking the branches sphere by sphere.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmere/stereo/cip_digraph.hpp"
#include "quillmere/stereo/cip_rules.hpp"

namespace quillmere::stereo {

/// A branch beyond a bond that lies on no cycle, entered from one of its atoms, is the same in every
/// digraph that enters it that way: nothing on the far side of the bond is on the path there, so its
/// nodes, duplicates and hydrogens are those of the far side unfolded from the bond, whatever the
/// root. Such branches are ranked once for the call, with their unfolding (the paths through a ring
/// system they meet, up to the next bonds on no cycle): sphere by sphere, rule 1a compares the
/// atomic numbers of two branches' nodes in the order the deep sorts put them in, so a branch's
/// first difference from another is at its own node, in its children's atomic numbers or their
/// number, or one sphere below the first difference among its children in that order. In one
/// sorted sequence of all branches, the first difference of any two is the least among the
/// neighbours between them, so a comparison is two places in the sequence and the least of the
/// differences between them.
///
/// Answers only what the hierarchical comparison would answer: rule 1a on two such branches, and
/// rules 1b and 2 on two that 1a ties and that hold no ring duplicate (without an isotope in the
/// molecule no node's mass decides). Branches whose digraph nodes differ from the unfolding (below
/// the root of a digraph that leaves out the root's multiple-bond duplicates, or in a digraph
/// re-rooted elsewhere), and ring systems whose unfolding grows past a bound, are not answered.
/// Expands no node and spends nothing of the budget, where the rest of the walk would spend a
/// comparison for every sort it makes, so it is used only when neither the count nor the node
/// limit's place decides anything the caller sees.
class CipBranchRanks final : public CipDigraphCache {
 public:
  /// Below `min_side_atoms` atoms on either far side, walking two branches costs less than ranking
  /// them, and the ranks leave those comparisons to the walk.
  explicit CipBranchRanks(CipMolecule& molecule, std::uint32_t min_side_atoms = k_default_side_atoms) noexcept;
  static constexpr std::uint32_t k_default_side_atoms = 24;
  ~CipBranchRanks() override;

  [[nodiscard]] std::size_t capacity_bytes() const noexcept override;
  /// Nothing to forget: the ranks read the molecule, never a digraph's descriptors.
  void forget() noexcept override {}

  /// The hierarchical comparison of edges `a` and `b` of one node of `g` under `rule` with `sorter`
  /// (none: the rule alone), when both lead to ranked branches: positive when `a`'s ranks higher.
  /// None when the ranks do not answer it; the caller then walks the branches.
  [[nodiscard]] std::optional<int> compare(const CipDigraph& g, const CipRule& rule, std::optional<CipSorter> sorter,
                                           std::uint32_t a, std::uint32_t b);

 private:
  struct Branch {
    std::int32_t num = 0, den = 1;  // the atomic number of the branch's node, a fraction for some duplicates
    std::uint32_t first_child = 0;  // its children in `children_`
    std::uint32_t child_count = 0;
    std::uint32_t cls = k_no_index;  // its class in the order, once ranked
    bool described = false;
    bool ring_duplicate = false;  // a ring-closure duplicate at the node or below it
  };
  enum class State : std::uint8_t { Unknown, Ranked, Refused };
  /// A node of an unfolding: its atom, the atom and bond it was entered from, and the node above
  /// it on the path (none for the node a bond on no cycle enters).
  struct PathNode {
    std::uint32_t atom = k_no_index, from_atom = k_no_index, from_bond = k_no_index, up = k_no_index;
  };

  /// Ids: bond b entered from its begin atom is 2b, from its end atom 2b + 1 (a branch only when b
  /// is on no cycle); then leaves (duplicates and hydrogens, one per kind) and the nodes of the
  /// unfoldings of ring systems, as they are made.
  bool prepare();
  /// The ranked branch a digraph node stands for, entered through `edge`; none when it is not one.
  std::optional<std::uint32_t> branch_of(const CipDigraph& g, std::uint32_t edge);
  /// Ranks `id` and every branch below it, children first; false when one cannot be ranked.
  bool rank(std::uint32_t id);
  /// The children of the node a bond on no cycle enters, and of the nodes of its unfolding.
  bool describe(std::uint32_t id);
  bool expand(std::uint32_t id, std::vector<std::uint32_t>& unfolding);
  std::uint32_t leaf(std::int32_t num, std::int32_t den, bool ring_duplicate);
  std::uint32_t make_branch();
  void insert(std::uint32_t id);
  /// The first difference of `id`, not yet ranked, from class `c`: its depth (-1 at the branch's own
  /// atom, none for a tie) and whether `id` ranks higher.
  struct Difference {
    std::int64_t depth = -1;
    bool higher = false;
  };
  /// A class's path to the treap's root with, per class on it, the least gap between the two on
  /// either side: its first difference from many classes (the children of every class an insertion
  /// passes) is read climbing their paths only.
  struct Anchor {
    std::uint32_t node = k_no_index;
    std::vector<std::uint32_t> path;          // node, its parent, ... the root
    std::vector<std::int64_t> after, before;  // up to path[k] (itself left out): node first, node second
  };
  void anchor(Anchor& a, std::uint32_t node) const;
  [[nodiscard]] std::optional<Difference> from_anchor(const Anchor& a, std::uint32_t other) const;
  /// `children` are the classes of `id`'s children, highest first.
  std::optional<Difference> difference(std::uint32_t id, std::span<const std::uint32_t> children,
                                       std::span<Anchor> anchors, std::uint32_t c) const;
  std::optional<Difference> between(std::uint32_t x, std::uint32_t y) const;

  // The order: a treap of classes by place, each holding the first difference from the next class.
  struct Node {
    std::uint32_t left = k_no_index, right = k_no_index, parent = k_no_index;
    std::uint32_t priority = 0, size = 1;
    std::int64_t gap = k_no_gap, least = k_no_gap;  // to the next class; least of the subtree
    std::uint32_t representative = 0;               // a branch of the class
  };
  static constexpr std::int64_t k_no_gap = std::numeric_limits<std::int64_t>::max();
  void update(std::uint32_t n) noexcept;
  void rotate_up(std::uint32_t n) noexcept;
  void set_gap(std::uint32_t n, std::int64_t gap) noexcept;

  CipMolecule* molecule_;
  std::uint32_t min_side_atoms_;
  bool prepared_ = false, usable_ = false, isotopes_ = false;
  std::vector<std::uint32_t> side_atoms_;  // per directed bond on no cycle: the atoms on the far side
  std::vector<PathNode> paths_;            // per node of an unfolding, and per bond entered
  std::unordered_map<std::uint64_t, std::uint32_t> leaves_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> alike_;  // classes by the shape of a member
  std::vector<State> state_;
  std::vector<Branch> branches_;
  std::vector<std::uint32_t> children_;
  std::vector<std::uint32_t> sorted_children_;  // per class: its representative's children by class, highest first
  std::vector<std::uint32_t> sorted_first_;
  std::vector<Node> nodes_;
  std::uint32_t root_ = k_no_index;
  std::vector<Anchor> anchors_;  // scratch of `insert`

  std::uint32_t seed_ = 0x9E3779B9u;
};

/// The ranks a labelling call keeps with its molecule tables, or none.
[[nodiscard]] CipBranchRanks* branch_ranks_of(const CipMolecule& molecule) noexcept;

}  // namespace quillmere::stereo
