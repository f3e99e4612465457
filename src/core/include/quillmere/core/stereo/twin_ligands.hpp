// Ligands of a possible centre that are one ligand written two ways.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/model/topology.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// Whether two neighbours of the atom are one ligand in two charge-separated forms: two terminal
/// atoms of one element and isotope with as many hydrogens, one joined by a double bond, the other
/// by a single bond and one charge lower (the oxygens of `C[S+](=O)([O-])C` or of a phosphodiester
/// anion). Moving the charge turns one into the other, so the pair cannot make the atom a centre.
/// `implicit_hydrogens` is the valence row of the topology; an atom it does not reach counts none.
[[nodiscard]] bool has_charge_separated_twin_ligands(const model::Topology& topology,
                                                     std::span<const std::int32_t> implicit_hydrogens, AtomId atom);

}  // namespace quillmere::core
