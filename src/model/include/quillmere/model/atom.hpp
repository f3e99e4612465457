// Atom rows: the atom record, its properties, PDB residue data and template attachment orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/box.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/element.hpp"
#include "quillmere/types/ids.hpp"
#include "quillmere/types/property_text.hpp"

namespace quillmere::model {

using types::ChiralTag;
using types::Element;
using types::Hybridization;
using types::PropertyText;

/// Valences as the source file stated them; -1 means the source stated none.
struct SourceAtomValenceFacts {
  std::int8_t explicit_valence = -1;
  std::int8_t implicit_valence = -1;

  friend bool operator==(const SourceAtomValenceFacts&, const SourceAtomValenceFacts&) = default;
};

/// PDB residue data of one atom.
struct AtomPdbResidueInfo {
  PropertyText atom_name{};
  std::int32_t serial_number = 0;
  PropertyText alt_loc{};
  PropertyText residue_name{};
  std::int32_t residue_number = 0;
  PropertyText chain_id{};
  PropertyText insertion_code{};
  double occupancy = 0.0;
  double temp_factor = 0.0;
  bool is_hetero_atom = false;
  std::uint32_t secondary_structure = 0;
  std::uint32_t segment_number = 0;
  PropertyText monomer_class{};

  /// Field by field; the two floats compare by bit pattern, so a stored NaN equals itself and 0.0
  /// differs from -0.0 (a record read back from a file must equal the one written).
  friend bool operator==(const AtomPdbResidueInfo& a, const AtomPdbResidueInfo& b) noexcept;
};

/// One attachment point of a template atom.
struct TemplateAttachment {
  AtomId target{};
  std::string label{};

  friend bool operator==(const TemplateAttachment&, const TemplateAttachment&) = default;
};

/// The ordered attachment points of a template atom: at least one entry, no repeated target and no
/// repeated label. Only `create` and `remap` make one, so every stored order keeps these invariants.
class TemplateAttachmentOrder {
 public:
  /// Checks the invariants; the first duplicate in entry order is reported, a repeated target before
  /// a repeated label of the same entry.
  [[nodiscard]] static Result<TemplateAttachmentOrder, errors::TemplateAttachmentOrderError> create(
      std::vector<TemplateAttachment> entries);

  /// Carries the order through an atom old-to-new table; a target outside the table or mapped to
  /// nothing fails, and the source is left unchanged.
  [[nodiscard]] Result<TemplateAttachmentOrder, errors::TemplateAttachmentOrderError> remap(
      RowTableView old_to_new_atoms) const;

  [[nodiscard]] const std::vector<TemplateAttachment>& entries() const noexcept { return entries_; }

  friend bool operator==(const TemplateAttachmentOrder&, const TemplateAttachmentOrder&) = default;

 private:
  explicit TemplateAttachmentOrder(std::vector<TemplateAttachment> entries) noexcept
      : entries_(std::move(entries)) {}
  std::vector<TemplateAttachment> entries_{};
};

/// Everything about an atom besides its id and element. The defaults are those of a new atom made
/// from an element alone. Members are ordered by alignment, so the row holds no padding: every atom
/// of a held molecule carries it.
struct AtomProperties {
  std::optional<std::uint32_t> chiral_permutation{};
  std::optional<std::int32_t> mol_parity{};
  std::optional<std::int32_t> mol_inversion_flag{};
  std::optional<std::uint32_t> atom_map{};
  std::optional<std::uint16_t> isotope{};
  std::int8_t formal_charge = 0;
  std::uint8_t explicit_hydrogens = 0;
  ChiralTag chiral_tag = ChiralTag::Unspecified;
  bool unknown_stereo = false;
  bool implicit_hydrogen = false;
  bool is_aromatic = false;
  bool no_implicit = false;
  std::uint8_t radical_electrons = 0;
  Hybridization hybridization = Hybridization::Unspecified;
  SourceAtomValenceFacts source_valence_facts;
  std::vector<std::uint16_t> tracked_isotopic_hydrogens{};
  std::uint64_t temporary_flags = 0;
  PropertyStore props{};
  // Boxed: only biomolecular input and templates carry these, and a box costs one null pointer.
  Box<AtomPdbResidueInfo> pdb_residue_info{};
  Box<TemplateAttachmentOrder> template_attachment_order{};

  void set_template_attachment_order(std::optional<TemplateAttachmentOrder> order) {
    if (order) {
      template_attachment_order = std::move(*order);
    } else {
      template_attachment_order.reset();
    }
  }

  friend bool operator==(const AtomProperties&, const AtomProperties&) = default;
};

/// An atom that is not yet a row: it gets its id when a builder, reader or edit appends it.
struct AtomSpec {
  Element element{};
  AtomProperties properties{};

  [[nodiscard]] AtomSpec with_tracked_isotopic_hydrogens(std::vector<std::uint16_t> isotopes) && {
    properties.tracked_isotopic_hydrogens = std::move(isotopes);
    return std::move(*this);
  }

  friend bool operator==(const AtomSpec&, const AtomSpec&) = default;
};

/// One row of a topology's atom list; `id` equals the row's position in a valid topology.
struct Atom {
  AtomId id{};
  Element element{};
  AtomProperties properties{};

  [[nodiscard]] static Atom from_spec(AtomId id, AtomSpec spec) noexcept {
    return Atom{id, spec.element, std::move(spec.properties)};
  }

  void set_tracked_isotopic_hydrogens(std::vector<std::uint16_t> isotopes) {
    properties.tracked_isotopic_hydrogens = std::move(isotopes);
  }

  friend bool operator==(const Atom&, const Atom&) = default;
};

}  // namespace quillmere::model
