// The collisions of a fragment as `find_collisions` lists them, counted and listed from tight
// clusters of points, so that atoms piled on a few spots cost their spots rather than their pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/depict/layout_2d.hpp"

namespace quillmere::depict::detail {

using AtomPair = std::pair<std::uint64_t, std::uint64_t>;

/// Every pair `find_collisions` lists, in its order: the atom pairs too close (by the later atom,
/// then the earlier one), then, with crossings, one pair for each two crossing bonds (by the lower
/// bond, then the higher). Densities are left alone.
[[nodiscard]] std::vector<AtomPair> listed_collisions(const EmbeddedFragment& fragment, const GraphDistances& d,
                                                      bool include_crossings);

/// The same list, answered without writing it out. Points that share a square of side 2^-20 form
/// one cluster: two clusters whose every pair of points, with room for the spread and for
/// rounding, lies on one side of a limit are settled together, and only pairs of clusters near a
/// limit are tested point by point. A laid-out fragment whose growth wound back onto itself holds
/// its atoms on a few spots, and its collisions grow with the square of its atoms; the scan costs
/// about the spots. Points that are not finite or lie beyond 2^30 leave it to the written list.
class CollisionScan {
 public:
  /// Scans the fragment as it is placed now; `d` gives the atoms of crossing pairs when asked.
  CollisionScan(const EmbeddedFragment& fragment, const GraphDistances& d, bool include_crossings);

  /// The length of the list.
  [[nodiscard]] std::uint64_t size() const { return atom_pairs_ + crossings_; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  /// The first `count` entries of the list, or all of them when it is shorter.
  [[nodiscard]] std::vector<AtomPair> first(std::size_t count) const;
  /// The atom pairs of the list with at least one atom marked (`marked` is indexed by atom), in
  /// the list's order. Only for a scan without crossings.
  [[nodiscard]] std::vector<AtomPair> touching(const std::vector<bool>& marked) const;

 private:
  enum class Verdict : std::uint8_t { None, All, Mixed };
  struct Cluster {
    Vec2 rep;                  // its lowest place's point
    std::uint32_t begin, end;  // its places in `members_`, ascending
    std::uint64_t cell;        // the unit cell that holds it
    bool carbon;
  };
  struct Bond {
    std::uint64_t a0, a1;
    Vec2 p0, p1, mid;
  };
  struct BondCluster {
    Vec2 p0, p1, mid;          // from its end clusters' points
    std::uint32_t begin, end;  // its bond places in `bond_members_`, ascending
    std::uint64_t cell;        // the unit cell of `mid`
    Verdict self;              // two bonds of this cluster
  };
  // The clusters by unit cell, for the nine cells around one.
  struct CellIndex {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> first;  // the first cluster of each cell, then the cluster count
    template <class Visit>
    void around(std::uint64_t cell, Visit&& visit) const;
    // Every cell in key order with each present cell of the nine around it: `visit(cell position,
    // first cluster, end cluster)`. The cells around climb with the cell, so a cursor per row of
    // neighbours finds them without a search.
    template <class Visit>
    void sweep(Visit&& visit) const;
  };
  struct MarkedMembers {
    std::vector<std::uint8_t> place;   // by place: 1 when marked
    std::vector<std::uint32_t> begin;  // CSR: the marked places of each cluster, ascending
    std::vector<std::uint32_t> members;
  };

  template <class Cells>
  static CellIndex index_cells(const Cells& clusters);
  void scan_atoms();
  void scan_bonds(const EmbeddedFragment& fragment);
  [[nodiscard]] Verdict atom_verdict(const Cluster& a, const Cluster& b) const;
  [[nodiscard]] Verdict crossing_verdict(const BondCluster& lower, const BondCluster& higher) const;
  [[nodiscard]] bool collide(std::uint32_t i, std::uint32_t k) const;
  [[nodiscard]] bool crossing(std::uint32_t lower, std::uint32_t higher) const;
  [[nodiscard]] std::span<const std::uint32_t> bonds_in(std::uint32_t cluster) const;
  // The places k < i that collide with place i, ascending; with marks, only the marked ones unless
  // i is marked.
  void close_before(std::uint32_t i, const MarkedMembers* marked, std::vector<std::uint32_t>& out) const;
  // The bond places j > i whose bonds cross bond i, ascending.
  void crossing_after(std::uint32_t i, std::vector<std::uint32_t>& out) const;
  [[nodiscard]] AtomPair crossing_atoms(std::uint32_t lower, std::uint32_t higher) const;

  const GraphDistances* d_;
  bool crossings_scanned_;
  std::optional<std::vector<AtomPair>> written_;  // the whole list, when the clusters cannot serve
  double spread_ = 0.0;               // how far a member's point, or a bond's midpoint, may lie from its cluster's
  std::vector<std::uint64_t> atoms_;  // by place: ascending atom index
  std::vector<Vec2> points_;
  std::vector<double> scales_;
  std::vector<std::uint32_t> cluster_of_;  // by place
  std::vector<std::uint32_t> members_;
  std::vector<Cluster> clusters_;
  CellIndex atom_cells_;
  std::vector<Bond> bonds_;                     // by bond place: ascending bond index
  std::vector<std::uint32_t> bond_cluster_of_;  // by bond place
  std::vector<std::uint32_t> bond_members_;
  std::vector<BondCluster> bond_clusters_;
  CellIndex bond_cells_;
  std::uint64_t atom_pairs_ = 0;
  std::uint64_t crossings_ = 0;
};

/// The crowding the bond flips compare: the sum over the points, in order, of the densities
/// `find_collisions` writes (1/d^2 against every other point, 1000 for a squared distance not above
/// 0.001), each summed in its loop's order, so the result keeps every bit of that loop's.
[[nodiscard]] double crowding_sum(std::span<const Vec2> points);
/// The same sum two rows at a time, as it is made where the processor has no AVX.
[[nodiscard]] double crowding_sum_two_rows(std::span<const Vec2> points);

}  // namespace quillmere::depict::detail
