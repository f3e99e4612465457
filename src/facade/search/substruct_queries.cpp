// Substructure search of a Molecule over its cached derived state.
#include "quillmere/facade/search/substruct_queries.hpp"

#include "quillmere/facade/value/molecule_ref.hpp"

namespace quillmere::facade {

// Both search paths below build their target here. Its ring_info may be null, so they test it
// before dereferencing it.
search::MatchTarget match_target_of(const Molecule& molecule) {
  const core::MoleculeRef ref = molecule_ref(molecule);
  return search::MatchTarget::of(ref.topology, ref.rings, ref.valence);
}

Result<std::vector<search::MatchResult>, errors::SubstructMatchError> substruct_matches_with_params(
    const Molecule& molecule, const model::QueryGraph& query, const search::SubstructMatchParams& params) {
  const search::MatchTarget target = match_target_of(molecule);
  // Without ring information there is nothing to prepare from, so the default search runs on the
  // bare target. This test has to come first because the next call dereferences ring_info.
  if (target.ring_info == nullptr) return search::find_substruct_matches_default(target, query, params);
  auto prepared = search::prepare_match_target(molecule.topology(), *target.ring_info, target.valence_rows);
  if (!prepared) return fail(errors::SubstructMatchError::QueryContext{std::move(prepared).error()});
  return search::find_substruct_matches(target, query, params, *prepared);
}

// Follows the same preparation rule as substruct_matches_with_params, but makes a single search
// call and signals a missing preparation with a null pointer. Errors from either step are wrapped
// as Substruct.
Result<std::vector<search::MatchResult>, errors::QueryMatchError> substruct_matches_compiled(
    const Molecule& molecule, const search::CompiledQuery& query, const search::SubstructMatchParams& params) {
  using errors::QueryMatchError;
  const search::MatchTarget target = match_target_of(molecule);
  // Declared outside the if so that the prepared target is still alive when its address is passed
  // to the search.
  std::optional<search::PreparedTarget> prepared;
  if (target.ring_info != nullptr) {
    auto made = search::prepare_match_target(molecule.topology(), *target.ring_info, target.valence_rows);
    if (!made) {
      return fail(QueryMatchError::Substruct{errors::SubstructMatchError::QueryContext{std::move(made).error()}});
    }
    prepared.emplace(*std::move(made));
  }
  auto matches = search::find_substruct_matches_compiled(target, query, params, prepared ? &*prepared : nullptr);
  if (!matches) return fail(QueryMatchError::Substruct{std::move(matches).error()});
  return *std::move(matches);
}

// Asks for at most one match and leaves the other parameters at their defaults. No match is a
// success holding an empty optional, so callers must distinguish that from an error.
Result<std::optional<search::MatchResult>, errors::SubstructMatchError> substruct_match(
    const Molecule& molecule, const model::QueryGraph& query) {
  search::SubstructMatchParams params;
  params.max_matches = 1;
  QM_TRY(std::vector<search::MatchResult> matches, substruct_matches_with_params(molecule, query, params));
  if (matches.empty()) return std::optional<search::MatchResult>{};
  return std::optional<search::MatchResult>(std::move(matches.front()));
}

}  // namespace quillmere::facade
