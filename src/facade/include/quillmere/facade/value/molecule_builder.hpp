// Molecule builder: a molecule assembled atom by atom and bond by bond, with its groups, properties
// and conformers, checked edit by edit and validated whole when it is built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/builder_conformers.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/model/pending_neighbors.hpp"

namespace quillmere::facade {

/// The three detached blocks of a molecule under construction.
///
/// Row ids are positions: a new atom or bond gets the row count before it, and removing a bond moves
/// every later bond down by one. The rows it holds need not be valid (an atom added with a template
/// attachment order naming an atom past the rows makes them invalid); while they are not, every
/// structure edit but `add_atom` and every query fails with its validation error (`InvalidTopology`,
/// or `InvalidTopologyEdit` wrapping it for `add_bond`), and `add_atom` appends the row as it stands. Every edit is all
/// or nothing, and SD property lists keep one entry per row of their target across atom and bond edits. Structure edits
/// never touch the conformers.
///
/// Edits check only what they add: a valid topology stays valid under them, so n atoms and bonds
/// are added in time linear in n. Bonds added since the adjacency was last built are kept in
/// per-atom pending lists, which queries read together with the adjacency.
class MoleculeBuilder {
 public:
  /// No rows, no conformers, no properties.
  MoleculeBuilder() = default;
  /// Takes the three blocks as they are.
  [[nodiscard]] static MoleculeBuilder from_parts(Topology topology, CoordinateBlock coordinates,
                                                  PropertiesBlock properties);

  [[nodiscard]] std::uint64_t atom_count() const noexcept { return parts_.atoms.size(); }
  [[nodiscard]] std::uint64_t bond_count() const noexcept { return parts_.bonds.size(); }

  // ---- structure edits ------------------------------------------------------------------------

  /// Appends an atom made from `spec` and returns its id. It never fails: on a topology the new row
  /// leaves invalid, the row is appended without rebuilding anything.
  std::uint64_t add_atom(model::AtomSpec spec);
  /// Appends a bond made from `spec` and returns its id; an aromatic-order bond without a query is
  /// flagged aromatic with both its atoms. `InvalidTopologyEdit` for an invalid source, an endpoint
  /// out of range (begin first), a self-loop, two atoms already bonded, or a row that fails validation.
  [[nodiscard]] Result<std::uint64_t, errors::OperationError> add_bond(model::BondSpec spec);
  /// Removes the bond joining the two atoms, if any; whether one was removed. Removing a row clears
  /// the computed properties of every atom and bond.
  [[nodiscard]] Result<bool, errors::OperationError> remove_bond_between_atoms(std::uint64_t begin, std::uint64_t end);
  /// Changes the charge of one atom and nothing else.
  [[nodiscard]] Result<void, errors::OperationError> set_atom_formal_charge(std::uint64_t atom, std::int8_t charge);
  /// Changes the order of one bond and nothing else (aromatic flags stay as they are).
  [[nodiscard]] Result<void, errors::OperationError> set_bond_order(std::uint64_t bond, types::BondOrder order);
  /// Appends a group and returns its position; `InvalidTopology` when it does not fit the rows.
  [[nodiscard]] Result<std::uint64_t, errors::OperationError> add_substance_group(model::SubstanceGroup group);
  [[nodiscard]] Result<std::uint64_t, errors::OperationError> add_stereo_group(model::StereoGroup group);

  // ---- queries (each fails with `InvalidTopology` first, then `InvalidTopologyEdit` for an atom
  // out of range) ------------------------------------------------------------------------------

  /// `InvalidTopology` when the topology does not validate.
  [[nodiscard]] Result<void, errors::OperationError> validate() const;
  [[nodiscard]] Result<std::uint64_t, errors::OperationError> degree(std::uint64_t atom) const;
  /// The bonds at the atom in increasing id order.
  [[nodiscard]] Result<std::vector<BondId>, errors::OperationError> neighbor_bonds(std::uint64_t atom) const;
  [[nodiscard]] Result<std::optional<BondId>, errors::OperationError> bond_between_atoms(std::uint64_t begin,
                                                                                         std::uint64_t end) const;
  /// The number of bonds at every atom, for a topology that validates.
  [[nodiscard]] std::vector<std::uint64_t> degrees() const;

  // ---- the blocks -----------------------------------------------------------------------------

  [[nodiscard]] std::span<const model::Atom> atoms() const noexcept { return parts_.atoms; }
  [[nodiscard]] std::span<const model::Bond> bonds() const noexcept { return parts_.bonds; }
  [[nodiscard]] std::span<const model::SubstanceGroup> substance_groups() const noexcept {
    return parts_.substance_groups;
  }
  [[nodiscard]] std::span<const model::StereoGroup> stereo_groups() const noexcept { return parts_.stereo_groups; }
  [[nodiscard]] const CoordinateBlock& coordinates() const noexcept { return coordinates_; }
  [[nodiscard]] const PropertiesBlock& properties() const noexcept { return properties_; }
  /// A copy of the topology, its adjacency brought up to date; `InvalidTopology` while the rows are
  /// not valid.
  [[nodiscard]] Result<Topology, errors::OperationError> topology() const;

  /// A molecule of copies of the three blocks, through `Molecule::from_parts`; the builder stays
  /// as it is.
  [[nodiscard]] Result<Molecule, errors::OperationError> build() const;

  // ---- properties: each gives a new builder and leaves this one as it is ----------------------

  [[nodiscard]] MoleculeBuilder with_name(std::string name) const;
  /// Sets a text property (an existing key keeps its place); `InvalidProperty` for an empty key.
  [[nodiscard]] Result<MoleculeBuilder, errors::OperationError> with_property(std::string_view key,
                                                                              std::string_view value) const;
  /// Appends an SD data field; nothing is checked.
  [[nodiscard]] MoleculeBuilder with_sdf_data_field(std::string key, std::string value) const;
  /// Replaces the whole properties block; list lengths are checked by `build`.
  [[nodiscard]] MoleculeBuilder with_properties(PropertiesBlock properties) const;

  // ---- conformers -----------------------------------------------------------------------------

  /// Makes `points` the only 2D conformer, id 0, with a 2D marker after the kept 3D markers. The
  /// points number the atoms (the caller's reader checks that); a non-finite value is
  /// `InvalidCoordinates` and changes nothing.
  [[nodiscard]] Result<void, errors::OperationError> set_2d_coordinates(std::vector<model::Point2D> points);
  /// `add_conformer_to_builder` with this builder's atom count.
  [[nodiscard]] Result<std::uint64_t, errors::OperationError> add_conformer(ConformerInput input);

 private:
  // Whether the stored adjacency covers every atom and bond row (nothing pending).
  [[nodiscard]] bool adjacency_current() const noexcept;
  // Makes the stored adjacency the build of the rows and empties the pending lists.
  void flush_pending();
  // Validates the rows with their stored adjacency and keeps the outcome.
  void revalidate();
  [[nodiscard]] Result<void, errors::OperationError> check_atom(std::uint64_t atom) const;
  [[nodiscard]] std::optional<BondId> find_bond(AtomId begin, AtomId end) const;
  // Resizes every SD list to the counts before an append, then gives each appended row an entry.
  void append_list_rows(std::uint64_t atoms_before, std::uint64_t bonds_before, std::uint64_t atoms_added,
                        std::uint64_t bonds_added);

  model::Topology::Parts parts_;
  // Neighbour entries of the bonds the stored adjacency lacks, one list per atom row; kept only
  // while the rows are valid.
  model::PendingNeighbors pending_;
  // Why the rows fail validation; none when they pass.
  std::optional<errors::TopologyError> invalid_;
  CoordinateBlock coordinates_;
  PropertiesBlock properties_;
};

/// A builder holding deep copies of a molecule's three blocks (its caches are not carried).
[[nodiscard]] MoleculeBuilder molecule_to_builder(const Molecule& molecule);

}  // namespace quillmere::facade
