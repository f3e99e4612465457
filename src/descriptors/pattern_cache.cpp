// Descriptor SMARTS are fixed texts, so one map for the process keeps each compiled once; the lock
// is held while compiling so that threads asking for a new pattern together compile it once.
#include "quillmere/descriptors/pattern_cache.hpp"

#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "quillmere/search/prepared_target.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "smarts_compile.hpp"

namespace quillmere::descriptors {
namespace {

using detail::compile_descriptor_smarts;
using errors::DescriptorSearchError;

// Turns a prepared molecule and a SMARTS text into a match list, a yes or no, or a count. A caller
// first builds a target with `descriptor_match_target`, then hands it to the search functions,
// which all run through `matches_with`: it fetches the compiled query, runs the matcher and wraps
// a failure under the descriptor's name. The map below is the only state that changes between
// calls; each function that touches it takes the mutex first, and entries are added but never
// removed.
struct PatternCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const search::CompiledQuery>> patterns;
};

// The function-local static is constructed on the first call, and the language runs that
// construction once even when several threads arrive together.
PatternCache& pattern_cache() {
  static PatternCache cache;  // never destroyed before the last descriptor call of the process
  return cache;
}

DescriptorError search_failure(std::string_view function, DescriptorSearchError error) {
  return DescriptorError::Search{function, errors::Box(std::move(error))};
}

}  // namespace

// With rings, the preparation and its checks are left to `prepare_match_target`. Without them, the
// row lengths are checked here and the prepared tables only borrow the topology's adjacency, so
// the topology must outlive the result.
Result<DescriptorMatchTarget, DescriptorError> descriptor_match_target(const model::Topology& topology,
                                                                       std::optional<ValenceRowsView> valence,
                                                                       const core::SourceRingInfo* rings,
                                                                       std::string_view function) {
  std::optional<search::ValenceRowsView> rows;
  // Absent valence stays an empty optional, which skips the length checks below; it is not the
  // same as rows of length zero, which fail for a molecule with atoms.
  if (valence) rows = search::ValenceRowsView{valence->explicit_valence, valence->implicit_hydrogens};
  const search::MatchTarget target = search::MatchTarget::of(topology, rings, rows);
  if (rings != nullptr) {
    auto prepared = search::prepare_match_target(topology, *rings, rows);
    if (!prepared) return fail(search_failure(function, DescriptorSearchError::Context{std::move(prepared).error()}));
    return DescriptorMatchTarget{target, *std::move(prepared)};
  }
  const std::uint64_t n = topology.atom_count();
  if (rows) {
    // The first mismatch wins: for 5 atoms with 4 explicit and 3 implicit entries, the error
    // carries "explicit_valence", 5 and 4, and the implicit row is not looked at.
    if (rows->explicit_valence.size() != n)
      return fail(search_failure(function, DescriptorSearchError::Context{errors::PreparedTargetError::ValenceRows{
                                               "explicit_valence", n, rows->explicit_valence.size()}}));
    if (rows->implicit_hydrogens.size() != n)
      return fail(search_failure(function, DescriptorSearchError::Context{errors::PreparedTargetError::ValenceRows{
                                               "implicit_hydrogens", n, rows->implicit_hydrogens.size()}}));
  }
  return DescriptorMatchTarget{target, search::PreparedTarget::borrowing(topology.adjacency(), nullptr, rows)};
}

// `count_pattern_matches` returns the length of the match list, so a setting changed here that
// alters the list also alters descriptor values.
search::SubstructMatchParams descriptor_match_params() {
  search::SubstructMatchParams params;
  params.max_matches = 0;  // no limit
  params.max_recursive_matches = 1000;
  params.num_threads = 1;
  params.uniquify = true;
  params.recursion_possible = true;
  return params;
}

Result<std::shared_ptr<const search::CompiledQuery>, DescriptorError> compiled_smarts_pattern(std::string_view function,
                                                                                              std::string_view smarts) {
  PatternCache& cache = pattern_cache();
  // Held until return, so lookup and insertion are one step. The mutex is not recursive: nothing
  // called from here may ask for a pattern or query the cache.
  const std::lock_guard lock(cache.mutex);
  // The map needs an owning key, since the caller's view may end before the process does. Keys
  // compare as exact text, so two spellings of one pattern take two entries.
  const std::string key(smarts);
  if (auto it = cache.patterns.find(key); it != cache.patterns.end()) return it->second;
  auto compiled = compile_descriptor_smarts(smarts);
  if (!compiled) return fail(search_failure(function, DescriptorSearchError::Compile{std::move(compiled).error()}));
  auto query = std::make_shared<const search::CompiledQuery>(*std::move(compiled));
  // Cache and caller share ownership of one immutable query.
  cache.patterns.emplace(key, query);
  return query;
}

namespace {

// The cache lock is already released when the matcher starts, so a long search does not hold up
// other threads' lookups.
Result<std::vector<search::MatchResult>, DescriptorError> matches_with(const DescriptorMatchTarget& target,
                                                                       std::string_view function,
                                                                       std::string_view smarts,
                                                                       const search::SubstructMatchParams& params) {
  QM_TRY(const std::shared_ptr<const search::CompiledQuery> query, compiled_smarts_pattern(function, smarts));
  auto matches = search::find_substruct_matches_compiled(target.target, *query, params, &target.prepared);
  if (!matches) return fail(search_failure(function, DescriptorSearchError::Match{std::move(matches).error()}));
  return *std::move(matches);
}

}  // namespace

Result<std::vector<search::MatchResult>, DescriptorError> find_pattern_matches(const DescriptorMatchTarget& target,
                                                                               std::string_view function,
                                                                               std::string_view smarts) {
  static const search::SubstructMatchParams params = descriptor_match_params();
  return matches_with(target, function, smarts, params);
}

Result<bool, DescriptorError> pattern_present(const DescriptorMatchTarget& target, std::string_view function,
                                              std::string_view smarts) {
  // Adjusts its own copy of the settings, built once, so the unlimited search used for counting is
  // unaffected.
  static const search::SubstructMatchParams params = [] {
    search::SubstructMatchParams p = descriptor_match_params();
    p.max_matches = 1;
    return p;
  }();
  QM_TRY(const std::vector<search::MatchResult> matches, matches_with(target, function, smarts, params));
  return !matches.empty();
}

Result<std::uint32_t, DescriptorError> count_pattern_matches(const DescriptorMatchTarget& target,
                                                             std::string_view function, std::string_view smarts) {
  QM_TRY(const std::vector<search::MatchResult> matches, find_pattern_matches(target, function, smarts));
  // 4294967295 matches still fit; one more would wrap to 0 in the cast below.
  if (matches.size() > std::numeric_limits<std::uint32_t>::max())
    return fail(DescriptorError::CountOverflow{function, "matches"});
  return static_cast<std::uint32_t>(matches.size());
}

std::uint64_t smarts_pattern_cache_size() {
  PatternCache& cache = pattern_cache();
  // Another thread may be inserting, so even reading the size needs the lock; the number can be
  // outdated once returned.
  const std::lock_guard lock(cache.mutex);
  return cache.patterns.size();
}

bool smarts_pattern_cached(std::string_view smarts) {
  PatternCache& cache = pattern_cache();
  const std::lock_guard lock(cache.mutex);
  // The map's default hash accepts only its key type, hence the temporary string.
  return cache.patterns.contains(std::string(smarts));
}

namespace detail {

// Parses the text to a graph, then compiles that graph. It neither reads nor fills the cache, so
// each direct call does the full work.
Result<search::CompiledQuery, errors::SmartsParseError> compile_descriptor_smarts(std::string_view smarts) {
  search::SmartsParseParams params;
  params.allow_cxsmiles = true;
  params.strict_cxsmiles = true;
  params.parse_name = true;
  params.merge_hs = false;
  params.skip_cleanup = false;
  params.debug_parse = false;
  QM_TRY(model::QueryGraph graph, search::parse_smarts_with_params(smarts, params));
  // The reader validates what it returns; a graph that still fails is reported as an error of the text.
  auto compiled = search::compile_query(std::move(graph));
  // Folds a compile error into the parse error type, keeping only its message, so callers handle a
  // single error type.
  if (!compiled) return fail(errors::SmartsParseError::Parse{compiled.error().message()});
  return *std::move(compiled);
}

}  // namespace detail

}  // namespace quillmere::descriptors
