// Bond rows: the bond record and the bond description it is made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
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

/// The fields few bonds carry: the stereo reference atoms, the properties, a stored query and the
/// scratch flags. A bond read from SMILES sets none of them unless it is a stereo bond.
struct BondRareFields {
  std::vector<AtomId> stereo_atoms{};
  PropertyStore properties{};
  Box<BondQuery> query{};
  std::uint64_t temporary_flags = 0;

  friend bool operator==(const BondRareFields&, const BondRareFields&) = default;
};

/// Holds a bond's `BondRareFields` out of the row: one null pointer while all of them are at their
/// defaults, which they are for nearly every bond. Compares by the fields, so an empty holder equals
/// one holding only defaults. A holder made by `shared` points at fields its caller keeps unchanged
/// for the life of the process (a static): its copies share them, and an edit copies them first (a
/// reader gives every bond line of one type the same fields instead of a block each).
class BondRareFieldsBox {
 public:
  BondRareFieldsBox() noexcept = default;
  BondRareFieldsBox(const BondRareFieldsBox& o) : bits_(o.is_shared() || !o.bits_ ? o.bits_ : owned(*o.ptr())) {}
  BondRareFieldsBox(BondRareFieldsBox&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  BondRareFieldsBox& operator=(const BondRareFieldsBox& o) {
    if (this != &o) {
      if (!o.bits_ || o.is_shared()) {
        reset();
        bits_ = o.bits_;
      } else if (bits_ && !is_shared()) {
        *ptr() = *o.ptr();
      } else {
        bits_ = owned(*o.ptr());
      }
    }
    return *this;
  }
  BondRareFieldsBox& operator=(BondRareFieldsBox&& o) noexcept {
    if (this != &o) {
      reset();
      bits_ = std::exchange(o.bits_, 0);
    }
    return *this;
  }
  ~BondRareFieldsBox() { reset(); }

  /// A holder sharing `fields`, which must outlive every copy and never change. They are the
  /// caller's object, not a block made here: a block held only through the tagged pointer would be
  /// a leak to a leak checker.
  [[nodiscard]] static BondRareFieldsBox shared(const BondRareFields& fields) noexcept {
    BondRareFieldsBox box;
    box.bits_ = reinterpret_cast<std::uintptr_t>(&fields) | k_shared_bit;
    return box;
  }

  [[nodiscard]] bool empty() const noexcept { return bits_ == 0; }
  [[nodiscard]] const BondRareFields& get() const noexcept { return bits_ ? *ptr() : k_defaults; }

  /// Changes the fields through `edit` and returns what it returns; the block is given back when
  /// they are all defaults again.
  template <class Edit>
  decltype(auto) edit(Edit&& edit) {
    own();
    if constexpr (std::is_void_v<std::invoke_result_t<Edit, BondRareFields&>>) {
      std::forward<Edit>(edit)(*ptr());
      give_back_if_defaults();
    } else {
      auto r = std::forward<Edit>(edit)(*ptr());
      give_back_if_defaults();
      return r;
    }
  }

  /// `edit` of the property store alone. A bond without the block edits an empty store of its own,
  /// which becomes the block only when the edit leaves entries in it: clearing or removing keys on
  /// every bond of a molecule allocates nothing.
  template <class Edit>
  decltype(auto) edit_properties(Edit&& edit) {
    if (bits_) {
      own();
      if constexpr (std::is_void_v<std::invoke_result_t<Edit, PropertyStore&>>) {
        std::forward<Edit>(edit)(ptr()->properties);
        give_back_if_defaults();
      } else {
        auto r = std::forward<Edit>(edit)(ptr()->properties);
        give_back_if_defaults();
        return r;
      }
    } else {
      PropertyStore local;
      if constexpr (std::is_void_v<std::invoke_result_t<Edit, PropertyStore&>>) {
        std::forward<Edit>(edit)(local);
        adopt(std::move(local));
      } else {
        auto r = std::forward<Edit>(edit)(local);
        adopt(std::move(local));
        return r;
      }
    }
  }

  friend bool operator==(const BondRareFieldsBox& a, const BondRareFieldsBox& b) {
    if (!a.bits_ && !b.bits_) return true;  // the common case, without comparing defaults
    return a.get() == b.get();
  }

 private:
  static constexpr std::uintptr_t k_shared_bit = 1;  // blocks are aligned, so the bit is free
  [[nodiscard]] bool is_shared() const noexcept { return (bits_ & k_shared_bit) != 0; }
  [[nodiscard]] BondRareFields* ptr() const noexcept {
    return reinterpret_cast<BondRareFields*>(bits_ & ~k_shared_bit);
  }
  [[nodiscard]] static std::uintptr_t owned(const BondRareFields& fields) {
    return reinterpret_cast<std::uintptr_t>(new BondRareFields(fields));
  }
  // A block of its own to change: a new one, or a copy of the shared one.
  void own() {
    if (!bits_) {
      bits_ = reinterpret_cast<std::uintptr_t>(new BondRareFields());
    } else if (is_shared()) {
      bits_ = owned(*ptr());
    }
  }
  void reset() noexcept {
    if (bits_ && !is_shared()) delete ptr();
    bits_ = 0;
  }
  void give_back_if_defaults() noexcept {
    if (*ptr() == k_defaults) reset();
  }
  void adopt(PropertyStore&& store) {
    if (store.empty()) return;
    own();
    ptr()->properties = std::move(store);
  }

  static const BondRareFields k_defaults;
  std::uintptr_t bits_ = 0;
};

inline const BondRareFields BondRareFieldsBox::k_defaults{};

/// A bond end as the row stores it, in 32 bits: every atom of a topology has an id that fits them
/// (its adjacency stores ids so, see `Adjacency::k_max_atoms`). It reads and is written as the full
/// `AtomId`. Writing an id past 32 bits is a broken invariant and stops the process, so it is never
/// kept as its truncation: readers that take ends from wider numbers set them through
/// `WideBondEnds` (topology.hpp), which refuses them as validation would.
class BondEnd {
 public:
  constexpr BondEnd() noexcept = default;
  // Implicit both ways, so that callers read and write the ends as they do any other atom id.
  constexpr BondEnd(AtomId id) noexcept : value_(narrow(types::index(id))) {}
  constexpr operator AtomId() const noexcept { return AtomId{value_}; }

  /// Whether a row can hold `atom` as an end.
  [[nodiscard]] static constexpr bool fits(std::uint64_t atom) noexcept {
    return atom <= std::numeric_limits<std::uint32_t>::max();
  }
  friend constexpr std::uint64_t index(BondEnd e) noexcept { return e.value_; }

 private:
  static constexpr std::uint32_t narrow(std::uint64_t atom) noexcept {
    if (!fits(atom)) [[unlikely]]
      too_wide(atom);
    return static_cast<std::uint32_t>(atom);
  }
  [[noreturn]] static void too_wide(std::uint64_t atom) noexcept;

  std::uint32_t value_ = 0;
};

/// One row of a topology's bond list; `id` equals the row's position in a valid topology and `end`
/// differs from `begin`. Every bond of a held molecule carries a row, so the rarely set fields are
/// behind the accessors below, in one block out of the row, and the ends take 32 bits each. The id
/// stays at full width: rows with wrong ids, which validation refuses by their stated value, are
/// built from broken input (an older archive states them), and narrowing it would not make the
/// row smaller.
struct Bond {
  BondId id{};
  BondEnd begin{};
  BondEnd end{};
  BondOrder order = BondOrder::Unspecified;
  bool is_aromatic = false;
  bool is_conjugated = false;
  BondDirection direction = BondDirection::None;
  BondStereo stereo = BondStereo::None;
  // Beside the other one-byte fields, so the row holds no padding but the two bytes before the block.
  bool unknown_stereo = false;
  BondRareFieldsBox rare_fields{};

  /// The row with that id and the description's fields; the stereo pair becomes [first, second].
  [[nodiscard]] static Bond from_spec(BondId id, BondSpec spec);

  /// Reference atoms of `stereo`; `Cis` and `Trans` need exactly two.
  [[nodiscard]] const std::vector<AtomId>& stereo_atoms() const noexcept { return rare_fields.get().stereo_atoms; }
  /// Replaces the stereo reference atoms as given; callers check them.
  void set_stereo_atoms(std::span<const AtomId> atoms) {
    if (atoms.empty() && rare_fields.get().stereo_atoms.empty()) return;
    rare_fields.edit([&](BondRareFields& r) { r.stereo_atoms.assign(atoms.begin(), atoms.end()); });
  }
  void set_stereo_atoms(std::initializer_list<AtomId> atoms) {
    set_stereo_atoms(std::span<const AtomId>(atoms.begin(), atoms.size()));
  }
  void clear_stereo_atoms() { set_stereo_atoms(std::span<const AtomId>{}); }
  /// Replaces each stereo reference atom `a` by `map(a)`, as a renumbering does.
  template <class Map>
  void map_stereo_atoms(Map&& map) {
    if (rare_fields.get().stereo_atoms.empty()) return;
    rare_fields.edit([&](BondRareFields& r) {
      for (AtomId& a : r.stereo_atoms) a = map(a);
    });
  }

  [[nodiscard]] const PropertyStore& properties() const noexcept { return rare_fields.get().properties; }
  /// Changes the property store through `edit` and returns what it returns; see
  /// `BondRareFieldsBox::edit_properties`.
  template <class Edit>
  decltype(auto) edit_properties(Edit&& edit) {
    return rare_fields.edit_properties(std::forward<Edit>(edit));
  }
  void set_properties(PropertyStore store) {
    if (store.empty() && rare_fields.get().properties.empty()) return;
    edit_properties([&](PropertyStore& p) { p = std::move(store); });
  }

  /// The stored bond query, empty for nearly every bond.
  [[nodiscard]] const Box<BondQuery>& query() const noexcept { return rare_fields.get().query; }
  void set_query(Box<BondQuery> query) {
    if (!query && !rare_fields.get().query) return;
    rare_fields.edit([&](BondRareFields& r) { r.query = std::move(query); });
  }
  /// Moves the stored query out, leaving the bond without one.
  [[nodiscard]] Box<BondQuery> take_query() {
    Box<BondQuery> out;
    if (!rare_fields.get().query) return out;
    rare_fields.edit([&](BondRareFields& r) { out = std::move(r.query); });
    return out;
  }

  [[nodiscard]] std::uint64_t temporary_flags() const noexcept { return rare_fields.get().temporary_flags; }
  void set_temporary_flags(std::uint64_t flags) {
    if (flags == 0 && rare_fields.get().temporary_flags == 0) return;
    rare_fields.edit([&](BondRareFields& r) { r.temporary_flags = flags; });
  }

  /// The atom at the other end from `a` (which must be one of the two ends).
  [[nodiscard]] AtomId other_atom(AtomId a) const noexcept { return a == begin ? end : begin; }

  friend bool operator==(const Bond&, const Bond&) = default;
};
static_assert(sizeof(Bond) == 32);

}  // namespace quillmere::model
