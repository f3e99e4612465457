// Bond rows: the bond record and the bond description it is made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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

/// The stereo reference atoms of a bond row. Nearly every bond has none, so the list is held out of
/// the row: one null pointer while empty. It reads like the vector it stands for, and compares by its
/// atoms, also with a vector or span of them.
class BondStereoAtoms {
 public:
  using value_type = AtomId;
  using iterator = AtomId*;
  using const_iterator = const AtomId*;

  BondStereoAtoms() noexcept = default;
  BondStereoAtoms(std::initializer_list<AtomId> atoms) { assign(atoms.begin(), atoms.end()); }
  BondStereoAtoms(const BondStereoAtoms& o) { assign(o.begin(), o.end()); }
  BondStereoAtoms(BondStereoAtoms&&) noexcept = default;
  BondStereoAtoms& operator=(const BondStereoAtoms& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  BondStereoAtoms& operator=(BondStereoAtoms&&) noexcept = default;
  BondStereoAtoms& operator=(std::initializer_list<AtomId> atoms) {
    assign(atoms.begin(), atoms.end());
    return *this;
  }
  BondStereoAtoms& operator=(std::vector<AtomId> atoms) {
    if (atoms.empty()) {
      atoms_.reset();
    } else {
      atoms_ = std::make_unique<std::vector<AtomId>>(std::move(atoms));
    }
    return *this;
  }
  ~BondStereoAtoms() = default;

  template <class It>
  void assign(It first, It last) {
    if (first == last) {
      atoms_.reset();
      return;
    }
    if (!atoms_) atoms_ = std::make_unique<std::vector<AtomId>>();
    atoms_->assign(first, last);
  }
  void push_back(AtomId a) {
    if (!atoms_) atoms_ = std::make_unique<std::vector<AtomId>>();
    atoms_->push_back(a);
  }
  void clear() noexcept { atoms_.reset(); }

  [[nodiscard]] std::size_t size() const noexcept { return atoms_ ? atoms_->size() : 0; }
  [[nodiscard]] bool empty() const noexcept { return !atoms_ || atoms_->empty(); }
  [[nodiscard]] const AtomId* data() const noexcept { return atoms_ ? atoms_->data() : nullptr; }
  [[nodiscard]] AtomId* data() noexcept { return atoms_ ? atoms_->data() : nullptr; }
  [[nodiscard]] const AtomId* begin() const noexcept { return data(); }
  [[nodiscard]] const AtomId* end() const noexcept { return data() + size(); }
  [[nodiscard]] AtomId* begin() noexcept { return data(); }
  [[nodiscard]] AtomId* end() noexcept { return data() + size(); }
  [[nodiscard]] const AtomId& operator[](std::size_t i) const noexcept { return (*atoms_)[i]; }
  [[nodiscard]] AtomId& operator[](std::size_t i) noexcept { return (*atoms_)[i]; }
  operator std::span<const AtomId>() const noexcept { return {data(), size()}; }  // NOLINT: read as the list

  friend bool operator==(const BondStereoAtoms& a, const BondStereoAtoms& b) noexcept {
    return equal(a, std::span<const AtomId>(b));
  }
  friend bool operator==(const BondStereoAtoms& a, std::span<const AtomId> b) noexcept { return equal(a, b); }

 private:
  static bool equal(std::span<const AtomId> a, std::span<const AtomId> b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  std::unique_ptr<std::vector<AtomId>> atoms_{};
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
  BondStereoAtoms stereo_atoms{};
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
