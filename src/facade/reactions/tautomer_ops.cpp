// Tautomer operations: the enumeration's outputs, the canonical tautomer and its choice rule.
#include "quillmere/facade/reactions/tautomer_ops.hpp"

#include <optional>

#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/runtime/output_candidates.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using errors::TautomerError;
using tautomer::TautomerCandidate;
using tautomer::TautomerParams;

// Boxes a tautomer error into the operation error that the functions here return.
OperationError wrap(TautomerError error) {
  return OperationError::Tautomer{errors::Box<TautomerError>(std::move(error))};
}

// Lifts a tautomer result to the operation error type, so that QM_TRY can pass the failure on from
// functions that return OperationError. The value is moved through unchanged.
template <class T>
Result<T, OperationError> wrapped(Result<T, TautomerError> r) {
  if (!r) return fail(wrap(std::move(r).error()));
  return *std::move(r);
}

// One candidate checked into an output molecule that shares the source's coordinates.
Result<Molecule, OperationError> output_molecule(const Molecule& source, const MoleculeOpSpec& spec,
                                                 TautomerCandidate candidate) {
  // The clone keeps what the source block holds outside props, such as its SDF property lists; the
  // candidate's properties then replace props as a whole and are not merged into them.
  PropertiesBlock properties = source.properties().clone();
  properties.props = std::move(candidate.properties);
  std::optional<ValenceAssignment> valence;
  // A candidate without valence passes on an empty optional, which is different from an assignment
  // with empty rows.
  if (candidate.valence) {
    valence = ValenceAssignment{candidate.valence->explicit_valence, candidate.valence->implicit_hydrogens};
  }
  // Coordinates are left unset because the candidate brings none of its own. The origins flag is
  // false since no row-origin check has run here, unlike for reaction products.
  OutputCandidate output{
      .topology = std::move(candidate.topology),
      .coordinates = std::nullopt,
      .properties = std::move(properties),
      .derived_rows = CandidateDerivedRows{.rings = std::move(candidate.rings), .valence = std::move(valence)},
      .reconstruction_origins_checked = false};
  QM_TRY(MoleculeBlocks blocks, finish_output_candidate(source, spec, std::move(output)));
  return Molecule::from_state_blocks(std::move(blocks.topology), std::move(blocks.coordinates),
                                     std::move(blocks.properties), std::move(blocks.derived_cache));
}

// The second argument can switch stereo reassignment off but not on: true with a params flag of
// false still gives false. Enumeration passes true, the canonical choice passes false.
tautomer::TautomerEnumerationLimits limits_of(const TautomerParams& params, bool reassign_stereo) {
  tautomer::TautomerEnumerationLimits limits{
      .max_tautomers = params.max_tautomers, .max_transforms = params.max_transforms, .flags = params.flags};
  limits.flags.reassign_stereo = reassign_stereo && params.flags.reassign_stereo;
  return limits;
}

// The choice rule over scored items in order: a higher score wins, an equal one only with a
// byte-wise smaller key.
struct Choice {
  std::size_t index = 0;
  std::int64_t score = 0;
  // Stays empty where a choice is made on score and order alone.
  std::string key;
};

}  // namespace

// Enumerates on the prepared source rather than on the argument, then turns the entries into
// molecules in result order, each beside its key. One candidate that fails its check fails the
// whole call.
Result<TautomerEnumeration, OperationError> enumerate_tautomers_with_params(const Molecule& molecule,
                                                                            const TautomerParams& params) {
  const MoleculeOpSpec& spec = k_spec_enumerate_tautomers_with_params;
  QM_TRY(Molecule source, read_descriptor_query_cache(molecule, false, spec.method));
  QM_TRY(tautomer::TautomerEnumerationResult result,
         wrapped(tautomer::enumerate_tautomers_ordered(molecule_ref(source), *params.transforms,
                                                       limits_of(params, true), params)));
  TautomerEnumeration out;
  out.entries.reserve(result.entries.size());
  for (auto& [key, candidate] : result.entries) {
    QM_TRY(Molecule tautomer, output_molecule(source, spec, *candidate));
    out.entries.emplace_back(std::move(key), std::move(tautomer));
  }
  if (out.entries.size() != result.entries.size()) {
    return fail(OperationError::InvalidAlgorithmResult{.operation = spec.method,
                                                       .field = "retained keys",
                                                       .actual = out.entries.size(),
                                                       .expected = result.entries.size()});
  }
  out.modified_atoms = std::move(result.modified_atoms);
  out.modified_bonds = std::move(result.modified_bonds);
  // Travels with the entries, because a later canonical choice among them has to know how the
  // enumeration ended.
  out.status = result.status;
  return out;
}

Result<Molecule, OperationError> canonical_tautomer_with_params(const Molecule& molecule, const TautomerParams& params,
                                                                tautomer::TautomerEnumerationStatus* status) {
  const MoleculeOpSpec& spec = k_spec_canonical_tautomer_with_params;
  // Written before the steps that can fail, and it is also the status the skip path reports, as
  // that path enumerates nothing. A null pointer means the caller does not want the status.
  if (status != nullptr) *status = tautomer::TautomerEnumerationStatus::Completed;
  QM_TRY(Molecule source, read_descriptor_query_cache(molecule, false, spec.method));
  const core::MoleculeRef view = molecule_ref(source);
  // The input itself becomes the result: nothing is scored, and the transforms pointer is not
  // dereferenced on this path.
  if (params.skip_enumeration) {
    QM_TRY(TautomerCandidate chosen, wrapped(tautomer::materialize_tautomer_candidate(view)));
    return output_molecule(source, spec, std::move(chosen));
  }
  QM_TRY(tautomer::TautomerEnumerationResult result,
         wrapped(tautomer::enumerate_tautomers_ordered(view, *params.transforms, limits_of(params, false), params)));
  if (status != nullptr) *status = result.status;
  // Comes after the status is stored, so the caller can read how the enumeration ended along with
  // the error.
  if (result.entries.empty()) return fail(wrap(TautomerError::NoCanonicalTautomer{}));
  std::size_t chosen = 0;
  if (result.entries.size() > 1) {
    std::optional<Choice> best;
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
      // A candidate shows the source's coordinates.
      QM_TRY(std::int64_t score,
             wrapped(tautomer::choice_score(result.entries[i].second->view(view.coordinates), params)));
      // The strict comparison keeps the earliest of equal scores, so the enumeration's order
      // decides ties: scores 5, 7, 7 choose index 1.
      if (!best || score > best->score) best = Choice{i, score, {}};
    }
    chosen = best->index;
  }
  // Scoring used a view with the source's coordinates; the chosen candidate is materialized
  // without them, and the output takes its coordinates from the source.
  QM_TRY(TautomerCandidate result_candidate,
         wrapped(tautomer::materialize_tautomer_candidate(result.entries[chosen].second->view())));
  return output_molecule(source, spec, std::move(result_candidate));
}

// Picks the best entry by score and key, then canonicalizes that entry with a run of its own, so
// the returned molecule is the choice of that second run. An empty enumeration fails without
// touching the status.
Result<Molecule, OperationError> canonical_tautomer_of_enumeration(const TautomerEnumeration& enumeration,
                                                                   const TautomerParams& params,
                                                                   tautomer::TautomerEnumerationStatus* status) {
  if (enumeration.entries.empty()) return fail(wrap(TautomerError::NoCanonicalTautomer{}));
  std::size_t chosen = 0;
  if (enumeration.entries.size() > 1) {
    std::optional<Choice> best;
    for (std::size_t i = 0; i < enumeration.entries.size(); ++i) {
      const auto& [key, molecule] = enumeration.entries[i];
      QM_TRY(std::int64_t score, wrapped(tautomer::choice_score(molecule_ref(molecule), params)));
      // The key settles equal scores: with scores 4 and 4 and keys "b" and "a" the second entry
      // wins, whatever the order of the entries.
      if (!best || score > best->score || (score == best->score && key < best->key)) best = Choice{i, score, key};
    }
    chosen = best->index;
  }
  QM_TRY(Molecule out, canonical_tautomer_with_params(enumeration.entries[chosen].second, params, status));
  // The choice was among the enumeration's entries: its own limit counts as well.
  if (status != nullptr && *status == tautomer::TautomerEnumerationStatus::Completed) *status = enumeration.status;
  return out;
}

// Applies the same rule to loose molecules, which carry no stored keys, so a key is computed where
// the score alone does not rule a molecule out. A single molecule is neither scored nor keyed.
Result<Molecule, OperationError> canonical_tautomer_from_molecules(std::span<const Molecule> molecules,
                                                                   const TautomerParams& params,
                                                                   tautomer::TautomerEnumerationStatus* status) {
  if (molecules.empty()) return fail(wrap(TautomerError::NoCanonicalTautomer{}));
  std::size_t chosen = 0;
  if (molecules.size() > 1) {
    std::optional<Choice> best;
    for (std::size_t i = 0; i < molecules.size(); ++i) {
      const core::MoleculeRef view = molecule_ref(molecules[i]);
      QM_TRY(std::int64_t score, wrapped(tautomer::choice_score(view, params)));
      if (best && score < best->score) continue;  // passed over on its score: no key is written
      QM_TRY(std::string key, wrapped(tautomer::tautomer_key(view)));
      // The skip above guarantees a score at least equal to the best, so the key comparison
      // decides equal scores only. Without that skip a low score with a small key could win.
      if (!best || score > best->score || key < best->key) best = Choice{i, score, std::move(key)};
    }
    chosen = best->index;
  }
  return canonical_tautomer_with_params(molecules[chosen], params, status);
}

// Returns the tautomer error as it is, without the operation wrapper used by the functions above.
Result<tautomer::TautomerScore, TautomerError> tautomer_score_of(const Molecule& molecule,
                                                                 std::span<const tautomer::TautomerScoreTerm> terms) {
  return tautomer::score_tautomer(molecule_ref(molecule), terms);
}

}  // namespace quillmere::facade
