// Hydrogen addition: the hydrogen counts atoms carry become hydrogen atoms bonded to them, with
// positions in every conformer, PDB residue data and the isotopes that removal recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/hydrogen_coordinates.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

struct AddHsParams {
  bool explicit_only = false;                          // add only the `explicit_hydrogens` counts
  bool add_coords = false;                             // place the new atoms in every conformer (else at the origin)
  bool add_residue_info = false;                       // give new atoms PDB residue data derived from their parent
  bool skip_queries = false;                           // with query rows: leave atoms with explicit queries alone
  std::optional<std::vector<AtomId>> only_on_atoms{};  // none: every atom

  friend bool operator==(const AddHsParams&, const AddHsParams&) = default;
};

/// The query rows of a molecule, one per atom and one per bond, as the hydrogen passes see them.
struct HydrogenQueryState {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
};

/// Tracked isotopic hydrogens of an atom for which no hydrogen was added.
struct UnplacedIsotopicHydrogens {
  AtomId atom{};
  std::uint64_t count = 0;
  friend bool operator==(const UnplacedIsotopicHydrogens&, const UnplacedIsotopicHydrogens&) = default;
};

struct AddHydrogensOutput {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  model::PropertyStore properties;
  model::IndexRemap mapping;  // old rows in place, appended rows unmapped
  std::vector<HydrogenAddition> additions;
  ValenceRows valence;  // of the new topology
  std::vector<UnplacedIsotopicHydrogens> unplaced_isotopic_hydrogens;
};

/// Appends one hydrogen per unit of each selected atom's explicit count (then, unless
/// `explicit_only`, of its implicit count from `valence`), parents in index order. Without
/// `valence` every atom that allows implicit hydrogens fails with `Valence`. The per-row SD property
/// lists of the molecule are not seen here: callers carry them through `mapping`, whose new rows
/// hold no value.
[[nodiscard]] Result<AddHydrogensOutput, HydrogenError> add_hydrogens(
    model::Topology topology, model::CoordinateBlock coordinates, model::PropertyStore properties,
    const AddHsParams& params, std::optional<HydrogenQueryState> query, std::optional<ValenceRows> valence);

/// `add_hydrogens` with valence rows assigned first (not strict) and no query rows.
[[nodiscard]] Result<AddHydrogensOutput, HydrogenError> add_hydrogens_assigning_valences(
    model::Topology topology, model::CoordinateBlock coordinates, model::PropertyStore properties,
    const AddHsParams& params);

/// The PDB atom name of the n-th hydrogen of a residue: " H1 ", " H12", "3H12", "4H23".
[[nodiscard]] model::PropertyText hydrogen_residue_label(std::int32_t counter);

}  // namespace quillmere::core
