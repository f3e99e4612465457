// The SMILES writer's stages below the driver: components, fragment ranks, stack stereo and tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/canonical_rank.hpp"
#include "quillmere/core/valence.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/smiles/traversal.hpp"
#include "quillmere/smiles/write.hpp"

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

/// Old-to-new atom and bond rows kept across the fragments of one graph, so that ranking many small
/// fragments costs their size rather than the graph's each time. Every entry is unmapped between calls.
struct FragmentRankWorkspace {
  std::vector<std::optional<std::uint64_t>> atom_map;
  std::vector<std::optional<std::uint64_t>> bond_map;
};

/// Canonical ranks of the selected atoms, in selection order, ranked as a detached graph of their
/// own. Fails with `ComponentAtomOutOfRange` or `DuplicateComponentAtom` for a bad selection and with
/// the ranking's own errors.
[[nodiscard]] Result<std::vector<std::uint64_t>, errors::CanonicalRankError> compute_canonical_ranks(
    const model::Topology& topology, std::span<const AtomId> selection, const core::RankOptions& options,
    FragmentRankWorkspace& workspace);

/// What the token writer writes for an atom's chirality instead of what the working copy holds.
struct OutputChiralityOverride {
  std::optional<types::ChiralTag> chiral_tag{};
  std::optional<std::uint32_t> permutation{};
  bool invert = false;  // swap clockwise and counter-clockwise
};

/// Canonical form of the OR and AND stereo groups: members sorted by rank, and each group turned so
/// that its lowest-ranked atom is counter-clockwise (or its lowest bond atropisomer counter-clockwise).
/// Returns, per group with atoms, its lowest-ranked atom and the group's position, sorted by atom.
struct StereoGroupAnchor {
  AtomId atom;
  std::size_t group;
};
[[nodiscard]] Result<std::vector<StereoGroupAnchor>, errors::SmilesWriteError> canonicalize_stereo_groups(
    model::Topology& topology, std::span<const std::uint64_t> ranks);

/// What the stack stereo preparation reads besides the working copy.
struct StackStereoInputs {
  const core::ValenceRows& valence;
  const TraversalState& traversal;
  std::span<const TraversalStackEntry> stack;  // this fragment's entries
  std::span<const std::uint8_t> atoms_in_play{};
  std::span<const std::uint8_t> bonds_in_play{};
  bool isomeric = true;
  std::span<const StereoGroupAnchor> group_anchors{};
};

/// The tables of the stack stereo preparation, sized once per write and all zero again after each
/// fragment, so a molecule of many fragments does not pay for full-size tables per fragment.
struct StackStereoWorkspace {
  std::vector<std::uint8_t> parity;         // per atom: invert for the written order
  std::vector<std::uint32_t> permutation;   // per atom: permutation number to write, 0 = none
  std::vector<std::uint64_t> atom_visit;    // per atom: position of its stack entry
  std::vector<std::uint64_t> bond_visit;    // per bond: position of its stack entry
  std::vector<std::int32_t> bond_count;     // per bond: stereo double bonds relying on its direction
  std::vector<std::int32_t> atom_count;     // per atom: directions set around it
  std::vector<std::size_t> conj_begin;      // per bond: its conjugated stereo double bonds
  std::vector<std::size_t> conj_size;
  std::vector<std::uint8_t> processed;      // per bond
  std::vector<std::uint8_t> ring_adjusted;  // per atom
  std::vector<AtomId> ring_adjusted_atoms;

  void reset(const model::Topology& topology);
};

/// Brings the working copy's chirality and bond directions into the form the written order needs:
/// parities and permutation numbers for the written neighbour order, ring and group stereo made
/// relative to the first written member, slash and backslash bonds for every stereo double bond,
/// and no direction that is not needed. Every override stays empty: the work is done on the copy.
[[nodiscard]] Result<void, errors::SmilesWriteError> prepare_fragment_stack(model::Topology& working,
                                                                           const StackStereoInputs& in,
                                                                           StackStereoWorkspace& workspace);

/// True when a neighbour of `atom` is a metal (anything outside the non-metal set).
[[nodiscard]] bool has_metal_neighbor(const model::Topology& topology, AtomId atom);

/// Appends the atom's "_supplementalSmilesLabel" text, when it has one.
void append_supplemental_label(const model::PropertyStore& props, std::string& out);

/// Per-call inputs of the token writer.
struct TokenInputs {
  const core::ValenceRows& valence;
  std::span<const TraversalStackEntry> stack;
  std::span<const OutputChiralityOverride> chirality;
  std::span<const std::string> atom_symbols{};
  std::span<const std::string> bond_symbols{};
  const SmilesWriteParams& params;
};

/// Appends the fragment's text to `out`.
[[nodiscard]] Result<void, errors::SmilesWriteError> write_fragment_tokens(const model::Topology& working,
                                                                          const TokenInputs& in, std::string& out);

}  // namespace quillmere::smiles
