// The fragments a 2D layout is built from: placed atoms with the bookkeeping to grow them, and the
// operations that place atoms, set fragments up from fixed points and merge fragments that meet.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::model {
class Topology;
}
namespace quillmere::core {
class SourceRingInfo;
}

namespace quillmere::depict {

namespace detail {
class CrowdingGrid;
}

using errors::Coordinate2DLayoutError;

/// A point or direction of the layout plane, in layout units (a bond is 1.5 long).
struct Vec2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

/// The mirror image of `p` across the line through `a` and `b`; with `a` equal to `b`, across the x
/// axis through the origin.
[[nodiscard]] Vec2 reflect_point(Vec2 p, Vec2 a, Vec2 b);

/// A rotation followed by a translation, row-major (c, -s, tx, s, c, ty).
using AlignmentTransform = std::array<double, 6>;

/// One placed atom of a fragment.
struct FragmentAtom {
  std::optional<std::uint64_t> arc_start{};  // placed neighbours bounding the occupied sector
  std::optional<std::uint64_t> arc_end{};
  std::optional<std::uint64_t> stereo_side_neighbour{};  // must lie on the `normal` side
  std::vector<std::uint64_t> pending_neighbours{};       // unplaced neighbours, in placement order
  double arc_angle = -1.0;                               // not above 0: no sector yet
  Vec2 position{};
  Vec2 normal{};  // away from the placed part of the fragment
  double density = -1.0;
  std::int32_t rotation_sign = 0;  // 0 not chosen, else +1 or -1
  bool normal_clockwise = true;
  bool fixed = false;  // placed from fixed points or a template: moves leave it alone
};

/// A set of placed atoms of one working molecule. Every loop over `atoms` runs in ascending atom
/// index, which decides the layout's ties.
struct EmbeddedFragment {
  std::vector<std::uint64_t> attachment_points{};
  const model::Topology* topology = nullptr;
  const core::SourceRingInfo* ring_info = nullptr;
  std::map<std::uint64_t, FragmentAtom> atoms{};
  bool done = false;

  EmbeddedFragment(const model::Topology& t, const core::SourceRingInfo& r) : topology(&t), ring_info(&r) {}

  [[nodiscard]] bool contains(std::uint64_t atom) const { return atoms.contains(atom); }
  /// The atom's record, or `AtomNotEmbedded`.
  [[nodiscard]] Result<FragmentAtom*, Coordinate2DLayoutError> find(std::uint64_t atom);
  [[nodiscard]] Result<const FragmentAtom*, Coordinate2DLayoutError> find(std::uint64_t atom) const;
  /// The atom's record, inserted with the defaults when missing.
  FragmentAtom& lookup_or_add(std::uint64_t atom) { return atoms[atom]; }

  /// Applies the 2x3 matrix to every position, and to every normal as a direction.
  void transform(const AlignmentTransform& m);
  /// Mirrors every atom across the line through `p` and `q`, toggling `normal_clockwise`.
  void reflect_across_line(Vec2 p, Vec2 q);

  /// Places `atom` bonded to the placed `anchor`, then refreshes the new atom's pending neighbours.
  /// A grid, when given, holds this fragment's points: it counts the atoms near the candidate
  /// points and takes the new atom's.
  [[nodiscard]] Result<void, Coordinate2DLayoutError> add_non_ring_atom(std::uint64_t atom, std::uint64_t anchor,
                                                                        detail::CrowdingGrid* grid = nullptr);
  /// Recomputes the placement order of the atom's unplaced neighbours and records it as an
  /// attachment point when it has any.
  [[nodiscard]] Result<void, Coordinate2DLayoutError> update_new_neighbours(std::uint64_t atom);
  /// Placed atoms strictly closer than `radius` to `point`.
  [[nodiscard]] std::uint64_t count_atoms_within(Vec2 point, double radius) const;

  /// Pending neighbours of every atom, then the attachment points in rank order.
  [[nodiscard]] Result<void, Coordinate2DLayoutError> setup_new_neighbours();
  /// The occupied sector and free direction of every attachment point.
  [[nodiscard]] Result<void, Coordinate2DLayoutError> compute_attachment_angles();
  /// A fragment of fixed atoms at the given points, set up for growth.
  [[nodiscard]] static Result<EmbeddedFragment, Coordinate2DLayoutError> from_coordinate_map(
      const model::Topology& topology, const core::SourceRingInfo& ring_info,
      const std::map<std::uint64_t, Vec2>& points);

  /// Inserts or overwrites a ring's atoms at their polygon points, each with its ring neighbours as
  /// the arc atoms.
  void insert_ring(std::span<const std::uint64_t> ring, const std::map<std::uint64_t, Vec2>& points);

  /// Aligns `other` onto this fragment through the common atoms (the list may grow by one), mirrors
  /// it when needed and copies its atoms in. A grid, when given, holds this fragment's points: it
  /// settles the mirror choice and takes the points of the atoms placed here.
  [[nodiscard]] Result<void, Coordinate2DLayoutError> merge_with_common(EmbeddedFragment& other,
                                                                        std::vector<std::uint64_t>& common,
                                                                        detail::CrowdingGrid* grid = nullptr);
  /// Absorbs `other` when it shares atoms with this fragment, and returns those atoms, ascending
  /// (none: nothing changed); an atom left without pending neighbours stops being an attachment point.
  [[nodiscard]] Result<std::vector<std::uint64_t>, Coordinate2DLayoutError> absorb_if_meeting(
      EmbeddedFragment& other, detail::CrowdingGrid* grid = nullptr);
  /// Absorbs, one by one, every pending fragment not done that shares atoms with this one.
  [[nodiscard]] Result<void, Coordinate2DLayoutError> merge_fragments_with_common_atoms(
      std::vector<EmbeddedFragment>& pending, detail::CrowdingGrid* grid = nullptr);
};

/// 100 x atomic number (100000 for hydrogen) plus the degree.
[[nodiscard]] std::int32_t depiction_atom_rank(const model::Topology& topology, std::uint64_t atom);
/// The atoms by "_CIPRank", else "_ChiralAtomRank", else depiction rank; ties by index.
[[nodiscard]] Result<std::vector<std::uint64_t>, Coordinate2DLayoutError> order_atoms_by_rank(
    const model::Topology& topology, std::span<const std::uint64_t> atoms);
/// Every atom of the rings in first-seen order, without repeats.
[[nodiscard]] std::vector<std::uint64_t> union_ring_atoms(std::span<const std::vector<std::uint64_t>> rings);
/// The centre's neighbours stably sorted by `ranks`.
[[nodiscard]] std::vector<std::uint64_t> neighbours_sorted_by_rank(const model::Topology& topology,
                                                                   std::uint64_t centre,
                                                                   std::span<const std::int32_t> ranks);

/// Maps p3 onto p1 and turns the direction p4 - p3 onto p2 - p1.
[[nodiscard]] AlignmentTransform alignment_transform(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4);
[[nodiscard]] Result<AlignmentTransform, Coordinate2DLayoutError> one_atom_alignment(const EmbeddedFragment& self,
                                                                                     std::uint64_t c,
                                                                                     const EmbeddedFragment& other);
[[nodiscard]] Result<AlignmentTransform, Coordinate2DLayoutError> two_atom_alignment(const EmbeddedFragment& self,
                                                                                     std::uint64_t a, std::uint64_t b,
                                                                                     const EmbeddedFragment& other);
/// Mirrors `other` across the self line a-b when that puts its atoms farther from self's.
[[nodiscard]] Result<void, Coordinate2DLayoutError> reflect_if_less_crowded(const EmbeddedFragment& self,
                                                                            EmbeddedFragment& other, std::uint64_t a,
                                                                            std::uint64_t b);

}  // namespace quillmere::depict
