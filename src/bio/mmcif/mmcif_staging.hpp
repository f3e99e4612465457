// The mmCIF reader's staged hierarchy and its category readers, shared by the files of this folder.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdb/reader_state.hpp"
#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::bio::mmcif {

using io::CifBlock;
using io::CifReadError;
using io::CifTable;
using io::CifValue;

// ---- cell access ---------------------------------------------------------------------------------

/// The raw text of a cell: empty for an absent column or row.
[[nodiscard]] inline std::string_view raw(const CifTable& t, std::size_t row, std::size_t col) noexcept {
  return t.text(row, col).value_or(std::string_view{});
}
[[nodiscard]] inline bool is_null(std::string_view raw_text) noexcept { return raw_text == "." || raw_text == "?"; }
[[nodiscard]] inline bool has_column(const CifTable& t, std::size_t col) noexcept {
  return col < t.columns.size() && t.columns[col].present;
}
/// A present cell: its column exists and it is not null.
[[nodiscard]] inline bool present(const CifTable& t, std::size_t row, std::size_t col) noexcept {
  return has_column(t, col) && !is_null(raw(t, row, col));
}
/// The content: quotes removed, null and absent cells empty.
[[nodiscard]] inline std::string_view content(const CifTable& t, std::size_t row, std::size_t col) noexcept {
  return io::cif_value_as_string(raw(t, row, col));
}
[[nodiscard]] inline double f64_or_nan(const CifTable& t, std::size_t row, std::size_t col) noexcept {
  const auto v = t.text(row, col);
  return !v ? std::numeric_limits<double>::quiet_NaN()
            : io::cif_value_as_f64(*v, std::numeric_limits<double>::quiet_NaN());
}
/// The raw insertion-code cell when its column exists.
[[nodiscard]] inline std::optional<std::string_view> optional_raw(const CifTable& t, std::size_t row, std::size_t col) {
  if (!has_column(t, col)) return std::nullopt;
  return raw(t, row, col);
}
/// None for a null cell, else the integer of the raw text (an absent cell reads as empty text).
[[nodiscard]] Result<std::optional<std::int32_t>, CifReadError> read_optional_table_i32(const CifTable& t,
                                                                                        std::size_t row,
                                                                                        std::size_t col);
/// The table of `prefix` with `tags`, "?" marking optional ones.
[[nodiscard]] Result<CifTable, CifReadError> find_table(const CifBlock& block, std::string_view prefix,
                                                        std::initializer_list<std::string_view> tags);
/// The twelve columns of a 3 x 3 matrix with its vector: row 1 and vector element 1, then rows 2, 3.
[[nodiscard]] std::vector<std::string> mmcif_transform_tags(std::string_view matrix, std::string_view vector);
/// The transform in the first twelve columns of `row`; unreadable numbers are NaN.
[[nodiscard]] BioTransform read_mmcif_transform(const CifTable& t, std::size_t row) noexcept;
/// A table of the twelve transform columns of `matrix`/`vector` followed by `extra` tags.
[[nodiscard]] Result<CifTable, CifReadError> find_transform_table(const CifBlock& block, std::string_view prefix,
                                                                  std::string_view matrix, std::string_view vector,
                                                                  std::initializer_list<std::string_view> extra);

/// Tab, line feed, vertical tab, form feed, carriage return or space.
[[nodiscard]] constexpr bool is_cif_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The pieces of `text` between commas, verbatim; an empty text gives one empty piece.
[[nodiscard]] std::vector<std::string> split_commas(std::string_view text);

/// The address of a residue reference: sequence number unless missing, insertion code unless blank.
[[nodiscard]] ResidueAddress residue_address(const PdbSeqId& id, const ResidueName& name) noexcept;

// ---- staged hierarchy ----------------------------------------------------------------------------

/// Six U values of an atom id, keyed by the id's content.
using AnisotropicUMap = std::unordered_map<std::string, std::array<float, 6>>;

struct MmcifStagedAtom {
  const std::array<float, 6>* anisou = nullptr;  // the entry of its id in the staged map, if any
  double x = 0, y = 0, z = 0;
  std::int32_t serial = 0;
  float occupancy = 1, b_iso = 20, d_fraction = 0;
  std::int16_t tls_group_id = -1;
  std::optional<std::uint8_t> altloc;
  std::uint8_t atomic_number = 0;
  bool deuterium = false;
  std::int8_t charge = 0;
  BioCalcFlag calc_flag = BioCalcFlag::NotSet;
  AtomName name;
};

struct MmcifStagedResidue {
  std::vector<std::uint32_t> atoms;
  std::string subchain;
  std::optional<std::string> entity_id;
  std::optional<std::int32_t> label_seq;
  PdbSeqId seq_id{k_missing_seq_num, std::nullopt};
  std::optional<BioSiftsUnpResidue> sifts_unp;
  ResidueAddress address;
  std::optional<std::uint8_t> het_flag;
  EntityKind entity_kind = EntityKind::Unknown;
};

/// The key under which a chain's lookup finds a residue: the address with its insertion code
/// folded (bit 5 cleared, a blank or NUL code absent), so that the PDB reader's exact hash and
/// comparison see the codes a and A, and a blank and none, as equal.
[[nodiscard]] ResidueAddress mmcif_residue_key(const ResidueAddress& a) noexcept;

struct MmcifStagedChain {
  std::string name;
  std::vector<MmcifStagedResidue> residues;
  ChainSourceIds source_ids;
  /// The first residue of each key, so that a chain of thousands of residues reads in linear time.
  pdb::ResidueLookup lookup;
};

struct MmcifStagedModel {
  std::vector<MmcifStagedChain> chains;
  std::int32_t number = 0;
};

struct MmcifAtomSites {
  std::vector<MmcifStagedModel> models;
  std::vector<MmcifStagedAtom> atoms;
};

struct MmcifStagedEntity {
  std::string id;
  std::vector<std::string> full_sequence;
  std::vector<BioEntityDbRef> dbrefs;
  std::vector<std::string> subchains;
  std::vector<std::string> sifts_unp_accessions;
  EntityKind kind = EntityKind::Unknown;
  PolymerKind polymer_kind = PolymerKind::Unknown;
};

struct MmcifAnnotations {
  std::vector<BioHelix> helices;
  std::vector<BioSheet> sheets;
  std::vector<BioConnection> connections;
  std::vector<BioCisPep> cispeps;
  std::vector<BioModRes> mod_residues;
};

// ---- category readers ----------------------------------------------------------------------------

[[nodiscard]] bool atom_site_has_d_fraction(const CifTable& t) noexcept;
/// The atoms find their anisotropic displacements in `anisou`, which must outlive the result.
[[nodiscard]] Result<MmcifAtomSites, errors::MmcifAtomSiteError> read_mmcif_atom_sites(const CifTable& t,
                                                                                       bool has_d_fraction,
                                                                                       const AnisotropicUMap& anisou);
[[nodiscard]] Result<std::vector<MmcifStagedEntity>, errors::MmcifEntitySequenceError> read_mmcif_entities(
    const CifBlock& block, const std::vector<MmcifStagedModel>& models);
void assign_mmcif_residue_entity_kinds(std::vector<MmcifStagedModel>& models,
                                       const std::vector<MmcifStagedEntity>& entities);
[[nodiscard]] Result<std::vector<BioHelix>, errors::MmcifHelixError> read_mmcif_helices(const CifBlock& block);
[[nodiscard]] Result<std::vector<BioSheet>, errors::MmcifSheetError> read_mmcif_sheets(const CifBlock& block);
[[nodiscard]] Result<std::vector<BioConnection>, errors::MmcifConnectionError> read_mmcif_connections(
    const CifBlock& block, const std::vector<MmcifStagedModel>& models);
[[nodiscard]] Result<std::vector<BioCisPep>, errors::MmcifCisPeptideError> read_mmcif_cis_peptides(
    const CifBlock& block);
[[nodiscard]] Result<std::vector<BioModRes>, errors::MmcifModifiedResidueError> read_mmcif_modified_residues(
    const CifBlock& block);
[[nodiscard]] Result<std::vector<BioAssembly>, errors::MmcifAssemblyError> read_mmcif_assemblies(const CifBlock& block);
[[nodiscard]] Result<void, errors::MmcifSiftsError> read_mmcif_sifts(const CifBlock& block,
                                                                     std::vector<MmcifStagedEntity>& entities,
                                                                     std::vector<MmcifStagedModel>& models);

struct CcdRestorationPair {
  std::string code, placeholder;
};
[[nodiscard]] Result<std::vector<CcdRestorationPair>, CifReadError> read_ccd_restoration_pairs(const CifBlock& block);
[[nodiscard]] Result<void, errors::MmcifSequenceRestoreError> restore_ccd_codes(
    const std::vector<CcdRestorationPair>& pairs, MmcifAnnotations& notes, std::vector<MmcifStagedEntity>& entities,
    std::vector<MmcifStagedModel>& models);

void collect_mmcif_info_tag(const CifBlock& block, BioStructureSourceState& state, std::string_view tag);
[[nodiscard]] Result<void, CifReadError> read_mmcif_reflections(const CifBlock& block,
                                                                std::vector<BioExperimentInfo>& experiments);
[[nodiscard]] Result<void, CifReadError> read_mmcif_software(const CifBlock& block, BioMetadata& metadata);
[[nodiscard]] Result<std::vector<BioNcsOperator>, errors::MmcifTransformError> read_mmcif_ncs_operators(
    const CifBlock& block, BioStructureSourceState& state);
[[nodiscard]] Result<void, errors::MmcifTransformError> read_mmcif_fractional_transform(const CifBlock& block,
                                                                                        BioCrystalInfo& crystal);
[[nodiscard]] Result<void, errors::MmcifTransformError> read_mmcif_origx(const CifBlock& block,
                                                                         BioStructureSourceState& state);
[[nodiscard]] Result<AnisotropicUMap, CifReadError> read_mmcif_anisotropic_u(const CifBlock& block);

/// The staged pieces the materialisation turns into structure tables.
struct MmcifStaged {
  BioStructureSourceState source;
  BioMetadata metadata;
  BioCrystalInfo crystal;
  std::vector<BioNcsOperator> ncs;
  std::vector<BioAssembly> assemblies;
  std::vector<MmcifStagedEntity> entities;
  MmcifAtomSites sites;
  AnisotropicUMap anisou;
  MmcifAnnotations notes;
};
[[nodiscard]] Result<BioStructureParts, errors::BioMmcifReadError> materialize_mmcif_structure(MmcifStaged staged);

}  // namespace quillmere::bio::mmcif
