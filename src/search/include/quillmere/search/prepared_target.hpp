// Prepared match targets: a molecule's ring information, adjacency and valence rows, checked once
// against its topology so that predicate evaluation can index them without further checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::search {

using core::ValenceRowsView;

/// The derived data predicate evaluation reads. Each part is borrowed or owned; the borrowed parts
/// must outlive the target, which is never changed after it is built.
class PreparedTarget {
 public:
  /// A view borrowing every part; `ring_info` and `valence_rows` may be absent.
  [[nodiscard]] static PreparedTarget borrowing(const model::Adjacency& adjacency,
                                                const core::SourceRingInfo* ring_info,
                                                std::optional<ValenceRowsView> valence_rows) noexcept {
    PreparedTarget t;
    t.adjacency_ = &adjacency;
    t.ring_info_ = ring_info;
    t.valence_view_ = valence_rows;
    return t;
  }
  /// Borrows the adjacency and ring information and owns valence rows computed for it.
  [[nodiscard]] static PreparedTarget with_owned_valence(const model::Adjacency& adjacency,
                                                         const core::SourceRingInfo* ring_info,
                                                         core::ValenceRows rows) {
    PreparedTarget t = borrowing(adjacency, ring_info, std::nullopt);
    t.owned_valence_ = std::move(rows);
    return t;
  }

  [[nodiscard]] const core::SourceRingInfo* ring_info() const noexcept { return ring_info_; }
  [[nodiscard]] const model::Adjacency& adjacency() const noexcept { return *adjacency_; }
  [[nodiscard]] std::optional<ValenceRowsView> valence_rows() const noexcept {
    if (owned_valence_) return ValenceRowsView::of(*owned_valence_);
    return valence_view_;
  }

 private:
  PreparedTarget() = default;
  const model::Adjacency* adjacency_ = nullptr;
  const core::SourceRingInfo* ring_info_ = nullptr;
  std::optional<ValenceRowsView> valence_view_{};
  std::optional<core::ValenceRows> owned_valence_{};
};

/// Validates the topology, checks the supplied valence rows and the ring tables against it, and
/// computes valence rows when none are supplied. Ring information with fewer rows than the topology
/// is accepted (the missing atoms and bonds lie in no ring). The result borrows the inputs.
[[nodiscard]] Result<PreparedTarget, errors::PreparedTargetError> prepare_match_target(
    const model::Topology& topology, const core::SourceRingInfo& ring_info,
    std::optional<ValenceRowsView> valence_rows);

/// Checks stored ring information against `atom_count` and `bond_count` rows: initialised, member
/// row counts equal, every ring and ring family inside the counts. Reports `UninitializedRings`,
/// `RingMembershipRows` or `Rings`; repairs nothing.
[[nodiscard]] Result<void, errors::PreparedTargetError> check_ring_info_extents(std::uint64_t atom_count,
                                                                                std::uint64_t bond_count,
                                                                                const core::SourceRingInfo& ring_info);

}  // namespace quillmere::search
