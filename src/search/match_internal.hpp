// Internals shared by the match drivers, the subgraph matcher, its final checks and recursive
// query preparation.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmere/search/query_evaluation.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::search::detail {

using errors::SubstructMatchError;

struct QueryFacts;

/// The query as the search walks it: its graph, a neighbour list per atom and, when known, what
/// the search reads of the query alone.
struct QueryView {
  const model::QueryGraph* graph = nullptr;
  std::span<const model::QueryNeighborList> neighbors{};
  const QueryFacts* facts = nullptr;

  [[nodiscard]] std::uint64_t atom_count() const noexcept { return graph->atoms.size(); }
  [[nodiscard]] static QueryView of(const model::QueryGraph& g, const QueryFacts* facts = nullptr) noexcept {
    return {&g, g.adjacency, facts};
  }
  [[nodiscard]] static QueryView of(const CompiledQuery& c) noexcept { return {&c.query, c.neighbors, c.facts.get()}; }
};

/// Fills `cache` with the sub-queries of one atom tree (see recursive_queries.cpp).
[[nodiscard]] Result<void, SubstructMatchError> prepare_recursive_queries(const MatchTarget& target,
                                                                          const model::AtomPredicateTree& tree,
                                                                          const SubstructMatchParams& params,
                                                                          RecursiveMatchCache& cache,
                                                                          const PreparedTarget& prepared);

/// Prepares the sub-queries of every explicit query atom, in index order.
[[nodiscard]] Result<void, SubstructMatchError> prepare_query_recursion(const MatchTarget& target,
                                                                        const model::QueryGraph& query,
                                                                        const SubstructMatchParams& params,
                                                                        RecursiveMatchCache& cache,
                                                                        const PreparedTarget& prepared);

/// A set of atomic numbers, one bit each.
struct ElementSet {
  std::array<std::uint64_t, 4> words{};

  [[nodiscard]] static ElementSet all();
  void add(std::uint8_t z) noexcept { words[z / 64] |= std::uint64_t{1} << (z % 64); }
  [[nodiscard]] bool has(std::uint8_t z) const noexcept { return (words[z / 64] >> (z % 64)) & 1U; }
  [[nodiscard]] ElementSet complement() const;
  [[nodiscard]] ElementSet intersect(const ElementSet& o) const;
  [[nodiscard]] ElementSet unite(const ElementSet& o) const;
};

/// Per query atom, the atomic numbers outside of which its own test is false without reporting an
/// error (see element_screens.cpp), written over `out`.
void element_screens(const model::QueryGraph& query, std::vector<ElementSet>& out);

/// What the search reads of a query alone, worked out once per compiled query.
struct QueryFacts {
  bool supported = false;      // no atom or bond test holds an unsupported leaf
  bool has_recursion = false;  // an explicit atom test holds a recursive leaf
  bool ring_shape = false;     // one ring of one atom test and one bond test (see uniform_rings.cpp)
  std::vector<ElementSet> screens{};
  // The distinct screens narrower than every element, each with the number of query atoms that
  // have it: a target with fewer atoms inside one has no match.
  std::vector<std::pair<ElementSet, std::uint32_t>> screen_counts{};
};

/// Whether the target has enough atoms inside each of the query's counted screens.
[[nodiscard]] bool screens_admit(const QueryFacts& facts, const MatchTarget& target);

[[nodiscard]] QueryFacts query_facts(const model::QueryGraph& query);

/// Whether an explicit atom test of the query holds a recursive leaf.
[[nodiscard]] bool query_reads_recursion(const model::QueryGraph& query);

/// Whether the pair test of an atom is its own test under these options, so that its element screen
/// can reject a candidate.
[[nodiscard]] bool element_screens_apply(const MatchTarget& target, const SubstructMatchParams& params);

/// Checks every explicit atom and bond predicate of the query.
[[nodiscard]] Result<void, SubstructMatchError> check_query_supported(const model::QueryGraph& query);

/// How a run treats accepted matches. `root_atom` set: each target atom is recorded once as the
/// image of that query atom, and after a match the search resumes at the level that mapped it.
/// `root_image` set as well: only maps sending the root atom to that target atom are tried.
struct RunMode {
  std::uint64_t max_matches = 0;
  std::optional<std::uint64_t> root_atom{};
  std::optional<std::uint64_t> root_image{};
};

class LazyRecursion;

/// Where the recursive leaves of a search read their answers: rows prepared before the search, or
/// answers worked out per atom on first asking (see recursive_queries.cpp).
struct RecursionRows {
  const RecursiveMatchCache* cache = nullptr;
  LazyRecursion* lazy = nullptr;
};

/// `evaluate_atom_predicate` with the recursive leaves answered from `rows`.
[[nodiscard]] Result<bool, SubstructMatchError> evaluate_atom_tree(const model::AtomPredicateTree& tree,
                                                                   std::uint64_t atom, const MatchTarget& target,
                                                                   bool use_chirality, RecursionRows rows,
                                                                   const PreparedTarget& prepared);

/// Whether `atom` is the root of a match of the leaf's sub-query; nothing when the leaf's sub-query
/// is not among those the object was planned for.
[[nodiscard]] Result<std::optional<bool>, SubstructMatchError> lazy_root_holds(
    LazyRecursion& lazy, const model::RecursiveStructureQuery& leaf, std::uint64_t atom);

/// Whether every test a search can evaluate on this target reads only what the target has: its
/// ring information is initialised and its valence rows cover every atom. On such a target no atom
/// or bond test reports an error, so a test the search skips changes nothing but the time.
[[nodiscard]] bool target_answers_every_test(const MatchTarget& target, const PreparedTarget& prepared);

/// Runs the search and returns the accepted matches as rows of target atoms in query-atom order.
[[nodiscard]] Result<MatchRows, SubstructMatchError> run_matcher(const MatchTarget& target, QueryView query,
                                                                 const SubstructMatchParams& params, RecursionRows rows,
                                                                 const PreparedTarget& prepared, RunMode mode);

/// The driver's recursive preparation and search for targets where the recursive leaves can be
/// answered lazily (see recursive_queries.cpp); nothing when they cannot, and the caller prepares
/// every sub-query before the search.
[[nodiscard]] std::optional<Result<MatchRows, SubstructMatchError>> run_with_lazy_recursion(
    const MatchTarget& target, QueryView query, const SubstructMatchParams& params, const PreparedTarget& prepared);

/// The tables of cycle walks over one target, sized once; each walk leaves them as it found them,
/// so that a walk costs what it reaches, not the target's size.
struct CycleWalk {
  explicit CycleWalk(std::size_t atoms) : distance(atoms, k_far_cycle), on_path(atoms, false) {}
  static constexpr auto k_far_cycle = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> distance;
  std::vector<bool> on_path;
  std::vector<std::uint32_t> queue, path;
  std::vector<std::size_t> next;  // per path position, the next edge to try
};

/// The edges of a ring graph, each atom's row in one shared array.
class RingEdges {
 public:
  explicit RingEdges(std::size_t atoms) : start_(atoms, 0), count_(atoms, 0) {}
  [[nodiscard]] std::size_t size() const noexcept { return start_.size(); }
  [[nodiscard]] std::span<const std::uint32_t> operator[](std::size_t v) const noexcept {
    return {flat_.data() + start_[v], count_[v]};
  }
  // Rows are added in atom order, each once.
  void open_row(std::size_t v) { start_[v] = static_cast<std::uint32_t>(flat_.size()); }
  void add(std::size_t v, std::uint32_t u) {
    flat_.push_back(u);
    ++count_[v];
  }
  void clear_row(std::size_t v) noexcept { count_[v] = 0; }
  template <class Keep>
  void keep_if(std::size_t v, Keep&& keep) {
    std::uint32_t* row = flat_.data() + start_[v];
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count_[v]; ++i)
      if (keep(row[i])) row[n++] = row[i];
    count_[v] = n;
  }

 private:
  std::vector<std::uint32_t> start_, count_, flat_;
};

/// The graph a uniform ring's two tests allow over one target, with its atoms that lie on no
/// cycle peeled away, and walks for cycles of one size through one atom.
class RingCycles {
 public:
  /// Nothing when `sub` is no uniform ring under `params`, a test fails to evaluate or two atoms are
  /// joined twice.
  [[nodiscard]] static std::optional<RingCycles> build(const MatchTarget& target, const model::QueryGraph& sub,
                                                       const SubstructMatchParams& params, RecursionRows rows,
                                                       const PreparedTarget& prepared);
  /// Whether `sub` is a ring of one atom test and one bond test under `params`; `facts`, when
  /// given, are those of `sub`.
  [[nodiscard]] static bool applies(const model::QueryGraph& sub, const SubstructMatchParams& params,
                                    const MatchTarget& target, const QueryFacts* facts = nullptr);
  /// Whether `query` has that shape, whatever the options.
  [[nodiscard]] static bool ring_shape(const model::QueryGraph& query);
  /// Whether the graph has a simple cycle of `size` atoms anywhere.
  [[nodiscard]] bool any_cycle(std::uint64_t size);
  /// Whether atom `a` lies on a simple cycle of `size` atoms; `cycle` then holds the first found.
  [[nodiscard]] bool cycle_through(std::uint32_t a, std::uint64_t size, std::vector<std::uint32_t>& cycle);

 private:
  explicit RingCycles(RingEdges edges);
  RingEdges edges_;
  std::vector<std::uint32_t> part_size_;  // per atom, the atom count of its connected part
  CycleWalk walk_;
};

/// For a sub-query that is one ring of identical atom and bond tests (see uniform_rings.cpp): one
/// flag per target atom, set when the atom lies on a simple cycle of the ring's size that the tests
/// allow, which is when a search in root mode records it. Nothing when the shortcut does not apply
/// or a test fails to evaluate.
[[nodiscard]] std::optional<std::vector<bool>> uniform_ring_roots(const MatchTarget& target,
                                                                  const model::QueryGraph& sub,
                                                                  const SubstructMatchParams& params,
                                                                  const RecursiveMatchCache& cache,
                                                                  const PreparedTarget& prepared);

/// The target-atom sets of a run's accepted matches. Every match of a run covers as many atoms as
/// the query has, so each set is kept as its atoms in ascending order, one row of that width in
/// one flat list, found through an open-addressed table of row numbers: the table grows with the
/// matches, not with the target, and holds no node per set.
class AcceptedSets {
 public:
  /// Whether the set of `atoms` (a match's target atoms, distinct, in any order) is held; when it is
  /// not, it stands ready to be added by `add_ready`, until the next call.
  [[nodiscard]] bool held(std::span<const std::uint64_t> atoms);
  /// Adds the set the last `held` found new.
  void add_ready();

 private:
  [[nodiscard]] std::span<const std::uint64_t> row(std::size_t r) const noexcept {
    return std::span<const std::uint64_t>(atoms_).subspan(r * width_, width_);
  }
  void grow();

  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t row = 0;  // a row number plus one, or 0 for an empty slot
  };

  std::size_t width_ = 0;
  std::size_t held_ = 0;              // rows added
  std::vector<std::uint64_t> atoms_;  // the rows, then the one standing ready
  std::vector<Slot> slots_;
  std::uint64_t ready_hash_ = 0;  // of the row standing ready
  std::size_t ready_slot_ = 0;    // where it goes
};

/// The tables a run keeps for its final checks.
struct FinalCheckTables {
  std::unordered_map<std::uint64_t, std::size_t> stereo_group_index;  // target atom -> Or/And group
  AcceptedSets accepted;
  // False when the run ends at its first accepted match: the accepted sets are then never read.
  bool keep_accepted = true;
};

/// Builds the stereo-group index of the target (the last Or or And group listing each atom).
[[nodiscard]] std::unordered_map<std::uint64_t, std::size_t> build_stereo_group_index(const MatchTarget& target);

/// The final check of a complete map: true accepts, false rejects.
[[nodiscard]] Result<bool, SubstructMatchError> final_match_check(
    const MatchTarget& target, const model::QueryGraph& query, const SubstructMatchParams& params,
    std::span<const std::uint64_t> query_atoms, std::span<const std::uint64_t> target_atoms, FinalCheckTables& tables);

}  // namespace quillmere::search::detail
