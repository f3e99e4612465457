// Reaction runs as molecule operations: every product is checked against the operation's
// declaration and its recorded origins, and becomes a new Molecule.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/reaction/run.hpp"

namespace quillmere::facade {

using errors::OperationError;

/// Product sets in combination order, each in product-template order.
using ReactionProductSets = std::vector<std::vector<Molecule>>;

/// `Reaction.run`: the reactants in order, one per reactant template (operation "run").
[[nodiscard]] Result<ReactionProductSets, OperationError> run_reaction_on(reaction::Reaction& reaction,
                                                                          std::span<const Molecule> reactants,
                                                                          const reaction::ReactionRunParams& params);

/// The same with `source` as the operation's molecule (operation "reaction_products_from_inputs");
/// `source` is a reactant only when it is also listed.
[[nodiscard]] Result<ReactionProductSets, OperationError> reaction_products_from_inputs(
    const Molecule& source, reaction::Reaction& reaction, std::span<const Molecule> reactants,
    const reaction::ReactionRunParams& params);

/// `molecule` against reactant template `reactant_template` alone (operation
/// "reaction_products_with_params").
[[nodiscard]] Result<ReactionProductSets, OperationError> reaction_products_with_params(
    const Molecule& molecule, reaction::Reaction& reaction, std::uint64_t reactant_template,
    const reaction::ReactionSingleRunParams& params);

/// The molecule after an in-place application (the unchanged molecule when nothing applied) and
/// whether anything changed.
struct ReactionApplyResult {
  Molecule molecule;
  bool changed = false;
};

/// A one-reactant, one-product reaction applied to `molecule` in place of its first match
/// (operation "apply_reaction_with_params"); `molecule` is unchanged.
[[nodiscard]] Result<ReactionApplyResult, OperationError> apply_reaction_with_params(
    const Molecule& molecule, reaction::Reaction& reaction, const reaction::ReactionApplyParams& params);

/// The in-place form: the receiver takes the result; on failure it stays as it was.
[[nodiscard]] Result<bool, OperationError> apply_reaction_with_params_(Molecule& receiver, reaction::Reaction& reaction,
                                                                       const reaction::ReactionApplyParams& params);

}  // namespace quillmere::facade
