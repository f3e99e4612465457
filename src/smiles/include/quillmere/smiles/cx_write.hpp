// CXSMILES writing: a SMILES text followed by the CX extension block that carries what SMILES
// cannot (coordinates, labels, atom properties, wedges, typed bonds, link nodes, enhanced stereo,
// substance groups), for a whole molecule or a written fragment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/smiles/write_fragment.hpp"

namespace quillmere::smiles {

/// Which CX fields are written: a set of these bits.
namespace cx_fields {
inline constexpr std::uint32_t k_none = 0;
inline constexpr std::uint32_t k_atom_labels = 1;
inline constexpr std::uint32_t k_molfile_values = 2;
inline constexpr std::uint32_t k_coords = 4;
inline constexpr std::uint32_t k_radicals = 8;
inline constexpr std::uint32_t k_atom_props = 16;
inline constexpr std::uint32_t k_linknodes = 32;
inline constexpr std::uint32_t k_enhanced_stereo = 64;
inline constexpr std::uint32_t k_sgroups = 128;
inline constexpr std::uint32_t k_polymer = 256;
inline constexpr std::uint32_t k_bond_cfg = 512;
inline constexpr std::uint32_t k_bond_atropisomer = 1024;
inline constexpr std::uint32_t k_coordinate_bonds = 2048;
inline constexpr std::uint32_t k_hydrogen_bonds = 4096;
inline constexpr std::uint32_t k_zero_bonds = 8192;
inline constexpr std::uint32_t k_all = 0x7FFFFFFFu;
inline constexpr std::uint32_t k_all_but_coords = k_all & ~k_coords;
}  // namespace cx_fields

/// The conformer the coordinate record is written from: the only one there is, or a 2D or 3D
/// conformer by id.
struct CxCoordinateSelection {
  enum class Kind : std::uint8_t { Auto = 0, TwoD = 1, ThreeD = 2 };
  Kind kind = Kind::Auto;
  std::uint64_t id = 0;  // not used by `Auto`

  [[nodiscard]] static CxCoordinateSelection automatic() noexcept { return {}; }
  [[nodiscard]] static CxCoordinateSelection two_d(std::uint64_t id) noexcept { return {Kind::TwoD, id}; }
  [[nodiscard]] static CxCoordinateSelection three_d(std::uint64_t id) noexcept { return {Kind::ThreeD, id}; }
  friend bool operator==(const CxCoordinateSelection&, const CxCoordinateSelection&) = default;
};

/// "Auto", "TwoD { id: 7 }" or "ThreeD { id: 7 }".
[[nodiscard]] std::string debug_form(const CxCoordinateSelection& selection);

struct CxSmilesWriteParams {
  SmilesWriteParams smiles{};
  std::uint32_t fields = cx_fields::k_all;
  CxCoordinateSelection coordinate_selection{};
  friend bool operator==(const CxSmilesWriteParams&, const CxSmilesWriteParams&) = default;
};

/// A selection written as fragment SMILES, with the CX block of what the text wrote.
struct FragmentCxSmilesWriteParams {
  std::vector<std::uint64_t> atoms;
  CxSmilesWriteParams cx{};
  std::optional<std::vector<std::uint64_t>> bonds{};
  std::optional<std::vector<std::string>> atom_symbols{};
  std::optional<std::vector<std::string>> bond_symbols{};
};

/// Writes the molecule as CXSMILES on a private working copy: the SMILES text, and after one blank
/// the CX block when it holds any record. A molecule without atoms gives the empty text. The
/// coordinate block must have one point per atom in every conformer (`Model`).
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_smiles(const core::MoleculeRef& view,
                                                                            const CxSmilesWriteParams& params);

/// The fragment SMILES of the selection, then the CX block of the written atoms and bonds, read
/// from the molecule as stored (no Kekule form, no stereo preparation; a copy only to turn the
/// relative centres the text gives mirrored, as the whole-molecule writer does). A block failure
/// is `Writer`.
[[nodiscard]] Result<std::string, errors::FragmentSmilesError> write_fragment_cx_smiles(
    const core::MoleculeRef& view, const FragmentCxSmilesWriteParams& params);

/// The block "|...|" for the given output orders, or the empty text when no record is written. It
/// reads the molecule's topology, properties and coordinates; `valence` is the caller's valence rows when it has them.
/// `wedges`, when given, is the wedge choice the wedge and double-bond fields (or, with atropisomer wedges alone, the
/// atropisomer wedge field) use instead of choosing from the molecule (the query writer's own choice, made from the
/// query graph). `bond_numbers`, when given, holds the number each
/// bond record writes for the bond at each output position (`cx_bond_number`); a list of another length is `Model`.
/// `directed`, when given, is the record's topology with the bond directions its SMILES text carries,
/// from which the stereo the coordinates must not configure is judged (the record's own otherwise).
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_block(
    const core::MoleculeRef& record, std::uint32_t fields, std::span<const AtomId> atom_order,
    std::span<const BondId> bond_order, const core::ValenceRows* valence, const CxCoordinateSelection& selection,
    const core::WedgeChoice* wedges = nullptr, std::span<const std::uint64_t> bond_numbers = {},
    const model::Topology* directed = nullptr);

/// The conformer view the wedges of a CX block are chosen from: the points as the block's
/// coordinate text will read back.
struct CxWedgeConformer {
  CxWedgeConformer() = default;
  // The view points into the two lists: a copy would point into the original's.
  CxWedgeConformer(const CxWedgeConformer&) = delete;
  CxWedgeConformer& operator=(const CxWedgeConformer&) = delete;
  CxWedgeConformer(CxWedgeConformer&&) = default;
  CxWedgeConformer& operator=(CxWedgeConformer&&) = default;
  std::optional<core::StereoConformerView> view;
  std::vector<model::Point2D> points_2d;
  std::vector<model::Point3D> points_3d;
};
[[nodiscard]] CxWedgeConformer cx_wedge_conformer(const model::Conformer2D* two_d, const model::Conformer3D* three_d);

// ---- field writers: each gives its record text, empty when there is nothing to write ----------

/// Labels between the "$" signs, ";" between atoms; empty when no atom has one.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_atom_labels(const model::Topology& topology,
                                                                                 std::span<const AtomId> atom_order);
/// The "molFileValue" texts, ";" between atoms (no suppression of an all-empty text).
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_molfile_values(const model::Topology& topology,
                                                                                    std::span<const AtomId> atom_order);
/// "^1:", "^2:" and "^5:" groups of the atoms with one, two and three radical electrons.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_radicals(const model::Topology& topology,
                                                                              std::span<const AtomId> atom_order);
/// "atomProp" and ":p.key.value" per user property of the written atoms.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_atom_properties(
    const model::Topology& topology, std::span<const AtomId> atom_order);
/// "c:", "t:" and "ctu:" for stereo double bonds whose smallest ring has 8 or more atoms, and, when
/// `open_double_bonds` is given (one flag per bond), "ctu:" for every other double bond that is `Any`
/// or is unspecified and flagged. A
/// bond is written as its entry of `bond_numbers` when that is given, else as its output position.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_ring_double_bond_stereo(
    const model::Topology& topology, std::span<const AtomId> atom_order, std::span<const BondId> bond_order,
    const core::SourceRingInfo& rings, std::span<const std::uint64_t> bond_numbers = {},
    std::span<const std::uint8_t> open_double_bonds = {});

/// A wedge chosen for writing: code 1 up, 2 down, 6 wavy, drawn from `start`.
struct CxChosenWedge {
  std::uint8_t code = 0;
  AtomId start{};
  friend bool operator==(const CxChosenWedge&, const CxChosenWedge&) = default;
};
using CxWedgeMap = std::map<BondId, CxChosenWedge>;

/// "LN:" from the molecule property "_molLinkNodes"; malformed pieces are skipped with a warning
/// line on standard error.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_link_nodes(const model::Topology& topology,
                                                                                const model::PropertyStore& properties,
                                                                                std::span<const AtomId> atom_order);
/// "a:", "o<n>:" and "&<n>:" records of the stereo groups with written atoms, in canonical order.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_enhanced_stereo(const model::Topology& topology,
                                                                                     std::span<const AtomId> atom_order,
                                                                                     const CxWedgeMap* wedges);

/// "SgD:" records of the data groups.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_data_sgroups(const model::Topology& topology,
                                                                                  std::span<const AtomId> atom_order);
/// "Sg:" records of the groups with a polymer type code.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_polymer_sgroups(
    const model::Topology& topology, std::span<const AtomId> atom_order, std::span<const BondId> bond_order);
/// "SgH:" links between the written data and polymer records.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_sgroup_hierarchy(const model::Topology& topology,
                                                                                      bool data, bool polymer);

// ---- substance-group texts and link-node warnings --------------------------------------------

/// The CX polymer type ("n", "alt", "c", ...) or none for groups that are no polymer record.
[[nodiscard]] Result<std::optional<std::string_view>, errors::SmilesWriteError> polymer_sgroup_type_code(
    const model::SubstanceGroup& group);
/// "TYPE" is exactly "DAT", or without "TYPE" the kind is `Data`.
[[nodiscard]] Result<bool, errors::SmilesWriteError> sgroup_is_data_group(const model::SubstanceGroup& group);
/// The group property `key` as text, else the matching data field, else empty.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> sgroup_text_field(const model::SubstanceGroup& group,
                                                                              std::string_view key);

/// An unsigned 32-bit number of a link-node specification; none for a token with white space or
/// one that does not read as a number.
[[nodiscard]] std::optional<std::uint32_t> parse_link_node_value(std::string_view token);

enum class LinkNodeIssueKind : std::uint8_t {
  ConversionFailed,
  NotEnoughValues,
  BadCounts,
  UnsupportedBondCount,
  BondsStartDiffer,
  BondNotFound,
  OuterAtomTwice,
};

struct LinkNodeIssue {
  std::string spec;
  LinkNodeIssueKind kind = LinkNodeIssueKind::ConversionFailed;
};

void record_link_node_issue(std::vector<LinkNodeIssue>& issues, LinkNodeIssueKind kind, std::string_view spec);
[[nodiscard]] std::string link_node_issue_message(LinkNodeIssueKind kind, std::string_view spec);

}  // namespace quillmere::smiles
