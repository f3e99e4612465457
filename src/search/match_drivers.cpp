// Compiled queries and the match drivers: support checks, recursive preparation, the search and the
// assembly of match results.
#include <algorithm>
#include <mutex>
#include <variant>

#include "match_internal.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::search {

using errors::SubstructMatchError;
using model::AtomPredicate;
using model::BondPredicate;

// The fixed function names the `Unsupported` error reports for atom and bond predicates.
constexpr std::string_view k_atom_support_function = "atom_query_predicate_matches";
constexpr std::string_view k_bond_support_function = "bond_query_predicate_matches";

errors::SubstructMatchParams SubstructMatchParams::debug_record() const {
  // The initializer is positional, so its order has to follow the fields of the errors record,
  // which differs from the declaration order of this struct. Swapping two neighbouring flags would
  // still compile and report each under the other's name.
  return {max_matches,
          uniquify,
          use_chirality,
          use_enhanced_stereo,
          specified_stereo_query_matches_unspecified,
          use_query_query_matches,
          recursion_possible,
          max_recursive_matches,
          num_threads,
          aromatic_matches_conjugated,
          aromatic_matches_single_or_double,
          atom_properties,
          bond_properties,
          extra_atom_check != nullptr,
          extra_atom_check_overrides_default_check,
          extra_bond_check != nullptr,
          extra_bond_check_overrides_default_check,
          use_generic_matchers,
          extra_final_check != nullptr};
}

// Walks the tree depth first and stops at the first unsupported leaf, so the error carries the
// value of the leftmost one in operand order.
Result<void, SubstructMatchError> check_bond_predicate_supported(const model::BondPredicateTree& tree) {
  using Tree = model::BondPredicateTree;
  return std::visit(
      [](const auto& node) -> Result<void, SubstructMatchError> {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, BondPredicate>) {
          if (const auto* u = node.template get_if<BondPredicate::UnsupportedFeature>())
            return fail(SubstructMatchError::Unsupported{u->value, k_bond_support_function});
          return {};
        } else if constexpr (std::is_same_v<N, Tree::Not>) {
          return check_bond_predicate_supported(*node.operand);
        } else {
          // An operator with no operands passes, since there is no leaf in it to object to.
          for (const Tree& child : node.operands) QM_TRY_VOID(check_bond_predicate_supported(child));
          return {};
        }
      },
      tree.node());
}

// The same walk as for bonds, except that a recursive leaf leads into a whole query graph. This
// function and `check_query_supported` therefore call each other, once per level of nested
// recursive SMARTS.
Result<void, SubstructMatchError> check_atom_predicate_supported(const model::AtomPredicateTree& tree) {
  using Tree = model::AtomPredicateTree;
  return std::visit(
      [](const auto& node) -> Result<void, SubstructMatchError> {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, AtomPredicate>) {
          if (const auto* u = node.template get_if<AtomPredicate::UnsupportedFeature>())
            return fail(SubstructMatchError::Unsupported{u->value, k_atom_support_function});
          // A recursive leaf without a graph counts as supported here. With one, the error of the
          // inner graph is returned unchanged, so the caller can't tell at which depth the feature
          // was found.
          if (const auto* r = node.template get_if<AtomPredicate::RecursiveSmarts>())
            if (const model::QueryGraph* g = r->value.query_graph.get()) return detail::check_query_supported(*g);
          return {};
        } else if constexpr (std::is_same_v<N, Tree::Not>) {
          return check_atom_predicate_supported(*node.operand);
        } else {
          for (const Tree& child : node.operands) QM_TRY_VOID(check_atom_predicate_supported(child));
          return {};
        }
      },
      tree.node());
}

namespace detail {

// Atoms are checked before bonds, so a graph with an unsupported feature in both reports the
// atom's. Rows whose predicate is not explicit are passed over, and a feature in such a row raises
// no error.
Result<void, SubstructMatchError> check_query_supported(const model::QueryGraph& query) {
  for (const model::QueryAtom& a : query.atoms)
    if (a.predicate_origin == model::PredicateOrigin::Explicit)
      QM_TRY_VOID(check_atom_predicate_supported(a.predicate));
  for (const model::QueryBond& b : query.bonds)
    if (b.predicate_origin == model::PredicateOrigin::Explicit)
      QM_TRY_VOID(check_bond_predicate_supported(b.predicate));
  return {};
}

// Fills `cache` for the recursive queries of the explicit atom rows and must finish before the
// matcher is handed that cache. The first error ends the loop and can leave the cache partly
// filled, so the caller gives up the search at that point.
Result<void, SubstructMatchError> prepare_query_recursion(const MatchTarget& target, const model::QueryGraph& query,
                                                          const SubstructMatchParams& params,
                                                          RecursiveMatchCache& cache, const PreparedTarget& prepared) {
  for (const model::QueryAtom& a : query.atoms)
    if (a.predicate_origin == model::PredicateOrigin::Explicit)
      QM_TRY_VOID(prepare_recursive_queries(target, a.predicate, params, cache, prepared));
  return {};
}

}  // namespace detail

namespace {

// The view borrows from the target, so the topology and the cached rows must outlive it.
// `target.topology` is dereferenced without a test and must not be null.
PreparedTarget default_view(const MatchTarget& target) {
  return PreparedTarget::borrowing(target.topology->adjacency(), target.ring_info, target.valence_rows);
}

// Support checks, the size test, recursive preparation and the search, shared by every driver.
Result<MatchRows, SubstructMatchError> run_driver(const MatchTarget& target, detail::QueryView query,
                                                  const SubstructMatchParams& params, const PreparedTarget& prepared) {
  // Compiled facts that already say the query is supported save the walk. When they say it is not,
  // the walk is repeated, because it is what produces the error with the offending value.
  if (query.facts == nullptr || !query.facts->supported) QM_TRY_VOID(detail::check_query_supported(*query.graph));
  // Query atoms map to distinct target atoms, so a query of 7 atoms can't fit a target of 6. This
  // comes after the support check, so an unsupported query is an error even when its size rules
  // out a match.
  if (query.atom_count() == 0 || query.atom_count() > target.topology->atom_count()) return MatchRows{};
  const bool recursion =
      query.facts != nullptr ? query.facts->has_recursion : detail::query_reads_recursion(*query.graph);
  // Each query atom needs its own target atom inside its element screen. When a query atom has none
  // the search finds nothing; it is skipped only where it could report no error and calls nothing of
  // the caller's, so that skipping it changes nothing but the time.
  if (query.facts != nullptr && !recursion && !query.facts->screen_counts.empty() && !params.extra_atom_check &&
      !params.extra_bond_check && !params.extra_final_check && detail::element_screens_apply(target, params) &&
      !detail::screens_admit(*query.facts, target) && detail::target_answers_every_test(target, prepared))
    return MatchRows{};
  // A ring of one atom and one bond test that has no cycle of its size in the graph its tests allow
  // has no match; the walk that shows it evaluates every test the search could, so a search that
  // would report an error is still run.
  if (!recursion && detail::RingCycles::applies(*query.graph, params, target, query.facts)) {
    // Only a successful build that finds no cycle of the query's size ends the search here. If the
    // build gives nothing, or some cycle exists, control falls through to the ordinary search.
    auto cycles = detail::RingCycles::build(target, *query.graph, params, {}, prepared);
    if (cycles && !cycles->any_cycle(query.atom_count())) return MatchRows{};
  }
  RecursiveMatchCache cache;
  // With `recursion_possible` off, neither recursive path runs and the matcher receives an empty
  // cache.
  if (params.recursion_possible && recursion) {
    // A value from the lazy run is the final answer. Without one, every recursive query is
    // prepared up front and the matcher below reads the filled cache.
    if (auto lazy = detail::run_with_lazy_recursion(target, query, params, prepared)) return *std::move(lazy);
    QM_TRY_VOID(detail::prepare_query_recursion(target, *query.graph, params, cache, prepared));
  }
  return detail::run_matcher(target, query, params, {&cache, nullptr}, prepared,
                             {params.max_matches, std::nullopt, std::nullopt});
}

// Turns each row of target atoms into a result by looking up the target bond behind each query
// bond. With a row {4, 7}, the query bond 0-1 scans the neighbours of atom 4 for atom 7 and stores
// the index of the bond joining them.
std::vector<MatchResult> to_results(const MatchTarget& target, const model::QueryGraph& query, MatchRows rows) {
  std::vector<MatchResult> out;
  out.reserve(rows.size());
  for (std::vector<std::uint64_t>& row : rows) {
    MatchResult r;
    r.bond_mapping.reserve(query.bonds.size());
    for (const model::QueryBond& qb : query.bonds) {
      const std::uint64_t b = row[index(qb.bond.begin)];
      const std::uint64_t e = row[index(qb.bond.end)];
      std::uint64_t found = k_no_index;
      // The marker for an unmapped atom must never be used as an atom id, so such a bond skips the
      // lookup. It keeps `k_no_index`, as does a pair of mapped atoms with no bond between them.
      if (b != k_no_index && e != k_no_index)
        for (const auto& entry : target.topology->neighbors(AtomId{b}))
          if (index(entry.neighbor) == e) {
            found = index(entry.bond);
            break;
          }
      r.bond_mapping.push_back(found);
    }
    // The row is moved only after the bond loop has read it.
    r.atom_mapping = std::move(row);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Result<CompiledQuery, errors::InvalidGraph> compile_query(model::QueryGraph query) {
  // Validation has to come first, because the loop below uses bond ends as indexes into
  // `neighbors` with no bounds check of its own.
  if (auto v = model::validate_query_graph(query); !v) return fail(errors::InvalidGraph{v.error().message()});
  CompiledQuery c;
  c.num_atoms = query.atoms.size();
  c.num_bonds = query.bonds.size();
  c.neighbors.resize(c.num_atoms);
  c.edges.reserve(c.num_bonds);
  // Each bond is entered at both of its ends. Bonds are visited by rising index, which is what
  // puts every neighbour list in bond order.
  for (std::uint64_t j = 0; j < c.num_bonds; ++j) {
    const std::uint64_t b = index(query.bonds[j].bond.begin);
    const std::uint64_t e = index(query.bonds[j].bond.end);
    c.edges.emplace_back(b, e);
    c.neighbors[b].emplace_back(e, j);
    c.neighbors[e].emplace_back(b, j);
  }
  // Rarest degree first, then lower degree; isolated atoms last. Both passes are stable, which the
  // order of equal keys needs up to 20 atoms and is harmless beyond.
  struct Key {
    // `run` is the number of query atoms that share this atom's degree, the measure of how rare
    // the degree is.
    std::uint64_t atom, degree, run;
  };
  std::vector<Key> keys(c.num_atoms);
  for (std::uint64_t a = 0; a < c.num_atoms; ++a) keys[a] = {a, c.neighbors[a].size(), 0};
  if (c.num_atoms > 1) {
    // Sorting by degree first makes equal degrees adjacent, so the loop below can measure each run
    // in one pass.
    std::ranges::stable_sort(keys, {}, &Key::degree);
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t j = i;
      while (j < keys.size() && keys[j].degree == keys[i].degree) ++j;
      for (std::size_t k = i; k < j; ++k) keys[k].run = j - i;
      i = j;
    }
    // In a chain of five atoms the two ends have degree 1 (run 2) and the three inner atoms degree
    // 2 (run 3), giving the order 0, 4, 1, 2, 3. In a chain of four both runs are 2, so the lower
    // degree decides: 0, 3, 1, 2.
    std::ranges::stable_sort(keys, [](const Key& x, const Key& y) {
      const bool xb = x.degree != 0;
      const bool yb = y.degree != 0;
      // This test must precede the run test: a single isolated atom has a run of 1 and would
      // otherwise be placed at the front.
      if (xb != yb) return xb;
      if (x.run != y.run) return x.run < y.run;
      return x.degree < y.degree;
    });
  }
  c.atom_order.reserve(c.num_atoms);
  for (const Key& k : keys) c.atom_order.push_back(k.atom);
  // The graph is moved only once the tables are built from it. The facts are then worked out from
  // `c.query`, since `query` no longer holds the graph.
  c.query = std::move(query);
  c.facts = std::make_shared<const detail::QueryFacts>(detail::query_facts(c.query));
  return c;
}

Result<std::vector<MatchResult>, SubstructMatchError> find_substruct_matches(const MatchTarget& target,
                                                                             const model::QueryGraph& query,
                                                                             const SubstructMatchParams& params,
                                                                             const PreparedTarget& prepared) {
  QM_TRY(MatchRows rows, run_driver(target, detail::QueryView::of(query), params, prepared));
  return to_results(target, query, std::move(rows));
}

Result<std::vector<MatchResult>, SubstructMatchError> find_substruct_matches_default(
    const MatchTarget& target, const model::QueryGraph& query, const SubstructMatchParams& params) {
  return find_substruct_matches(target, query, params, default_view(target));
}

Result<std::vector<MatchResult>, SubstructMatchError> find_substruct_matches_compiled(
    const MatchTarget& target, const CompiledQuery& query, const SubstructMatchParams& params,
    const PreparedTarget* prepared) {
  // Without a prepared target the view is built anew on each call, so a caller running many
  // queries on one target can pass its own.
  const PreparedTarget view = prepared ? *prepared : default_view(target);
  QM_TRY(MatchRows rows, run_driver(target, detail::QueryView::of(query), params, view));
  return to_results(target, query.query, std::move(rows));
}

Result<MatchRows, SubstructMatchError> find_substruct_matches_generic(const MatchTarget& target,
                                                                      const CompiledQuery& query,
                                                                      const SubstructMatchParams& params,
                                                                      const PreparedTarget& prepared) {
  // An empty target returns before `prepared` is used, but the support check still runs, so an
  // unsupported query gives the same error whatever the size of the target.
  if (target.topology->atom_count() == 0) {
    if (query.facts == nullptr || !query.facts->supported) QM_TRY_VOID(detail::check_query_supported(query.query));
    return MatchRows{};
  }
  return run_driver(target, detail::QueryView::of(query), params, prepared);
}

Result<const CompiledQuery*, errors::PatternCompileError> rotatable_bond_query() {
  using Outcome = std::variant<CompiledQuery, errors::PatternCompileError>;
  // Initialization of a function-local static runs once even when several threads arrive together.
  // A failure is stored just like a success, so later calls repeat the first error and do not
  // parse again.
  static const Outcome outcome = []() -> Outcome {
    auto parsed = parse_smarts("[!$(*#*)&!D1]~[!$(*#*)&!D1]");
    if (!parsed) return errors::PatternCompileError::Parse{std::move(parsed).error()};
    auto compiled = compile_query(*std::move(parsed));
    if (!compiled) return errors::PatternCompileError::Compile{std::move(compiled).error()};
    return *std::move(compiled);
  }();
  // The stored error is const and shared by all calls, so each caller gets a copy. On success the
  // pointer refers to static storage: it stays valid between calls and must not be freed.
  if (const auto* e = std::get_if<errors::PatternCompileError>(&outcome)) return fail(e->copy());
  return &std::get<CompiledQuery>(outcome);
}

}  // namespace quillmere::search
