// Running reactions: reactant matching, combinations of matches and the product sets built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/reaction.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/reaction/reaction.hpp"
#include "quillmere/search/prepared_target.hpp"

namespace quillmere::reaction {

using errors::ReactionRunError;

struct ReactionRunParams {
  std::uint32_t max_products = 1000;  // limit on combinations (and matches per template); 0: none
  std::vector<ReactionCoordinateSelection> coordinate_selections{};  // empty: Auto for every reactant
  friend bool operator==(const ReactionRunParams&, const ReactionRunParams&) = default;
};

struct ReactionSingleRunParams {
  ReactionCoordinateSelection coordinate_selection{};
  friend bool operator==(const ReactionSingleRunParams&, const ReactionSingleRunParams&) = default;
};

/// Where a product row came from: the reactant slot and the row in that reactant.
struct ProductOrigin {
  std::uint64_t slot = 0;
  std::uint64_t row = 0;
  friend bool operator==(const ProductOrigin&, const ProductOrigin&) = default;
};

/// One finished product.
struct ProductRecord {
  model::Topology topology;
  std::optional<model::Conformer3D> conformer;  // present when some reactant had conformers
  model::PropertyStore properties;
  std::vector<std::optional<ProductOrigin>> atom_origins;
  std::vector<std::optional<ProductOrigin>> bond_origins;
  std::vector<std::int32_t> explicit_valence;
  std::vector<std::int32_t> implicit_hydrogens;
};

/// One product per product template, in template order.
using ProductSet = std::vector<ProductRecord>;
/// The reactant atoms of one match, in template atom order.
using ReactantMatch = std::vector<std::uint64_t>;
/// One match per reactant template.
using ReactantCombination = std::vector<ReactantMatch>;

/// Initialises an uninitialised reaction in place (issues written to standard error); a report
/// with errors writes "initialization failed" and fails with `NeedsInitialization`.
[[nodiscard]] Result<void, ReactionRunError> initialize_for_run(Reaction& reaction);

/// Reactant `i` against reactant template `i`: one product set per combination of matches, the
/// first template varying slowest, at most `max_products` sets.
[[nodiscard]] Result<std::vector<ProductSet>, ReactionRunError> run_reaction(
    Reaction& reaction, std::span<const core::MoleculeRef> reactants, const ReactionRunParams& params);

/// One molecule against one reactant template (the others get empty placeholders): one product set
/// per match, every product origin rewritten to slot 0.
[[nodiscard]] Result<std::vector<ProductSet>, ReactionRunError> run_reaction_template(
    Reaction& reaction, const core::MoleculeRef& reactant, std::uint64_t template_index,
    const ReactionSingleRunParams& params);

/// One match list per reactant template; none when some matched template found no match.
[[nodiscard]] Result<std::optional<std::vector<std::vector<ReactantMatch>>>, ReactionRunError> match_reactant_templates(
    std::span<const core::MoleculeRef> reactants, const Reaction& reaction, std::uint32_t max_matches,
    std::optional<std::uint64_t> only_template);

/// The matches of one template in one reactant (`uniquify` off), without those touching an atom
/// that carries "_protected".
[[nodiscard]] Result<std::vector<ReactantMatch>, ReactionRunError> match_reactant_template(
    const core::MoleculeRef& reactant, const model::QueryGraph& reactant_template, std::uint32_t max_matches,
    const search::SubstructMatchParams& match_params, std::uint64_t reactant_index, std::uint64_t template_index);

/// Depth-first combinations from `level` on; false when the limit refused a combination.
[[nodiscard]] Result<bool, ReactionRunError> enumerate_reactant_combinations(
    std::span<const std::vector<ReactantMatch>> matches, std::uint64_t level, const ReactantCombination& partial,
    std::uint32_t limit, std::vector<ReactantCombination>& out);

/// The product set of one combination.
[[nodiscard]] Result<ProductSet, ReactionRunError> generate_product_set(
    const Reaction& reaction, std::span<const core::MoleculeRef> reactants, const ReactantCombination& combination,
    std::span<const ReactionCoordinateSelection> selections, std::uint64_t set_index);

}  // namespace quillmere::reaction

#include "quillmere/model/topology_edit.hpp"

namespace quillmere::reaction {

using errors::ReactionApplyError;

struct ReactionApplyParams {
  bool remove_unmatched_atoms = true;  // also delete atoms no kept mapped atom reaches
  friend bool operator==(const ReactionApplyParams&, const ReactionApplyParams&) = default;
};

/// What an in-place application made: the edited topology with its row tables (none when nothing
/// changed), whether anything changed, and whether rows went so that other blocks must follow.
struct ReactionApplyOutcome {
  std::optional<model::TopologyEditResult> edited;
  bool changed = false;
  bool remap_blocks = false;
};

/// Applies a one-reactant, one-product reaction to the molecule in place of its first match; the
/// molecule is only read. Product atoms must all be mapped atoms of the reactant template.
[[nodiscard]] Result<ReactionApplyOutcome, ReactionApplyError> apply_reaction_in_place(
    Reaction& reaction, const core::MoleculeRef& molecule, bool remove_unmatched_atoms);

}  // namespace quillmere::reaction
