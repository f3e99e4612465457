// Operation declaration record and its value types: block and derived-state masks, the declaration
// kinds, status and parity. Operation errors carry these values, so they live below the errors library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::types {

// ---- Masks -------------------------------------------------------------------------------------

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

inline constexpr BlockSet k_block_topology{1};
inline constexpr BlockSet k_block_coordinates{2};
inline constexpr BlockSet k_block_properties{4};
inline constexpr BlockSet k_block_derived_cache{8};
inline constexpr BlockSet k_all_blocks{15};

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
};

inline constexpr DerivedState k_state_rings{1};
inline constexpr DerivedState k_state_ring_families{2};
inline constexpr DerivedState k_state_valence{4};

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
};

// ---- Declaration kinds -------------------------------------------------------------------------
// Enumerator values are the codes the catalogue exposes; member names are the debug and message form.

enum class OperationOutput : std::uint8_t { Single = 0, Multiple = 1, LazyMultiple = 2 };
// The error catalogue's name for the same enumeration.
using OperationOutputKind = OperationOutput;
enum class OperationDomain : std::uint8_t { Topology = 0, Coordinate = 1 };
enum class OperationKind : std::uint8_t { Weak = 0, Strong = 1 };
enum class TopologyEditKind : std::uint8_t {
  None = 0,
  Local = 1,
  Compacting = 2,
  Appending = 3,
  Renumbering = 4,
  Reconstruction = 5,
};
enum class CipStateEffect : std::uint8_t {
  Preserve = 0,
  ClearComputed = 1,
  Assign = 2,
  TautomerSourceTransition = 3,
  StereoisomerSourceTransition = 4,
  ReactionSourceTransition = 5,
};
enum class MappingRequirement : std::uint8_t { None = 0, Identity = 1, Required = 2, Reconstruction = 3 };
enum class ParityPolicy : std::uint8_t { NotApplicable = 0, RequiredWhenSupported = 1, RequiredNow = 2 };

namespace detail {
inline constexpr std::array<std::string_view, 3> k_output_names{"Single", "Multiple", "LazyMultiple"};
inline constexpr std::array<std::string_view, 2> k_domain_names{"Topology", "Coordinate"};
inline constexpr std::array<std::string_view, 2> k_kind_names{"Weak", "Strong"};
inline constexpr std::array<std::string_view, 6> k_topology_edit_names{
    "None", "Local", "Compacting", "Appending", "Renumbering", "Reconstruction"};
inline constexpr std::array<std::string_view, 6> k_cip_state_names{
    "Preserve",       "ClearComputed", "Assign", "TautomerSourceTransition", "StereoisomerSourceTransition",
    "ReactionSourceTransition"};
inline constexpr std::array<std::string_view, 4> k_mapping_names{"None", "Identity", "Required", "Reconstruction"};
inline constexpr std::array<std::string_view, 3> k_parity_names{"NotApplicable", "RequiredWhenSupported",
                                                                "RequiredNow"};
}  // namespace detail

/// Member names, used as the debug form and wherever a message prints the value.
[[nodiscard]] constexpr std::string_view name(OperationOutput v) noexcept { return detail::k_output_names[std::size_t(v)]; }
[[nodiscard]] constexpr std::string_view name(OperationDomain v) noexcept { return detail::k_domain_names[std::size_t(v)]; }
[[nodiscard]] constexpr std::string_view name(OperationKind v) noexcept { return detail::k_kind_names[std::size_t(v)]; }
[[nodiscard]] constexpr std::string_view name(TopologyEditKind v) noexcept {
  return detail::k_topology_edit_names[std::size_t(v)];
}
[[nodiscard]] constexpr std::string_view name(CipStateEffect v) noexcept {
  return detail::k_cip_state_names[std::size_t(v)];
}
[[nodiscard]] constexpr std::string_view name(MappingRequirement v) noexcept {
  return detail::k_mapping_names[std::size_t(v)];
}
[[nodiscard]] constexpr std::string_view name(ParityPolicy v) noexcept { return detail::k_parity_names[std::size_t(v)]; }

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
  constexpr std::array<std::string_view, 4> names{"Parity", "ParityWithDifferences", "Native", "Experimental"};
  return names[std::size_t(v)];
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

/// The error record of an operation that cannot run because a feature is unsupported.
struct UnsupportedFeatureError {
  std::string_view feature{};
  std::string_view reason{};
  friend constexpr bool operator==(const UnsupportedFeatureError&, const UnsupportedFeatureError&) noexcept = default;
};

/// The static declaration of one molecule operation. Records are constants: code refers to them by
/// reference and never copies or builds one at run time.
struct MoleculeOpSpec {
  std::string_view method;
  std::string_view impl_fn;
  OperationOutput output;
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

// ---- Text forms --------------------------------------------------------------------------------

/// Appends a mask as messages show it: lower-case hexadecimal after "0x", unpadded (13 gives 0xd).
inline void append_hex_mask(std::string& out, std::uint64_t bits) {
  constexpr std::string_view digits = "0123456789abcdef";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = digits[bits & 0xf];
    bits >>= 4;
  } while (bits != 0);
  out += "0x";
  while (n > 0) out += buf[--n];
}

/// Debug forms: BlockSet(13), DerivedState(5), SemanticPreconditionSet(0). `alternate` selects the
/// multi-line form of records; these one-field records then open their number on its own line.
inline void append_debug(std::string& out, BlockSet v, bool alternate = false);
inline void append_debug(std::string& out, DerivedState v, bool alternate = false);
inline void append_debug(std::string& out, SemanticPreconditionSet v, bool alternate = false);
inline void append_debug(std::string& out, const FunctionStatus& v, bool alternate = false);
inline void append_debug(std::string& out, ParityPolicy v, bool alternate = false);
inline void append_debug(std::string& out, const BlockAccess& v, bool alternate = false);
inline void append_debug(std::string& out, const DerivedEffects& v, bool alternate = false);
inline void append_debug(std::string& out, const UnsupportedFeatureError& v, bool alternate = false);
inline void append_debug(std::string& out, const MoleculeOpSpec& v, bool alternate = false);

}  // namespace quillmere::types

#include "quillmere/types/detail/molecule_op_spec_debug.hpp"
