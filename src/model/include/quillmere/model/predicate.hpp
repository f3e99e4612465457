// Query predicates: boolean trees over leaf tests on one atom or one bond, the vocabulary every
// query producer writes and every consumer reads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/model/box.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/property_text.hpp"

namespace quillmere::model {

struct QueryGraph;  // quillmere/model/query.hpp

/// The nested query of a recursive SMARTS atom, the payload of `AtomPredicate::RecursiveSmarts`.
///
/// Copying strips the nested graph (a fresh property store, no conformers, no source order), which is
/// what every copy of a predicate tree wants; the source's nested graph is never touched.
struct RecursiveStructureQuery {
  Box<QueryGraph> query_graph{};  // optional; the graph sits in its own allocation
  std::optional<types::PropertyText> source_smarts{};
  std::set<std::int32_t> atom_indices{};
  std::uint32_t serial_number = 0;

  RecursiveStructureQuery() noexcept = default;
  /// Holds `graph` with no source text and no atom indices.
  [[nodiscard]] static RecursiveStructureQuery create(QueryGraph graph, std::uint32_t serial_number);

  RecursiveStructureQuery(const RecursiveStructureQuery& other);
  RecursiveStructureQuery& operator=(const RecursiveStructureQuery& other);
  RecursiveStructureQuery(RecursiveStructureQuery&&) noexcept = default;
  RecursiveStructureQuery& operator=(RecursiveStructureQuery&&) noexcept = default;
  ~RecursiveStructureQuery() = default;

  /// The stripped copy described above.
  [[nodiscard]] RecursiveStructureQuery clone() const { return *this; }

  friend bool operator==(const RecursiveStructureQuery&, const RecursiveStructureQuery&) = default;
};

namespace detail {

// Leaf variants without a payload and with one unnamed payload. `Family` keeps the atom, bond and
// range vocabularies apart; `I` is the variant's declaration index, checked against its position.
template <class Family, std::size_t I>
struct UnitLeaf {
  static constexpr std::size_t k_index = I;
  friend bool operator==(const UnitLeaf&, const UnitLeaf&) = default;
};

template <class Family, std::size_t I, class T>
struct ValueLeaf {
  static constexpr std::size_t k_index = I;
  T value{};
  friend bool operator==(const ValueLeaf&, const ValueLeaf&) = default;
};

template <class Variant, std::size_t... I>
constexpr bool positions_match(std::index_sequence<I...>) {
  return ((std::variant_alternative_t<I, Variant>::k_index == I) && ...);
}
// Every alternative of the variant sits at the position its declaration index names.
template <class Variant>
inline constexpr bool k_positions_match =
    positions_match<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

template <class V, class Variant>
struct is_alternative : std::false_type {};
template <class V, class... Ts>
struct is_alternative<V, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<V, Ts> || ...)> {};

// The variants below sit in a union member so that their owner ends and moves them itself: the
// variant's own destructor and move reach every alternative through a table of functions, one
// indirect call per leaf, where the alternatives that nearly every row holds need a store or two.
template <class Variant, std::size_t... I>
constexpr std::array<bool, sizeof...(I)> trivially_destructible_alternatives(std::index_sequence<I...>) {
  return {std::is_trivially_destructible_v<std::variant_alternative_t<I, Variant>>...};
}
template <class Variant>
inline constexpr std::array<bool, std::variant_size_v<Variant>> k_trivially_destructible =
    trivially_destructible_alternatives<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

// Whether the alternative `v` holds has no destructor to run. The variant's own destructor would
// only end that alternative, so leaving it uncalled then changes nothing.
template <class Variant>
constexpr bool ends_trivially(const Variant& v) noexcept {
  const std::size_t i = v.index();  // npos when valueless
  return i < k_trivially_destructible<Variant>.size() && k_trivially_destructible<Variant>[i];
}

}  // namespace detail

/// The bounds of a range query.
struct AtomRangeBounds {
  using LessEqual = detail::ValueLeaf<AtomRangeBounds, 0, std::int32_t>;
  using GreaterEqual = detail::ValueLeaf<AtomRangeBounds, 1, std::int32_t>;
  /// Between `lower` and `upper`, an end excluded when its flag is set.
  struct Inclusive {
    static constexpr std::size_t k_index = 2;
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    bool lower_open = false;
    bool upper_open = false;
    friend bool operator==(const Inclusive&, const Inclusive&) = default;
  };
  using Value = std::variant<LessEqual, GreaterEqual, Inclusive>;
  Value value{};

  friend bool operator==(const AtomRangeBounds&, const AtomRangeBounds&) = default;
};

/// The atom quantity a range query reads.
struct AtomRangeFunction {
  using ExplicitDegree = detail::UnitLeaf<AtomRangeFunction, 0>;
  using NonHydrogenDegree = detail::UnitLeaf<AtomRangeFunction, 1>;
  using TotalDegree = detail::UnitLeaf<AtomRangeFunction, 2>;
  using TotalValence = detail::UnitLeaf<AtomRangeFunction, 3>;
  using NumAtomRings = detail::UnitLeaf<AtomRangeFunction, 4>;
  using NumHeteroatomNeighbors = detail::UnitLeaf<AtomRangeFunction, 5>;
  using NumAliphaticHeteroatomNeighbors = detail::UnitLeaf<AtomRangeFunction, 6>;
  using MinRingSize = detail::UnitLeaf<AtomRangeFunction, 7>;
  using RingBondCount = detail::UnitLeaf<AtomRangeFunction, 8>;
  using ImplicitHydrogenCount = detail::UnitLeaf<AtomRangeFunction, 9>;
  using FormalCharge = detail::UnitLeaf<AtomRangeFunction, 10>;
  using NegativeFormalCharge = detail::UnitLeaf<AtomRangeFunction, 11>;
  struct AtomRingSize {
    static constexpr std::size_t k_index = 12;
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    bool lower_open = false;
    bool upper_open = false;
    friend bool operator==(const AtomRingSize&, const AtomRingSize&) = default;
  };
  using Value = std::variant<ExplicitDegree, NonHydrogenDegree, TotalDegree, TotalValence, NumAtomRings,
                             NumHeteroatomNeighbors, NumAliphaticHeteroatomNeighbors, MinRingSize, RingBondCount,
                             ImplicitHydrogenCount, FormalCharge, NegativeFormalCharge, AtomRingSize>;
  Value value{};

  friend bool operator==(const AtomRangeFunction&, const AtomRangeFunction&) = default;
};

/// The payload of `AtomPredicate::Range`.
struct AtomRangeQuery {
  AtomRangeBounds bounds{};
  AtomRangeFunction data_function{};
  friend bool operator==(const AtomRangeQuery&, const AtomRangeQuery&) = default;
};

/// A leaf test on one atom. The variants are declared in vocabulary order, so `index()` is the
/// declaration index; how each is evaluated belongs to the substructure matcher.
///
/// The bounded leaves read as "value, then comparison, then the atom's quantity": a `...LessEqual`
/// leaf holds when its value is less than or equal to the quantity, so it means "at least the
/// value" (the Mol-file readers write the open "n or more" counts of hydrogens, degree and ring
/// bonds this way); a `...GreaterEqual` leaf means "at most the value". Writers and the matcher
/// must read them in this sense.
class AtomPredicate {
 public:
  template <std::size_t I>
  using Unit = detail::UnitLeaf<AtomPredicate, I>;
  template <std::size_t I, class T>
  using Of = detail::ValueLeaf<AtomPredicate, I, T>;

  using Any = Unit<0>;
  using AtomicNumber = Of<1, std::uint8_t>;
  struct AtomType {
    static constexpr std::size_t k_index = 2;
    std::uint8_t atomic_number = 0;
    bool aromatic = false;
    friend bool operator==(const AtomType&, const AtomType&) = default;
  };
  using AtomicNumberIn = Of<3, std::vector<std::uint8_t>>;
  using AtomicNumberNotIn = Of<4, std::vector<std::uint8_t>>;
  using FormalCharge = Of<5, std::int32_t>;
  using NegativeFormalCharge = Of<6, std::int32_t>;
  using NumRadicalElectrons = Of<7, std::uint8_t>;
  using HasChiralTag = Unit<8>;
  using MissingChiralTag = Unit<9>;
  using Isotope = Of<10, std::int32_t>;
  using HydrogenCount = Of<11, std::int32_t>;
  using HasImplicitHydrogen = Unit<12>;
  using ImplicitHydrogenCount = Of<13, std::int32_t>;
  using ImplicitHydrogenCountLessEqual = Of<14, std::uint8_t>;
  using ImplicitValence = Of<15, std::int32_t>;
  using ExplicitValence = Of<16, std::int32_t>;
  using ExplicitDegree = Of<17, std::int32_t>;
  using ExplicitDegreeLessEqual = Of<18, std::uint8_t>;
  using NonHydrogenDegree = Of<19, std::uint32_t>;
  using NonHydrogenDegreeLessEqual = Of<20, std::uint32_t>;
  using NonHydrogenDegreeGreaterEqual = Of<21, std::uint32_t>;
  using HeavyAtomDegree = Of<22, std::uint32_t>;
  using NumHeteroatomNeighbors = Of<23, std::int32_t>;
  using HasHeteroatomNeighbors = Unit<24>;
  using NumAliphaticHeteroatomNeighbors = Of<25, std::int32_t>;
  using HasAliphaticHeteroatomNeighbors = Unit<26>;
  using RingBondCount = Of<27, std::int32_t>;
  using RingBondCountLessEqual = Of<28, std::uint8_t>;
  using HasRingBond = Unit<29>;
  using IsBridgehead = Unit<30>;
  using IsAromatic = Of<31, bool>;
  using IsUnsaturated = Unit<32>;
  using RecursiveSmarts = Of<33, RecursiveStructureQuery>;
  using HasProperty = Of<34, std::string>;
  struct PropertyValue {
    static constexpr std::size_t k_index = 35;
    std::string name;
    std::string value;
    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
  };
  using RGroupLabel = Of<36, std::uint32_t>;
  using MolFileAlias = Of<37, std::string>;
  using HybridizationMatch = Of<38, types::Hybridization>;
  using TotalDegree = Of<39, std::int32_t>;
  using TotalDegreeLessEqual = Of<40, std::uint8_t>;
  using TotalDegreeGreaterEqual = Of<41, std::uint8_t>;
  using TotalValence = Of<42, std::int32_t>;
  using TotalValenceLessEqual = Of<43, std::uint8_t>;
  using TotalValenceGreaterEqual = Of<44, std::uint8_t>;
  using InRing = Unit<45>;
  using NumAtomRings = Of<46, std::int32_t>;
  using InRingOfSize = Of<47, std::int32_t>;
  using InRingOfSizeLessEqual = Of<48, std::uint8_t>;
  using InRingOfSizeGreaterEqual = Of<49, std::uint8_t>;
  using SmallestRingSize = Of<50, std::int32_t>;
  using SmallestRingSizeLessEqual = Of<51, std::uint8_t>;
  using SmallestRingSizeGreaterEqual = Of<52, std::uint8_t>;
  using Mass = Of<53, std::uint16_t>;
  using ChiralTagMatch = Of<54, types::ChiralTag>;
  using ChiralPermutationMatch = Of<55, std::uint32_t>;
  using DegreeLessEqual = Of<56, std::uint8_t>;
  using DegreeGreaterEqual = Of<57, std::uint8_t>;
  using Range = Of<58, AtomRangeQuery>;
  /// A feature that was read but has no test; the fixed text names it.
  using UnsupportedFeature = Of<59, std::string_view>;

  using Value = std::variant<
      Any, AtomicNumber, AtomType, AtomicNumberIn, AtomicNumberNotIn, FormalCharge, NegativeFormalCharge,
      NumRadicalElectrons, HasChiralTag, MissingChiralTag, Isotope, HydrogenCount, HasImplicitHydrogen,
      ImplicitHydrogenCount, ImplicitHydrogenCountLessEqual, ImplicitValence, ExplicitValence, ExplicitDegree,
      ExplicitDegreeLessEqual, NonHydrogenDegree, NonHydrogenDegreeLessEqual, NonHydrogenDegreeGreaterEqual,
      HeavyAtomDegree, NumHeteroatomNeighbors, HasHeteroatomNeighbors, NumAliphaticHeteroatomNeighbors,
      HasAliphaticHeteroatomNeighbors, RingBondCount, RingBondCountLessEqual, HasRingBond, IsBridgehead, IsAromatic,
      IsUnsaturated, RecursiveSmarts, HasProperty, PropertyValue, RGroupLabel, MolFileAlias, HybridizationMatch,
      TotalDegree, TotalDegreeLessEqual, TotalDegreeGreaterEqual, TotalValence, TotalValenceLessEqual,
      TotalValenceGreaterEqual, InRing, NumAtomRings, InRingOfSize, InRingOfSizeLessEqual, InRingOfSizeGreaterEqual,
      SmallestRingSize, SmallestRingSizeLessEqual, SmallestRingSizeGreaterEqual, Mass, ChiralTagMatch,
      ChiralPermutationMatch, DegreeLessEqual, DegreeGreaterEqual, Range, UnsupportedFeature>;

  /// `Any`.
  // User-provided, and the variant made from its first alternative rather than value-initialised:
  // the variant's own default constructor is defaulted, so `value_()` (or a value-initialised leaf,
  // or a tree or row member that holds one) would have g++ clear the whole object first, with a
  // block fill as long as a row, before setting the index.
  constexpr AtomPredicate() noexcept : value_(std::in_place_index<Any::k_index>) {}
  template <class V>
    requires detail::is_alternative<V, Value>::value
  AtomPredicate(V v) : value_(std::in_place_type<V>, std::move(v)) {}  // NOLINT: any variant converts
  /// The leaf `V` made in place from `args`.
  template <class V, class... Args>
    requires detail::is_alternative<V, Value>::value
  explicit AtomPredicate(std::in_place_type_t<V> leaf, Args&&... args) : value_(leaf, std::forward<Args>(args)...) {}

  // The 60-way copy is out of line, compiled once; moves and destruction are inline, where a reader
  // that makes and moves one leaf per atom sees through them: the leaves of a plain atom (`Any`, an
  // atomic number, an atom type) are moved without the variant's table, and a leaf without a
  // destructor is ended with nothing done.
  AtomPredicate(const AtomPredicate& other);
  [[gnu::always_inline]] constexpr AtomPredicate(AtomPredicate&& other) noexcept { move_from(other); }
  AtomPredicate& operator=(const AtomPredicate& other);
  [[gnu::always_inline]] constexpr AtomPredicate& operator=(AtomPredicate&& other) noexcept {
    if (this != &other) move_assign(other);
    return *this;
  }
  [[gnu::always_inline]] constexpr ~AtomPredicate() { end(); }

  [[nodiscard]] std::size_t index() const noexcept { return value_.index(); }
  /// The variant's name, e.g. "AtomicNumber".
  [[nodiscard]] std::string_view name() const noexcept;
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

  bool operator==(const AtomPredicate& other) const;

 private:
  [[gnu::always_inline]] constexpr void end() noexcept {
    if (!detail::ends_trivially(value_)) end_other();
  }
  [[gnu::always_inline]] constexpr void move_from(AtomPredicate& other) noexcept {
    switch (other.value_.index()) {
      case Any::k_index:
        std::construct_at(&value_, std::in_place_index<Any::k_index>);
        return;
      case AtomicNumber::k_index:
        std::construct_at(&value_, std::in_place_index<AtomicNumber::k_index>,
                          *std::get_if<AtomicNumber>(&other.value_));
        return;
      case AtomType::k_index:
        std::construct_at(&value_, std::in_place_index<AtomType::k_index>, *std::get_if<AtomType>(&other.value_));
        return;
      default:
        move_other(other);
    }
  }
  // What the variant's own move assignment does: a leaf of another kind is made after the old one
  // ends, a leaf of the same kind is assigned (out of line unless it is a plain value, where the two
  // are the same).
  [[gnu::always_inline]] constexpr void move_assign(AtomPredicate& other) noexcept {
    if (value_.index() != other.value_.index() || detail::ends_trivially(value_)) {
      end();
      move_from(other);
    } else {
      assign_other(other);
    }
  }
  // The variant's own destruction, move and move assignment, out of line.
  void end_other() noexcept;
  void move_other(AtomPredicate& other) noexcept;
  void assign_other(AtomPredicate& other) noexcept;

  union {
    Value value_;  // always alive; the special members above make and end it
  };
};

/// The orders of an `OrderIn` leaf, in the producer's order (duplicates kept). The readers write
/// two orders, and every SMARTS bond written without a symbol is such a leaf, so a list of up to
/// `k_inline` orders is held in place; a longer one lives on the heap.
class BondOrderList {
 public:
  static constexpr std::size_t k_inline = 12;

  BondOrderList() noexcept = default;
  BondOrderList(std::initializer_list<types::BondOrder> orders)  // NOLINT: a braced list of orders
      : BondOrderList(std::span<const types::BondOrder>(orders.begin(), orders.size())) {}
  explicit BondOrderList(std::span<const types::BondOrder> orders) {
    if (orders.size() <= k_inline) {
      inline_size_ = static_cast<std::uint32_t>(orders.size());
      std::copy(orders.begin(), orders.end(), inline_.begin());
    } else {
      heap_.assign(orders.begin(), orders.end());
    }
  }

  [[nodiscard]] std::size_t size() const noexcept { return heap_.empty() ? inline_size_ : heap_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const types::BondOrder* data() const noexcept { return heap_.empty() ? inline_.data() : heap_.data(); }
  [[nodiscard]] const types::BondOrder* begin() const noexcept { return data(); }
  [[nodiscard]] const types::BondOrder* end() const noexcept { return data() + size(); }
  [[nodiscard]] types::BondOrder operator[](std::size_t i) const noexcept { return data()[i]; }

  friend bool operator==(const BondOrderList& a, const BondOrderList& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The in-place count and orders fill 16 bytes, copied as two words; a list on the heap leaves
  // them zero.
  std::uint32_t inline_size_ = 0;
  std::array<types::BondOrder, k_inline> inline_{};
  std::vector<types::BondOrder> heap_{};
};

/// A leaf test on one bond, in vocabulary order like `AtomPredicate`.
class BondPredicate {
 public:
  template <std::size_t I>
  using Unit = detail::UnitLeaf<BondPredicate, I>;
  template <std::size_t I, class T>
  using Of = detail::ValueLeaf<BondPredicate, I, T>;

  using Any = Unit<0>;
  using Order = Of<1, types::BondOrder>;
  using OrderIn = Of<2, BondOrderList>;
  using IsAromatic = Of<3, bool>;
  using IsInRing = Of<4, bool>;
  using Direction = Of<5, types::BondDirection>;
  using Stereo = Of<6, types::BondStereo>;
  using HasStereo = Unit<7>;
  using IsConjugated = Unit<8>;
  using NumRingBonds = Of<9, std::int32_t>;
  using InRingOfSize = Of<10, std::int32_t>;
  using MinRingSize = Of<11, std::int32_t>;
  using NumRingBondsGreaterEqual = Of<12, std::uint8_t>;
  using NumRingBondsLessEqual = Of<13, std::uint8_t>;
  using MolFileQueryCode = Of<14, std::uint32_t>;
  using HasProperty = Of<15, std::string>;
  struct PropertyValue {
    static constexpr std::size_t k_index = 16;
    std::string name;
    std::string value;
    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
  };
  using UnsupportedFeature = Of<17, std::string_view>;

  using Value = std::variant<Any, Order, OrderIn, IsAromatic, IsInRing, Direction, Stereo, HasStereo, IsConjugated,
                             NumRingBonds, InRingOfSize, MinRingSize, NumRingBondsGreaterEqual, NumRingBondsLessEqual,
                             MolFileQueryCode, HasProperty, PropertyValue, UnsupportedFeature>;

  /// `Any`. User-provided, as for `AtomPredicate`.
  constexpr BondPredicate() noexcept : value_(std::in_place_index<Any::k_index>) {}
  template <class V>
    requires detail::is_alternative<V, Value>::value
  BondPredicate(V v) : value_(std::in_place_type<V>, std::move(v)) {}  // NOLINT: any variant converts
  /// The leaf `V` made in place from `args`, e.g. an `OrderIn` leaf straight from a list of orders.
  template <class V, class... Args>
    requires detail::is_alternative<V, Value>::value
  explicit BondPredicate(std::in_place_type_t<V> leaf, Args&&... args) : value_(leaf, std::forward<Args>(args)...) {}

  // As for `AtomPredicate`: the copy out of line, moves and destruction inline, the leaves of the
  // usual SMARTS bond (`Any`, an order, the unwritten bond's two orders, a ring bond) moved without
  // the variant's table, and the two orders' list ended by itself.
  BondPredicate(const BondPredicate& other);
  [[gnu::always_inline]] constexpr BondPredicate(BondPredicate&& other) noexcept { move_from(other); }
  BondPredicate& operator=(const BondPredicate& other);
  [[gnu::always_inline]] constexpr BondPredicate& operator=(BondPredicate&& other) noexcept {
    if (this != &other) move_assign(other);
    return *this;
  }
  [[gnu::always_inline]] constexpr ~BondPredicate() { end(); }

  [[nodiscard]] std::size_t index() const noexcept { return value_.index(); }
  [[nodiscard]] std::string_view name() const noexcept;
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

  bool operator==(const BondPredicate& other) const;

 private:
  [[gnu::always_inline]] constexpr void end() noexcept {
    if (detail::ends_trivially(value_)) return;
    if (OrderIn* leaf = std::get_if<OrderIn>(&value_)) {
      std::destroy_at(leaf);  // the leaf is all the variant holds
    } else {
      end_other();
    }
  }
  [[gnu::always_inline]] constexpr void move_from(BondPredicate& other) noexcept {
    switch (other.value_.index()) {
      case Any::k_index:
        std::construct_at(&value_, std::in_place_index<Any::k_index>);
        return;
      case Order::k_index:
        std::construct_at(&value_, std::in_place_index<Order::k_index>, *std::get_if<Order>(&other.value_));
        return;
      case OrderIn::k_index:
        std::construct_at(&value_, std::in_place_index<OrderIn::k_index>,
                          std::move(*std::get_if<OrderIn>(&other.value_)));
        return;
      case IsInRing::k_index:
        std::construct_at(&value_, std::in_place_index<IsInRing::k_index>, *std::get_if<IsInRing>(&other.value_));
        return;
      default:
        move_other(other);
    }
  }
  // As for `AtomPredicate`.
  [[gnu::always_inline]] constexpr void move_assign(BondPredicate& other) noexcept {
    if (value_.index() != other.value_.index() || detail::ends_trivially(value_)) {
      end();
      move_from(other);
    } else {
      assign_other(other);
    }
  }
  void end_other() noexcept;
  void move_other(BondPredicate& other) noexcept;
  void assign_other(BondPredicate& other) noexcept;

  union {
    Value value_;  // always alive, as in `AtomPredicate`
  };
};

static_assert(detail::k_positions_match<AtomPredicate::Value> && std::variant_size_v<AtomPredicate::Value> == 60);
static_assert(detail::k_positions_match<BondPredicate::Value> && std::variant_size_v<BondPredicate::Value> == 18);
static_assert(detail::k_positions_match<AtomRangeBounds::Value> && detail::k_positions_match<AtomRangeFunction::Value>);

/// Variant names in declaration order.
[[nodiscard]] std::string_view atom_predicate_name(std::size_t index) noexcept;
[[nodiscard]] std::string_view bond_predicate_name(std::size_t index) noexcept;
[[nodiscard]] std::string_view atom_range_function_name(std::size_t index) noexcept;

/// A tree of boolean connectives over leaves of one kind. Children keep the order in which the
/// producer added them, through copying and comparison; a tree owns its children outright.
template <class Leaf>
class Predicate {
 public:
  struct And {
    std::vector<Predicate> operands;
    friend bool operator==(const And&, const And&) = default;
  };
  struct Or {
    std::vector<Predicate> operands;
    friend bool operator==(const Or&, const Or&) = default;
  };
  struct Xor {
    std::vector<Predicate> operands;
    friend bool operator==(const Xor&, const Xor&) = default;
  };
  struct Not {
    Box<Predicate> operand;  // always holds a tree
    friend bool operator==(const Not&, const Not&) = default;
  };
  /// The leaf alternative is the one the debug form calls "Predicate".
  using Node = std::variant<Leaf, And, Or, Xor, Not>;

  /// The leaf `Any`. User-provided, as for `AtomPredicate`.
  Predicate() noexcept : node_(std::in_place_index<0>) {}
  Predicate(Leaf leaf) : node_(std::in_place_index<0>, std::move(leaf)) {}  // NOLINT: a leaf is a tree
  /// The one leaf `V` made in place from `args` (the leaf's own in-place constructor), without a
  /// leaf built first and moved in.
  template <class V, class... Args>
  explicit Predicate(std::in_place_type_t<V> leaf, Args&&... args)
      : node_(std::in_place_index<0>, leaf, std::forward<Args>(args)...) {}
  template <class V>
    requires(std::is_constructible_v<Leaf, V> && !std::is_same_v<std::remove_cvref_t<V>, Leaf> &&
             !std::is_same_v<std::remove_cvref_t<V>, Predicate>)
  Predicate(V v) : Predicate(Leaf(std::move(v))) {}  // NOLINT: a leaf variant is a tree
  Predicate(And node);                               // NOLINT
  Predicate(Or node);                                // NOLINT
  Predicate(Xor node);                               // NOLINT
  Predicate(Not node);                               // NOLINT

  [[nodiscard]] static Predicate all_of(std::vector<Predicate> operands) { return Predicate(And{std::move(operands)}); }
  [[nodiscard]] static Predicate any_of(std::vector<Predicate> operands) { return Predicate(Or{std::move(operands)}); }
  [[nodiscard]] static Predicate one_of(std::vector<Predicate> operands) { return Predicate(Xor{std::move(operands)}); }
  [[nodiscard]] static Predicate negate(Predicate operand);

  // The deep copy is out of line; moves and destruction are inline (see `AtomPredicate`): a leaf is
  // moved and ended without the variant's table, the inner nodes through it, out of line.
  Predicate(const Predicate& other);
  [[gnu::always_inline]] Predicate(Predicate&& other) noexcept { move_from(other); }
  Predicate& operator=(const Predicate& other);
  [[gnu::always_inline]] Predicate& operator=(Predicate&& other) noexcept {
    if (this != &other) move_assign(other);
    return *this;
  }
  [[gnu::always_inline]] ~Predicate() { end(); }

  /// A deep copy; recursive queries in it are copied stripped (see `RecursiveStructureQuery`).
  [[nodiscard]] Predicate clone() const { return *this; }

  [[nodiscard]] const Node& node() const noexcept { return node_; }
  [[nodiscard]] Node& node() noexcept { return node_; }
  /// The leaf when the tree is a single leaf, else null.
  [[nodiscard]] const Leaf* leaf() const noexcept { return std::get_if<Leaf>(&node_); }

  /// Same variant at every node, operand lists of equal length with children pairwise equal in order,
  /// leaves equal variant by variant and field by field.
  bool operator==(const Predicate& other) const;

 private:
  [[gnu::always_inline]] void end() noexcept {
    if (Leaf* leaf = std::get_if<0>(&node_)) {
      std::destroy_at(leaf);  // the leaf is all the node holds
    } else {
      end_other();
    }
  }
  [[gnu::always_inline]] void move_from(Predicate& other) noexcept {
    if (Leaf* leaf = std::get_if<0>(&other.node_)) {
      std::construct_at(&node_, std::in_place_index<0>, std::move(*leaf));
    } else {
      move_other(other);
    }
  }
  // As the variant's own move assignment: two leaves by the leaf's assignment, a node of another
  // kind made after the old one ends, two inner nodes of one kind out of line (an operand list
  // assigned from one of its own children's stays sound, as with the variant).
  [[gnu::always_inline]] void move_assign(Predicate& other) noexcept {
    Leaf* to = std::get_if<0>(&node_);
    Leaf* from = std::get_if<0>(&other.node_);
    if (to != nullptr && from != nullptr) {
      *to = std::move(*from);
    } else if (to != nullptr || from != nullptr || node_.index() != other.node_.index()) {
      end();
      move_from(other);
    } else {
      assign_other(other);
    }
  }
  // The variant's own destruction, move and move assignment of the inner nodes, out of line.
  void end_other() noexcept;
  void move_other(Predicate& other) noexcept;
  void assign_other(Predicate& other) noexcept;

  union {
    Node node_;  // always alive, as in `AtomPredicate`
  };
};

extern template class Predicate<AtomPredicate>;
extern template class Predicate<BondPredicate>;

using AtomPredicateTree = Predicate<AtomPredicate>;
using BondPredicateTree = Predicate<BondPredicate>;

/// The stored bond query of a `Bond` row (its `query` field).
struct BondQuery {
  BondPredicateTree predicate{};
  friend bool operator==(const BondQuery&, const BondQuery&) = default;
};

}  // namespace quillmere::model
