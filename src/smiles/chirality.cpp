// Parsed chirality: tetrahedral parity and non-tetrahedral permutations over the stored order.
#include "chirality.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "quillmere/core/stereo/parser_stereo_order.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "ring_closures.hpp"

namespace quillmere::smiles::detail {
namespace {

using core::order_parser_stereo_neighbors;
using core::ParserStereoOrder;
using core::stereo_class_size;
using core::StereoNeighbor;
using core::StereoOrderDirection;
using errors::SmilesWriteError;
using types::BondOrder;
using types::ChiralTag;

bool is_tetrahedral(ChiralTag t) noexcept { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }

// An atom's computed result, held back until every atom has succeeded.
struct NewChirality {
  std::uint32_t atom;
  ChiralTag tag;
  std::optional<std::uint32_t> permutation;
};

// Slots grouped by atom, each group in text order: slot_order[slot_begin[a] .. slot_begin[a + 1]).
void group_slots_by_atom(ScanState& st, std::size_t atom_count) {
  // A counting sort. Counts go one place to the right so that the running sum turns them into
  // group starts. With three atoms and slots on atoms 0, 2, 0, the counts 0,2,0,1 become the
  // starts 0,2,2,3.
  st.slot_begin.assign(atom_count + 1, 0);
  for (const RingSlot& s : st.slots) ++st.slot_begin[s.atom + 1];
  for (std::size_t a = 0; a < atom_count; ++a) st.slot_begin[a + 1] += st.slot_begin[a];
  st.slot_order.resize(st.slots.size());
  // Taking k in ascending order keeps slots of one atom in their original order. In the example
  // above, slot_order becomes 0,2,1, and the starts are left at 2,2,3,3.
  for (std::uint32_t k = 0; k < st.slots.size(); ++k) st.slot_order[st.slot_begin[st.slots[k].atom]++] = k;
  // The fill advanced every start to the next group's start; shift them back.
  for (std::size_t a = atom_count; a > 0; --a) st.slot_begin[a] = st.slot_begin[a - 1];
  st.slot_begin[0] = 0;
}

// Exchanges that turn the stored order into the written one, or -1 when the two are not orders of
// the same bonds.
int transpositions(std::span<const std::uint32_t> written, std::vector<std::uint32_t>& work) {
  // `work` is reordered in place until it equals `written`, so callers must refill it before each
  // use. For written 5,7,9 and work 7,9,5, the first swap gives 5,9,7 and the second 5,7,9, so the
  // result is 2.
  if (written.size() != work.size()) return -1;
  int count = 0;
  for (std::size_t p = 0; p < written.size(); ++p) {
    if (work[p] == written[p]) continue;
    // Positions before p already match, so the search starts after p. A bond not found there means
    // the two lists hold different bonds.
    auto it = std::find(work.begin() + static_cast<std::ptrdiff_t>(p) + 1, work.end(), written[p]);
    if (it == work.end()) return -1;
    std::iter_swap(work.begin() + static_cast<std::ptrdiff_t>(p), it);
    ++count;
  }
  return count;
}

}  // namespace

// For each atom with a stereo tag, compares the bond order of the text with that of the adjacency
// row, then re-expresses the tag or permutation for the row. Needs ring closures already resolved
// to bonds in `st.slots`.
Result<void, SmilesWriteError> adjust_parsed_chirality(std::span<model::Atom> atoms, std::span<const model::Bond> bonds,
                                                       const model::Adjacency& adjacency, ScanState& st) {
  const auto needs_work = [](const model::Atom& a) {
    return is_tetrahedral(a.properties.chiral_tag) || stereo_class_size(a.properties.chiral_tag) != 0;
  };
  // Without a stereo atom there is nothing to adjust, and the slot grouping is skipped.
  if (std::none_of(atoms.begin(), atoms.end(), needs_work)) return {};
  group_slots_by_atom(st, atoms.size());

  std::vector<NewChirality> result;
  // These buffers are declared outside the loop to reuse their storage. Each one is cleared or
  // refilled for every atom.
  std::vector<std::uint32_t> ring_bonds, written, stored;
  std::vector<model::AdjacencyEntry> scratch;
  std::vector<StereoNeighbor> neighbors;
  std::vector<BondId> target;
  for (std::uint32_t a = 0; a < atoms.size(); ++a) {
    const model::AtomProperties& p = atoms[a].properties;
    if (!needs_work(atoms[a])) continue;
    ring_bonds.clear();
    for (std::uint32_t k = st.slot_begin[a]; k < st.slot_begin[a + 1]; ++k) {
      const RingSlot& s = st.slots[st.slot_order[k]];
      // A slot without a bond has no place in the written order, so neither parity nor permutation
      // could be worked out.
      if (s.bond == k_unresolved)
        return fail(SmilesWriteError::Model{"ring closure " + std::to_string(s.ring) +
                                            " remained unresolved during chirality adjustment"});
      ring_bonds.push_back(s.bond);
    }
    const auto row = adjacency.neighbors(AtomId{a});
    bonds_as_written(a, row, ring_bonds, scratch, written);

    if (is_tetrahedral(p.chiral_tag)) {
      stored.clear();
      for (const model::AdjacencyEntry& e : row) stored.push_back(static_cast<std::uint32_t>(index(e.bond)));
      int count = transpositions(written, stored);
      if (count < 0) return fail(SmilesWriteError::Model{"SMILES and storage bond orderings are not permutations"});
      // The implicit ligand has no bond and is missing from both lists, so its change of place is
      // added as one more exchange.
      if (ParserStereoOrder::implicit_ligand_moves(row.size(), st.atoms[a].fragment_start)) ++count;
      // Each exchange of two neighbours inverts the handedness, so only the parity counts. One
      // bond swap plus an implicit ligand move makes 2 and keeps the tag, while one swap alone
      // flips it.
      const ChiralTag tag = count % 2 == 0                             ? p.chiral_tag
                            : p.chiral_tag == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw
                                                                       : ChiralTag::TetrahedralCw;
      // The permutation is carried along unchanged because the final loop overwrites it for every
      // entry.
      result.push_back({a, tag, p.chiral_permutation()});
      continue;
    }

    // Other stereo classes keep their tag and get a new permutation number instead. Here the
    // neighbours are listed in written order, with implicit ones inserted, while `target` holds
    // the stored order.
    neighbors.clear();
    for (std::uint32_t b : written) neighbors.emplace_back(BondId{b});
    ParserStereoOrder::insert_implicit_neighbors(neighbors, p.chiral_tag, st.atoms[a].fragment_start);
    target.clear();
    for (const model::AdjacencyEntry& e : row) target.push_back(e.bond);
    // An atom with no permutation set is passed on as 0.
    auto permutation = order_parser_stereo_neighbors(p.chiral_permutation().value_or(0), p.chiral_tag, bonds.size(),
                                                     target, neighbors, StereoOrderDirection::SourceToTarget);
    if (!permutation) return fail(SmilesWriteError::Model{permutation.error().message()});
    result.push_back({a, p.chiral_tag, *permutation});
  }
  // Atoms are changed only after the loop has finished, so an error return above leaves all of
  // them as they were.
  for (const NewChirality& c : result) {
    atoms[c.atom].properties.chiral_tag = c.tag;
    atoms[c.atom].properties.set_chiral_permutation(c.permutation);
  }
  return {};
}

}  // namespace quillmere::smiles::detail
