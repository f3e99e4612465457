// Tautomer operations on molecules: the enumeration (one output molecule per tautomer), the
// canonical tautomer of a molecule, of an enumeration and of a list of molecules, and scores.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::facade {

/// A finished enumeration: each tautomer under its canonical SMILES, in ascending byte order.
struct TautomerEnumeration {
  std::vector<std::pair<std::string, Molecule>> entries;
  tautomer::IndexSet modified_atoms;
  tautomer::IndexSet modified_bonds;
  tautomer::TautomerEnumerationStatus status = tautomer::TautomerEnumerationStatus::Completed;
};

/// Every tautomer of `molecule` within the params' limits, each checked into a molecule under the
/// "enumerate_tautomers_with_params" declaration (sharing the source's coordinates).
[[nodiscard]] Result<TautomerEnumeration, errors::OperationError> enumerate_tautomers_with_params(
    const Molecule& molecule, const tautomer::TautomerParams& params);

/// The best-scoring tautomer (ties to the smaller canonical SMILES), with re-perceived stereo.
/// `status`, when given, receives how the enumeration behind the choice ended: a limit reached
/// means the choice was made among the tautomers found up to it, not among all of them.
[[nodiscard]] Result<Molecule, errors::OperationError> canonical_tautomer_with_params(
    const Molecule& molecule, const tautomer::TautomerParams& params,
    tautomer::TautomerEnumerationStatus* status = nullptr);

/// The canonical tautomer of the best-scoring entry of a finished enumeration; `status` as above.
[[nodiscard]] Result<Molecule, errors::OperationError> canonical_tautomer_of_enumeration(
    const TautomerEnumeration& enumeration, const tautomer::TautomerParams& params,
    tautomer::TautomerEnumerationStatus* status = nullptr);

/// The canonical tautomer of the best-scoring molecule of a list; among equal scores the smallest
/// canonical SMILES, then the earlier molecule. `status` as above.
[[nodiscard]] Result<Molecule, errors::OperationError> canonical_tautomer_from_molecules(
    std::span<const Molecule> molecules, const tautomer::TautomerParams& params,
    tautomer::TautomerEnumerationStatus* status = nullptr);

/// The built-in score of a molecule with the given terms.
[[nodiscard]] Result<tautomer::TautomerScore, errors::TautomerError> tautomer_score_of(
    const Molecule& molecule, std::span<const tautomer::TautomerScoreTerm> terms);

}  // namespace quillmere::facade
