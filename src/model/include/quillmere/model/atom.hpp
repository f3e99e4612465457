// Atom rows: the atom record, its properties, PDB residue data and template attachment orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
  explicit TemplateAttachmentOrder(std::vector<TemplateAttachment> entries) noexcept : entries_(std::move(entries)) {}
  std::vector<TemplateAttachment> entries_{};
};

/// The fields few atoms carry: a chiral class's permutation, the parity and inversion flag a Mol file
/// stated, a caller's flag word, the isotopes of removed hydrogens that are tracked, PDB residue data
/// and a template's attachment order.
struct AtomRareFields {
  std::optional<std::uint32_t> chiral_permutation{};
  std::optional<std::int32_t> mol_parity{};
  std::optional<std::int32_t> mol_inversion_flag{};
  std::uint64_t temporary_flags = 0;
  std::vector<std::uint16_t> tracked_isotopic_hydrogens{};
  // Boxed again: a Mol file states a parity for every atom, so the block is common in SD input, and
  // these two are large and rarer still.
  Box<AtomPdbResidueInfo> pdb_residue_info{};
  Box<TemplateAttachmentOrder> template_attachment_order{};

  friend bool operator==(const AtomRareFields&, const AtomRareFields&) = default;
};

/// Holds an atom's `AtomRareFields` out of the row: one null pointer while all of them are at their
/// defaults, which they are for nearly every atom. Compares by the fields, so an empty holder equals
/// one holding only defaults.
class AtomRareFieldsBox {
 public:
  [[nodiscard]] const AtomRareFields& get() const noexcept { return box_ ? *box_ : k_defaults; }
  /// Whether every field is at its default (no block is held).
  [[nodiscard]] bool empty() const noexcept { return !box_; }

  /// Changes the fields through `edit`; the block is given back when they are all defaults again.
  template <class Edit>
  void edit(Edit&& edit) {
    if (!box_) box_ = AtomRareFields{};
    std::forward<Edit>(edit)(*box_);
    if (*box_ == k_defaults) box_.reset();
  }

  friend bool operator==(const AtomRareFieldsBox& a, const AtomRareFieldsBox& b) { return a.get() == b.get(); }

 private:
  static const AtomRareFields k_defaults;
  Box<AtomRareFields> box_{};
};

inline const AtomRareFields AtomRareFieldsBox::k_defaults{};

/// Everything about an atom besides its id and element. The defaults are those of a new atom made
/// from an element alone. Members are ordered by alignment, widest first, so the narrow fields end
/// the record and its one byte of tail padding can hold the row's element (see `Atom`): every atom of
/// a held molecule carries it. The rarely set fields are behind the accessors below.
struct AtomProperties {
  PropertyStore props{};
  AtomRareFieldsBox rare_fields{};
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

  [[nodiscard]] const std::optional<std::uint32_t>& chiral_permutation() const noexcept {
    return rare_fields.get().chiral_permutation;
  }
  [[nodiscard]] const std::optional<std::int32_t>& mol_parity() const noexcept { return rare_fields.get().mol_parity; }
  [[nodiscard]] const std::optional<std::int32_t>& mol_inversion_flag() const noexcept {
    return rare_fields.get().mol_inversion_flag;
  }
  [[nodiscard]] const std::vector<std::uint16_t>& tracked_isotopic_hydrogens() const noexcept {
    return rare_fields.get().tracked_isotopic_hydrogens;
  }
  /// A caller's flag word: kept and archived, read by nothing of the system.
  [[nodiscard]] std::uint64_t temporary_flags() const noexcept { return rare_fields.get().temporary_flags; }

  // Setting a field to its default on an atom without rare fields allocates nothing.
  void set_chiral_permutation(std::optional<std::uint32_t> v) {
    if (!v && !rare_fields.get().chiral_permutation) return;
    rare_fields.edit([&](AtomRareFields& r) { r.chiral_permutation = v; });
  }
  void set_mol_parity(std::optional<std::int32_t> v) {
    if (!v && !rare_fields.get().mol_parity) return;
    rare_fields.edit([&](AtomRareFields& r) { r.mol_parity = v; });
  }
  void set_mol_inversion_flag(std::optional<std::int32_t> v) {
    if (!v && !rare_fields.get().mol_inversion_flag) return;
    rare_fields.edit([&](AtomRareFields& r) { r.mol_inversion_flag = v; });
  }
  void set_temporary_flags(std::uint64_t flags) {
    if (flags == 0 && rare_fields.get().temporary_flags == 0) return;
    rare_fields.edit([&](AtomRareFields& r) { r.temporary_flags = flags; });
  }
  void set_tracked_isotopic_hydrogens(std::vector<std::uint16_t> isotopes) {
    if (isotopes.empty() && rare_fields.get().tracked_isotopic_hydrogens.empty()) return;
    rare_fields.edit([&](AtomRareFields& r) { r.tracked_isotopic_hydrogens = std::move(isotopes); });
  }
  void add_tracked_isotopic_hydrogen(std::uint16_t mass_number) {
    rare_fields.edit([&](AtomRareFields& r) { r.tracked_isotopic_hydrogens.push_back(mass_number); });
  }

  /// The residue data, or nullptr when the atom has none.
  [[nodiscard]] const AtomPdbResidueInfo* pdb_residue_info() const noexcept {
    return rare_fields.get().pdb_residue_info.get();
  }
  void set_pdb_residue_info(std::optional<AtomPdbResidueInfo> info) {
    if (!info && !rare_fields.get().pdb_residue_info) return;
    rare_fields.edit([&](AtomRareFields& r) {
      if (info) {
        r.pdb_residue_info = std::move(*info);
      } else {
        r.pdb_residue_info.reset();
      }
    });
  }

  /// The attachment order, or nullptr when the atom has none.
  [[nodiscard]] const TemplateAttachmentOrder* template_attachment_order() const noexcept {
    return rare_fields.get().template_attachment_order.get();
  }
  void set_template_attachment_order(std::optional<TemplateAttachmentOrder> order) {
    if (!order && !rare_fields.get().template_attachment_order) return;
    rare_fields.edit([&](AtomRareFields& r) {
      if (order) {
        r.template_attachment_order = std::move(*order);
      } else {
        r.template_attachment_order.reset();
      }
    });
  }

  /// Field by field, the narrow fields first and the property store last: a store holding only a CIP
  /// rank makes its block when its entries are compared, so an unequal scalar decides first.
  friend bool operator==(const AtomProperties& a, const AtomProperties& b) {
    return a.atom_map == b.atom_map && a.isotope == b.isotope && a.formal_charge == b.formal_charge &&
           a.explicit_hydrogens == b.explicit_hydrogens && a.chiral_tag == b.chiral_tag &&
           a.unknown_stereo == b.unknown_stereo && a.implicit_hydrogen == b.implicit_hydrogen &&
           a.is_aromatic == b.is_aromatic && a.no_implicit == b.no_implicit &&
           a.radical_electrons == b.radical_electrons && a.hybridization == b.hybridization &&
           a.source_valence_facts == b.source_valence_facts && a.temporary_flags() == b.temporary_flags() &&
           a.props == b.props && a.rare_fields == b.rare_fields;
  }
};

/// An atom that is not yet a row: it gets its id when a builder, reader or edit appends it.
struct AtomSpec {
  Element element{};
  AtomProperties properties{};

  [[nodiscard]] AtomSpec with_tracked_isotopic_hydrogens(std::vector<std::uint16_t> isotopes) && {
    properties.set_tracked_isotopic_hydrogens(std::move(isotopes));
    return std::move(*this);
  }

  friend bool operator==(const AtomSpec&, const AtomSpec&) = default;
};

/// One row of a topology's atom list; `id` equals the row's position in a valid topology. The element
/// is declared after the properties so that it takes their tail padding: a row is 48 bytes where the
/// order (id, element, properties) would pad it to 56. The constructor keeps that order.
struct Atom {
  AtomId id{};
  [[no_unique_address]] AtomProperties properties{};
  Element element{};

  Atom() = default;
  Atom(AtomId atom_id, Element atom_element, AtomProperties atom_properties = {}) noexcept
      : id(atom_id), properties(std::move(atom_properties)), element(atom_element) {}

  [[nodiscard]] static Atom from_spec(AtomId id, AtomSpec spec) noexcept {
    return Atom{id, spec.element, std::move(spec.properties)};
  }

  void set_tracked_isotopic_hydrogens(std::vector<std::uint16_t> isotopes) {
    properties.set_tracked_isotopic_hydrogens(std::move(isotopes));
  }

  /// The id and element before the properties, whose store may make its block when compared.
  friend bool operator==(const Atom& a, const Atom& b) {
    return a.id == b.id && a.element == b.element && a.properties == b.properties;
  }
};

// Every atom of a held molecule is a row: a change that pads it again should be a decision.
static_assert(sizeof(Atom) == 48);

}  // namespace quillmere::model
