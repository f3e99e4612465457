// Tripos Mol2 text: the first molecule's MOLECULE, ATOM, BOND and UNITY_ATOM_ATTR sections read into
// rows, the atoms given formal charges, and the fixed chain of chemistry stages that finishes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io {

using errors::Mol2ReadError;

/// The Mol2 dialect; the reading of this library is that of `Corina`, the only one.
enum class Mol2Type : std::uint8_t { Corina = 0 };

struct Mol2ReadParams {
  bool sanitize = true;          // run every stage after the structure stereo
  bool remove_hydrogens = true;  // with `sanitize`: remove hydrogens before the full sanitization
  Mol2Type variant = Mol2Type::Corina;
  bool cleanup_substructures = true;  // rewrite charged groups when there is no UNITY_ATOM_ATTR section

  friend bool operator==(const Mol2ReadParams&, const Mol2ReadParams&) = default;
};

/// What the text reader finds: atom and bond rows (aromatic flags from "ar" bonds), per-atom bond
/// lists in bond order, the coordinate rows, the name and the charge type.
struct Mol2ParseResult {
  std::vector<model::Atom> atoms;
  std::vector<std::optional<std::uint32_t>> atom_line_map;  // per ATOM line: its atom, none for "LP"
  std::vector<model::Bond> bonds;
  std::vector<std::vector<std::uint32_t>> atom_bonds;
  std::vector<model::Point3D> coordinates;
  std::string name;
  std::string charge_type;
  std::optional<std::size_t> unity_atom_attr;  // where the UNITY_ATOM_ATTR section's lines start
};

/// Reads the first molecule of `text`. Only lines ended by a line feed are read, so a last line
/// without one is missing ("premature EOF" when the molecule needs it).
[[nodiscard]] Result<Mol2ParseResult, Mol2ReadError> parse_mol2_text(std::string_view text);

/// The formal charges of the UNITY_ATOM_ATTR section at `position` ("AtomExpr" and "charge" lines).
[[nodiscard]] Result<void, Mol2ReadError> read_mol2_formal_charges(std::string_view text, std::size_t position,
                                                                   Mol2ParseResult& result);
/// Localises carboxylate, phosphate and sulfonate oxygens, amidinium and guanidinium carbons and
/// charges ammonium nitrogens; false when the molecule cannot be represented.
[[nodiscard]] Result<bool, Mol2ReadError> cleanup_mol2_substructures(Mol2ParseResult& result);
/// Gives the "ar" bonds still aromatic the single and double orders of a Kekule form in which every
/// atom they touch has its default valence for its charge, counting the hydrogens the file lists,
/// when there is such a form; otherwise (a ring that needs a charge, or a text without hydrogens
/// that leaves the orders open) nothing changes and the valence rule decides.
[[nodiscard]] Result<void, Mol2ReadError> localize_mol2_aromatic_bonds(Mol2ParseResult& result);
/// Charges every uncharged non-carbon atom by its bond valence sum against its element's valences.
[[nodiscard]] Result<void, Mol2ReadError> guess_mol2_formal_charges(Mol2ParseResult& result);

/// The validated topology and its one 3D conformer (id 0).
struct Mol2Topology {
  model::Topology topology;
  model::CoordinateBlock coordinates;
};
[[nodiscard]] Result<Mol2Topology, Mol2ReadError> build_mol2_topology(Mol2ParseResult result);

/// The chemistry stages in their fixed order on a record however it was read: its topology, one 3D
/// conformer, its properties and name. The finished record always has a name (empty when none was
/// read) and, when the stages ran, their valence rows and rings as its derived part. A failing stage
/// is `Mol2Post` with its name.
[[nodiscard]] Result<core::ReadRecord, errors::MolecularIoError> finish_mol2_record(core::ReadRecord record,
                                                                                    const Mol2ReadParams& params);

/// Parse, charges, topology, then the chemistry stages in their fixed order; a failing stage is
/// `Mol2Post` with its name. `NoRecord` ("MOL2") when the clean-up finds a group it cannot represent.
[[nodiscard]] Result<core::ReadRecord, errors::MolecularIoError> read_mol2_molecule(std::string_view text,
                                                                                    const Mol2ReadParams& params);

}  // namespace quillmere::io
