// Ring closures: turning completed ring numbers into bonds, and the order in which a SMILES text
// names an atom's neighbours. Private to the SMILES library.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "scan_state.hpp"

namespace quillmere::smiles::detail {

/// Stores "~"'s query, the bond predicate that matches every bond.
void attach_any_bond_query(model::Bond& bond);

/// Appends a bond row with the next id, moved out of `blank`, a default row that the move leaves a
/// default row again (lists empty, boxes null); `any` stores "~"'s query, which matches every bond.
/// Inline: the scan appends one per chain bond.
inline void append_bond(std::vector<model::Bond>& bonds, model::Bond& blank, std::uint32_t begin, std::uint32_t end,
                        types::BondOrder order, types::BondDirection direction, bool any) {
  model::Bond& b = bonds.emplace_back(std::move(blank));
  b.id = BondId{bonds.size() - 1};
  b.begin = AtomId{begin};
  b.end = AtomId{end};
  b.order = order;
  b.is_aromatic = order == types::BondOrder::Aromatic;
  b.direction = direction;
  if (any) attach_any_bond_query(b);
}

/// Appends one bond per closed ring number, by ring number (a reused number in closing order), and
/// resolves the slots of both ends. A closure onto its own atom, or onto atoms that a chain bond or
/// an earlier closure already joins, is a `Syntax` error at the closing ring number.
[[nodiscard]] Result<void, errors::SmilesWriteError> resolve_ring_closures(ScanState& state,
                                                                           std::span<const model::Atom> atoms,
                                                                           std::vector<model::Bond>& bonds);

/// The bonds of `atom` in the order the text names its neighbours: the atom it was bonded from,
/// then its ring closures in the order their numbers were written, then its branches and the next
/// atom. `ring_bonds` are the atom's closure bonds in slot order; `out` is replaced, `scratch` is
/// working space.
void bonds_as_written(std::uint32_t atom, std::span<const model::AdjacencyEntry> neighbors,
                      std::span<const std::uint32_t> ring_bonds, std::vector<model::AdjacencyEntry>& scratch,
                      std::vector<std::uint32_t>& out);

}  // namespace quillmere::smiles::detail
