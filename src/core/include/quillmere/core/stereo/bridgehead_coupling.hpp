// Bridgeheads a small bicycle couples: of the two relative configurations of its two bridgeheads
// only the one with both outer ligands outside the cage can be built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// Two bridgeheads whose configurations a small bicycle ties together.
struct BridgeheadCoupling {
  AtomId first{};
  AtomId second{};
  /// Whether the two carry the same tetrahedral tag (both clockwise, or both anticlockwise) in the
  /// configuration the bicycle allows.
  bool same_tag = false;

  friend bool operator==(const BridgeheadCoupling&, const BridgeheadCoupling&) = default;
};

/// Whether a bicycle whose three bridges hold `bridges` atoms (a bond is a bridge of none) is too
/// small for one bridgehead to turn its outer ligand into the cage. The turned ligand points through
/// the ring the two longer bridges close, so that ring must be large: a fused bicycle (the
/// bridgeheads bonded) couples while that ring has at most six atoms, a bridged one while it has at
/// most eight and the bicycle at most ten. So the trans-fused bicyclo[4.1.0]heptane and
/// bicyclo[3.2.0]heptane and the in,out-bicyclo[4.3.1], [5.2.1] and [6.1.1]decanes (each closing
/// a ring of nine) hold one bridgehead turned, as do bicyclo[4.4.1]undecanes (ingenol's ring
/// system); decalins and hydrindanes take both relative configurations. A bicyclo[4.2.1]nonane
/// frame with one bridgehead turned relaxes under a force field to both ligands outside, and random
/// frames of bicyclo[3.3.2]decane have none turned.
[[nodiscard]] bool bicycle_couples_bridgeheads(std::array<std::uint64_t, 3> bridges) noexcept;

/// The pairs of flagged atoms (`centres`, one flag per atom) that are the two bridgeheads of a
/// small bicycle: three paths along ring bonds of `rings` between them that share no atom, whether
/// or not the rings they close are among the smallest. A bridgehead needs three ligands on the
/// bicycle's three bridges and a fourth, which may be its implicit hydrogen or lone pair. Two
/// nitrogen bridgeheads with lone pairs are coupled in a larger bicycle too, wherever it holds them
/// pyramidal (`is_small_bicycle_bridgehead`): a nitrogen turned into the cage inverts back out. Also a
/// flagged atom inside one bridge with the near bridgehead, where a ligand off the bicycle reaches
/// another bridge, and not the third, in few enough atoms that the ring it closes cannot go round
/// the bridge. Each pair is listed once for each relation found.
[[nodiscard]] std::vector<BridgeheadCoupling> small_bicycle_couplings(const model::Topology& topology,
                                                                      std::span<const std::int32_t> implicit_hydrogens,
                                                                      const SourceRingInfo& rings,
                                                                      std::span<const std::uint8_t> centres);

/// The couplings of one molecule's bridgeheads (every atom in two rings or more flagged), found when
/// first asked and kept. They hang on the graph, its hydrogens and its rings, not on its tags, so a
/// caller that asks of one graph again and again with other tags (a writer reading a frame as its
/// readers would, round after round) finds them once. Hold one only while the graph stays; rings
/// or hydrogen rows other than those first asked with are answered afresh and not kept.
class KnownCouplings {
 public:
  [[nodiscard]] std::span<const BridgeheadCoupling> of(const model::Topology& topology,
                                                       std::span<const std::int32_t> implicit_hydrogens,
                                                       const SourceRingInfo& rings);

 private:
  std::vector<BridgeheadCoupling> found_, other_;
  const SourceRingInfo* rings_ = nullptr;
  const std::int32_t* hydrogens_ = nullptr;
  std::size_t hydrogen_count_ = 0;
  bool known_ = false;
};

/// Couplings joined into cages through shared bridgeheads (the four of an adamantane): each member's
/// tag relative to its cage's first atom in the one configuration the cage allows. A cage whose
/// couplings contradict one another (no cage is built so) is left out.
class BridgeheadCages {
 public:
  BridgeheadCages(std::uint64_t atom_count, std::span<const BridgeheadCoupling> couplings);

  /// The cage's first atom, or nothing for an atom no intact coupling holds.
  [[nodiscard]] std::optional<std::uint64_t> cage_of(std::uint64_t atom);
  /// Whether the atom's tag is the inverse of its cage's first atom's.
  [[nodiscard]] bool inverted_from_cage(std::uint64_t atom) { return find(atom).second; }

 private:
  std::pair<std::uint64_t, bool> find(std::uint64_t atom);

  std::vector<std::uint64_t> root_;
  std::vector<std::uint8_t> inverted_, broken_, members_;
};

/// The tagged bridgeheads of cages whose marks say nothing, so that a reader drops them: every tagged
/// member of a cage whose tags no geometry holds (two members tagged against their coupling), or
/// of a cage that, its untagged members set as the couplings set them, turned whole gives the
/// molecule back (its bridges alike, or a mirror plane through it) while no tagged member has
/// ligands that differ by constitution (norbornene's bridgeheads do, and keep their labels).
/// `rings` are the symmetrised smallest rings. `known`, when given, holds the couplings of this graph.
[[nodiscard]] std::vector<AtomId> idle_cage_marks(const model::Topology& topology,
                                                  std::span<const std::int32_t> implicit_hydrogens,
                                                  const SourceRingInfo& rings, KnownCouplings* known = nullptr);

/// The untagged members of cages that carry a tag on another member, none against the couplings,
/// each with the tag the cage's one configuration gives it: a cage written with one bridgehead
/// unmarked is the molecule its marked members say. Cages with a member in an AND or OR group are
/// left out. With `unknown_marks_hold`, a cage with a member the record marks unknown (its own
/// unknown flag or "_UnknownStereo", or a wavy single bond starting at it, as a direction, a flag or
/// "_UnknownStereo") has its one configuration unknown: its tagged members come back untagged
/// instead. `rings` and `known` as for `idle_cage_marks`.
[[nodiscard]] std::vector<std::pair<AtomId, types::ChiralTag>> cage_members_left_open(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& rings,
    bool unknown_marks_hold = false, KnownCouplings* known = nullptr);

}  // namespace quillmere::core
