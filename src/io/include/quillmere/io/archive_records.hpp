// Archive records as decoded from the three version-2 sections, before any model rule is applied:
// codes stay in archive numbering where the assembly translates or checks them, and lists that the
// assembly checks for repeated keys stay lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/io/archive.hpp"
#include "quillmere/io/archive_storage.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/sdf_property_list_target.hpp"

namespace quillmere::io::archive {

using TextPair = std::pair<std::string, std::string>;

/// One named value; `computed` marks a computed property.
struct PropertyRecord {
  std::string name;
  model::PropertyValue value;
  bool computed = false;
};

struct PropertyListRecord {
  types::SdfPropertyListTarget target = types::SdfPropertyListTarget::Atom;
  std::string name;
  std::vector<std::optional<model::PropertyValue>> values;
};

struct AtomRecord {
  std::uint8_t element = 0;  // checked against the periodic table by the assembly
  std::int8_t formal_charge = 0;
  std::optional<std::uint16_t> isotope;
  types::ChiralTag chiral_tag = types::ChiralTag::Unspecified;
  std::optional<std::uint32_t> chiral_permutation;
  bool unknown_stereo = false;
  std::optional<std::int32_t> mol_parity;
  std::optional<std::int32_t> mol_inversion_flag;
  std::uint8_t radical_electrons = 0;
  bool is_aromatic = false;
  types::Hybridization hybridization = types::Hybridization::Unspecified;
  std::optional<std::uint32_t> atom_map;
  bool no_implicit = false;
  bool implicit_hydrogen = false;
  std::uint8_t explicit_hydrogens = 0;
  std::vector<std::uint16_t> tracked_isotopic_hydrogens;
  std::vector<PropertyRecord> props;
  /// Read instead of `props` (which is then empty) when the list holds exactly what the perception
  /// leaves on a ranked atom: the computed list naming "_CIPRank", the rank as a UInt, perhaps
  /// "_ChiralityPossible" = 1 after it, none of them flagged computed. Most atoms' lists are that.
  struct RankedProps {
    std::uint32_t rank = 0;
    bool possible = false;
    friend bool operator==(const RankedProps&, const RankedProps&) = default;
  };
  std::optional<RankedProps> ranked_props;
  std::uint64_t temporary_flags = 0;
  model::Box<model::AtomPdbResidueInfo> pdb;  // boxed: rare, and large beside the rest
  std::optional<std::vector<std::pair<std::uint64_t, std::string>>> attachments;
};

struct BondRecord {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint8_t order = 0;      // archive code
  std::uint8_t stereo = 0;     // archive code (equal to the model's)
  std::uint8_t direction = 0;  // archive code
  bool is_aromatic = false;
  bool is_conjugated = false;
  std::optional<std::array<std::uint64_t, 2>> stereo_pair;
  bool unknown_stereo = false;
  std::vector<PropertyRecord> props;
  std::uint64_t temporary_flags = 0;
  std::optional<std::vector<std::uint64_t>> stereo_list;
};

struct Conformer2Record {
  std::uint64_t id = 0;
  std::vector<model::Point2D> coords;
  std::vector<TextPair> props;
};

struct Conformer3Record {
  std::uint64_t id = 0;
  std::vector<model::Point3D> coords;
  bool is_3d = false;
  std::vector<TextPair> props;
};

/// A substance group with every field but the roles and properties in model form.
struct SGroupRecord {
  model::SubstanceGroup group;
  std::vector<std::pair<std::uint64_t, model::SGroupBondRole>> bond_roles;
  std::vector<std::pair<std::string, model::PropertyValue>> props;
};

struct MoleculeStateRecord {
  std::vector<AtomRecord> atoms;
  std::vector<BondRecord> bonds;
  std::vector<Conformer2Record> conformers_2d;
  std::vector<Conformer3Record> conformers_3d;
  std::optional<types::CoordinateDimension> source_coordinate_dim;
  std::optional<std::vector<types::CoordinateDimension>> source_conformer_order;
  std::vector<SGroupRecord> substance_groups;
  std::vector<model::StereoGroup> stereo_groups;
  std::optional<std::string> name;
  std::vector<PropertyRecord> props;
  /// Read instead of `props` (which is then empty) when the list holds exactly what a read leaves
  /// on its molecule: the computed list naming "numArom" and "_StereochemDone", "numArom" as an Int
  /// from 0 to 63 (this count), "_StereochemDone" = 1, none of them flagged computed.
  std::optional<std::int32_t> read_form_aromatic_count;
  std::vector<TextPair> sdf_data_fields;
  std::vector<PropertyListRecord> sdf_property_lists;
};

/// A stored ring state as the section readers read it, the tables at the archive's 64 bits.
struct RingRecord {
  bool initialized = false;
  std::uint8_t find_type = 0;
  std::uint64_t atom_extent = 0;
  std::uint64_t bond_extent = 0;
  core::IndexRows atom_rings;
  core::IndexRows bond_rings;
  core::IndexRows atom_ring_families;
  core::IndexRows bond_ring_families;
  std::optional<std::uint64_t> relevant_cycle_count;
  std::vector<std::vector<bool>> fused_rings;
  std::vector<std::uint64_t> num_fused_bonds;
};

/// The same as the written layout's reader reads it: the two ring tables written straight into the
/// block the ring state then holds. It reads only tables of as many rows and entries as each other,
/// every entry within 32 bits and extents within the topology's counts, and leaves any other archive
/// to the section readers.
struct CompactRingRecord {
  bool initialized = false;
  std::uint8_t find_type = 0;
  std::uint64_t atom_extent = 0;
  std::uint64_t bond_extent = 0;
  core::SourceRingInfo::StoredTables tables;
  core::IndexRows atom_ring_families;
  core::IndexRows bond_ring_families;
  std::optional<std::uint64_t> relevant_cycle_count;
  std::vector<std::vector<bool>> fused_rings;
  std::vector<std::uint64_t> num_fused_bonds;
};

using ValenceRecord = ValenceRows;

struct DerivedStateRecord {
  std::uint16_t validity_bits = 0;
  std::optional<RingRecord> rings;
  std::optional<RingRecord> ring_families;
  std::optional<ValenceRecord> valence;
};

/// The same as the written layout's reader reads it, the ring records in their compact form.
struct WrittenDerivedRecord {
  std::uint16_t validity_bits = 0;
  std::optional<CompactRingRecord> rings;
  std::optional<CompactRingRecord> ring_families;
  std::optional<ValenceRecord> valence;
};

/// The manifest of a version-2 archive.
struct MetadataRecord {
  std::string producer_version;
  std::string codec_name;
  std::uint16_t format_a = 0;
  std::uint16_t format_b = 0;
};

// Readers of the records that lie inside another record; each reads the record's own framing.
[[nodiscard]] SResult<model::PropertyValue> read_property_value(StorageReader& r);
[[nodiscard]] SResult<std::vector<PropertyRecord>> read_property_list(StorageReader& r);
[[nodiscard]] SResult<AtomRecord> read_atom_record(StorageReader& r);
[[nodiscard]] SResult<SGroupRecord> read_sgroup_record(StorageReader& r);

/// Section readers: the entry count has been read and the record's level entered by the caller.
[[nodiscard]] SResult<MoleculeStateRecord> read_molecule_state(StorageReader& r, std::uint64_t count);
[[nodiscard]] SResult<DerivedStateRecord> read_derived_state(StorageReader& r, std::uint64_t count);
[[nodiscard]] SResult<MetadataRecord> read_metadata(StorageReader& r, std::uint64_t count);

/// The assembly's row of the atom or bond at `position`, from its record, with every check and
/// translation `assemble_molecule_state` makes of it.
[[nodiscard]] Result<model::Atom, PickleError> atom_from_record(std::uint64_t position, AtomRecord&& record);
[[nodiscard]] Result<model::Bond, PickleError> bond_from_record(std::uint64_t position, BondRecord&& record,
                                                                model::WideBondEnds& ends);

/// What `read_written_sections` reads: the atom and bond rows, built as they are read, and the
/// records of the rest (whose own atom and bond lists stay empty).
struct WrittenRows {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  model::WideBondEnds ends;
  MoleculeStateRecord state;
  WrittenDerivedRecord derived;
};

/// Reads a version-2 archive's three sections (manifest, molecule state, derived state) when every
/// record is laid out as the writer lays it out and no section needs a field the general readers
/// alone handle (substance groups, stereo groups, SD property lists, PDB data, attachment orders),
/// building each atom and bond row as the assembly would. False otherwise, also for bytes that are
/// wrong or a row the assembly refuses, and the section readers then read the same bytes to report.
/// On true, `assemble_built_rows` of `out` gives what the section readers and the assembly give.
[[nodiscard]] bool read_written_sections(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> state,
                                         std::span<const std::uint8_t> derived, WrittenRows& out);

/// `assemble_built_rows` of what `read_written_sections` read: the same checks in the same order.
[[nodiscard]] Result<NativeStateV2, PickleError> assemble_built_rows(std::vector<model::Atom>&& atoms,
                                                                     std::vector<model::Bond>&& bonds,
                                                                     const model::WideBondEnds& ends,
                                                                     MoleculeStateRecord& state,
                                                                     WrittenDerivedRecord& derived);

/// The ranked form's bytes around its rank (the list count, 0x02 or 0x03, comes before them): the
/// computed list naming "_CIPRank" and the entry's head up to the UInt's varint, then the flags off.
inline constexpr std::uint8_t k_ranked_head[] = {0x03, 0x00, 0x0f, '_', '_', 'c', 'o',  'm',  'p',  'u',  't',  'e',
                                                 'd',  'P',  'r',  'o', 'p', 's', 0x01, 0x06, 0x01, 0x08, '_',  'C',
                                                 'I',  'P',  'R',  'a', 'n', 'k', 0x02, 0x00, 0x03, 0x00, 0x08, '_',
                                                 'C',  'I',  'P',  'R', 'a', 'n', 'k',  0x01, 0x02};
inline constexpr std::uint8_t k_ranked_flag_off[] = {0x02, 0x00};
/// The possible-centre flag's entry after them, in a list of three: "_ChiralityPossible" = Int 1.
inline constexpr std::uint8_t k_possible_entry[] = {0x03, 0x00, 0x12, '_',  'C',  'h',  'i',  'r', 'a',
                                                    'l',  'i',  't',  'y',  'P',  'o',  's',  's', 'i',
                                                    'b',  'l',  'e',  0x01, 0x01, 0x02, 0x02, 0x00};

/// The ranked form of an atom's property list (`AtomRecord::RankedProps`) at the start of
/// `bytes`, and in `taken` the bytes it spans; nothing when the bytes are anything else.
[[nodiscard]] std::optional<AtomRecord::RankedProps> match_ranked_props(std::span<const std::uint8_t> bytes,
                                                                        std::size_t& taken) noexcept;

/// Bond codes in archive numbering and back.
[[nodiscard]] types::BondOrder bond_order_from_archive(std::uint8_t code) noexcept;
[[nodiscard]] std::uint8_t bond_order_to_archive(types::BondOrder order) noexcept;
[[nodiscard]] types::BondDirection bond_direction_from_archive(std::uint8_t code) noexcept;
[[nodiscard]] std::uint8_t bond_direction_to_archive(types::BondDirection direction) noexcept;

}  // namespace quillmere::io::archive
