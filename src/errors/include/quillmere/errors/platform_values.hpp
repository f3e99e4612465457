// Small values that platform failure records hold: an allocation's alignment and the empty value.
#pragma once

#include <bit>
#include <cstdint>

#include "quillmere/errors/debug.hpp"

namespace quillmere::errors {

/// The alignment of a requested allocation, a power of two in bytes. Its debug form also shows the
/// power: an alignment of 8 prints 8 (1 << 3).
struct Alignment {
  std::uint64_t bytes = 1;

  friend bool operator==(const Alignment&, const Alignment&) = default;
};

inline bool debug_fmt(DebugFormatter& f, const Alignment& a) {
  return f.write_unsigned(a.bytes, 64) && f.write(" (1 << ") &&
         f.write_unsigned(static_cast<std::uint64_t>(std::countr_zero(a.bytes)), 64) && f.write(")");
}

/// A field that carries nothing; its debug form is ().
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};

inline bool debug_fmt(DebugFormatter& f, const Unit&) { return f.write("()"); }

}  // namespace quillmere::errors
