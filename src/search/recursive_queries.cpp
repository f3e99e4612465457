// Recursive structure queries: each distinct sub-query is searched once per driver call, before the
// main search, and the atoms that can be its root are kept in the cache the leaves read.
#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "match_internal.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::search::detail {

namespace {

constexpr std::string_view k_root_key = "_queryRootAtom";

Result<void, SubstructMatchError> prepare_leaf(const MatchTarget& target, const model::RecursiveStructureQuery& leaf,
                                               const SubstructMatchParams& params, RecursiveMatchCache& cache,
                                               const PreparedTarget& prepared) {
  RecursiveQueryKey key = RecursiveQueryKey::of(leaf);
  if (cache.contains(key)) return {};
  const std::uint64_t nt = target.topology->atom_count();
  std::vector<bool> row(nt, false);
  if (const model::QueryGraph* sub = leaf.query_graph.get()) {
    SubstructMatchParams sub_params = params;
    sub_params.uniquify = false;
    sub_params.max_matches = std::max(params.max_matches, params.max_recursive_matches);
    QM_TRY_VOID(prepare_query_recursion(target, *sub, sub_params, cache, prepared));
    std::int32_t root = 0;
    const model::PropertyValue* stored = sub->props.get(k_root_key);
    if (stored != nullptr) {
      auto r = model::property_value_to_i32(*stored);
      if (!r) return fail(SubstructMatchError::PropertyInteger{std::string(k_root_key), std::move(r).error()});
      root = *r;
    }
    std::optional<std::vector<bool>> ring_roots;
    if (root >= 0 && std::uint64_t(root) < sub->atoms.size())
      ring_roots = uniform_ring_roots(target, *sub, sub_params, cache, prepared);
    if (ring_roots) {
      row = *std::move(ring_roots);
    } else if (root >= 0 && std::uint64_t(root) < sub->atoms.size()) {
      // Each target atom is recorded once as the root, and the search moves on to the next root
      // candidate after a match; so no match limit can leave later atoms of a large target
      // unrecorded, and the work stays bounded by the target's size.
      QM_TRY(MatchRows matches, run_matcher(target, QueryView::of(*sub), sub_params, {&cache, nullptr}, prepared,
                                            {0, std::uint64_t(root), std::nullopt}));
      for (const auto& m : matches)
        if (m[std::uint64_t(root)] < nt) row[m[std::uint64_t(root)]] = true;
    } else if (stored != nullptr) {
      // A root outside the sub-query can be no match's root.
      QM_TRY(MatchRows matches, run_matcher(target, QueryView::of(*sub), sub_params, {&cache, nullptr}, prepared,
                                            {sub_params.max_matches, std::nullopt, std::nullopt}));
      for (std::size_t i = 0; i < matches.size(); ++i) platform::warn("no match found for queryRootAtom");
    }
  }
  cache.emplace(std::move(key), std::move(row));
  return {};
}

}  // namespace

Result<void, SubstructMatchError> prepare_recursive_queries(const MatchTarget& target,
                                                            const model::AtomPredicateTree& tree,
                                                            const SubstructMatchParams& params,
                                                            RecursiveMatchCache& cache,
                                                            const PreparedTarget& prepared) {
  using Tree = model::AtomPredicateTree;
  return std::visit(
      [&](const auto& node) -> Result<void, SubstructMatchError> {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, model::AtomPredicate>) {
          if (const auto* r = node.template get_if<model::AtomPredicate::RecursiveSmarts>())
            return prepare_leaf(target, r->value, params, cache, prepared);
          return {};
        } else if constexpr (std::is_same_v<N, Tree::Not>) {
          return prepare_recursive_queries(target, *node.operand, params, cache, prepared);
        } else {
          for (const Tree& child : node.operands)
            QM_TRY_VOID(prepare_recursive_queries(target, child, params, cache, prepared));
          return {};
        }
      },
      tree.node());
}

bool target_answers_every_test(const MatchTarget& target, const PreparedTarget& prepared) {
  const core::SourceRingInfo* rings = prepared.ring_info();
  if (rings == nullptr || !rings->initialized()) return false;
  const auto rows = prepared.valence_rows();
  if (!rows) return false;
  const std::uint64_t nt = target.topology->atom_count();
  if (rows->implicit_hydrogens.size() < nt || rows->explicit_valence.size() < nt) return false;
  for (std::uint64_t t = 0; t < nt; ++t)
    if (rows->implicit_hydrogens[t] < 0 || rows->explicit_valence[t] < 0) return false;
  return true;
}

// Preparing every sub-query over the whole target costs a search per sub-query and target atom,
// even when the main search stops at its first candidate. Where no test can report an error and
// nothing of the caller's is called, whether an atom is a sub-query's root depends on the target
// alone, so each answer can be worked out when a leaf first asks for it and kept: the leaves see
// the same answers, and the search finds the same matches in the same order.
class LazyRecursion {
 public:
  LazyRecursion(const MatchTarget& target, const SubstructMatchParams& params, const PreparedTarget& prepared)
      : target_(target), sub_params_(params), prepared_(prepared) {
    sub_params_.uniquify = false;
    sub_params_.max_matches = std::max(params.max_matches, params.max_recursive_matches);
  }

  // Lists the sub-queries in the order the preparation above meets them, so that a key shared by two
  // leaves stands for the sub-query the preparation would search. False when the table cannot stand
  // for the preparation: a sub-query names its root, or holds a leaf with the key of one it is nested in.
  [[nodiscard]] bool plan(const model::QueryGraph& query) {
    for (const model::QueryAtom& a : query.atoms)
      if (a.predicate_origin == model::PredicateOrigin::Explicit && !plan_tree(a.predicate)) return false;
    return true;
  }

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

  Result<std::optional<bool>, SubstructMatchError> holds(const model::RecursiveStructureQuery& leaf,
                                                         std::uint64_t atom) {
    std::optional<std::size_t> at;
    for (const auto& [l, i] : by_leaf_)
      if (l == &leaf) {
        at = i;
        break;
      }
    if (!at) {
      at = find(LeafKey::of(leaf));
      if (!at) return std::optional<bool>{};
    }
    Entry& e = entries_[*at];
    if (atom >= atoms_) return std::optional<bool>{false};
    if (state(e, atom) == k_unknown) QM_TRY_VOID(work_out(e, atom));
    return std::optional<bool>{state(e, atom) == k_root};
  }

  // The answer rows of every sub-query, in one block, once the table is complete.
  void size_rows() { states_.assign(entries_.size() * atoms_, k_unknown); }

 private:
  static constexpr std::uint8_t k_unknown = 0, k_no_root = 1, k_root = 2;

  // RecursiveQueryKey's identity, over the text the leaf holds instead of a copy of it.
  struct LeafKey {
    bool by_node = false;
    std::uint32_t serial = 0;
    std::string_view text{};
    const void* node = nullptr;

    static LeafKey of(const model::RecursiveStructureQuery& q) {
      if (q.serial_number != 0 && q.source_smarts) return {false, q.serial_number, q.source_smarts->view(), nullptr};
      if (q.serial_number != 0) return {false, q.serial_number, {}, nullptr};
      return {true, 0, {}, &q};
    }
    friend bool operator==(const LeafKey&, const LeafKey&) = default;
  };

  struct Entry {
    LeafKey key;
    const model::QueryGraph* sub = nullptr;  // null: no atom is a root
    std::size_t row = 0;                     // its answers start at states_[row * atoms_]
    RingCycles* cycles = nullptr;            // set when the sub-query is a uniform ring
    bool cycles_looked_up = false;
    std::optional<QueryFacts> facts{};  // the element screens of `sub`, once asked
  };

  std::uint8_t& state(const Entry& e, std::uint64_t atom) { return states_[e.row * atoms_ + atom]; }
  // One cycle graph per pair of ring tests: rings of several sizes with the same tests share it.
  struct SharedCycles {
    const model::AtomPredicateTree* atom_test;
    const model::BondPredicateTree* bond_test;
    std::optional<RingCycles> cycles;
  };

  std::optional<std::size_t> find(const LeafKey& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].key == key) return i;
    return std::nullopt;
  }

  bool plan_tree(const model::AtomPredicateTree& tree) {
    using Tree = model::AtomPredicateTree;
    return std::visit(
        [&](const auto& node) -> bool {
          using N = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<N, model::AtomPredicate>) {
            if (const auto* r = node.template get_if<model::AtomPredicate::RecursiveSmarts>())
              return plan_leaf(r->value);
            return true;
          } else if constexpr (std::is_same_v<N, Tree::Not>) {
            return plan_tree(*node.operand);
          } else {
            for (const Tree& child : node.operands)
              if (!plan_tree(child)) return false;
            return true;
          }
        },
        tree.node());
  }

  bool plan_leaf(const model::RecursiveStructureQuery& leaf) {
    const LeafKey key = LeafKey::of(leaf);
    for (std::size_t i : open_)
      if (entries_[i].key == key) return false;
    if (auto i = find(key)) {
      by_leaf_.emplace_back(&leaf, *i);
      return true;
    }
    const model::QueryGraph* sub = leaf.query_graph.get();
    if (sub != nullptr && sub->props.get(k_root_key) != nullptr) return false;
    const std::size_t i = entries_.size();
    entries_.push_back({key, sub, i});
    by_leaf_.emplace_back(&leaf, i);
    if (sub == nullptr) return true;
    open_.push_back(i);
    const bool ok = plan(*sub);
    open_.pop_back();
    return ok;
  }

  RingCycles* cycles_for(const model::QueryGraph& sub) {
    if (!RingCycles::applies(sub, sub_params_, target_)) return nullptr;
    const model::AtomPredicateTree& atom_test = sub.atoms[0].predicate;
    const model::BondPredicateTree& bond_test = sub.bonds[0].predicate;
    for (SharedCycles& s : shared_)
      if (*s.atom_test == atom_test && *s.bond_test == bond_test) return s.cycles ? &*s.cycles : nullptr;
    auto built = RingCycles::build(target_, sub, sub_params_, {nullptr, this}, prepared_);
    SharedCycles& s = shared_.emplace_back(SharedCycles{&atom_test, &bond_test, std::move(built)});
    return s.cycles ? &*s.cycles : nullptr;
  }

  // The tests the search applies to the root's candidate before anything else: most atoms fail
  // them, and then no search needs to start.
  Result<bool, SubstructMatchError> root_test(Entry& e, std::uint64_t atom) {
    const model::QueryAtom& root = e.sub->atoms[0];
    if (prepared_.adjacency().neighbors(atom).size() < e.sub->adjacency[0].size()) return false;
    if (!e.facts) {
      e.facts.emplace();
      element_screens(*e.sub, e.facts->screens);
    }
    if (element_screens_apply(target_, sub_params_)) {
      std::uint8_t z = target_.topology->atoms()[atom].element.atomic_number();
      if (atom < target_.atomic_number_override.size() && target_.atomic_number_override[atom])
        z = *target_.atomic_number_override[atom];
      if (!e.facts->screens[0].has(z)) return false;
    }
    const bool query_query = sub_params_.use_query_query_matches && !target_.query_atoms.empty();
    if (root.predicate_origin != model::PredicateOrigin::Explicit || query_query) return true;
    return evaluate_atom_tree(root.predicate, atom, target_, false, {nullptr, this}, prepared_);
  }

  Result<void, SubstructMatchError> work_out(Entry& e, std::uint64_t atom) {
    if (e.sub == nullptr || e.sub->atoms.empty()) {
      state(e, atom) = k_no_root;
      return {};
    }
    if (!e.cycles_looked_up) {
      e.cycles_looked_up = true;
      e.cycles = cycles_for(*e.sub);
    }
    if (e.cycles != nullptr) {
      // Every atom of a cycle found is a root too.
      if (e.cycles->cycle_through(static_cast<std::uint32_t>(atom), e.sub->atoms.size(), cycle_)) {
        for (const std::uint32_t v : cycle_) state(e, v) = k_root;
      } else {
        state(e, atom) = k_no_root;
      }
      return {};
    }
    QM_TRY(bool may_be_root, root_test(e, atom));
    if (!may_be_root) {
      state(e, atom) = k_no_root;
      return {};
    }
    QM_TRY(MatchRows matches, run_matcher(target_, QueryView::of(*e.sub, &*e.facts), sub_params_, {nullptr, this},
                                          prepared_, {1, std::uint64_t{0}, atom}));
    state(e, atom) = matches.empty() ? k_no_root : k_root;
    return {};
  }

  const MatchTarget& target_;
  std::uint64_t atoms_ = target_.topology->atom_count();
  SubstructMatchParams sub_params_;
  const PreparedTarget& prepared_;
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> states_;  // per sub-query and target atom
  std::vector<std::pair<const model::RecursiveStructureQuery*, std::size_t>> by_leaf_;
  std::vector<std::size_t> open_;  // entries whose sub-queries are being listed
  std::deque<SharedCycles> shared_;
  std::vector<std::uint32_t> cycle_;
};

Result<std::optional<bool>, SubstructMatchError> lazy_root_holds(LazyRecursion& lazy,
                                                                 const model::RecursiveStructureQuery& leaf,
                                                                 std::uint64_t atom) {
  return lazy.holds(leaf, atom);
}

std::optional<Result<MatchRows, SubstructMatchError>> run_with_lazy_recursion(const MatchTarget& target,
                                                                              QueryView query,
                                                                              const SubstructMatchParams& params,
                                                                              const PreparedTarget& prepared) {
  if (params.use_chirality || params.extra_atom_check || params.extra_bond_check || params.extra_final_check)
    return std::nullopt;
  LazyRecursion lazy(target, params, prepared);
  if (!lazy.plan(*query.graph) || lazy.empty() || !target_answers_every_test(target, prepared)) return std::nullopt;
  lazy.size_rows();
  return run_matcher(target, query, params, {nullptr, &lazy}, prepared,
                     {params.max_matches, std::nullopt, std::nullopt});
}

}  // namespace quillmere::search::detail
