// Operation declaration record and its value types: block and derived-state masks, the declaration
// kinds, status and parity, with their debug forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"

namespace quillmere::facade {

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
// Output, topology edit, mapping requirement and CIP transition are the error catalogue's kinds
// (operation errors print them); the other three live here. Enumerator values are the codes the
// catalogue exposes; member names are the debug and message form.

using errors::CipStateEffect;
using errors::MappingRequirement;
using errors::OperationOutputKind;
using errors::TopologyEditKind;
using OperationOutput = OperationOutputKind;

enum class OperationDomain : std::uint8_t { Topology = 0, Coordinate = 1 };
enum class OperationKind : std::uint8_t { Weak = 0, Strong = 1 };
enum class ParityPolicy : std::uint8_t { NotApplicable = 0, RequiredWhenSupported = 1, RequiredNow = 2 };

namespace detail {
inline constexpr std::array<std::string_view, 2> k_domain_names{"Topology", "Coordinate"};
inline constexpr std::array<std::string_view, 2> k_kind_names{"Weak", "Strong"};
inline constexpr std::array<std::string_view, 3> k_parity_names{"NotApplicable", "RequiredWhenSupported",
                                                                "RequiredNow"};
}  // namespace detail

[[nodiscard]] constexpr std::string_view name(OperationDomain v) noexcept { return detail::k_domain_names[std::size_t(v)]; }
[[nodiscard]] constexpr std::string_view name(OperationKind v) noexcept { return detail::k_kind_names[std::size_t(v)]; }
[[nodiscard]] constexpr std::string_view name(ParityPolicy v) noexcept { return detail::k_parity_names[std::size_t(v)]; }
using errors::name;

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

// ---- Debug form definitions --------------------------------------------------------------------

namespace detail {

// Writes one record or tuple in the shared notation. In the multi-line form every field stands on its
// own line ending with ",", and nested output is indented by four spaces after each of its newlines.
class DebugRecord {
 public:
  DebugRecord(std::string& out, std::string_view name, bool alternate, bool tuple = false)
      : out_(out), alternate_(alternate), tuple_(tuple) {
    out_ += name;
  }

  template <class WriteValue>
  void field(std::string_view field_name, WriteValue&& write_value) {
    if (!alternate_) {
      out_ += any_ ? ", " : (tuple_ ? "(" : " { ");
      if (!tuple_) {
        out_ += field_name;
        out_ += ": ";
      }
      write_value(out_, false);
    } else {
      if (!any_) out_ += tuple_ ? "(\n" : " {\n";
      std::string nested;
      write_value(nested, true);
      out_ += "    ";
      if (!tuple_) {
        out_ += field_name;
        out_ += ": ";
      }
      for (char c : nested) {
        out_ += c;
        if (c == '\n') out_ += "    ";
      }
      out_ += ",\n";
    }
    any_ = true;
  }

  void finish() {
    if (!any_) return;  // a record without fields prints its name alone
    if (alternate_) out_ += tuple_ ? ")" : "}";
    else out_ += tuple_ ? ")" : " }";
  }

 private:
  std::string& out_;
  bool alternate_;
  bool tuple_;
  bool any_ = false;
};

inline void append_decimal(std::string& out, std::uint64_t v) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += buf[--n];
}

// Declaration texts are ASCII constants; escaping still follows the shared text rule so that any
// text prints on one line.
inline void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          constexpr std::string_view digits = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += digits[c >> 4];
          out += digits[c & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

inline void append_number_tuple(std::string& out, std::string_view type, std::uint64_t v, bool alternate) {
  DebugRecord r(out, type, alternate, /*tuple=*/true);
  r.field({}, [&](std::string& o, bool) { append_decimal(o, v); });
  r.finish();
}

}  // namespace detail

inline void append_debug(std::string& out, BlockSet v, bool alternate) {
  detail::append_number_tuple(out, "BlockSet", v.bits, alternate);
}
inline void append_debug(std::string& out, DerivedState v, bool alternate) {
  detail::append_number_tuple(out, "DerivedState", v.bits, alternate);
}
inline void append_debug(std::string& out, SemanticPreconditionSet v, bool alternate) {
  detail::append_number_tuple(out, "SemanticPreconditionSet", v.bits, alternate);
}

inline void append_debug(std::string& out, const FunctionStatus& v, bool alternate) {
  detail::DebugRecord r(out, name(v.kind), alternate);
  if (v.kind == FunctionStatus::Kind::Parity || v.kind == FunctionStatus::Kind::ParityWithDifferences) {
    r.field("reference", [&](std::string& o, bool) { detail::append_quoted(o, v.reference); });
  }
  if (v.kind == FunctionStatus::Kind::ParityWithDifferences) {
    r.field("explanation", [&](std::string& o, bool) { detail::append_quoted(o, v.explanation); });
  }
  r.finish();
}

inline void append_debug(std::string& out, ParityPolicy v, bool) { out += name(v); }

inline void append_debug(std::string& out, const BlockAccess& v, bool alternate) {
  detail::DebugRecord r(out, "BlockAccess", alternate);
  r.field("read", [&](std::string& o, bool alt) { append_debug(o, v.read, alt); });
  r.field("write", [&](std::string& o, bool alt) { append_debug(o, v.write, alt); });
  r.finish();
}

inline void append_debug(std::string& out, const DerivedEffects& v, bool alternate) {
  detail::DebugRecord r(out, "DerivedEffects", alternate);
  r.field("recompute", [&](std::string& o, bool alt) { append_debug(o, v.recompute, alt); });
  r.field("preserve", [&](std::string& o, bool alt) { append_debug(o, v.preserve, alt); });
  r.field("invalidate", [&](std::string& o, bool alt) { append_debug(o, v.invalidate, alt); });
  r.field("operation_defined", [&](std::string& o, bool alt) { append_debug(o, v.operation_defined, alt); });
  r.finish();
}

inline void append_debug(std::string& out, const UnsupportedFeatureError& v, bool alternate) {
  detail::DebugRecord r(out, "UnsupportedFeatureError", alternate);
  r.field("feature", [&](std::string& o, bool) { detail::append_quoted(o, v.feature); });
  r.field("reason", [&](std::string& o, bool) { detail::append_quoted(o, v.reason); });
  r.finish();
}

inline void append_debug(std::string& out, const MoleculeOpSpec& v, bool alternate) {
  using detail::append_quoted;
  detail::DebugRecord r(out, "MoleculeOpSpec", alternate);
  auto text = [](std::string_view t) { return [t](std::string& o, bool) { append_quoted(o, t); }; };
  auto member = [](std::string_view n) { return [n](std::string& o, bool) { o += n; }; };
  r.field("method", text(v.method));
  r.field("impl_fn", text(v.impl_fn));
  r.field("output", member(name(v.output)));
  r.field("result_type", text(v.result_type));
  r.field("domain", member(name(v.domain)));
  r.field("kind", member(name(v.kind)));
  r.field("topology_edit", member(name(v.topology_edit)));
  r.field("access", [&](std::string& o, bool alt) { append_debug(o, v.access, alt); });
  r.field("may_mutate", [&](std::string& o, bool alt) { append_debug(o, v.may_mutate, alt); });
  r.field("auto_remap", [&](std::string& o, bool alt) { append_debug(o, v.auto_remap, alt); });
  r.field("derived_effects", [&](std::string& o, bool alt) { append_debug(o, v.derived_effects, alt); });
  r.field("cip_state", member(name(v.cip_state)));
  r.field("semantic_preconditions",
          [&](std::string& o, bool alt) { append_debug(o, v.semantic_preconditions, alt); });
  r.field("requires_mapping", member(name(v.requires_mapping)));
  r.field("status", [&](std::string& o, bool alt) { append_debug(o, v.status, alt); });
  r.field("parity", member(name(v.parity)));
  r.field("io_roundtrip", [&](std::string& o, bool) { o += v.io_roundtrip ? "true" : "false"; });
  r.finish();
}

}  // namespace quillmere::facade
