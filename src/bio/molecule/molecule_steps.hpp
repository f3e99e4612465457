// The steps of the structure-to-molecule conversion that work on the bonds while they are being
// perceived, shared by the driver and the bonding and residue-chemistry files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/bio/to_molecule.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::bio {

/// The bonds of the molecule while they are perceived: rows in creation order, and each atom's live
/// rows in that order. A removed row stays in `rows` until `live_bonds` renumbers the rest.
class PerceivedBonds {
 public:
  struct Row {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    types::BondOrder order = types::BondOrder::Single;
    bool removed = false;
  };

  explicit PerceivedBonds(std::size_t atom_count) : at_atom_(atom_count) {}

  [[nodiscard]] std::optional<std::uint32_t> between(std::uint32_t a, std::uint32_t b) const noexcept;
  std::uint32_t add(std::uint32_t begin, std::uint32_t end, types::BondOrder order);
  void remove(std::uint32_t row);

  [[nodiscard]] std::span<const std::uint32_t> at(std::uint32_t atom) const noexcept { return at_atom_[atom]; }
  [[nodiscard]] std::vector<Row>& rows() noexcept { return rows_; }
  [[nodiscard]] const std::vector<Row>& rows() const noexcept { return rows_; }
  [[nodiscard]] std::size_t atom_count() const noexcept { return at_atom_.size(); }

  /// The rows not removed, in order, as bond rows whose ids are their new positions.
  [[nodiscard]] std::vector<model::Bond> live_bonds() const;

 private:
  std::vector<Row> rows_;
  std::vector<std::vector<std::uint32_t>> at_atom_;
};

/// Single bonds between atoms of one model whose distance fits their covalent radii, found over a
/// grid of 5.45 Å cells; then each hydrogen bonded more than once keeps only its nearest eligible
/// neighbour. `model_of` gives each atom's model row.
[[nodiscard]] Result<void, PdbChemistryError> add_proximity_bonds(std::span<const model::Atom> atoms,
                                                                  std::span<const model::Point3D> positions,
                                                                  std::span<const std::uint32_t> model_of,
                                                                  PerceivedBonds& bonds);

/// Makes the double bonds of the standard residues from the built-in table of atom-name pairs.
void assign_residue_double_bonds(std::span<const model::Atom> atoms, PerceivedBonds& bonds);

/// Gives charge +1 to every neutral nitrogen with four bonds' worth of explicit valence.
[[nodiscard]] Result<void, PdbChemistryError> charge_four_valent_nitrogens(model::Topology& topology);

}  // namespace quillmere::bio
