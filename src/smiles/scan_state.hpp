// SMILES scan state: what the left-to-right scan records for ring closures and chirality. Private to
// the SMILES library; one state per thread is reused, so its lists keep their capacity.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmere/model/bond.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::smiles::detail {

inline constexpr std::uint32_t k_no_atom = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t k_unresolved = std::numeric_limits<std::uint32_t>::max();

/// The bond symbol written before an atom or ring number. `Any` is "~" (order unspecified, with the
/// query that matches every bond); the dative arrows point to (`DativeForward`, "->") or from
/// (`DativeBackward`, "<-") what follows.
enum class WrittenBond : std::uint8_t {
  None,
  Single,
  Double,
  Triple,
  Quadruple,
  Aromatic,
  Any,
  DativeForward,
  DativeBackward,
};

/// The stored order of a written symbol other than `None`.
[[nodiscard]] constexpr types::BondOrder stored_order(WrittenBond b) noexcept {
  switch (b) {
    case WrittenBond::Single:
      return types::BondOrder::Single;
    case WrittenBond::Double:
      return types::BondOrder::Double;
    case WrittenBond::Triple:
      return types::BondOrder::Triple;
    case WrittenBond::Quadruple:
      return types::BondOrder::Quadruple;
    case WrittenBond::Aromatic:
      return types::BondOrder::Aromatic;
    case WrittenBond::DativeForward:
    case WrittenBond::DativeBackward:
      return types::BondOrder::Dative;
    case WrittenBond::Any:
    case WrittenBond::None:
      break;
  }
  return types::BondOrder::Unspecified;
}

/// One end of a ring closure as written: the symbol before the ring number, the atom it follows,
/// the byte position of the ring number and the atom's slot for it.
struct RingSide {
  WrittenBond order = WrittenBond::None;
  types::BondDirection direction = types::BondDirection::None;
  std::uint32_t atom = k_no_atom;
  std::uint64_t position = 0;
  std::uint32_t slot = 0;
};

/// A ring number that was opened and closed; `completed` is the bond counter when it closed.
struct RingClosure {
  RingSide opening;
  RingSide closing;
  std::uint32_t ring = 0;
  std::uint32_t completed = 0;
};

/// A ring number written after an atom, in text order; `bond` is the closure bond once resolved.
struct RingSlot {
  std::uint32_t atom = k_no_atom;
  std::uint32_t ring = 0;
  std::uint32_t bond = k_unresolved;
};

/// Per atom: the atom it was bonded from by a chain bond (each atom has at most one), the chain
/// bonds attached so far, whether it was read with no current atom, and the ring numbers written
/// after it (each one closure bond once the text has read).
struct AtomScan {
  std::uint32_t parent = k_no_atom;
  std::uint32_t degree = 0;
  bool fragment_start = false;
  std::uint32_t ring_bonds = 0;
};

struct ScanState {
  std::vector<AtomScan> atoms;
  std::vector<RingSlot> slots;
  std::vector<RingClosure> closures;
  std::vector<std::uint32_t> branch_stack;
  // Open ring numbers: the one- and two-digit numbers by index (an unused side has no atom), the
  // rare "%(...)" numbers from 100 on in a map, so no input can make the lookup slow.
  std::array<RingSide, 100> open_small{};
  std::unordered_map<std::uint32_t, RingSide> open_large;
  std::uint32_t open_count = 0;
  std::vector<std::uint32_t> cx_index;  // per bond row: the bond counter when it was completed
  // Whether `cx_index` is filled: only CX records and the kept bond numbers read it, and most texts
  // bring neither. Set before a scan; `clear` leaves it.
  bool number_bonds = true;
  std::vector<std::uint32_t> dummy_singles;  // bond rows written "-" with a dummy atom at an end
  // Scratch of the ring-closure and chirality passes.
  std::vector<std::uint64_t> pair_scratch;
  std::unordered_set<std::uint64_t> pair_set;
  std::vector<std::uint32_t> slot_begin;
  std::vector<std::uint32_t> slot_order;

  void clear() {
    atoms.clear();
    slots.clear();
    closures.clear();
    branch_stack.clear();
    if (open_count != 0) {  // only a failed read leaves rings open
      for (RingSide& side : open_small) side.atom = k_no_atom;
      open_large.clear();
      open_count = 0;
    }
    cx_index.clear();
    dummy_singles.clear();
  }
};

}  // namespace quillmere::smiles::detail
