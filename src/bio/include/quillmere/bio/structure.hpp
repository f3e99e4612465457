// The biomolecular structure: sixteen shared, immutable tables of rows and records, their owned
// form (`BioStructureParts`) and the checked constructor that turns one into the other.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/bio/identifiers.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::bio {

using errors::BioStructureError;

// Row ids are 32-bit indices into their tables; every indexed table holds fewer than 2^32 rows.
using BioModelId = std::uint32_t;
using BioChainId = std::uint32_t;
using BioResidueId = std::uint32_t;
using BioAtomId = std::uint32_t;
using BioEntityId = std::uint32_t;
using BioAssemblyId = std::uint32_t;

/// A contiguous run of child rows.
struct BioRowSpan {
  std::uint32_t start = 0;
  std::uint32_t len = 0;
  /// The end in full width, so that a span past the 32-bit range does not fold back.
  [[nodiscard]] constexpr std::uint64_t end() const noexcept { return std::uint64_t{start} + len; }
  friend constexpr bool operator==(const BioRowSpan&, const BioRowSpan&) = default;
};

enum class ChainKind : std::uint8_t {
  Protein,
  Dna,
  Rna,
  ProteinDnaComplex,
  ProteinRnaComplex,
  LigandOnly,
  WaterOnly,
  Mixed,
  Unknown
};
enum class ResidueKind : std::uint8_t { AminoAcid, Dna, Rna, Saccharide, Water, Buffer, Ligand, Unknown };
enum class EntityKind : std::uint8_t { Unknown, Polymer, NonPolymer, Branched, Water };
enum class PolymerKind : std::uint8_t {
  Unknown,
  PeptideL,
  PeptideD,
  Dna,
  Rna,
  DnaRnaHybrid,
  SaccharideD,
  SaccharideL,
  Pna,
  CyclicPseudoPeptide,
  Other
};
enum class BioCalcFlag : std::uint8_t { NotSet, NoHydrogen, Determined, Calculated, Dummy };
enum class ResidueInfoKind : std::uint8_t { Unknown, Aa, Aad, Paa, Maa, Rna, Dna, Buf, Hoh, Pyr, Ket, Els };
enum class BioConnectionKind : std::uint8_t { Covale, Disulf, Hydrog, MetalC, Unknown };
enum class BioAsu : std::uint8_t { Same, Different, Any };
enum class BioHelixClass : std::uint8_t {
  UnknownHelix,
  RAlpha,
  ROmega,
  RPi,
  RGamma,
  R310,
  LAlpha,
  LOmega,
  LGamma,
  Helix27,
  HelixPolyProlineNone
};
enum class BioAssemblySpecialKind : std::uint8_t {
  NotApplicable,
  CompleteIcosahedral,
  RepresentativeHelical,
  CompletePoint
};
enum class BioSoftwareClassification : std::uint8_t {
  DataCollection,
  DataExtraction,
  DataProcessing,
  DataReduction,
  DataScaling,
  ModelBuilding,
  Phasing,
  Refinement,
  Unspecified
};

// ---- source identity -------------------------------------------------------------------------

struct ChainSourceIds {
  std::optional<PdbChainId> auth_chain_id;
  std::optional<std::string> label_asym_id;
  friend bool operator==(const ChainSourceIds&, const ChainSourceIds&) = default;
};

struct ResidueSourceIds {
  std::optional<PdbSeqId> seq_id;
  std::optional<std::int32_t> label_seq_id;
  std::optional<std::array<std::uint8_t, 4>> segment_id;
  std::optional<std::string> subchain_id;
  std::optional<std::string> label_entity_id;
  friend bool operator==(const ResidueSourceIds&, const ResidueSourceIds&) = default;
};

/// The segment text: the four bytes up to the last one that is neither NUL nor blank.
[[nodiscard]] std::string_view segment_text(const std::array<std::uint8_t, 4>& segment) noexcept;

struct AtomSourceIds {
  std::optional<PdbAtomSerial> serial;
  friend bool operator==(const AtomSourceIds&, const AtomSourceIds&) = default;
};

struct EntitySourceIds {
  std::string source_entity_id;
  friend bool operator==(const EntitySourceIds&, const EntitySourceIds&) = default;
};

// ---- hierarchy rows --------------------------------------------------------------------------

struct BioModelRow {
  BioRowSpan chain_span;
  std::optional<std::int32_t> source_model_number;
  friend bool operator==(const BioModelRow&, const BioModelRow&) = default;
};

struct BioChainRow {
  BioModelId model_id = 0;
  std::optional<BioEntityId> entity_id;
  BioRowSpan residue_span;
  ChainKind kind = ChainKind::Unknown;
  ChainSourceIds source;
  friend bool operator==(const BioChainRow&, const BioChainRow&) = default;
};

struct BioSiftsUnpResidue {
  std::optional<std::uint8_t> residue;
  std::uint8_t accession_index = 0;
  std::uint16_t number = 0;
  friend bool operator==(const BioSiftsUnpResidue&, const BioSiftsUnpResidue&) = default;
};

struct BioResidueRow {
  BioChainId chain_id = 0;
  BioRowSpan atom_span;
  ResidueName name;
  ResidueInfoKind residue_info_kind = ResidueInfoKind::Unknown;
  ResidueKind kind = ResidueKind::Unknown;
  EntityKind entity_kind = EntityKind::Unknown;
  std::optional<BioEntityId> entity_id;
  std::optional<std::uint8_t> het_flag;
  ResidueSourceIds source;
  BioSiftsUnpResidue sifts_unp;
  friend bool operator==(const BioResidueRow&, const BioResidueRow&) = default;
};

struct BioAtomRow {
  std::optional<std::array<std::uint8_t, 24>> pdb_coordinate_text;
  BioResidueId residue_id = 0;
  AtomName name;
  types::Element element;
  std::optional<std::uint16_t> isotope_mass_number;
  std::optional<AltLocLabel> altloc;
  std::int8_t formal_charge = 0;
  BioCalcFlag calc_flag = BioCalcFlag::NotSet;
  double occupancy = 0;
  double b_iso = 0;
  std::array<double, 6> anisou{};
  std::int16_t tls_group_id = 0;
  double fraction = 0;
  AtomSourceIds source;
  friend bool operator==(const BioAtomRow&, const BioAtomRow&) = default;
};

struct BioEntityDbRef {
  std::string db_name, accession_code, id_code, isoform;
  PdbSeqId seq_begin, seq_end, db_begin, db_end;
  std::optional<std::int32_t> label_seq_begin, label_seq_end;
  friend bool operator==(const BioEntityDbRef&, const BioEntityDbRef&) = default;
};

struct BioEntityRow {
  EntityKind kind = EntityKind::Unknown;
  PolymerKind polymer_kind = PolymerKind::Unknown;
  bool reflects_microhetero = false;
  std::vector<std::string> full_sequence;
  std::vector<BioEntityDbRef> dbrefs;
  std::vector<std::string> sifts_unp_accessions;
  std::vector<std::string> subchains;
  EntitySourceIds source;
  friend bool operator==(const BioEntityRow&, const BioEntityRow&) = default;
};

using Position = std::array<double, 3>;

struct BioCoordinateBlock {
  std::vector<Position> positions;
  friend bool operator==(const BioCoordinateBlock&, const BioCoordinateBlock&) = default;
};

// ---- addresses and the records that use them -------------------------------------------------

struct ResidueAddress {
  std::optional<std::int32_t> sequence_number;
  std::optional<std::uint8_t> insertion_code;
  std::array<std::uint8_t, 4> segment{};
  std::uint8_t segment_len = 0;
  ResidueName name;
  /// Exact equality of every field; `same_residue` is the readers' looser comparison.
  friend bool operator==(const ResidueAddress&, const ResidueAddress&) = default;
};

/// Whether two addresses name one residue: equal numbers, segment texts and names, and insertion
/// codes equal with an absent code taken as a blank.
[[nodiscard]] bool same_residue(const ResidueAddress& a, const ResidueAddress& b) noexcept;

/// Whether two insertion codes name the same residue: equal bytes, or one absent and the other a blank.
[[nodiscard]] bool same_insertion_code(std::optional<std::uint8_t> a, std::optional<std::uint8_t> b) noexcept;

struct AtomAddress {
  PdbChainId chain_name;
  ResidueAddress residue;
  std::string logical_atom_name;
  std::uint8_t altloc = 0;  // 0: none, '*': any
  friend bool operator==(const AtomAddress&, const AtomAddress&) = default;
};

struct BioConnection {
  std::string name;
  std::string link_id;
  BioConnectionKind kind = BioConnectionKind::Unknown;
  BioAsu asu = BioAsu::Any;
  AtomAddress partner1, partner2;
  double reported_distance = 0;
  std::array<std::int16_t, 4> reported_sym{};
  friend bool operator==(const BioConnection&, const BioConnection&) = default;
};

struct BioCisPep {
  AtomAddress partner_c, partner_n;
  std::int32_t model_num = 0;
  std::uint8_t only_altloc = 0;
  double reported_angle = 0;
  friend bool operator==(const BioCisPep&, const BioCisPep&) = default;
};

struct BioModRes {
  PdbChainId chain_name;
  ResidueAddress res_id;
  std::string parent_comp_id, mod_id, details;
  friend bool operator==(const BioModRes&, const BioModRes&) = default;
};

struct BioHelix {
  AtomAddress start, end;
  BioHelixClass pdb_helix_class = BioHelixClass::UnknownHelix;
  std::int32_t length = 0;
  friend bool operator==(const BioHelix&, const BioHelix&) = default;
};

struct BioStrand {
  AtomAddress start, end, hbond_atom2, hbond_atom1;
  std::int32_t sense = 0;
  std::string name;
  friend bool operator==(const BioStrand&, const BioStrand&) = default;
};

struct BioSheet {
  std::string name;
  std::vector<BioStrand> strands;
  friend bool operator==(const BioSheet&, const BioSheet&) = default;
};

// ---- metadata --------------------------------------------------------------------------------

struct BioReflectionsInfo {
  double resolution_high = 0, resolution_low = 0, completeness = 0, redundancy = 0, r_merge = 0, r_sym = 0,
         mean_i_over_sigma = 0;
  friend bool operator==(const BioReflectionsInfo&, const BioReflectionsInfo&) = default;
};

struct BioExperimentInfo {
  std::string method;
  std::int32_t number_of_crystals = 0, unique_reflections = 0;
  BioReflectionsInfo reflections;
  double b_wilson = 0;
  std::vector<BioReflectionsInfo> shells;
  std::vector<std::string> diffraction_ids;
  friend bool operator==(const BioExperimentInfo&, const BioExperimentInfo&) = default;
};

struct BioDiffractionInfo {
  std::string id;
  double temperature = 0;
  std::string source, source_type, synchrotron, beamline, wavelengths, scattering_type;
  std::uint8_t mono_or_laue = 0;
  std::string monochromator, collection_date, optics, detector, detector_make;
  friend bool operator==(const BioDiffractionInfo&, const BioDiffractionInfo&) = default;
};

struct BioExperimentalCrystalInfo {
  std::string id, description;
  double ph = 0;
  std::string ph_range;
  std::vector<BioDiffractionInfo> diffractions;
  friend bool operator==(const BioExperimentalCrystalInfo&, const BioExperimentalCrystalInfo&) = default;
};

struct BioBasicRefinementInfo {
  double resolution_high = 0, resolution_low = 0, completeness = 0;
  std::int32_t reflection_count = 0, work_set_count = 0, rfree_set_count = 0;
  double r_all = 0, r_work = 0, r_free = 0, cc_fo_fc_work = 0, cc_fo_fc_free = 0, fsc_work = 0, fsc_free = 0,
         cc_intensity_work = 0, cc_intensity_free = 0;
  friend bool operator==(const BioBasicRefinementInfo&, const BioBasicRefinementInfo&) = default;
};

struct BioRefinementRestraint {
  std::string name;
  std::int32_t count = 0;
  double weight = 0;
  std::string function;
  double dev_ideal = 0;
  friend bool operator==(const BioRefinementRestraint&, const BioRefinementRestraint&) = default;
};

struct BioTlsSelection {
  PdbChainId chain;
  PdbSeqId res_begin, res_end;
  std::string details;
  friend bool operator==(const BioTlsSelection&, const BioTlsSelection&) = default;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

struct BioTlsGroup {
  std::int16_t num_id = 0;
  std::string id;
  std::vector<BioTlsSelection> selections;
  std::array<double, 3> origin{};
  std::array<double, 6> t{}, l{};
  Matrix3 s{};
  friend bool operator==(const BioTlsGroup&, const BioTlsGroup&) = default;
};

struct BioRefinementInfo {
  BioBasicRefinementInfo basic;
  std::string id, cross_validation_method, rfree_selection_method;
  std::int32_t bin_count = 0;
  std::vector<BioBasicRefinementInfo> bins;
  double mean_b = 0;
  std::array<double, 6> aniso_b{};
  double luzzati_error = 0, dpi_blow_r = 0, dpi_blow_rfree = 0, dpi_cruickshank_r = 0, dpi_cruickshank_rfree = 0;
  std::vector<BioRefinementRestraint> restr_stats;
  std::vector<BioTlsGroup> tls_groups;
  std::string remarks;
  friend bool operator==(const BioRefinementInfo&, const BioRefinementInfo&) = default;
};

struct BioSoftwareItem {
  std::string name, version, date, description, contact_author, contact_author_email;
  BioSoftwareClassification classification = BioSoftwareClassification::Unspecified;
  friend bool operator==(const BioSoftwareItem&, const BioSoftwareItem&) = default;
};

struct BioMetadata {
  std::vector<std::string> authors;
  std::vector<BioExperimentInfo> experiments;
  std::vector<BioExperimentalCrystalInfo> crystals;
  std::vector<BioRefinementInfo> refinement;
  std::vector<BioSoftwareItem> software;
  std::string solved_by, starting_model, remark_300_detail;
  friend bool operator==(const BioMetadata&, const BioMetadata&) = default;
};

// ---- transforms, crystal, NCS, assemblies ----------------------------------------------------

/// A rigid transform: matrix times p plus translation.
struct BioTransform {
  Matrix3 matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::array<double, 3> translation{};

  /// This transform after `b`.
  [[nodiscard]] BioTransform combine(const BioTransform& b) const noexcept;
  [[nodiscard]] Position apply(const Position& p) const noexcept;
  /// Whether every matrix and translation entry differs from `other`'s by at most `epsilon`. A
  /// difference that is not a number fails, in the matrix as in the translation.
  [[nodiscard]] bool approx(const BioTransform& other, double epsilon) const noexcept;
  friend bool operator==(const BioTransform&, const BioTransform&) = default;
};

struct BioStructureSourceState {
  std::string name;
  double resolution = 0;
  std::map<std::int32_t, std::vector<std::int32_t>> conect_map;
  bool has_d_fraction = false;
  std::int32_t non_ascii_line = 0;
  std::uint8_t ter_status = 0;
  bool has_origx = false;
  BioTransform origx;
  std::map<std::string, std::string> info;
  std::vector<std::string> raw_remarks;
  friend bool operator==(const BioStructureSourceState&, const BioStructureSourceState&) = default;
};

struct BioCrystalCell {
  double a = 1, b = 1, c = 1, alpha = 90, beta = 90, gamma = 90;
  friend bool operator==(const BioCrystalCell&, const BioCrystalCell&) = default;
};

struct BioNcsOperator {
  std::string id;
  bool given = false;
  BioTransform transform;
  friend bool operator==(const BioNcsOperator&, const BioNcsOperator&) = default;
};

struct BioCrystalInfo {
  BioCrystalCell cell;
  std::optional<std::string> space_group_hm;
  std::optional<std::string> z_pdb;
  BioTransform orthogonal;
  BioTransform fractional;
  double volume = 1;
  std::array<double, 3> reciprocal_lengths{1, 1, 1};
  std::array<double, 3> reciprocal_cosines{};
  bool explicit_matrices = false;
  std::int16_t cs_count = 0;
  std::vector<BioTransform> symmetry_images;

  /// Sets the cell and derives the transforms, volume and reciprocal values. A gamma of exactly 0
  /// (a file without a cell) changes nothing; an angle whose sine is 0 stores the cell, keeps the
  /// derived values and fails with `ImpossibleCrystalAngle`.
  [[nodiscard]] Result<void, BioStructureError> set_cell(double a, double b, double c, double alpha, double beta,
                                                         double gamma);
  /// Takes a fractionalisation matrix given by a file, unless it matches the current one or does not
  /// fit a 1 x 1 x 1 cell.
  void set_fractional_matrix(const BioTransform& f);
  void set_space_group_hm(std::string text) { space_group_hm = std::move(text); }
  /// An empty text leaves the Z value as it is.
  void set_z_pdb(std::string text) {
    if (!text.empty()) z_pdb = std::move(text);
  }
  /// Refills `cs_count` and `symmetry_images` from the space group and the NCS operators not given.
  void setup_symmetry_images(const std::vector<BioNcsOperator>& ncs);
  /// Whether the cell is a real crystal cell rather than the 1 x 1 x 1 of non-crystallographic models.
  [[nodiscard]] bool is_crystal() const noexcept { return cell.a != 1.0 && fractional.matrix[0][0] != 1.0; }

  friend bool operator==(const BioCrystalInfo&, const BioCrystalInfo&) = default;
};

struct BioAssemblyOperator {
  std::optional<std::string> name;
  std::optional<std::string> operator_type;
  BioTransform transform;
  friend bool operator==(const BioAssemblyOperator&, const BioAssemblyOperator&) = default;
};

struct BioAssemblyGenerator {
  std::vector<std::string> chains, subchains;
  std::vector<BioAssemblyOperator> operators;
  friend bool operator==(const BioAssemblyGenerator&, const BioAssemblyGenerator&) = default;
};

struct BioAssembly {
  std::string name;
  bool author_determined = false, software_determined = false;
  BioAssemblySpecialKind special_kind = BioAssemblySpecialKind::NotApplicable;
  std::int32_t oligomeric_count = 0;
  std::string oligomeric_details, software_name;
  double buried_surface_area = 0, surface_area = 0, solvent_free_energy_change = 0;
  std::vector<BioAssemblyGenerator> generators;
  friend bool operator==(const BioAssembly&, const BioAssembly&) = default;
};

// ---- the structure -------------------------------------------------------------------------------

/// The owned, unshared form of a structure: one list or record per table.
struct BioStructureParts {
  BioCoordinateFormat input_format = BioCoordinateFormat::Unknown;
  std::vector<BioModelRow> models;
  std::vector<BioChainRow> chains;
  std::vector<BioResidueRow> residues;
  std::vector<BioAtomRow> atoms;
  std::vector<BioEntityRow> entities;
  std::vector<BioConnection> connections;
  std::vector<BioCisPep> cispeps;
  std::vector<BioModRes> mod_residues;
  std::vector<BioHelix> helices;
  std::vector<BioSheet> sheets;
  BioMetadata metadata;
  BioStructureSourceState source_state;
  BioCoordinateBlock coordinates;
  std::optional<BioCrystalInfo> crystal;
  std::vector<BioNcsOperator> ncs_operators;
  std::vector<BioAssembly> assemblies;
  friend bool operator==(const BioStructureParts&, const BioStructureParts&) = default;
};

/// Checks that the tables of `parts` fit together; reports the first fault in table order.
[[nodiscard]] Result<void, BioStructureError> validate_structure_parts(const BioStructureParts& parts);

template <class T>
using Shared = std::shared_ptr<T>;  // tables are never changed while shared; see into_parts

/// A biomolecular structure: sixteen shared immutable tables and the input format. Copying shares
/// every table; operations that change a part build new tables and share the rest.
class BioStructure {
 public:
  /// Validates `parts` and moves each table into its own shared allocation.
  [[nodiscard]] static Result<BioStructure, BioStructureError> from_parts(BioStructureParts parts);
  /// The tables as owned parts: a table held only by this handle is moved out, any other is copied.
  [[nodiscard]] BioStructureParts into_parts() &&;
  /// A full copy of every table.
  [[nodiscard]] BioStructureParts to_parts() const;
  /// Runs the checks of `from_parts` over this handle's tables.
  [[nodiscard]] Result<void, BioStructureError> validate() const;

  /// The tables a structure edit rebuilds; the other ten are shared with the structure edited.
  struct Hierarchy {
    std::vector<BioModelRow> models;
    std::vector<BioChainRow> chains;
    std::vector<BioResidueRow> residues;
    std::vector<BioAtomRow> atoms;
    BioStructureSourceState source_state;
    BioCoordinateBlock coordinates;
  };
  /// This handle with the coordinates table replaced; every other table stays shared. Unchecked:
  /// the caller validates.
  [[nodiscard]] BioStructure with_coordinates(BioCoordinateBlock coordinates) const;
  /// This handle with the six tables of `h` in place of its own; the other ten stay shared.
  /// Unchecked: the caller validates.
  [[nodiscard]] BioStructure with_hierarchy(Hierarchy h) const;

  [[nodiscard]] BioCoordinateFormat input_format() const noexcept { return input_format_; }
  [[nodiscard]] const std::vector<BioModelRow>& models() const noexcept { return *models_; }
  [[nodiscard]] const std::vector<BioChainRow>& chains() const noexcept { return *chains_; }
  [[nodiscard]] const std::vector<BioResidueRow>& residues() const noexcept { return *residues_; }
  [[nodiscard]] const std::vector<BioAtomRow>& atoms() const noexcept { return *atoms_; }
  [[nodiscard]] const std::vector<BioEntityRow>& entities() const noexcept { return *entities_; }
  [[nodiscard]] const std::vector<BioConnection>& connections() const noexcept { return *connections_; }
  [[nodiscard]] const std::vector<BioCisPep>& cispeps() const noexcept { return *cispeps_; }
  [[nodiscard]] const std::vector<BioModRes>& mod_residues() const noexcept { return *mod_residues_; }
  [[nodiscard]] const std::vector<BioHelix>& helices() const noexcept { return *helices_; }
  [[nodiscard]] const std::vector<BioSheet>& sheets() const noexcept { return *sheets_; }
  [[nodiscard]] const BioMetadata& metadata() const noexcept { return *metadata_; }
  [[nodiscard]] const BioStructureSourceState& source_state() const noexcept { return *source_state_; }
  [[nodiscard]] const BioCoordinateBlock& coordinates() const noexcept { return *coordinates_; }
  [[nodiscard]] const std::optional<BioCrystalInfo>& crystal() const noexcept { return *crystal_; }
  [[nodiscard]] const std::vector<BioNcsOperator>& ncs_operators() const noexcept { return *ncs_operators_; }
  [[nodiscard]] const std::vector<BioAssembly>& assemblies() const noexcept { return *assemblies_; }

  /// Whether two handles hold equal tables (shared or not).
  friend bool operator==(const BioStructure& a, const BioStructure& b);
  /// Whether every table of `other` is the same allocation as this one's.
  [[nodiscard]] bool shares_all_tables(const BioStructure& other) const noexcept;

 private:
  BioStructure() = default;

  Shared<std::vector<BioModelRow>> models_;
  Shared<std::vector<BioChainRow>> chains_;
  Shared<std::vector<BioResidueRow>> residues_;
  Shared<std::vector<BioAtomRow>> atoms_;
  Shared<std::vector<BioEntityRow>> entities_;
  Shared<std::vector<BioConnection>> connections_;
  Shared<std::vector<BioCisPep>> cispeps_;
  Shared<std::vector<BioModRes>> mod_residues_;
  Shared<std::vector<BioHelix>> helices_;
  Shared<std::vector<BioSheet>> sheets_;
  Shared<BioMetadata> metadata_;
  Shared<BioStructureSourceState> source_state_;
  Shared<BioCoordinateBlock> coordinates_;
  Shared<std::optional<BioCrystalInfo>> crystal_;
  Shared<std::vector<BioNcsOperator>> ncs_operators_;
  Shared<std::vector<BioAssembly>> assemblies_;
  BioCoordinateFormat input_format_ = BioCoordinateFormat::Unknown;
};

}  // namespace quillmere::bio
