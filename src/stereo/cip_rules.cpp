// CIP sequence rules 1a to 4a, 4c and 6, the hierarchical comparison, sorting and grouping of
// edges, and the rule sets.
#include "quillmere/stereo/cip_rules.hpp"

#include <utility>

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

Result<int, CipLabelerError> node_class(const CipNode& n) {
  auto c = stereogenic_class(n.aux_descriptor);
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
    case CipRuleKind::Rule3:
      return sign_of(rule3_order(na.aux_descriptor) - rule3_order(nb.aux_descriptor));
    case CipRuleKind::Rule4a: {
      QM_TRY(int ca, edge_class(ea));
      QM_TRY(int cb, edge_class(eb));
      if (ca != cb) return ca > cb ? 1 : -1;
      QM_TRY(int da, node_class(na));
      QM_TRY(int db, node_class(nb));
      return sign_of(da - db);
    }
    case CipRuleKind::Rule4c: {
      const int ca = ea.bond == k_no_index ? 0 : rule4c_order(ea.aux_descriptor);
      const int cb = eb.bond == k_no_index ? 0 : rule4c_order(eb.aux_descriptor);
      if (ca != cb) return ca > cb ? 1 : -1;
      return sign_of(rule4c_order(na.aux_descriptor) - rule4c_order(nb.aux_descriptor));
    }
    case CipRuleKind::Rule6: {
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

Result<int, CipLabelerError> compare_hierarchical(const CipRule& rule, CipDigraph& g, CipBudget& budget,
                                                  std::uint32_t a, std::uint32_t b, std::optional<CipSorter> sorter) {
  const CipBudget read = budget;
  budget = read - 1;
  if (read == 1) return fail(CipLabelerError::MaxIterationsExceeded{});

  QM_TRY(int first, rule_compare(rule, g, budget, a, b, sorter));
  if (first != 0) return first;

  std::vector<std::uint32_t> qa{a}, qb{b};
  for (std::size_t pos = 0; pos < qa.size(); ++pos) {
    const std::uint32_t na = g.edge(qa[pos]).end;
    const std::uint32_t nb = g.edge(qb[pos]).end;
    QM_TRY(std::vector<std::uint32_t> la, g.node_edges(na));
    QM_TRY(std::vector<std::uint32_t> lb, g.node_edges(nb));
    QM_TRY_VOID(prioritise(rule, g, budget, na, la, false, sorter));
    QM_TRY_VOID(prioritise(rule, g, budget, nb, lb, false, sorter));
    const std::size_t n = std::min(la.size(), lb.size());
    for (std::size_t i = 0; i < n; ++i) {
      QM_TRY(bool up, are_up_edges(g, na, nb, la[i], lb[i]));
      if (up) continue;
      QM_TRY(int c, rule_compare(rule, g, budget, la[i], lb[i], sorter));
      if (c != 0) return c;
    }
    if (la.size() != lb.size()) return la.size() > lb.size() ? 1 : -1;
    QM_TRY_VOID(prioritise(rule, g, budget, na, la, true, sorter));
    QM_TRY_VOID(prioritise(rule, g, budget, nb, lb, true, sorter));
    for (std::size_t i = 0; i < n; ++i) {
      QM_TRY(bool up, are_up_edges(g, na, nb, la[i], lb[i]));
      if (up) continue;
      QM_TRY(int c, rule_compare(rule, g, budget, la[i], lb[i], sorter));
      if (c != 0) return c;
      qa.push_back(la[i]);
      qb.push_back(lb[i]);
    }
  }
  return 0;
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
