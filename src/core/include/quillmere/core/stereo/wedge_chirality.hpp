// Chiral tags from wedge and hash bonds: a pseudo-3D picture of each wedged centre, in which wedged
// neighbours rise above the drawing and hashed ones sink below it, and the sign of a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Why tags could not be derived: a message text (conformer rows, topology, a zero-length vector),
/// or the valence failure of the centre as it is.
struct WedgeChiralityError {
  std::variant<std::string, errors::ValenceError> failure;
  [[nodiscard]] std::string message() const;
};

/// Sets the chiral tags of the begin atoms of wedge and hash bonds from the conformer `points`
/// (one per atom; `conformer_id` names it in errors); a wavy bond clears its begin atom's tag once
/// that atom was decided in this call, or always with `replace_existing`. Without
/// `replace_existing`, an atom that already has a tag keeps it. A centre's cached valence facts
/// (`source_valence_facts`) are computed when missing; a three-neighbour centre with one implicit
/// hydrogen gets that hydrogen as an explicit count and fresh facts. Tags set before a failure stay
/// set.
[[nodiscard]] Result<void, WedgeChiralityError> assign_chiral_tags_from_wedges(model::Topology& topology,
                                                                               std::span<const model::Point3D> points,
                                                                               std::uint64_t conformer_id,
                                                                               bool replace_existing);

/// A wedge or hash planned on a bond of a centre, its narrow end at the centre.
struct WedgeMark {
  BondId bond{};
  types::BondDirection direction = types::BondDirection::None;
};

/// The tag one wedge or hash bond gives its begin atom, or nothing when the drawing does not decide
/// it. Fails only on a zero-length neighbour vector.
[[nodiscard]] Result<std::optional<types::ChiralTag>, std::string> chiral_tag_from_wedge(
    const model::Topology& topology, std::span<const model::Point3D> points, BondId bond);

/// The tag a reader would give `centre` from this drawing with `marks` on its bonds (and the
/// centre's own wedges on bonds not listed), trying the wedges in bond order as the reader does;
/// nothing when none decides. The tag is relative to the centre's bonds in bond order.
[[nodiscard]] Result<std::optional<types::ChiralTag>, std::string> chiral_tag_from_planned_wedges(
    const model::Topology& topology, std::span<const model::Point3D> points, AtomId centre,
    std::span<const WedgeMark> marks);

}  // namespace quillmere::core
