// CIP rules 4b and 5: branches compared by the like and unlike pairs of the stereodescriptors
// found in them, walked in priority order.
#include <utility>

#include "cip_memo.hpp"
#include "quillmere/stereo/cip_rules.hpp"

namespace quillmere::stereo {

// Ranks two branches by how early the descriptors found along them match a reference descriptor; a
// positive result favours `a`. When both edges begin at the current root, the compare functions
// walk the branches breadth first; otherwise they only test the two end nodes against the
// reference held by the rule. The 4b walk takes its reference from the branch itself, while the
// rule 5 walk tries R and S in turn. A walk orders edges by the rules ahead of this one plus a new
// instance carrying the reference. Sort orders and walk results pass through the digraph's memo,
// and remembered sorts are still charged to the budget.
Result<int, CipLabelerError> rule4b_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                            std::uint32_t b, std::optional<CipSorter> sorter);
Result<int, CipLabelerError> rule5_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                           std::uint32_t b, std::optional<CipSorter> sorter);

namespace {

// Any kind other than Rule5New is reported with the rule 4b error.
CipLabelerError missing_instance(const CipRule& rule) {
  if (rule.kind == CipRuleKind::Rule5New) return CipLabelerError::Rule5NewInstanceNotInRuleSet{};
  return CipLabelerError::Rule4bInstanceNotInRuleSet{};
}

// Matches by address, not by value: a copy of the rule with the same kind and reference is not
// found.
std::optional<std::size_t> position_of(CipSorter sorter, const CipRule& rule) {
  for (std::size_t i = 0; i < sorter.size(); ++i) {
    if (sorter[i] == &rule) return i;
  }
  return std::nullopt;
}

// The rules a walk orders out edges with: those before this rule, then a new instance of it
// holding the walk's reference. The instance lives in the object, so it must not move.
class ReferenceSorter {
 public:
  // `rules_` ends with the address of this object's own `instance_`, so a copy would still point
  // into the source. Deleting the copy operations also suppresses the implicit moves, and `make`
  // hands out a unique_ptr to keep the address fixed.
  ReferenceSorter(const ReferenceSorter&) = delete;
  ReferenceSorter& operator=(const ReferenceSorter&) = delete;

  // For a sorter of [A, B, rule, C] the result is [A, B, instance]: the rule itself and those
  // after it are left out. Without a sorter the instance stands alone. A sorter that does not hold
  // this very rule object is an error.
  static Result<std::unique_ptr<ReferenceSorter>, CipLabelerError> make(std::optional<CipSorter> sorter,
                                                                        const CipRule& rule, CipDescriptor reference) {
    // The constructor is private, so make_unique could not reach it.
    auto out = std::unique_ptr<ReferenceSorter>(new ReferenceSorter(CipRule{rule.kind, reference, nullptr}));
    if (sorter) {
      auto at = position_of(*sorter, rule);
      if (!at) return fail(missing_instance(rule));
      out->rules_.assign(sorter->begin(), sorter->begin() + static_cast<std::ptrdiff_t>(*at));
    }
    out->rules_.push_back(&out->instance_);
    return out;
  }
  [[nodiscard]] CipSorter rules() const noexcept { return rules_; }

 private:
  explicit ReferenceSorter(CipRule instance) : instance_(instance) {}
  CipRule instance_;
  std::vector<const CipRule*> rules_;
};

// A node counts as terminal once it is expanded and its single edge is the one leading into it. A
// node not yet expanded counts as non-terminal, so the answer for the same node can change during
// a walk.
bool non_terminal(const CipDigraph& g, std::uint32_t n) {
  const CipNode& node = g.node(n);
  if (!node.is_ordinary()) return false;
  return !((node.flags & k_node_expanded) != 0 && node.edges.size() == 1 && g.edge(node.edges[0]).end == n);
}

// An alike node's walk order, while descriptors are final (CipWalkShare), kept on this node as if made here.
const CipMemo::Sorted* walk_sort_by_content(CipDigraph& g, std::uint64_t key, std::uint8_t signature,
                                            std::uint32_t node) {
  std::vector<std::uint32_t> shallow, deep;
  CipMemo::Sorted costs;
  if (!cip_memo(g).sorted_from_alike(key, g, node, CipWalkShare::walk_sort(signature), shallow, deep, costs)) {
    return nullptr;
  }
  return cip_memo(g).sorted(key, g, costs.up_edge, false);
}

// The out edges of `node` ordered by `sorter`, leading to branches worth walking. The order comes
// from the memo when the node was sorted so before; which ends count as terminal is asked anew, as
// it depends on what has been expanded since.
Result<std::vector<std::uint32_t>, CipLabelerError> ordered_out_edges(CipDigraph& g, CipBudget& budget,
                                                                      CipSorter sorter, std::uint32_t node) {
  CipMemo& memo = cip_memo(g);
  const std::optional<std::uint8_t> signature = memo_signature(cip_memo(g), *sorter.back(), sorter);
  const std::uint32_t up = up_edge_of(g, node);
  // Without a signature or an up edge there is no key, and the order is then neither looked up nor
  // remembered.
  const std::optional<std::uint64_t> key =
      signature && up != k_no_index ? sorted_key(node, *signature, CipMemo::SortKind::Walk) : std::nullopt;
  std::vector<std::uint32_t> edges;
  const CipMemo::Sorted* hit = key ? memo.sorted(*key, g, up, budget > 0) : nullptr;
  if (!hit && key) hit = walk_sort_by_content(g, *key, *signature, node);
  if (hit) {
    // Copied so that the cost and the stamp stay readable whatever the memo calls below do to the
    // storage behind `hit`.
    const CipMemo::Sorted remembered = *hit;
    const auto deep = memo.deep_of(remembered);
    edges.assign(deep.begin(), deep.end());
    // A hit is charged what the sort cost when it was made, so a remembered order does not make
    // the walk cheaper in budget terms.
    QM_TRY_VOID(memo.spend(budget, remembered.deep_cost));
    memo.replay(remembered.stamp.reads);
  } else {
    QM_TRY(edges, g.node_edges(node));
    // Taken just before the sort, so the difference afterwards is its cost alone: 40 before and 55
    // after gives a `deep_cost` of 15. A sort that fails returns before anything is remembered.
    const std::uint64_t before = memo.spent();
    CipReadScope scope(memo);
    QM_TRY_VOID(prioritise(*sorter.back(), g, budget, node, edges, true, sorter));
    const CipReads reads = scope.close();
    if (key) {
      CipMemo::Sorted entry;
      entry.up_edge = up;
      entry.deep_cost = memo.spent() - before;
      entry.stamp = memo.stamp(reads, g);
      memo.remember_made(*key, g, node, CipWalkShare::walk_sort(*signature), edges, edges, entry);
    }
  }
  // Filtering comes after the order is stored, so the memo keeps the full list and both paths
  // share this step. Edges that begin elsewhere, such as the one from the parent, are dropped,
  // which keeps the walk from turning back.
  std::erase_if(edges, [&](std::uint32_t e) { return g.edge(e).begin != node || !non_terminal(g, g.edge(e).end); });
  return edges;
}

// Seeds one list per reference, with the reference at index 0 where compare_descriptor_lists
// expects it: {R, S} becomes {R} and {S}. A reference that normalises to NONE gives an empty list,
// which fill_descriptor_list rejects.
std::vector<DescriptorList> new_descriptor_lists(const std::vector<CipDescriptor>& references) {
  std::vector<DescriptorList> lists;
  for (CipDescriptor r : references) {
    const CipDescriptor n = normalise_descriptor(r);
    lists.push_back(n == CipDescriptor::NONE ? DescriptorList{} : DescriptorList{n});
  }
  return lists;
}

// Appends the descriptors of the branch to `list` breadth first, starting with `node` itself. The
// list must already hold its reference at the front, as that also steers the order of the walk.
// Nodes without a descriptor add nothing but are still walked through: reference R followed by
// nodes S, NONE, R gives {R, S, R}.
Result<void, CipLabelerError> fill_descriptor_list(const CipRule& rule, std::optional<CipSorter> sorter, CipDigraph& g,
                                                   CipBudget& budget, std::uint32_t node, DescriptorList& list) {
  if (list.empty()) return fail(CipLabelerError::DescriptorListLengthMismatch{});
  QM_TRY(auto walk, ReferenceSorter::make(sorter, rule, normalise_descriptor(list.front())));
  std::vector<std::uint32_t> queue{node};
  // The queue grows inside the loop, so it is indexed; a push_back may reallocate and would
  // invalidate iterators.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const CipDescriptor d = normalise_descriptor(read_node_descriptor(g, queue[i]));
    if (d != CipDescriptor::NONE) list.push_back(d);
    QM_TRY(std::vector<std::uint32_t> out, ordered_out_edges(g, budget, walk->rules(), queue[i]));
    for (std::uint32_t e : out) queue.push_back(g.edge(e).end);
  }
  return {};
}

// Walks both branches in step, each ordered by its own reference, and stops at the first position
// where just one side matches its reference. With references R and S, the pair (R, S) is like on
// both sides and the walk goes on; a following (R, R) is like only for `a` and returns 1. A node
// without a descriptor counts as unlike, and nodes beyond the end of the shorter queue are not
// compared.
Result<int, CipLabelerError> compare_pairs(const CipRule& rule, std::optional<CipSorter> sorter, CipDigraph& g,
                                           CipBudget& budget, std::uint32_t a, std::uint32_t b, CipDescriptor ref_a,
                                           CipDescriptor ref_b) {
  QM_TRY(auto walk_a, ReferenceSorter::make(sorter, rule, ref_a));
  QM_TRY(auto walk_b, ReferenceSorter::make(sorter, rule, ref_b));
  std::vector<std::uint32_t> qa{a}, qb{b};
  for (std::size_t pos = 0; pos < qa.size() && pos < qb.size(); ++pos) {
    const CipDescriptor da = normalise_descriptor(read_node_descriptor(g, qa[pos]));
    const CipDescriptor db = normalise_descriptor(read_node_descriptor(g, qb[pos]));
    // Tested before the out edges are ordered, so a decided comparison spends no budget on sorting
    // this position.
    if (da == ref_a && db != ref_b) return 1;
    if (da != ref_a && db == ref_b) return -1;
    QM_TRY(std::vector<std::uint32_t> oa, ordered_out_edges(g, budget, walk_a->rules(), qa[pos]));
    for (std::uint32_t e : oa) qa.push_back(g.edge(e).end);
    QM_TRY(std::vector<std::uint32_t> ob, ordered_out_edges(g, budget, walk_b->rules(), qb[pos]));
    for (std::uint32_t e : ob) qb.push_back(g.edge(e).end);
  }
  return 0;
}

// Like or unlike the rule's reference, for edges away from the current root.
int reference_mode(const CipRule& rule, CipDigraph& g, std::uint32_t a, std::uint32_t b, bool signed_result) {
  const auto unset = [](CipDescriptor d) { return d == CipDescriptor::NONE || d == CipDescriptor::ns; };
  // A rule with no reference cannot rank edges here and gives a tie; the instance built by
  // ReferenceSorter is what carries one.
  if (rule.reference == CipDescriptor::NONE) return 0;
  const CipDescriptor da = read_node_descriptor(g, a);
  const CipDescriptor db = read_node_descriptor(g, b);
  // One unset side is enough for a tie, so a missing descriptor is not treated as unlike, in
  // contrast to compare_pairs.
  if (unset(da) || unset(db)) return 0;
  const CipDescriptor reference = normalise_descriptor(rule.reference);
  const int like_a = normalise_descriptor(da) == reference ? 1 : 0;
  const int like_b = normalise_descriptor(db) == reference ? 1 : 0;
  if (signed_result) return like_a - like_b;
  if (like_a && !like_b) return 1;
  if (like_b && !like_a) return -1;
  return 0;
}

// Both edges must begin at the current root; if only one does, the comparison uses the rule's
// reference.
bool root_mode(const CipDigraph& g, std::uint32_t a, std::uint32_t b) {
  return g.edge(a).begin == g.current_root() && g.edge(b).begin == g.current_root();
}

}  // namespace

// Index 0 is each list's own reference, so it is not compared, and the lists may have different
// references. {R, R, S} against {S, R, S} gives 1, because index 1 is like in the first and unlike
// in the second. {R, R} against {S, S} is a tie. Unequal lengths are an error rather than a tie.
Result<int, CipLabelerError> compare_descriptor_lists(const DescriptorList& x, const DescriptorList& y) {
  if (x.size() != y.size()) return fail(CipLabelerError::DescriptorListLengthMismatch{});
  for (std::size_t i = 1; i < x.size(); ++i) {
    const bool like_x = x[i] == x[0];
    const bool like_y = y[i] == y[0];
    if (like_x && !like_y) return 1;
    if (!like_x && like_y) return -1;
  }
  return 0;
}

// Insertion sort with the highest ranking list first; ties stop the inner loop and keep their
// order. Lengths are checked up front, so a mismatch is reported before any list has moved.
Result<void, CipLabelerError> sort_descriptor_lists(std::vector<DescriptorList>& lists) {
  for (const DescriptorList& l : lists) {
    if (l.size() != lists.front().size()) return fail(CipLabelerError::DescriptorListLengthMismatch{});
  }
  for (std::size_t i = 1; i < lists.size(); ++i) {
    for (std::size_t j = i; j > 0; --j) {
      QM_TRY(int c, compare_descriptor_lists(lists[j], lists[j - 1]));
      if (c <= 0) break;
      std::swap(lists[j], lists[j - 1]);
    }
  }
  return {};
}

// Searches the branch level by level for the first group of equally ranked nodes that holds an R
// or S, and returns the majority there. Two R and one S give {R}; one of each gives {R, S},
// leaving the caller to try both. The result is empty when the branch runs out without either.
Result<std::vector<CipDescriptor>, CipLabelerError> reference_descriptors(const CipRule& rule,
                                                                          std::optional<CipSorter> sorter,
                                                                          CipDigraph& g, CipBudget& budget,
                                                                          std::uint32_t node) {
  std::vector<const CipRule*> prefix;
  if (sorter) {
    auto at = position_of(*sorter, rule);
    if (!at) return fail(CipLabelerError::Rule4bInstanceNotInRuleSet{});
    // The rule itself is included, unlike in ReferenceSorter, because no reference has been chosen
    // yet.
    prefix.assign(sorter->begin(), sorter->begin() + static_cast<std::ptrdiff_t>(*at + 1));
  } else {
    prefix.push_back(&rule);
  }
  const CipSorter walk(prefix);

  // Groups are kept in priority order and the nodes inside a group are tied, so an earlier group
  // decides before a later one is counted.
  std::vector<std::vector<std::uint32_t>> level{{node}};
  while (true) {
    for (const auto& group : level) {
      int r = 0, s = 0;
      for (std::uint32_t n : group) {
        const CipDescriptor d = normalise_descriptor(read_node_descriptor(g, n));
        r += d == CipDescriptor::R ? 1 : 0;
        s += d == CipDescriptor::S ? 1 : 0;
      }
      if (r > s) return std::vector{CipDescriptor::R};
      if (s > r) return std::vector{CipDescriptor::S};
      if (r > 0) return std::vector{CipDescriptor::R, CipDescriptor::S};
    }
    std::vector<std::vector<std::uint32_t>> next;
    for (const auto& group : level) {
      std::vector<std::vector<std::vector<std::uint32_t>>> per_node;
      for (std::uint32_t n : group) {
        QM_TRY(std::vector<std::uint32_t> edges, g.node_edges(n));
        if ((g.node(n).flags & k_node_expanded) == 0) {
          return fail(
              CipLabelerError::InvalidInternalState{"use CipDigraph::node_edges for Node::getEdges lazy expansion"});
        }
        // Terminal ends are removed before sorting here, so they form no groups and cannot upset
        // the group counts compared below.
        std::erase_if(edges, [&](std::uint32_t e) { return g.edge(e).begin != n || !non_terminal(g, g.edge(e).end); });
        QM_TRY_VOID(prioritise(rule, g, budget, n, edges, true, walk));
        QM_TRY(auto groups, get_groups(g, budget, walk, edges));
        per_node.push_back(std::move(groups));
      }
      for (const auto& groups : per_node) {
        // The merge below indexes every node's groups by the same `j`, so tied nodes must branch
        // into equally many groups.
        if (groups.size() != per_node.front().size()) return fail(CipLabelerError::SomethingUnexpected{});
      }
      const std::size_t count = per_node.empty() ? 0 : per_node.front().size();
      for (std::size_t j = 0; j < count; ++j) {
        std::vector<std::uint32_t> merged;
        for (const auto& groups : per_node) {
          // The j-th groups of all tied nodes become one group, so their descriptors are counted
          // together. Nodes branching into {1}, {2, 3} and {4}, {5} give {1, 4} and {2, 3, 5}.
          for (std::uint32_t e : groups[j]) merged.push_back(g.edge(e).end);
        }
        if (!merged.empty()) next.push_back(std::move(merged));
      }
    }
    if (next.empty()) return std::vector<CipDescriptor>{};
    level = std::move(next);
  }
}

namespace {

// With one reference for `na` the branches are compared in step by compare_pairs. With two, R and
// S were equally common, so a full list is built for each reference and the lists are compared
// best against best. If neither branch has a reference the result is a tie; if only one has, it is
// an error.
Result<int, CipLabelerError> rule4b_walk(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t na,
                                         std::uint32_t nb, std::optional<CipSorter> sorter) {
  QM_TRY(auto refs_a, reference_descriptors(rule, sorter, g, budget, na));
  QM_TRY(auto refs_b, reference_descriptors(rule, sorter, g, budget, nb));
  std::vector<DescriptorList> la = new_descriptor_lists(refs_a);
  std::vector<DescriptorList> lb = new_descriptor_lists(refs_b);
  if (la.empty() != lb.empty()) return fail(CipLabelerError::SubstituentsShouldBeTopologicallyEquivalent{});
  if (la.empty()) return 0;
  if (la.size() == 1) {
    if (la.front().empty() || lb.front().empty()) return 0;
    return compare_pairs(rule, sorter, g, budget, na, nb, la.front().front(), lb.front().front());
  }
  for (DescriptorList& l : la) QM_TRY_VOID(fill_descriptor_list(rule, sorter, g, budget, na, l));
  for (DescriptorList& l : lb) QM_TRY_VOID(fill_descriptor_list(rule, sorter, g, budget, nb, l));
  // Sorting must precede the comparison, since the lists start in reference order. Of {R, S, R}
  // and {S, S, R} the second moves to the front, being like at index 1.
  QM_TRY_VOID(sort_descriptor_lists(la));
  QM_TRY_VOID(sort_descriptor_lists(lb));
  for (std::size_t k = 0; k < la.size() && k < lb.size(); ++k) {
    QM_TRY(int c, compare_descriptor_lists(la[k], lb[k]));
    if (c != 0) return c;
  }
  return 0;
}

// The lists built on R decide the sign, and those built on S only the size. The result is 1 or -1
// when both agree and 2 or -2 when the S lists tie or point the other way, so callers must expect
// values beyond 1. With a lone R under `na` and a lone S under `nb`, {R, R} beats {R, S} but {S,
// R} loses to {S, S}, giving 2.
Result<int, CipLabelerError> rule5_walk(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t na,
                                        std::uint32_t nb, std::optional<CipSorter> sorter) {
  DescriptorList ar{CipDescriptor::R}, as{CipDescriptor::S}, br{CipDescriptor::R}, bs{CipDescriptor::S};
  QM_TRY_VOID(fill_descriptor_list(rule, sorter, g, budget, na, ar));
  QM_TRY_VOID(fill_descriptor_list(rule, sorter, g, budget, na, as));
  QM_TRY_VOID(fill_descriptor_list(rule, sorter, g, budget, nb, br));
  QM_TRY_VOID(fill_descriptor_list(rule, sorter, g, budget, nb, bs));
  QM_TRY(int cr, compare_descriptor_lists(ar, br));
  QM_TRY(int cs, compare_descriptor_lists(as, bs));
  // A tie on the R lists is final, whatever the S lists say.
  if (cr == 0) return 0;
  if (cr > 0) return cs > 0 ? 1 : 2;
  return cs < 0 ? -1 : -2;
}

// A walk for descriptor pairs from the root, answered from the walk of alike branches elsewhere in
// the digraph when the auxiliary step shares them; it spends the budget that walk spent.
template <class Walk>
Result<int, CipLabelerError> shared_walk(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                         std::uint32_t b, std::optional<CipSorter> sorter, Walk&& walk) {
  CipMemo& memo = cip_memo(g);
  CipWalkShare* share = memo.walk_share();
  const std::optional<CipWalkShare::Key> key =
      share ? share->key(g, rule, sorter, a, b, CipWalkShare::Kind::Walk) : std::nullopt;
  // With no share in place, or no key for this pair, the walk simply runs and its result is not
  // shared.
  if (!key) return walk();
  return shared_or_made(memo, *share, budget, *key, g.node(g.current_root()).distance, walk);
}

}  // namespace

Result<int, CipLabelerError> rule4b_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                            std::uint32_t b, std::optional<CipSorter> sorter) {
  const std::uint32_t na = g.edge(a).end;
  const std::uint32_t nb = g.edge(b).end;
  // Edges met inside a walk begin below the current root, so a comparison of them ends in
  // reference_mode instead of starting another walk.
  if (!root_mode(g, a, b)) return reference_mode(rule, g, na, nb, false);
  // Called before shared_walk, so it also takes effect when the answer comes from an earlier alike
  // walk.
  cip_memo(g).walked();
  return shared_walk(rule, g, budget, a, b, sorter, [&] { return rule4b_walk(rule, g, budget, na, nb, sorter); });
}

// From the root the result ranges from -2 to 2, as rule5_walk returns it; away from the root it
// stays within -1 to 1.
Result<int, CipLabelerError> rule5_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                           std::uint32_t b, std::optional<CipSorter> sorter) {
  const std::uint32_t na = g.edge(a).end;
  const std::uint32_t nb = g.edge(b).end;
  if (!root_mode(g, a, b)) return reference_mode(rule, g, na, nb, true);
  cip_memo(g).walked();
  return shared_walk(rule, g, budget, a, b, sorter, [&] { return rule5_walk(rule, g, budget, na, nb, sorter); });
}

}  // namespace quillmere::stereo
