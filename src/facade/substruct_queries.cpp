// Substructure search of a Molecule over its cached derived state.
#include "quillmere/facade/substruct_queries.hpp"

namespace quillmere::facade {

// Takes one of two routes: with valid cached rings the target is prepared here and handed to the
// search, and without them the default search runs on the bare target.
Result<std::vector<search::MatchResult>, errors::SubstructMatchError> substruct_matches_with_params(
    const Molecule& molecule, const model::QueryGraph& query, const search::SubstructMatchParams& params) {
  const Topology& topology = molecule.topology();
  const DerivedCache& cache = molecule.derived_cache();
  const core::SourceRingInfo* rings =
      cache.validity_bit.contains(k_state_rings) && cache.rings ? &*cache.rings : nullptr;
  // Stays empty unless the cache marks its valence as valid, and both routes below receive it in
  // that state.
  std::optional<search::ValenceRowsView> valence;
  if (cache.validity_bit.contains(k_state_valence) && cache.valence)
    valence = search::ValenceRowsView{cache.valence->explicit_valence, cache.valence->implicit_hydrogens};
  const search::MatchTarget target = search::MatchTarget::of(topology, rings, valence);
  // This return must come before the preparation, which dereferences the ring pointer.
  if (rings == nullptr) return search::find_substruct_matches_default(target, query, params);
  auto prepared = search::prepare_match_target(topology, *rings, valence);
  if (!prepared) return fail(errors::SubstructMatchError::QueryContext{std::move(prepared).error()});
  return search::find_substruct_matches(target, query, params, *prepared);
}

Result<std::optional<search::MatchResult>, errors::SubstructMatchError> substruct_match(
    const Molecule& molecule, const model::QueryGraph& query) {
  // The search may stop at one match, as only the first is returned. No match is a success holding
  // an empty optional, so callers can tell it from a failed search.
  search::SubstructMatchParams params;
  params.max_matches = 1;
  QM_TRY(std::vector<search::MatchResult> matches, substruct_matches_with_params(molecule, query, params));
  if (matches.empty()) return std::optional<search::MatchResult>{};
  return std::optional<search::MatchResult>(std::move(matches.front()));
}

}  // namespace quillmere::facade
