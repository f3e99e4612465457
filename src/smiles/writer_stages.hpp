// The SMILES writer's stages below the driver: components, fragment ranks, stack stereo and tokens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/ranking/graph_ring_counts.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/smiles/traversal.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/smiles/write_fragment.hpp"

namespace quillmere::smiles {

/// Connected components, each ascending, listed by their lowest atom: component i is
/// atoms[begin[i] .. begin[i + 1]).
struct WriterComponents {
  std::vector<AtomId> atoms;
  std::vector<std::size_t> begin{0};

  [[nodiscard]] std::size_t size() const noexcept { return begin.size() - 1; }
  [[nodiscard]] std::span<const AtomId> operator[](std::size_t i) const noexcept {
    return {atoms.data() + begin[i], begin[i + 1] - begin[i]};
  }
};

[[nodiscard]] WriterComponents writer_components(const model::Topology& topology);
/// The same into `out`, whose storage is kept where it suffices.
void writer_components(const model::Topology& topology, WriterComponents& out);

/// Whether each of `rings` is a closed trail of `topology`, each bond joining its atom to the next and
/// none twice, as a stored state need not be; where so, `flags` is 1 at every bond a ring holds and 0
/// elsewhere (every such bond lies on a cycle), else its values are of no use.
[[nodiscard]] bool held_rings_are_cycles(const model::Topology& topology, const core::SourceRingInfo& rings,
                                         std::vector<std::uint8_t>& flags);

/// `ring_bond_flags` into `flags` read from `rings`, the smallest rings held for this topology (a bond
/// lies on a cycle exactly when a ring of a cycle basis holds it), and `writer_components` into
/// `components`, where the rings are such, they are cycles (`held_rings_are_cycles`), no bond is
/// left out of the cycle test and every bond they leave out is found to join two pieces; otherwise
/// false, and both are left to the walk.
[[nodiscard]] bool ring_bond_flags_and_components_from_rings(const model::Topology& topology,
                                                             const core::SourceRingInfo* rings,
                                                             std::vector<std::uint8_t>& flags,
                                                             WriterComponents& components);

/// `ring_bond_flags` into `flags` and `writer_components` into `components` from one walk, where no
/// bond is left out of the cycle test; where one is, only the flags are made and false is returned.
[[nodiscard]] bool ring_bond_flags_and_components(const model::Topology& topology, std::vector<std::uint8_t>& flags,
                                                  WriterComponents& components);

/// A standalone copy of one component, with the source row of every copied atom and bond.
struct WriterComponent {
  model::Topology topology;
  std::vector<AtomId> atom_sources;
  std::vector<BondId> bond_sources;
};

/// Copies the component's atoms and the bonds between them into a new topology, renumbered in atom
/// and bond order; groups that lose a member they need are left out. `mask` has one byte per atom
/// of `topology`, 1 for the component. The component must be connected.
[[nodiscard]] Result<WriterComponent, errors::SmilesWriteError> extract_component_subset(
    const model::Topology& topology, std::span<const AtomId> atoms, std::span<const std::uint8_t> mask);

/// Copies the whole topology and deletes every atom outside `mask` through a topology edit.
[[nodiscard]] Result<WriterComponent, errors::SmilesWriteError> extract_component_by_deletion(
    const model::Topology& topology, std::span<const std::uint8_t> mask);

/// The stereo groups that list each atom, or a bond from it, so that the groups a component keeps
/// are found from its own atoms; built once for the components of one write.
class StereoGroupsByAtom {
 public:
  /// The positions in `groups` (the topology's groups, the same list at every call) of those that
  /// list one of `atoms` or a bond from one of them, ascending, and of every group that lists
  /// nothing (which a component may keep); the index is built on the first call.
  std::span<const std::uint32_t> touching(const model::Topology& topology, std::span<const model::StereoGroup> groups,
                                          std::span<const AtomId> atoms);

 private:
  bool built_ = false;
  std::size_t built_groups_ = 0;      // how many groups the index was built from
  std::vector<std::uint32_t> start_;  // per atom, then one past the last: its run in `groups_`
  std::vector<std::uint32_t> groups_;
  std::vector<std::uint32_t> empty_;  // the groups that list nothing
  std::vector<std::uint32_t> found_;
};

/// Tables over the whole source kept across the components of one write, so that copying a
/// component costs its own size: between calls every entry is unmapped and every flag clear.
struct ComponentCopyTables {
  model::RowTable atoms;  // source atom: its row in the copy
  model::RowTable bonds;  // source bond: its row in the copy
  std::vector<std::uint8_t> atom_flags;
  std::vector<std::uint8_t> bond_flags;
};

/// The copy that `extract_component_by_deletion` makes of one whole connected component (`atoms`,
/// ascending), built from the component's own rows rather than from a copy of the whole molecule:
/// the same rows, groups, computed properties cleared, and the same errors. `groups_by_atom`, kept
/// across the components of one topology, finds the stereo groups to look at from the component's
/// atoms; without it every group is looked at.
[[nodiscard]] Result<WriterComponent, errors::SmilesWriteError> extract_component_by_deletion(
    const model::Topology& topology, std::span<const AtomId> atoms, ComponentCopyTables& tables,
    StereoGroupsByAtom* groups_by_atom = nullptr);

/// Whether the component carries chirality, bond stereo, or a substance or stereo group member.
/// An empty `mask` is allowed: membership is then looked up in the ascending atom list.
[[nodiscard]] bool component_touches_stereo(const model::Topology& topology, std::span<const AtomId> atoms,
                                            std::span<const std::uint8_t> mask);

/// Whether the component is copied as a subset (rather than by deletion): never for a molecule of
/// one component, always for a one-atom component, and for larger ones only among four or more
/// components when nothing stereo is involved.
[[nodiscard]] bool prefers_subset_extraction(const model::Topology& topology, std::span<const AtomId> atoms,
                                             std::size_t component_count);

/// The stereo groups (`groups`, the topology's) the component's copy keeps, with only its members,
/// in source indices.
[[nodiscard]] std::vector<model::StereoGroup> component_stereo_groups(const model::Topology& topology,
                                                                      std::span<const model::StereoGroup> groups,
                                                                      std::span<const AtomId> atoms, bool subset,
                                                                      StereoGroupsByAtom& by_atom);

/// The entries of a "_ringStereoAtoms" value as (positive, atom) pairs; `WriterStereo` for a value
/// that is not an integer list, a zero entry or an atom past `atom_count`.
struct RingStereoEntry {
  bool positive;
  AtomId atom;
};
[[nodiscard]] Result<std::vector<RingStereoEntry>, errors::SmilesWriteError> parse_ring_stereo_atoms(
    const model::PropertyValue& value, std::uint64_t atom_count);

/// Whether stereo was finished on the molecule before writing: 2 not at all, 1 by the system
/// (the marker is a computed property), 0 by the user. `PropertyKind` for a computed list that is
/// not a list of texts.
[[nodiscard]] Result<std::uint8_t, errors::SmilesWriteError> stereo_done_mode(const model::PropertyStore& props);

/// Checks every "_ringStereoAtoms" value (`WriterStereo` for the first that does not parse).
[[nodiscard]] Result<void, errors::SmilesWriteError> check_ring_stereo_values(const model::Topology& topology);

/// Checks every "_ringStereoAtoms" value, then, for isomeric output, perceives stereo on each
/// component on its own and writes chirality, bond stereo, directions and computed properties back
/// onto `working`. Components whose stored stereo is to be trusted (by `mode`) are left alone. On a
/// failure `working` may be partly written back.
[[nodiscard]] Result<void, errors::SmilesWriteError> prepare_component_stereo(model::Topology& working,
                                                                              std::uint8_t mode,
                                                                              const core::SourceRingInfo* rings,
                                                                              bool isomeric, bool clean_stereo,
                                                                              const WriterComponents& components);

/// The perception and write-back of `prepare_component_stereo`, without its checks.
[[nodiscard]] Result<void, errors::SmilesWriteError> perceive_component_stereo(model::Topology& working,
                                                                               std::uint8_t mode,
                                                                               const core::SourceRingInfo* rings,
                                                                               bool clean_stereo,
                                                                               const WriterComponents& components);

/// Old-to-new atom and bond rows kept across the fragments of one graph, so that ranking many small
/// fragments costs their size rather than the graph's each time, and the graph's stereo groups by
/// atom. Every entry is unmapped between calls.
struct FragmentRankWorkspace {
  std::vector<std::optional<std::uint64_t>> atom_map;
  std::vector<std::optional<std::uint64_t>> bond_map;
  StereoGroupsByAtom stereo_groups;
};

/// Canonical ranks of the selected atoms, in selection order, ranked as a detached graph of their
/// own. Fails with `ComponentAtomOutOfRange` or `DuplicateComponentAtom` for a bad selection and with
/// the ranking's own errors.
/// `whole_graph`, when given, holds how many depth-first rings hold each atom of `topology` itself
/// (`core::count_graph_rings`) and its lenient valence rows; a selection of the whole graph is then
/// ranked on them instead of finding them again. Without the counts it holds the graph's ring bond
/// flags (`ring_bonds`, with no bond left out of the cycle test), on which the whole graph is
/// ranked as `core::rank_graph_atoms_on_ring_bonds` ranks it.
/// `written_keys`, when not empty, holds one key per atom of `topology`, and `bond_marks` one mark
/// per bond (see `rank_graph_atoms`).
struct WholeGraphFacts {
  std::span<const std::uint32_t> ring_counts;
  std::span<const std::int32_t> implicit_hydrogens;
  std::span<const std::uint8_t> ring_bonds{};
};
[[nodiscard]] Result<core::AtomRanks, errors::CanonicalRankError> compute_canonical_ranks(
    const model::Topology& topology, std::span<const AtomId> selection, const core::RankOptions& options,
    FragmentRankWorkspace& workspace, const WholeGraphFacts* whole_graph = nullptr,
    std::span<const std::uint32_t> written_keys = {}, std::span<const core::RankBondMark> bond_marks = {},
    core::AtomRanks storage = {});

/// `write_fragment_smiles` for the fragment CX writer: canonical ranks also order atoms the graph
/// cannot tell apart by `written_keys` (one key per atom of the data written beside the text, or
/// empty) and `bond_marks` (one mark per bond, or empty; see `core::rank_graph_atoms`), so that the
/// block written beside the text is one for one molecule. With `note_mirrored`, the output also
/// names the centres written as the mirror of their tags.
[[nodiscard]] Result<FragmentSmilesOutput, errors::FragmentSmilesError> write_marked_fragment_smiles(
    const core::MoleculeRef& view, const FragmentSmilesWriteParams& params, std::span<const std::uint32_t> written_keys,
    std::span<const core::RankBondMark> bond_marks, bool note_mirrored);

/// `write_smiles` whose canonical ranks also order atoms the graph cannot tell apart by
/// `written_keys` (as above): the CXSMILES writer's, so that the data of its block reads back where
/// it was. Without `orders` the output's atom and bond orders may be left empty. A text written in
/// one write goes into `storage` (see `write_smiles_text`).
/// `kept_group_atoms` as for `canonicalize_stereo_groups`.
[[nodiscard]] Result<SmilesWriterOutput, errors::SmilesWriteError> write_keyed_smiles(
    const core::MoleculeRef& view, const SmilesWriteParams& params, bool cx_mode, RandomState* random,
    std::span<const std::uint32_t> written_keys, bool orders = true, std::string* storage = nullptr,
    std::span<const std::uint8_t> kept_group_atoms = {});

/// Canonical form of the OR and AND stereo groups: members sorted by rank, and each group oriented
/// by its lowest-ranked clockwise or counter-clockwise centre, its anchor, which the stack stereo
/// brings to its written mark, turning the group's other centres with it; a group's atropisomer axes
/// are turned here where that centre is clockwise. A group without such a centre is turned here, its
/// centres with its axes, so that its lowest bond is counter-clockwise.
/// Returns, per group with an anchor, the anchor and the group's position, sorted by atom.
struct StereoGroupAnchor {
  AtomId atom;
  std::size_t group;
};
/// A group with a member that `kept_atoms` (one flag per atom, or empty) flags is sorted but not
/// turned, and has no anchor: its centres are written as they stand.
[[nodiscard]] Result<std::vector<StereoGroupAnchor>, errors::SmilesWriteError> canonicalize_stereo_groups(
    model::Topology& topology, std::span<const std::uint64_t> ranks, std::span<const std::uint8_t> kept_atoms = {});

/// The mirror image of one centre's chirality (see `canonicalize_stereo_groups`).
[[nodiscard]] Result<void, errors::SmilesWriteError> invert_chirality(model::Topology& t, AtomId a);

/// After the centres of `turned` have each been given their mirror image: every ring stereo partner
/// entry between one of them and a centre outside them, which says whether the two tags are alike,
/// says the opposite.
[[nodiscard]] Result<void, errors::SmilesWriteError> turn_ring_stereo_relations(model::Topology& t,
                                                                                std::span<const AtomId> turned);

/// How the OR and AND stereo groups of a topology may be turned and the molecule stay one that a
/// geometry holds. The tagged bridgeheads of a small cage have one configuration between them, so
/// groups holding some of them turn together as one unit, and a group holding one beside a centre
/// outside every OR and AND group cannot turn at all. Every other group is a unit of its own.
struct StereoGroupTurns {
  static constexpr std::uint32_t k_fixed = UINT32_MAX;
  std::vector<std::uint32_t> unit;  // per group: its unit, `k_fixed` for ABS groups and those that cannot turn
  std::vector<std::uint8_t> alone;  // per group: 1 where its unit is the group alone
  std::uint32_t unit_count = 0;
  bool known = false;  // false where an atom sits in two OR or AND groups: nothing is said then

  /// One flag per atom of the groups that are no unit alone, for `canonicalize_stereo_groups`; empty
  /// where there is none.
  [[nodiscard]] std::vector<std::uint8_t> atoms_kept(const model::Topology& topology) const;
};
[[nodiscard]] Result<StereoGroupTurns, errors::SmilesWriteError> stereo_group_turns(const model::Topology& topology);

/// Turns every group of the units whose bits `units` sets: its centres and atropisomer axes.
[[nodiscard]] Result<void, errors::SmilesWriteError> turn_stereo_units(model::Topology& topology,
                                                                       const StereoGroupTurns& turns,
                                                                       std::uint64_t units);

/// What the stack stereo preparation reads besides the working copy.
struct StackStereoInputs {
  const core::ValenceRows& valence;
  const core::SourceRingInfo* rings;  // the working copy's; read for three-connected nitrogen centres
  const TraversalState& traversal;
  std::span<const TraversalStackEntry> stack;  // this fragment's entries
  std::span<const std::uint8_t> atoms_in_play{};
  std::span<const std::uint8_t> bonds_in_play{};
  bool isomeric = true;
  std::span<const StereoGroupAnchor> group_anchors{};
  // The tags before ring and group stereo were made relative; when given, the centres written as
  // the mirror image of these are noted in the workspace's `mirrored`.
  std::span<const types::ChiralTag> stored_tags{};
  // The traversal starts where the canonical text starts. There a group's first member is always
  // brought to its normal mark, the group turning with it, and the text is the canonical one. From
  // any other start that turn would also change the cis/trans of a ring stereo set the group holds
  // only part of, so such a group of ring cis/trans centres is written as it stands.
  bool canonical_start = false;
};

/// The tables of the stack stereo preparation, sized once per write and all zero again after each
/// fragment, so a molecule of many fragments does not pay for full-size tables per fragment.
struct StackStereoWorkspace {
  std::vector<std::uint8_t> parity;        // per atom: invert for the written order
  std::vector<std::uint32_t> permutation;  // per atom: permutation number to write, 0 = none
  std::vector<std::uint64_t> atom_visit;   // per atom: position of its stack entry
  std::vector<std::uint64_t> bond_visit;   // per bond: position of its stack entry
  std::vector<std::int32_t> bond_count;    // per bond: stereo double bonds relying on its direction
  std::vector<std::int32_t> atom_count;    // per atom: directions set around it
  std::vector<std::size_t> conj_begin;     // per bond: its conjugated stereo double bonds
  std::vector<std::size_t> conj_size;
  std::vector<std::uint8_t> processed;      // per bond
  std::vector<std::uint8_t> ring_adjusted;  // per atom
  std::vector<AtomId> ring_adjusted_atoms;
  std::vector<std::uint8_t> ring_relative;  // per atom: 0 not yet judged, 1 relative ring stereo, 2 absolute
  std::vector<AtomId> ring_relative_atoms;
  std::vector<AtomId> mirrored;  // kept across fragments, emptied by reset

  void reset(const model::Topology& topology);
  /// The centres noted in `mirrored`, ascending.
  [[nodiscard]] std::vector<AtomId> mirrored_ascending() const;
};

/// Every atom's chiral tag as it stands, for `StackStereoInputs::stored_tags`.
[[nodiscard]] std::vector<types::ChiralTag> chiral_tags_of(const model::Topology& topology);

/// Brings the working copy's chirality and bond directions into the form the written order needs:
/// parities and permutation numbers for the written neighbour order, ring and group stereo made
/// relative to the first written member, slash and backslash bonds for every stereo double bond,
/// and no direction that is not needed. The tokens then write the copy's chirality as it stands.
[[nodiscard]] Result<void, errors::SmilesWriteError> prepare_fragment_stack(model::Topology& working,
                                                                            const StackStereoInputs& in,
                                                                            StackStereoWorkspace& workspace);

/// True when a neighbour of `atom` is a metal (anything outside the non-metal set).
[[nodiscard]] bool has_metal_neighbor(const model::Topology& topology, AtomId atom);
/// One flag per atomic number, set for the non-metals: a metal is any element without one.
extern const std::array<bool, 256> k_non_metal_elements;

/// Appends the atom's "_supplementalSmilesLabel" text, when it has one.
void append_supplemental_label(const model::PropertyStore& props, std::string& out);

/// Both traversal passes of one fragment from `start`, as `find_ring_closures` into `colors` then
/// `build_traversal_stack` into `state` give them; without random keys the stack pass takes each
/// atom's candidate order from the first pass where the two lists must agree. `plain_stores` says
/// that no atom's store holds more than its shared CIP rank, so that no entered atom's computed
/// list needs the stack pass's test.
[[nodiscard]] Result<void, errors::SmilesWriteError> traverse_fragment(const model::Topology& working,
                                                                       const TraversalInputs& in, AtomId start,
                                                                       std::vector<std::uint8_t>& colors,
                                                                       TraversalState& state,
                                                                       bool plain_stores = false);

/// Per-call inputs of the token writer.
struct TokenInputs {
  core::ValenceRowsView valence;
  std::span<const TraversalStackEntry> stack;
  std::span<const std::string> atom_symbols{};
  std::span<const std::string> bond_symbols{};
  const SmilesWriteParams& params;
  // Set where the topology holds no metal atom: then no atom has a metal neighbour to look for.
  bool metal_free = false;
  // Set where no atom's store holds more than its shared CIP rank: then no store is asked for a key.
  bool plain_stores = false;
};

/// Appends the fragment's text to `out`.
[[nodiscard]] Result<void, errors::SmilesWriteError> write_fragment_tokens(const model::Topology& working,
                                                                           const TokenInputs& in, std::string& out);

}  // namespace quillmere::smiles
