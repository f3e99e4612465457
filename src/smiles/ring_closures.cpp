// Ring closures: closure bonds from the completed ring numbers, and the written neighbour order.
#include "ring_closures.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace quillmere::smiles::detail {
namespace {

using errors::SmilesWriteError;
using types::BondDirection;
using types::BondOrder;

// A "/" written at the far end of a closure reads as "\" from this end, and the reverse.
BondDirection seen_from_other_end(BondDirection d) noexcept {
  if (d == BondDirection::EndUpRight) return BondDirection::EndDownRight;
  if (d == BondDirection::EndDownRight) return BondDirection::EndUpRight;
  return d;
}

// Few closures is the normal case: they are ordered by insertion, which keeps closing order for a
// reused number; many go to the library's stable sort.
void sort_by_ring_number(std::vector<RingClosure>& closures) {
  const auto by_ring = [](const RingClosure& a, const RingClosure& b) { return a.ring < b.ring; };
  if (closures.size() > 20) {
    std::stable_sort(closures.begin(), closures.end(), by_ring);
    return;
  }
  for (std::size_t i = 1; i < closures.size(); ++i)
    for (std::size_t j = i; j > 0 && by_ring(closures[j], closures[j - 1]); --j)
      std::swap(closures[j], closures[j - 1]);
}

// Whether an earlier closure joined the pair; the pair is recorded either way.
bool seen_before(ScanState& state, std::uint64_t pair, bool use_set) {
  if (use_set) return !state.pair_set.insert(pair).second;
  if (std::find(state.pair_scratch.begin(), state.pair_scratch.end(), pair) != state.pair_scratch.end()) return true;
  state.pair_scratch.push_back(pair);
  return false;
}

}  // namespace

Result<void, SmilesWriteError> resolve_ring_closures(ScanState& state, std::span<const model::Atom> atoms,
                                                     std::vector<model::Bond>& bonds) {
  std::vector<RingClosure>& closures = state.closures;
  if (closures.empty()) return {};
  sort_by_ring_number(closures);
  model::Bond blank;  // see append_bond
  const bool use_set = closures.size() > 32;
  state.pair_scratch.clear();
  state.pair_set.clear();
  for (const RingClosure& c : closures) {
    const std::uint32_t a = c.opening.atom, z = c.closing.atom;
    if (a == z)
      return fail(SmilesWriteError::Syntax{.offset = c.closing.position,
                                           .message = "duplicated ring closure " + std::to_string(c.ring) +
                                                      " bonds atom " + std::to_string(a) + " to itself"});
    const std::uint32_t lo = std::min(a, z), hi = std::max(a, z);
    // A chain bond always runs from an earlier atom to a later one, and every atom has at most one.
    const bool chain_bond = state.atoms[hi].parent == lo;
    if (seen_before(state, (std::uint64_t{lo} << 32) | hi, use_set) || chain_bond)
      return fail(SmilesWriteError::Syntax{.offset = c.closing.position,
                                           .message = "ring closure " + std::to_string(c.ring) +
                                                      " duplicates bond between atom " + std::to_string(a) +
                                                      " and atom " + std::to_string(z)});

    // The side that carries a bond symbol decides; with none written, the closing side does.
    const bool opening_decides = c.opening.order != WrittenBond::None;
    const RingSide& decider = opening_decides ? c.opening : c.closing;
    const RingSide& partner = opening_decides ? c.closing : c.opening;
    std::uint32_t begin = decider.atom, end = partner.atom;
    BondOrder order = stored_order(decider.order);
    if (decider.order == WrittenBond::DativeBackward) std::swap(begin, end);
    if (decider.order == WrittenBond::None) {
      const bool aromatic = atoms[a].properties.is_aromatic && atoms[z].properties.is_aromatic;
      order = aromatic ? BondOrder::Aromatic : BondOrder::Single;
    }
    const BondDirection direction =
        decider.direction != BondDirection::None ? decider.direction : seen_from_other_end(partner.direction);

    append_bond(bonds, blank, begin, end, order, direction, decider.order == WrittenBond::Any);
    if (state.number_bonds) state.cx_index.push_back(c.completed);
    const auto bond = static_cast<std::uint32_t>(bonds.size() - 1);
    if (decider.order == WrittenBond::Single && (atoms[a].element.is_dummy() || atoms[z].element.is_dummy()))
      state.dummy_singles.push_back(bond);
    state.slots[c.opening.slot].bond = bond;
    state.slots[c.closing.slot].bond = bond;
  }
  return {};
}

void bonds_as_written(std::uint32_t atom, std::span<const model::AdjacencyEntry> neighbors,
                      std::span<const std::uint32_t> ring_bonds, std::vector<model::AdjacencyEntry>& scratch,
                      std::vector<std::uint32_t>& out) {
  // Atoms are numbered in text order, so sorting the chain neighbours by index puts the atom this
  // one was bonded from first; the closures stand where the atom itself sorts.
  scratch.clear();
  for (const model::AdjacencyEntry& e : neighbors) {
    const auto bond = static_cast<std::uint32_t>(index(e.bond));
    if (std::find(ring_bonds.begin(), ring_bonds.end(), bond) == ring_bonds.end()) scratch.push_back(e);
  }
  // The adjacency lists chain bonds in text order, which is nearly sorted already; insertion keeps
  // it cheap.
  for (std::size_t i = 1; i < scratch.size(); ++i)
    for (std::size_t j = i; j > 0 && index(scratch[j].neighbor) < index(scratch[j - 1].neighbor); --j)
      std::swap(scratch[j], scratch[j - 1]);
  out.clear();
  std::size_t k = 0;
  for (; k < scratch.size() && index(scratch[k].neighbor) < atom; ++k)
    out.push_back(static_cast<std::uint32_t>(index(scratch[k].bond)));
  out.insert(out.end(), ring_bonds.begin(), ring_bonds.end());
  for (; k < scratch.size(); ++k) out.push_back(static_cast<std::uint32_t>(index(scratch[k].bond)));
}

}  // namespace quillmere::smiles::detail
