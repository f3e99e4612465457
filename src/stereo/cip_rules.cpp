// CIP sequence rules 1a to 4a, 4c and 6, the hierarchical comparison, sorting and grouping of
// edges, and the rule sets.
#include "quillmere/stereo/cip_rules.hpp"

#include <array>
#include <bit>
#include <memory>
#include <utility>

#include "cip_branch_ranks.hpp"
#include "cip_memo.hpp"

namespace quillmere::stereo {

// Rules 4b and 5New live in cip_pairing.cpp.
Result<int, CipLabelerError> rule4b_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                            std::uint32_t b, std::optional<CipSorter> sorter);
Result<int, CipLabelerError> rule5_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                           std::uint32_t b, std::optional<CipSorter> sorter);

namespace {

int sign_of(std::int64_t v) noexcept { return (v > 0) - (v < 0); }

Result<int, CipLabelerError> edge_class(const CipEdge& e) {
  if (e.bond == k_no_index) return 0;
  auto c = stereogenic_class(e.aux_descriptor);
  if (!c) return fail(CipLabelerError::InvalidStereoDescriptor{});
  return *c;
}

Result<int, CipLabelerError> node_class(CipDescriptor d) {
  auto c = stereogenic_class(d);
  if (!c) return fail(CipLabelerError::InvalidStereoDescriptor{});
  return *c;
}

Result<int, CipLabelerError> rule2_compare(const CipDigraph& g, const CipNode& a, const CipNode& b) {
  const model::Topology& t = g.topology();
  const auto atomic_number = [&](const CipNode& n) -> Result<int, CipLabelerError> {
    if (!n.has_atom()) return 1;
    if (n.atom >= t.atom_count()) return fail(CipLabelerError::AtomIndexOutOfRange{n.atom, t.atom_count()});
    return t.atoms()[n.atom].element.atomic_number();
  };
  QM_TRY(int za, atomic_number(a));
  QM_TRY(int zb, atomic_number(b));
  if (za == 0 || zb == 0) {
    if (za == 0 && zb == 0) return 0;
    return zb == 0 ? 1 : -1;
  }
  const auto mass_number = [&](const CipNode& n) -> int {
    if (!n.has_atom() || n.is_duplicate()) return 0;
    return t.atoms()[n.atom].properties.isotope.value_or(0);
  };
  // Masses decide only when an isotope was given: natural abundance is not a label.
  if (mass_number(a) == 0 && mass_number(b) == 0) return 0;
  if (a.mass > b.mass) return 1;
  if (a.mass < b.mass) return -1;
  return 0;
}

Result<int, CipLabelerError> rule_set_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                              std::uint32_t b) {
  const std::vector<const CipRule*>& rules = *rule.set_rules;
  for (std::size_t k = 1; k <= rules.size(); ++k) {
    QM_TRY(int c, compare_hierarchical(*rules[k - 1], g, budget, a, b, CipSorter(rules).first(k)));
    if (c != 0) return c;
  }
  return 0;
}

Result<int, CipLabelerError> get_comparison(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                            std::uint32_t b, bool deep, CipSorter sorter) {
  if (rule.kind == CipRuleKind::RuleSet) return rule_set_compare(rule, g, budget, a, b);
  if (deep) return compare_hierarchical(rule, g, budget, a, b, sorter);
  return rule_compare(rule, g, budget, a, b, sorter);
}

}  // namespace

Result<int, CipLabelerError> rule_compare(const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a,
                                          std::uint32_t b, std::optional<CipSorter> sorter) {
  const CipEdge& ea = g.edge(a);
  const CipEdge& eb = g.edge(b);
  const CipNode& na = g.node(ea.end);
  const CipNode& nb = g.node(eb.end);
  switch (rule.kind) {
    case CipRuleKind::Rule1a: {
      const std::int64_t x = static_cast<std::int64_t>(na.atomic_number.num) * nb.atomic_number.den;
      const std::int64_t y = static_cast<std::int64_t>(nb.atomic_number.num) * na.atomic_number.den;
      return sign_of(x - y);
    }
    case CipRuleKind::Rule1b: {
      const bool ra = (na.flags & k_node_ring_duplicate) != 0;
      const bool rb = (nb.flags & k_node_ring_duplicate) != 0;
      if (!ra && !rb) return 0;
      if (ra != rb) return ra ? 1 : -1;
      return sign_of(static_cast<std::int64_t>(nb.distance) - na.distance);
    }
    case CipRuleKind::Rule2:
      return rule2_compare(g, na, nb);
    case CipRuleKind::Rule3: {
      CipMemo& memo = cip_memo(g);
      return sign_of(rule3_order(read_node_descriptor(memo, na)) - rule3_order(read_node_descriptor(memo, nb)));
    }
    case CipRuleKind::Rule4a: {
      QM_TRY(int ca, edge_class(ea));
      QM_TRY(int cb, edge_class(eb));
      if (ca != cb) return ca > cb ? 1 : -1;
      CipMemo& memo = cip_memo(g);
      QM_TRY(int da, node_class(read_node_descriptor(memo, na)));
      QM_TRY(int db, node_class(read_node_descriptor(memo, nb)));
      return sign_of(da - db);
    }
    case CipRuleKind::Rule4c: {
      const int ca = ea.bond == k_no_index ? 0 : rule4c_order(ea.aux_descriptor);
      const int cb = eb.bond == k_no_index ? 0 : rule4c_order(eb.aux_descriptor);
      if (ca != cb) return ca > cb ? 1 : -1;
      CipMemo& memo = cip_memo(g);
      return sign_of(rule4c_order(read_node_descriptor(memo, na)) - rule4c_order(read_node_descriptor(memo, nb)));
    }
    case CipRuleKind::Rule6: {
      cip_memo(g).read_rule6();
      const auto reference = g.rule6_reference();
      if (!reference) return 0;
      const bool ia = na.has_atom() && na.atom == *reference;
      const bool ib = nb.has_atom() && nb.atom == *reference;
      if (ia == ib) return 0;
      return ia ? 1 : -1;
    }
    case CipRuleKind::Rule4b:
      return rule4b_compare(rule, g, budget, a, b, sorter);
    case CipRuleKind::Rule5New:
      return rule5_compare(rule, g, budget, a, b, sorter);
    case CipRuleKind::RuleSet:
      return rule_set_compare(rule, g, budget, a, b);
  }
  return 0;
}

Result<bool, CipLabelerError> are_up_edges(const CipDigraph& g, std::uint32_t node_a, std::uint32_t node_b,
                                           std::uint32_t edge_a, std::uint32_t edge_b) {
  if (g.edge(edge_a).end != node_a) return false;
  if (g.edge(edge_b).end == node_b) return true;
  return fail(CipLabelerError::UnexpectedUpEdgeOrdering{});
}

namespace {

// One side of a sphere of a hierarchical comparison: a node's edges, sorted shallowly and then
// deeply, or both orders from the memo.
struct SphereSide {
  std::uint32_t node = 0;
  std::uint32_t up_edge = k_no_index;
  std::optional<std::uint64_t> key;
  std::uint8_t signature = 0;
  bool remembered = false;
  std::vector<std::uint32_t> edges;
  std::vector<std::uint32_t> remembered_deep;
  CipMemo::Sorted costs;
  CipReads reads;
  std::vector<std::uint32_t> shallow;  // kept to tell the memo, when computed here

  // As made, its lists' storage kept.
  void reset(std::uint32_t edge, std::uint32_t end) noexcept {
    node = end;
    up_edge = edge;
    key.reset();
    signature = 0;
    remembered = false;
    edges.clear();
    remembered_deep.clear();
    costs = {};
    reads = {};
    shallow.clear();
  }
};

// What one hierarchical comparison walks with: the queues of tied pairs and the two sides of the
// pair at hand. The comparisons nested in its sorts take the next ones, so the thread keeps one per
// level of nesting and a comparison reuses the storage of those before it: made and freed per
// sphere, they were most of a walk's allocations.
struct Walk {
  std::vector<std::uint32_t> qa, qb;
  std::array<SphereSide, 2> sides;
};

class WalkLease {
 public:
  WalkLease() {
    Pool& pool = pool_;
    if (pool.depth == pool.walks.size()) pool.walks.push_back(std::make_unique<Walk>());
    walk_ = pool.walks[pool.depth++].get();
  }
  WalkLease(const WalkLease&) = delete;
  WalkLease& operator=(const WalkLease&) = delete;
  ~WalkLease() {
    Pool& pool = pool_;
    // Past the outermost comparison, storage beyond the usual nesting goes back.
    if (--pool.depth == 0 && pool.walks.size() > k_kept) pool.walks.resize(k_kept);
  }
  [[nodiscard]] Walk& operator*() const noexcept { return *walk_; }

 private:
  static constexpr std::size_t k_kept = 64;
  struct Pool {
    std::vector<std::unique_ptr<Walk>> walks;
    std::size_t depth = 0;
  };
  static thread_local Pool pool_;
  Walk* walk_;
};

thread_local WalkLease::Pool WalkLease::pool_;

// Helpers of a sphere are kept out of line: their locals would otherwise sit in the frame that
// nested comparisons stack once per sphere.
[[gnu::noinline]] void look_up(CipDigraph& g, std::optional<std::uint8_t> signature, bool counted, SphereSide& side) {
  if (!signature) return;
  side.key = sorted_key(side.node, *signature, CipMemo::SortKind::Sphere);
  if (!side.key) return;
  side.signature = *signature;
  const CipMemo::Sorted* hit = cip_memo(g).sorted(*side.key, g, side.up_edge, counted);
  if (!hit) {
    // An alike node's sort, while descriptors are final (CipWalkShare): kept on this node as if made here.
    side.remembered = cip_memo(g).sorted_from_alike(*side.key, g, side.node, *signature, side.edges,
                                                    side.remembered_deep, side.costs);
    return;
  }
  side.remembered = true;
  const auto shallow = cip_memo(g).shallow_of(*hit);
  const auto deep = cip_memo(g).deep_of(*hit);
  side.edges.assign(shallow.begin(), shallow.end());
  side.remembered_deep.assign(deep.begin(), deep.end());
  side.costs = *hit;
}

[[gnu::noinline]] Result<void, CipLabelerError> sort_shallow(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                             std::optional<CipSorter> sorter, SphereSide& side) {
  CipMemo& memo = cip_memo(g);
  if (side.remembered) {
    QM_TRY_VOID(memo.spend(budget, side.costs.shallow_cost));
    memo.replay(side.costs.stamp.reads);
    return {};
  }
  const std::uint64_t before = memo.spent();
  CipReadScope scope(memo);
  QM_TRY_VOID(prioritise(rule, g, budget, side.node, side.edges, false, sorter));
  side.reads = scope.close();
  side.costs.shallow_cost = memo.spent() - before;
  if (side.key) side.shallow = side.edges;
  return {};
}

Result<void, CipLabelerError> sort_deep(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                        std::optional<CipSorter> sorter, SphereSide& side) {
  CipMemo& memo = cip_memo(g);
  if (side.remembered) {
    QM_TRY_VOID(memo.spend(budget, side.costs.deep_cost));
    side.edges.swap(side.remembered_deep);
    return {};
  }
  const std::uint64_t before = memo.spent();
  CipReadScope scope(memo);
  QM_TRY_VOID(prioritise(rule, g, budget, side.node, side.edges, true, sorter));
  CipReads reads = scope.close();
  if (side.key && side.up_edge != k_no_index) {
    reads.merge(side.reads);
    CipMemo::Sorted entry;
    entry.up_edge = side.up_edge;
    entry.shallow_cost = side.costs.shallow_cost;
    entry.deep_cost = memo.spent() - before;
    entry.stamp = memo.stamp(reads, g);
    memo.remember_made(*side.key, g, side.node, side.signature, side.shallow, side.edges, entry);
  }
  return {};
}

// What `rule_compare` reads of one edge and its end, as words: two edges of equal words compare
// 0. Absent where the rule would fail or compares otherwise (a rule set).
std::optional<std::array<std::uint64_t, 2>> rule_words(const CipRule& rule, CipDigraph& g, std::uint32_t e) {
  const CipEdge& edge = g.edge(e);
  const CipNode& n = g.node(edge.end);
  const auto word = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  switch (rule.kind) {
    case CipRuleKind::Rule1a:
      return std::array{word(n.atomic_number.num), word(n.atomic_number.den)};
    case CipRuleKind::Rule1b:
      return (n.flags & k_node_ring_duplicate) != 0 ? std::array{word(1), word(n.distance)}
                                                    : std::array{word(0), word(0)};
    case CipRuleKind::Rule2: {
      const model::Topology& t = g.topology();
      if (n.has_atom() && n.atom >= t.atom_count()) return std::nullopt;
      const int z = n.has_atom() ? t.atoms()[n.atom].element.atomic_number() : 1;
      const int mass_number = !n.has_atom() || n.is_duplicate() ? 0 : t.atoms()[n.atom].properties.isotope.value_or(0);
      return std::array{word(z) << 32 | word(mass_number), std::bit_cast<std::uint64_t>(n.mass)};
    }
    case CipRuleKind::Rule3:
      return std::array{word(rule3_order(read_node_descriptor(g, edge.end))), word(0)};
    case CipRuleKind::Rule4a: {
      auto ce = edge.bond == k_no_index ? std::optional<int>{0} : stereogenic_class(edge.aux_descriptor);
      auto cn = stereogenic_class(read_node_descriptor(g, edge.end));
      if (!ce || !cn) return std::nullopt;
      return std::array{word(*ce), word(*cn)};
    }
    case CipRuleKind::Rule4c:
      return std::array{word(edge.bond == k_no_index ? 0 : rule4c_order(edge.aux_descriptor)),
                        word(rule4c_order(read_node_descriptor(g, edge.end)))};
    case CipRuleKind::Rule4b:
    case CipRuleKind::Rule5New: {
      // Away from the current root: like or unlike the reference, or no descriptor to pair.
      if (rule.reference == CipDescriptor::NONE) return std::array{word(0), word(0)};
      const CipDescriptor d = read_node_descriptor(g, edge.end);
      if (d == CipDescriptor::NONE || d == CipDescriptor::ns) return std::array{word(2), word(0)};
      return std::array{word(normalise_descriptor(d) == normalise_descriptor(rule.reference) ? 1 : 0), word(0)};
    }
    case CipRuleKind::Rule6: {
      cip_memo(g).read_rule6();
      const auto reference = g.rule6_reference();
      return std::array{word(reference && n.has_atom() && n.atom == *reference ? 1 : 0), word(0)};
    }
    case CipRuleKind::RuleSet:
      return std::nullopt;
  }
  return std::nullopt;
}

// Branches deeper than this get no code: the walk that makes one recurses once per sphere, on top
// of the comparisons that ask for it, and a code is only a shortcut.
constexpr int k_code_depth_limit = 64;

// The code of the branch through `up_edge` (see CipMemo), absent while part of it is unexpanded or
// unsorted under this sorter, or it is too deep to code. A code is made for every node of a
// digraph under every sorter: the edges are read where the memo keeps them, and the words go on
// the memo's one buffer, each level after its caller's, rather than into vectors of their own.
std::optional<CipMemo::Code> branch_code(const CipRule& rule, CipDigraph& g, std::uint8_t signature,
                                         std::uint32_t up_edge, int depth = 0) {
  if (depth > k_code_depth_limit) return std::nullopt;
  const std::uint32_t node = g.edge(up_edge).end;
  const std::optional<std::uint64_t> key = sorted_key(node, signature, CipMemo::SortKind::Sphere);
  if (!key) return std::nullopt;
  CipMemo& memo = cip_memo(g);
  if (const CipMemo::Code* known = memo.code(*key, g, up_edge)) return *known;
  CipWalkShare* share = memo.walk_share();
  if (share && share->by_content()) {
    if (const CipMemo::Code* alike = share->code_by_content(g, node, signature)) {
      CipMemo::Code out = *alike;
      out.up_edge = up_edge;
      memo.remember(*key, out);
      return out;
    }
  }
  const CipNode& n = g.node(node);
  if ((n.flags & k_node_expanded) == 0) return std::nullopt;
  CipMemo::Code out;
  CipReads reads;
  // Coding sorts nothing and expands nothing, so the memo's sorted edges stay where they are.
  std::span<const std::uint32_t> shallow, deep;
  if (n.edges.size() == 1) {
    // A leaf: its one edge sorts without a comparison.
    if (n.edges.front() != up_edge) return std::nullopt;
    shallow = deep = std::span(&up_edge, 1);
  } else {
    const CipMemo::Sorted* sorted = memo.sorted(*key, g, up_edge, false);
    if (!sorted) return std::nullopt;
    shallow = memo.shallow_of(*sorted);
    deep = memo.deep_of(*sorted);
    out.cost = sorted->shallow_cost + sorted->deep_cost;
    reads = sorted->stamp.reads;
  }
  constexpr std::uint64_t k_up = 0, k_down = 1;
  const CipMemo::CodeWords words(memo);
  words.append({signature, shallow.size()});
  CipReadScope scope(memo);
  for (std::uint32_t e : shallow) {
    if (e == up_edge) {
      words.append({k_up});
      continue;
    }
    const auto w = rule_words(rule, g, e);
    if (!w) return std::nullopt;
    words.append({k_down, (*w)[0], (*w)[1]});
  }
  for (std::uint32_t e : deep) {
    if (e == up_edge) {
      words.append({k_up});
      continue;
    }
    const auto w = rule_words(rule, g, e);
    if (!w) return std::nullopt;
    const auto below = branch_code(rule, g, signature, e, depth + 1);
    if (!below) return std::nullopt;
    words.append({k_down, (*w)[0], (*w)[1], below->id});
    out.cost += below->cost;
    reads.merge(below->stamp.reads);
  }
  reads.merge(scope.close());
  out.id = memo.intern(words.words());
  out.up_edge = up_edge;
  out.stamp = memo.stamp(reads, g);
  memo.remember(*key, out);
  if (share && share->by_content()) share->remember_code(g, node, signature, out);
  return out;
}

// Under a budget without limit, a tied pair of branches of equal code is passed over whole: their
// sorts are spent as the spheres below would spend them, and nothing below can decide.
[[gnu::noinline]] Result<bool, CipLabelerError> pass_over(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                          std::uint8_t signature, std::uint32_t a, std::uint32_t b) {
  if (budget > 0) return false;
  const auto ca = branch_code(rule, g, signature, a);
  if (!ca) return false;
  const auto cb = branch_code(rule, g, signature, b);
  if (!cb || ca->id != cb->id) return false;
  CipMemo& memo = cip_memo(g);
  QM_TRY_VOID(memo.spend(budget, ca->cost));
  QM_TRY_VOID(memo.spend(budget, cb->cost));
  memo.replay(ca->stamp.reads);
  memo.replay(cb->stamp.reads);
  return true;
}

// Two branches of one code tie in every sphere; the walk would sort each node of both, at the cost
// the codes hold, and expand nothing.
[[gnu::noinline]] Result<bool, CipLabelerError> tie_by_codes(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                             std::uint8_t signature, std::uint32_t a, std::uint32_t b) {
  const auto ca = branch_code(rule, g, signature, a);
  const auto cb = ca ? branch_code(rule, g, signature, b) : std::nullopt;
  if (!cb || ca->id != cb->id) return false;
  CipMemo& memo = cip_memo(g);
  QM_TRY_VOID(memo.spend(budget, ca->cost));
  QM_TRY_VOID(memo.spend(budget, cb->cost));
  memo.replay(ca->stamp.reads);
  memo.replay(cb->stamp.reads);
  return true;
}

// The edges of a sphere's two nodes compared in their sorted places, up edges aside: the first
// difference. Out of line, as the pairwise loops below: what they hold stays off the frame of the
// nested comparison, which recurses once per sphere.
[[gnu::noinline]] Result<int, CipLabelerError> compare_in_order(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                                std::optional<CipSorter> sorter, const SphereSide& sa,
                                                                const SphereSide& sb) {
  const std::size_t n = std::min(sa.edges.size(), sb.edges.size());
  for (std::size_t i = 0; i < n; ++i) {
    QM_TRY(bool up, are_up_edges(g, sa.node, sb.node, sa.edges[i], sb.edges[i]));
    if (up) continue;
    QM_TRY(int c, rule_compare(rule, g, budget, sa.edges[i], sb.edges[i], sorter));
    if (c != 0) return c;
  }
  return 0;
}

// The same after the deep sort, queueing each tied pair for the next sphere unless it is passed
// over whole.
[[gnu::noinline]] Result<int, CipLabelerError> queue_ties(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                          std::optional<CipSorter> sorter,
                                                          std::optional<std::uint8_t> signature, const SphereSide& sa,
                                                          const SphereSide& sb, std::vector<std::uint32_t>& qa,
                                                          std::vector<std::uint32_t>& qb, bool& passed_over) {
  const std::vector<std::uint32_t>& la = sa.edges;
  const std::vector<std::uint32_t>& lb = sb.edges;
  const std::size_t n = std::min(la.size(), lb.size());
  for (std::size_t i = 0; i < n; ++i) {
    QM_TRY(bool up, are_up_edges(g, sa.node, sb.node, la[i], lb[i]));
    if (up) continue;
    QM_TRY(int c, rule_compare(rule, g, budget, la[i], lb[i], sorter));
    if (c != 0) return c;
    if (signature) {
      QM_TRY(bool passed, pass_over(rule, g, budget, *signature, la[i], lb[i]));
      if (passed) {
        passed_over = true;
        continue;
      }
    }
    qa.push_back(la[i]);
    qb.push_back(lb[i]);
  }
  return 0;
}

constexpr int k_unranked = 2;

// Pairs of nodes a comparison walks before it asks the ranks of the call (cip_branch_ranks.hpp): most
// comparisons are decided within a few spheres, at less cost than ranking the two branches, and
// two branches still alike after this many are likely to stay alike for long.
constexpr std::size_t k_pairs_before_ranks = 24;

// The comparison of edges `a` and `b` from the ranks, or `k_unranked` when they do not answer it. Out
// of line, with a plain number for a result, to keep the nested comparisons' frames as they were.
[[gnu::noinline]] int ranked_comparison(const CipRule& rule, const CipDigraph& g, std::uint32_t a, std::uint32_t b,
                                        const std::optional<CipSorter>& sorter) {
  CipBranchRanks* ranks = branch_ranks_of(g.molecule());
  if (ranks == nullptr) return k_unranked;
  const std::optional<int> c = ranks->compare(g, rule, sorter, a, b);
  return c ? *c : k_unranked;
}

// In line in `compare_made`: out of line, it would add a frame to every sphere of a nested comparison.
[[gnu::always_inline]] inline Result<int, CipLabelerError> compare_spheres(
    const CipRule& rule, CipDigraph& g, CipBudget& budget, std::uint32_t a, std::uint32_t b,
    std::optional<CipSorter> sorter, std::optional<std::uint8_t> signature, bool& passed_over) {
  QM_TRY(int first, rule_compare(rule, g, budget, a, b, sorter));
  if (first != 0) return first;
  if (signature) {
    QM_TRY(bool tied, tie_by_codes(rule, g, budget, *signature, a, b));
    if (tied) return 0;
  }

  const WalkLease lease;
  std::vector<std::uint32_t>& qa = (*lease).qa;
  std::vector<std::uint32_t>& qb = (*lease).qb;
  qa.assign(1, a);
  qb.assign(1, b);
  for (std::size_t pos = 0; pos < qa.size(); ++pos) {
    // Without a budget the ranks answer for the rest of the walk, where they hold the branches.
    if (pos == k_pairs_before_ranks && g.molecule().call_cache()) {
      const int ranked = ranked_comparison(rule, g, a, b, sorter);
      if (ranked != k_unranked) return ranked;
    }
    SphereSide& sa = (*lease).sides[0];
    SphereSide& sb = (*lease).sides[1];
    sa.reset(qa[pos], g.edge(qa[pos]).end);
    sb.reset(qb[pos], g.edge(qb[pos]).end);
    look_up(g, signature, budget > 0, sa);
    look_up(g, signature, budget > 0, sb);
    // Expansion keeps its order (the node count decides where the limit stops it); a node the
    // memo knows has been expanded already.
    if (!sa.remembered) QM_TRY_VOID(g.node_edges(sa.node, sa.edges));
    if (!sb.remembered) QM_TRY_VOID(g.node_edges(sb.node, sb.edges));
    QM_TRY_VOID(sort_shallow(rule, g, budget, sorter, sa));
    QM_TRY_VOID(sort_shallow(rule, g, budget, sorter, sb));
    QM_TRY(int shallow, compare_in_order(rule, g, budget, sorter, sa, sb));
    if (shallow != 0) return shallow;
    if (sa.edges.size() != sb.edges.size()) return sa.edges.size() > sb.edges.size() ? 1 : -1;
    QM_TRY_VOID(sort_deep(rule, g, budget, sorter, sa));
    QM_TRY_VOID(sort_deep(rule, g, budget, sorter, sb));
    QM_TRY(int deep, queue_ties(rule, g, budget, sorter, signature, sa, sb, qa, qb, passed_over));
    if (deep != 0) return deep;
  }
  return 0;
}

// The two ends of `compare_made`, out of line to keep their locals off its frame.
[[gnu::noinline]] Result<int, CipLabelerError> answer_remembered(CipMemo& memo, CipBudget& budget,
                                                                 const CipMemo::Comparison& hit) {
  const CipMemo::Comparison remembered = hit;
  QM_TRY_VOID(memo.spend(budget, remembered.cost));
  memo.replay(remembered.stamp.reads);
  return remembered.result;
}

[[gnu::noinline]] void remember_comparison(CipDigraph& g, std::uint64_t key, int result, std::uint64_t cost,
                                           const CipReads& reads) {
  cip_memo(g).remember(key, CipMemo::Comparison{result, cost, cip_memo(g).stamp(reads, g)});
}

// A hierarchical comparison made here, or answered from this digraph's memo. In line at both
// callers: a nested comparison recurses once per sphere, and a frame more per sphere would
// overflow the stack on the longest chains the node limit lets through.
[[gnu::always_inline]] inline Result<int, CipLabelerError> compare_made(const CipRule& rule, CipDigraph& g,
                                                                        CipBudget& budget, std::uint32_t a,
                                                                        std::uint32_t b,
                                                                        std::optional<CipSorter> sorter) {
  CipMemo& memo = cip_memo(g);
  const std::optional<std::uint8_t> signature = memo_signature(memo, rule, sorter);
  const std::optional<std::uint64_t> key = signature ? comparison_key(g, a, b, *signature) : std::nullopt;
  if (key) {
    if (const CipMemo::Comparison* hit = memo.comparison(*key, g, budget > 0)) {
      return answer_remembered(memo, budget, *hit);
    }
  }

  const CipBudget read = budget;
  budget = read - 1;
  if (read == 1) return fail(CipLabelerError::MaxIterationsExceeded{});
  const std::uint64_t before = memo.spent();
  memo.count_one();
  CipReadScope scope(memo);
  bool passed_over = false;
  QM_TRY(int c, compare_spheres(rule, g, budget, a, b, sorter, signature, passed_over));
  // Decided after a branch was passed over whole: the count holds all of that branch, more than the
  // spheres before the deciding one would have spent of it.
  if (c != 0 && passed_over) memo.overcounted();
  const CipReads reads = scope.close();
  const std::uint64_t cost = memo.spent() - before;
  // A comparison settled by its first shallow look costs no more to make again than to look up.
  if (key && !reads.walked && cost > 1) remember_comparison(g, *key, c, cost, reads);
  return c;
}

// Two of the root's branches in the auxiliary step: alike branches elsewhere in the digraphs may
// have been compared already (CipWalkShare). Out of line, so that its locals stay off the frames
// of the nested comparisons, none of which compares two of the root's branches.
[[gnu::noinline]] Result<int, CipLabelerError> compare_shared(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                              std::uint32_t a, std::uint32_t b,
                                                              const std::optional<CipSorter>& sorter) {
  CipMemo& memo = cip_memo(g);
  CipWalkShare& share = *memo.walk_share();
  const std::optional<CipWalkShare::Key> key = share.key(g, rule, sorter, a, b, CipWalkShare::Kind::Hierarchical);
  if (!key) return compare_made(rule, g, budget, a, b, sorter);
  return shared_or_made(memo, share, budget, *key, g.node(g.current_root()).distance,
                        [&] { return compare_made(rule, g, budget, a, b, sorter); });
}

}  // namespace

Result<int, CipLabelerError> compare_hierarchical(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                  std::uint32_t a, std::uint32_t b, std::optional<CipSorter> sorter) {
  const std::uint32_t root = g.current_root();
  if (cip_memo(g).walk_share() && g.edge(a).begin == root && g.edge(b).begin == root) [[unlikely]] {
    return compare_shared(rule, g, budget, a, b, sorter);
  }
  return compare_made(rule, g, budget, a, b, sorter);
}

Result<int, CipLabelerError> compare_by_rules(CipDigraph& g, CipBudget& budget, CipSorter sorter, std::uint32_t node,
                                              std::uint32_t a, std::uint32_t b, bool deep) {
  const bool a_down = g.edge(a).begin == node;
  const bool b_down = g.edge(b).begin == node;
  if (a_down && !b_down) return -1;
  if (!a_down && b_down) return 1;
  for (std::size_t k = 1; k <= sorter.size(); ++k) {
    QM_TRY(int c, get_comparison(*sorter[k - 1], g, budget, a, b, deep, sorter.first(k)));
    if (c != 0) return c;
  }
  return 0;
}

Result<CipPriority, CipLabelerError> prioritise(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                std::uint32_t node, std::vector<std::uint32_t>& edges, bool deep,
                                                std::optional<CipSorter> sorter) {
  CipPriority priority;
  int decisive_pseudo = 0;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    for (std::size_t j = i; j > 0; --j) {
      const std::uint32_t prev = edges[j - 1];
      const std::uint32_t cur = edges[j];
      int c = 0;
      if (sorter) {
        QM_TRY(c, compare_by_rules(g, budget, *sorter, node, prev, cur, deep));
      } else {
        const bool prev_down = g.edge(prev).begin == node;
        const bool cur_down = g.edge(cur).begin == node;
        if (prev_down && !cur_down) {
          c = -1;
        } else if (!prev_down && cur_down) {
          c = 1;
        } else if (deep) {
          QM_TRY(c, compare_hierarchical(rule, g, budget, prev, cur));
        } else {
          QM_TRY(c, rule_compare(rule, g, budget, prev, cur));
        }
      }
      if (c >= 2 || c <= -2) ++decisive_pseudo;
      if (c < 0) {
        std::swap(edges[j - 1], edges[j]);
        continue;
      }
      if (c == 0) priority.is_unique = false;
      break;
    }
  }
  priority.is_pseudo_asymmetric = decisive_pseudo == 1;
  priority.enantiomorphic_comparisons = static_cast<std::uint32_t>(decisive_pseudo);
  return priority;
}

Result<std::vector<std::vector<std::uint32_t>>, CipLabelerError> get_groups(CipDigraph& g, CipBudget& budget,
                                                                            CipSorter sorter,
                                                                            const std::vector<std::uint32_t>& sorted) {
  std::vector<std::vector<std::uint32_t>> groups;
  if (sorted.empty()) return groups;
  groups.push_back({sorted.front()});
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const std::uint32_t prev = sorted[i - 1];
    QM_TRY(int c, compare_by_rules(g, budget, sorter, g.edge(prev).begin, prev, sorted[i], true));
    if (c != 0) groups.emplace_back();
    groups.back().push_back(sorted[i]);
  }
  return groups;
}

Result<CipRuleSet, CipLabelerError> CipRuleSet::make(std::span<const CipRuleKind> kinds) {
  if (kinds.empty()) return fail(CipLabelerError::NoSequenceRuleProvided{});
  CipRuleSet set;
  set.impl_ = std::make_unique<Impl>();
  Impl& impl = *set.impl_;
  impl.rules.reserve(kinds.size());
  for (CipRuleKind k : kinds) impl.rules.push_back(CipRule{k, CipDescriptor::NONE, nullptr});
  for (const CipRule& r : impl.rules) impl.pointers.push_back(&r);
  impl.self = CipRule{CipRuleKind::RuleSet, CipDescriptor::NONE, &impl.pointers};
  impl.self_pointer = &impl.self;
  return set;
}

Result<CipPriority, CipLabelerError> CipRuleSet::prioritise(CipDigraph& g, CipBudget& budget, std::uint32_t node,
                                                            std::vector<std::uint32_t>& edges) const {
  return stereo::prioritise(impl_->self, g, budget, node, edges, true, as_single_rule_list());
}

namespace {

constexpr CipRuleKind k_constitutional[] = {CipRuleKind::Rule1a, CipRuleKind::Rule1b, CipRuleKind::Rule2};
constexpr CipRuleKind k_full[] = {CipRuleKind::Rule1a, CipRuleKind::Rule1b,   CipRuleKind::Rule2,
                                  CipRuleKind::Rule3,  CipRuleKind::Rule4a,   CipRuleKind::Rule4b,
                                  CipRuleKind::Rule4c, CipRuleKind::Rule5New, CipRuleKind::Rule6};

}  // namespace

CipRuleSet constitutional_rule_set() { return *CipRuleSet::make(k_constitutional); }
CipRuleSet full_rule_set() { return *CipRuleSet::make(k_full); }

Result<int, CipLabelerError> carrier_parity(std::span<const std::uint32_t> first,
                                            std::span<const std::uint32_t> second) {
  if (first.size() != 4 || second.size() != 4) return fail(CipLabelerError::ParityVectorsMustHaveSize4{});
  std::array<int, 4> position{};
  std::array<bool, 4> used{};
  for (std::size_t i = 0; i < 4; ++i) {
    int found = -1;
    for (std::size_t j = 0; j < 4; ++j) {
      if (!used[j] && first[j] == second[i]) {
        found = static_cast<int>(j);
        break;
      }
    }
    if (found < 0) return 0;
    used[static_cast<std::size_t>(found)] = true;
    position[i] = found;
  }
  int inversions = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j) inversions += position[i] > position[j] ? 1 : 0;
  }
  return inversions % 2 == 0 ? 2 : 1;
}

}  // namespace quillmere::stereo
