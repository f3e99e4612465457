// Bond rows: the bond record and the bond description it is made from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/model/box.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::model {

using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

/// A stored bond query (a predicate tree over bond predicates) that a reader attached to a bond. It
/// is defined with the query predicates; rows only carry it boxed, so they need no more than this.
struct BondQuery;

/// A bond that is not yet a row: every field of `Bond` but the id and the scratch flags, with the
/// stereo reference atoms as an optional pair.
struct BondSpec {
  AtomId begin{};
  AtomId end{};
  BondOrder order = BondOrder::Unspecified;
  bool is_aromatic = false;
  bool is_conjugated = false;
  BondDirection direction = BondDirection::None;
  BondStereo stereo = BondStereo::None;
  std::optional<std::pair<AtomId, AtomId>> stereo_atoms{};
  bool unknown_stereo = false;
  PropertyStore properties{};
  Box<BondQuery> query{};

  friend bool operator==(const BondSpec&, const BondSpec&) = default;
};

/// One row of a topology's bond list; `id` equals the row's position in a valid topology and `end`
/// differs from `begin`.
struct Bond {
  BondId id{};
  AtomId begin{};
  AtomId end{};
  BondOrder order = BondOrder::Unspecified;
  bool is_aromatic = false;
  bool is_conjugated = false;
  BondDirection direction = BondDirection::None;
  BondStereo stereo = BondStereo::None;
  // Beside the other one-byte fields, so the row holds no padding.
  bool unknown_stereo = false;
  /// Reference atoms of `stereo`; `Cis` and `Trans` need exactly two.
  std::vector<AtomId> stereo_atoms{};
  PropertyStore properties{};
  Box<BondQuery> query{};
  std::uint64_t temporary_flags = 0;

  /// The row with that id and the description's fields; the stereo pair becomes [first, second].
  [[nodiscard]] static Bond from_spec(BondId id, BondSpec spec);

  /// Replaces the stereo reference atoms as given; callers check them.
  void set_stereo_atoms(std::span<const AtomId> atoms) { stereo_atoms.assign(atoms.begin(), atoms.end()); }

  /// The atom at the other end from `a` (which must be one of the two ends).
  [[nodiscard]] AtomId other_atom(AtomId a) const noexcept { return a == begin ? end : begin; }

  friend bool operator==(const Bond&, const Bond&) = default;
};

}  // namespace quillmere::model
