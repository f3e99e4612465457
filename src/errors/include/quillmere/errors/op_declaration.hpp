// The static declaration record of a molecule operation and the value types it holds: block and
// derived-state masks, status and parity, with their debug forms. The facade keeps the table of
// declarations; the record lives down here because operation errors print these masks and hold a
// reference to the declaration of the operation that failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillmere/errors/debug.hpp"
#include "quillmere/errors/errors_fwd.gen.hpp"

namespace quillmere::errors {

// ---- Masks -------------------------------------------------------------------------------------
// Debug forms are the type name around the decimal bits, DerivedState(5); messages show the bits in
// lower-case hexadecimal, 0x5.

/// Unsigned 8-bit set of the four state blocks of a molecule (topology 1, coordinates 2,
/// properties 4, derived_cache 8).
struct BlockSet {
  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool empty() const noexcept { return bits == 0; }
  [[nodiscard]] constexpr bool contains(BlockSet o) const noexcept { return (bits & o.bits) == o.bits; }
  [[nodiscard]] constexpr bool intersects(BlockSet o) const noexcept { return (bits & o.bits) != 0; }
  friend constexpr BlockSet operator|(BlockSet a, BlockSet b) noexcept { return {std::uint8_t(a.bits | b.bits)}; }
  friend constexpr BlockSet operator&(BlockSet a, BlockSet b) noexcept { return {std::uint8_t(a.bits & b.bits)}; }
  // Complement within the four defined blocks, so a mask never grows bits above 15.
  friend constexpr BlockSet operator~(BlockSet a) noexcept { return {std::uint8_t(~a.bits & 0x0f)}; }
  friend constexpr bool operator==(BlockSet, BlockSet) noexcept = default;
};

/// Unsigned 16-bit set of kinds of derived state (rings 1, ring families 2, valence 4, and the
/// data-less states 8 to 128); the same bits form the validity mask of the derived cache.
struct DerivedState {
  std::uint16_t bits = 0;

  [[nodiscard]] constexpr bool empty() const noexcept { return bits == 0; }
  [[nodiscard]] constexpr bool contains(DerivedState o) const noexcept { return (bits & o.bits) == o.bits; }
  [[nodiscard]] constexpr bool intersects(DerivedState o) const noexcept { return (bits & o.bits) != 0; }
  friend constexpr DerivedState operator|(DerivedState a, DerivedState b) noexcept {
    return {std::uint16_t(a.bits | b.bits)};
  }
  friend constexpr DerivedState operator&(DerivedState a, DerivedState b) noexcept {
    return {std::uint16_t(a.bits & b.bits)};
  }
  friend constexpr DerivedState operator~(DerivedState a) noexcept { return {std::uint16_t(~a.bits)}; }
  friend constexpr bool operator==(DerivedState, DerivedState) noexcept = default;

  /// The message form: the bits in hexadecimal.
  void write_message(std::string& out) const;
};

/// Unsigned 8-bit set of semantic preconditions; no bit is defined yet.
struct SemanticPreconditionSet {
  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool empty() const noexcept { return bits == 0; }
  friend constexpr SemanticPreconditionSet operator|(SemanticPreconditionSet a, SemanticPreconditionSet b) noexcept {
    return {std::uint8_t(a.bits | b.bits)};
  }
  friend constexpr SemanticPreconditionSet operator&(SemanticPreconditionSet a, SemanticPreconditionSet b) noexcept {
    return {std::uint8_t(a.bits & b.bits)};
  }
  friend constexpr SemanticPreconditionSet operator~(SemanticPreconditionSet a) noexcept {
    return {std::uint8_t(~a.bits)};
  }
  friend constexpr bool operator==(SemanticPreconditionSet, SemanticPreconditionSet) noexcept = default;

  /// The message form: the bits in hexadecimal.
  void write_message(std::string& out) const;
};

// ---- Declaration kinds -------------------------------------------------------------------------
// Output, topology edit, mapping requirement and CIP transition are catalogue enumerations, since
// operation errors print them; these three only the declaration holds. Member names are the debug form.

enum class OperationDomain : std::uint8_t { Topology = 0, Coordinate = 1 };
enum class OperationKind : std::uint8_t { Weak = 0, Strong = 1 };
enum class ParityPolicy : std::uint8_t { NotApplicable = 0, RequiredWhenSupported = 1, RequiredNow = 2 };

namespace detail {
inline constexpr std::array<std::string_view, 2> k_domain_names{"Topology", "Coordinate"};
inline constexpr std::array<std::string_view, 2> k_kind_names{"Weak", "Strong"};
inline constexpr std::array<std::string_view, 3> k_parity_names{"NotApplicable", "RequiredWhenSupported",
                                                                "RequiredNow"};
inline constexpr std::array<std::string_view, 4> k_status_names{"Parity", "ParityWithDifferences", "Native",
                                                                "Experimental"};
}  // namespace detail

[[nodiscard]] constexpr std::string_view name(OperationDomain v) noexcept {
  return detail::k_domain_names[std::size_t(v)];
}
[[nodiscard]] constexpr std::string_view name(OperationKind v) noexcept { return detail::k_kind_names[std::size_t(v)]; }
[[nodiscard]] constexpr std::string_view name(ParityPolicy v) noexcept {
  return detail::k_parity_names[std::size_t(v)];
}

// ---- Declaration record ------------------------------------------------------------------------

/// Status of an operation's implementation. The texts are constants of the declaration table.
struct FunctionStatus {
  enum class Kind : std::uint8_t { Parity = 0, ParityWithDifferences = 1, Native = 2, Experimental = 3 };
  Kind kind = Kind::Experimental;
  std::string_view reference{};    // Parity and ParityWithDifferences only
  std::string_view explanation{};  // ParityWithDifferences only

  friend constexpr bool operator==(const FunctionStatus&, const FunctionStatus&) noexcept = default;
};

[[nodiscard]] constexpr std::string_view name(FunctionStatus::Kind v) noexcept {
  return detail::k_status_names[std::size_t(v)];
}

struct BlockAccess {
  BlockSet read{};
  BlockSet write{};
  friend constexpr bool operator==(const BlockAccess&, const BlockAccess&) noexcept = default;
};

struct DerivedEffects {
  DerivedState recompute{};
  DerivedState preserve{};
  DerivedState invalidate{};
  DerivedState operation_defined{};
  friend constexpr bool operator==(const DerivedEffects&, const DerivedEffects&) noexcept = default;
};

/// The static declaration of one molecule operation. Records are constants: code refers to them by
/// reference and never copies or builds one at run time.
struct MoleculeOpSpec {
  std::string_view method;
  std::string_view impl_fn;
  OperationOutputKind output;
  std::string_view result_type;
  OperationDomain domain;
  OperationKind kind;
  TopologyEditKind topology_edit;
  BlockAccess access;
  BlockSet may_mutate;
  BlockSet auto_remap;
  DerivedEffects derived_effects;
  CipStateEffect cip_state;
  SemanticPreconditionSet semantic_preconditions;
  MappingRequirement requires_mapping;
  FunctionStatus status;
  ParityPolicy parity;
  bool io_roundtrip;

  friend constexpr bool operator==(const MoleculeOpSpec&, const MoleculeOpSpec&) noexcept = default;
};

/// A borrowed reference to a declaration, as errors hold it: never empty, and equal only to a reference
/// to the same record. Messages show the declaration's `method`; the debug form is the declaration's.
class MoleculeOpSpecRef {
 public:
  // Implicit, so a raise site writes `.operation = spec`.
  constexpr MoleculeOpSpecRef(const MoleculeOpSpec& spec) noexcept : spec_(&spec) {}
  MoleculeOpSpecRef(const MoleculeOpSpec&&) = delete;  // a temporary record would dangle

  [[nodiscard]] constexpr const MoleculeOpSpec& get() const noexcept { return *spec_; }
  [[nodiscard]] constexpr const MoleculeOpSpec* operator->() const noexcept { return spec_; }
  friend constexpr bool operator==(MoleculeOpSpecRef a, MoleculeOpSpecRef b) noexcept { return a.spec_ == b.spec_; }

  /// The message form: the operation's name.
  void write_message(std::string& out) const;

 private:
  const MoleculeOpSpec* spec_;
};

// ---- Debug forms -------------------------------------------------------------------------------

[[nodiscard]] bool debug_fmt(DebugFormatter& f, BlockSet v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, DerivedState v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, SemanticPreconditionSet v);
/// `Native` and `Experimental` print their names alone; the parity kinds print their texts as fields.
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const FunctionStatus& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const BlockAccess& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const DerivedEffects& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, const MoleculeOpSpec& v);
[[nodiscard]] bool debug_fmt(DebugFormatter& f, MoleculeOpSpecRef v);

}  // namespace quillmere::errors
