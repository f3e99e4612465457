// Building the ranking records: per-atom invariants, bond holders with their stereo reference atoms,
// and the initial holder order.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "quillmere/core/ranking/graph_ring_counts.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "ranking/rank_records.hpp"
#include "ranking/rank_stereo.hpp"

namespace quillmere::core::detail {
namespace {

using errors::CanonicalRankError;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

constexpr std::string_view k_ring_stereo_key = model::keys::k_ring_stereo_atoms;
// Holders are compared often; up to this many an insertion sort beats any allocation.
constexpr std::size_t k_insertion_sort_limit = 20;

[[nodiscard]] std::uint32_t to_u32(std::uint64_t v) noexcept {
  QM_ASSERT(v < k_no_atom);
  return static_cast<std::uint32_t>(v);
}

[[nodiscard]] int compare_text(std::string_view a, std::string_view b) noexcept {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned bytes, then by length
  return (c > 0) - (c < 0);
}

// The last neighbour of `atom` in adjacency order that is neither of the two excluded atoms, when
// the atom has more than two neighbours.
[[nodiscard]] std::uint32_t other_controlling_atom(const model::Topology& t, AtomId atom, AtomId skip_a,
                                                   AtomId skip_b) noexcept {
  const auto row = t.neighbors(atom);
  if (row.size() <= 2) return k_no_atom;
  for (auto it = row.rbegin(); it != row.rend(); ++it) {
    if (it->neighbor != skip_a && it->neighbor != skip_b) return to_u32(index(it->neighbor));
  }
  return k_no_atom;
}

// The far atoms of the other bonds at `atom`, in bond order (the adjacency row is in bond order);
// a pair is ordered by far-atom index.
[[nodiscard]] std::array<std::uint32_t, 2> atropisomer_side(const model::Topology& t, const model::Bond& bond,
                                                            AtomId atom, std::size_t& found) noexcept {
  std::array<std::uint32_t, 2> far{k_no_atom, k_no_atom};
  found = 0;
  for (const auto& e : t.neighbors(atom)) {
    if (e.bond == bond.id) continue;
    if (found < 2) far[found] = to_u32(index(e.neighbor));
    ++found;
  }
  if (found == 2 && far[1] < far[0]) std::swap(far[0], far[1]);
  return far;
}

// The holder's own fields, all a bond without reference atoms has; inline, as every in-play bond
// makes one from each end.
[[nodiscard, gnu::always_inline]] inline BondHolder plain_bond_holder(const RankView& view, const model::Bond& bond,
                                                                      std::uint32_t neighbour,
                                                                      bool include_chirality) noexcept {
  BondHolder h;
  // Aromaticity flags a triple (or higher) bond of an aromatic ring and keeps its order, and the
  // writer spells it by that order; ranking it as aromatic would tie atoms the texts tell apart, so
  // a mirrored ring would write two canonical texts depending on the input order.
  const bool aromatic_type = bond.is_aromatic && (bond.order == BondOrder::Single || bond.order == BondOrder::Double ||
                                                  bond.order == BondOrder::Aromatic);
  h.bond_type = aromatic_type ? static_cast<std::uint8_t>(BondOrder::Aromatic) : static_cast<std::uint8_t>(bond.order);
  h.neighbour = neighbour;
  h.bond = to_u32(index(bond.id));
  const RankBondMark mark =
      index(bond.id) < view.bond_marks.size() ? view.bond_marks[index(bond.id)] : RankBondMark::None;
  const bool from_end = index(bond.begin) == neighbour;  // this side is the end atom's
  if (bond.order == BondOrder::Dative || mark == RankBondMark::Arrow) h.arrow_in = from_end ? 2 : 1;
  if (mark == RankBondMark::HydrogenBond) h.hydrogen_bond = from_end ? 2 : 1;
  if (include_chirality) h.bond_stereo = static_cast<std::uint8_t>(bond.stereo);
  return h;
}

// A mark of one side of a bond (1 or 2, or 0 for none) as the other side sees it.
[[nodiscard]] constexpr std::uint8_t turned_mark(std::uint8_t mark) noexcept {
  return mark == 0 ? 0 : static_cast<std::uint8_t>(3 - mark);
}

// Whether a bond's holder, with chirality included, reads reference atoms (and may fail for want of them).
[[nodiscard]] bool has_reference_atoms(BondStereo stereo) noexcept {
  return stereo == BondStereo::Cis || stereo == BondStereo::Trans || stereo == BondStereo::AtropCw ||
         stereo == BondStereo::AtropCcw;
}

// For an atom marked `holders_packed`: the same stable insertion sort as sort_holders_descending,
// on the packed numbers, which order as the holders compare; then its words from them. Where
// `AsBuilt`, every holder still holds class 0 and its number is the high half of its slot key.
// Without `Holders` only the words are made (the holders wait, see build_deferred_holders); without
// `Words` only the holders are ordered.
// The rows are given as pointers to the atom's holders, slot keys and words, so that a loop over the
// atoms can hold the rows' addresses in locals.
template <bool AsBuilt, bool Holders = true, bool Words = true>
[[gnu::always_inline]] inline void sort_packed_holders_at(std::uint32_t degree, BondHolder* const holders,
                                                          const std::uint64_t* const slots,
                                                          std::array<std::uint64_t, 2>* const words) noexcept {
  const auto packed = [&](std::size_t k) {
    if constexpr (AsBuilt) {
      return slots[k] >> 32;
    } else {
      return packed_holder(holders[k]);
    }
  };
  // Most atoms hold one or two: their sort is one test.
  if (degree == 1) {
    const std::uint64_t key = packed(0);
    if constexpr (Words) *words = {key << 32, 0};
    return;
  }
  if (degree == 2) {
    std::uint64_t first = packed(0);
    std::uint64_t second = packed(1);
    if (first < second) {
      if constexpr (Holders) std::swap(holders[0], holders[1]);
      std::swap(first, second);
    }
    if constexpr (Words) *words = {(first << 32) | second, 0};
    return;
  }
  std::uint64_t keys[4] = {0, 0, 0, 0};
  for (std::size_t k = 0; k < degree; ++k) keys[k] = packed(k);
  for (std::size_t k = 1; k < degree; ++k) {
    // Most refreshes leave the order as it was: a holder not above its predecessor stays put.
    if (keys[k - 1] >= keys[k]) continue;
    const std::uint64_t key = keys[k];
    std::size_t j = k;
    if constexpr (Holders) {
      const BondHolder h = holders[k];
      for (; j > 0 && keys[j - 1] < key; --j) {
        holders[j] = holders[j - 1];
        keys[j] = keys[j - 1];
      }
      holders[j] = h;
    } else {
      for (; j > 0 && keys[j - 1] < key; --j) keys[j] = keys[j - 1];
    }
    keys[j] = key;
  }
  if constexpr (Words) *words = {(keys[0] << 32) | keys[1], (keys[2] << 32) | keys[3]};
}

template <bool AsBuilt, bool Holders = true, bool Words = true>
void sort_packed_holders(RankRecords& records, std::uint32_t atom) noexcept {
  const RankAtom& r = records.atoms[atom];
  sort_packed_holders_at<AsBuilt, Holders, Words>(r.degree, Holders ? records.holders.data() + r.first : nullptr,
                                                  records.slot_keys.data() + r.first,
                                                  records.holder_words.data() + atom);
}

// The reference atoms of a bond whose holder reads them (see has_reference_atoms) into
// `controlling`; fails where the bond lacks them.
Result<void, CanonicalRankError> find_controlling_atoms(const RankView& view, const model::Bond& bond,
                                                        ControllingAtoms& controlling) {
  const auto& t = view.topology;
  switch (bond.stereo) {
    case BondStereo::Cis:
    case BondStereo::Trans: {
      if (bond.stereo_atoms().size() != 2) {
        return fail(CanonicalRankError::ProtocolDebt{
            .branch = "bond holder cis/trans stereo atoms",
            .reason = "cis/trans bond stereo needs exactly two stereo atom references"});
      }
      const AtomId s1 = bond.stereo_atoms()[0];
      const AtomId s2 = bond.stereo_atoms()[1];
      QM_ASSERT(index(s1) < t.atom_count() && index(s2) < t.atom_count());
      controlling[0] = to_u32(index(s1));
      controlling[2] = to_u32(index(s2));
      controlling[1] = other_controlling_atom(t, bond.begin, bond.end, s1);
      controlling[3] = other_controlling_atom(t, bond.end, bond.begin, s2);
      break;
    }
    case BondStereo::AtropCw:
    case BondStereo::AtropCcw: {
      std::size_t n_begin = 0;
      std::size_t n_end = 0;
      const auto a = atropisomer_side(t, bond, bond.begin, n_begin);
      const auto b = atropisomer_side(t, bond, bond.end, n_end);
      if (n_begin == 0 || n_end == 0) {
        return fail(CanonicalRankError::ProtocolDebt{.branch = "atropisomer atom-and-bond look-up invariant",
                                                     .reason = "could not find atropisomer controlling atoms"});
      }
      controlling = {a[0], n_begin > 1 ? a[1] : k_no_atom, b[0], n_end > 1 ? b[1] : k_no_atom};
      break;
    }
    default:
      break;
  }
  return {};
}

// A whole graph's holders in slot order, as build_rank_atoms places them: each atom's row is its
// adjacency row, its bonds in bond order.
void fill_holders(RankRecords& rec, const RankView& view, bool include_chirality) {
  const auto& t = view.topology;
  const auto entries = t.adjacency().entries();
  const auto bonds = t.bonds();
  rec.holders.resize(rec.slot_keys.size());
  for (std::size_t k = 0; k < rec.holders.size(); ++k) {
    const auto neighbour = to_u32(index(entries[k].neighbor));
    QM_ASSERT(static_cast<std::uint32_t>(rec.slot_keys[k]) == neighbour);
    rec.holders[k] = plain_bond_holder(view, bonds[index(entries[k].bond)], neighbour, include_chirality);
  }
  rec.holders_built = true;
}

}  // namespace

std::span<const std::uint32_t> ring_counts_of(const RankView& view) {
  DeferredRingCounts* deferred = view.deferred_counts;
  if (deferred == nullptr) return view.ring_counts;
  if (!deferred->found) {
    // Deferred only where counting cannot fail.
    [[maybe_unused]] const auto counted = count_graph_rings(deferred->topology, deferred->counts);
    QM_ASSERT(counted.has_value());
    deferred->found = true;
  }
  return deferred->counts;
}

Result<void, CanonicalRankError> build_rank_atoms(RankRecords& rec, const RankView& view,
                                                  std::span<const std::uint8_t> atom_mask,
                                                  std::span<const std::uint8_t> bond_mask, const RankOptions& options,
                                                  std::optional<std::span<const std::string>> atom_symbols,
                                                  std::optional<std::span<const std::string>> bond_symbols) {
  const bool include_chirality = options.include_chirality;
  const auto& t = view.topology;
  const std::uint32_t n = to_u32(t.atom_count());
  const bool whole = atom_mask.empty();
  QM_ASSERT(whole ? bond_mask.empty() : atom_mask.size() == n);
  rec.atoms.resize(n);  // every record is written whole below
  rec.controlling.clear();
  rec.atom_symbols = atom_symbols;
  rec.any_stereo_group = false;

  // The whole graph's rows are the adjacency's: each lists the atom's bonds in bond order, as the
  // fill below places them, and a topology has no loops. A masked part counts its rows below.
  const std::span<const std::uint32_t> starts = whole ? t.adjacency().offsets() : std::span<const std::uint32_t>{};
  QM_ASSERT(!whole || starts.size() == std::size_t{n} + 1);
  bool any_ring_stereo = false;
  bool any_chiral_tag = false;
  // The view, the atoms and the records read through locals: the records' byte fields may alias
  // anything, so each store would otherwise have the view's rows and the atoms' address read again.
  const RankView local_view = view;
  const std::span<const model::Atom> atoms = t.atoms();
  RankAtom* const records = rec.atoms.data();
  for (std::uint32_t i = 0; i < n; ++i) {
    const model::Atom& atom = atoms[i];
    const auto& p = atom.properties;
    // Written in place: the class stays 0 (the refiner starts every atom there) and so does the
    // degree, which counts the holders as they are placed.
    RankAtom& r = records[i];
    r = RankAtom{};
    r.atom = &atom;
    r.chiral_tag = static_cast<std::uint8_t>(p.chiral_tag);
    any_chiral_tag |= r.chiral_tag != 0;
    r.atom_map = p.atom_map ? std::uint64_t{*p.atom_map} + 1 : 0;
    if (i < local_view.written_keys.size()) r.written_key = local_view.written_keys[i];
    r.isotope = p.isotope.value_or(0);
    r.atomic_number = atom.element.atomic_number();
    r.formal_charge = p.formal_charge;
    r.in_play = whole || atom_mask[i] != 0;
    if (!r.in_play) continue;
    if (whole) r.first = starts[i];
    r.total_hydrogens = p.explicit_hydrogens;
    if (!p.no_implicit) {
      // A held count above what a valence computation gives would be written as a hydrogen
      // count no reader takes back.
      if (i >= local_view.implicit_hydrogens.size() || local_view.implicit_hydrogens[i] < 0 ||
          local_view.implicit_hydrogens[i] > k_max_valence_row_value) {
        return fail(CanonicalRankError::PreparedValenceInvalid{.atom_index = i});
      }
      r.total_hydrogens += static_cast<std::uint32_t>(local_view.implicit_hydrogens[i]);
    }
    r.in_ring = atom_on_ring(local_view, i);
    r.ring_stereo_atom = (p.chiral_tag == ChiralTag::TetrahedralCw || p.chiral_tag == ChiralTag::TetrahedralCcw) &&
                         p.props.get(k_ring_stereo_key) != nullptr;
    any_ring_stereo |= r.ring_stereo_atom;
  }
  rec.any_chiral_tag = any_chiral_tag;
  // Only a neighbour of a ring-stereo atom is marked; most graphs have none.
  rec.any_ring_stereo_neighbor = false;
  for (std::uint32_t i = 0; any_ring_stereo && i < n; ++i) {
    if (!rec.atoms[i].in_play) continue;
    for (const auto& e : t.neighbors(AtomId{i})) {
      if (rec.atoms[index(e.neighbor)].ring_stereo_atom) {
        rec.atoms[i].ring_stereo_neighbor = true;
        rec.any_ring_stereo_neighbor = true;
        break;
      }
    }
  }

  // The flat arrays are filled in bond order, which is the order the per-atom lists would have been
  // appended in. A masked part first counts the in-play bonds of each atom to lay them out.
  const auto bonds = t.bonds();
  const auto in_play_bond = [&](const model::Bond& b) {
    return whole ||
           (bond_mask[index(b.id)] != 0 && rec.atoms[index(b.begin)].in_play && rec.atoms[index(b.end)].in_play);
  };
  std::uint64_t offset = whole ? starts[n] : 0;
  if (!whole) {
    for (const auto& b : bonds) {
      if (!in_play_bond(b)) continue;
      ++rec.atoms[index(b.begin)].degree;
      ++rec.atoms[index(b.end)].degree;
    }
    for (auto& r : rec.atoms) {
      r.first = to_u32(offset);
      offset += r.degree;
      r.degree = 0;
    }
  }
  // A whole graph without labels leaves its holders to their first reader; their fields are those
  // of the slot keys and the adjacency.
  bool deferred = whole && !atom_symbols && !bond_symbols;
  rec.holders_built = !deferred;
  rec.neighbors.resize(to_u32(offset));
  if (!deferred) rec.holders.resize(to_u32(offset));
  rec.slot_keys.resize(to_u32(offset));
  rec.bond_symbols = bond_symbols;
  bool every_bond_packs = true;
  // Through locals, as the atoms' loop above: no row is resized within the loop.
  std::uint32_t* const neighbor_row = rec.neighbors.data();
  std::uint64_t* const slot_row = rec.slot_keys.data();
  for (const auto& b : bonds) {
    if (!in_play_bond(b)) continue;
    const std::uint32_t u = to_u32(index(b.begin));
    const std::uint32_t v = to_u32(index(b.end));
    // Both sides find the same reference atoms and differ only in the neighbour and the side of
    // the marks, so the end's holder is the begin's, turned round.
    const BondHolder from_begin = plain_bond_holder(local_view, b, v, include_chirality);
    if (include_chirality && has_reference_atoms(b.stereo)) {
      ControllingAtoms controlling = k_no_controlling;
      QM_TRY_VOID(find_controlling_atoms(view, b, controlling));
      if (controlling != k_no_controlling) {
        if (rec.controlling.empty()) rec.controlling.assign(bonds.size(), k_no_controlling);
        rec.controlling[index(b.id)] = controlling;
      }
    }
    const auto from_end = [&] {
      return u != v ? BondHolder{.neighbour_class = 0,
                                 .neighbour = u,
                                 .bond = from_begin.bond,
                                 .bond_type = from_begin.bond_type,
                                 .bond_stereo = from_begin.bond_stereo,
                                 .arrow_in = turned_mark(from_begin.arrow_in),
                                 .hydrogen_bond = turned_mark(from_begin.hydrogen_bond)}
                    : plain_bond_holder(view, b, u, include_chirality);
    };
    // Both sides alike in what decides whether their atoms' holders may pack.
    every_bond_packs &= from_begin.bond_stereo < 4 && from_begin.bond_type < 32;
    const std::uint64_t begin_key = packed_holder(from_begin);
    // The end's number is the begin's with its two marks turned round: each mark is 0, 1 or 2 in
    // two bits, and turning swaps the bits. Most bonds carry no mark, and most holders are left
    // unbuilt here, so the end's holder is made only where it is stored.
    std::uint64_t end_key = begin_key;
    if (u == v) [[unlikely]] {
      end_key = packed_holder(from_end());
    } else if (const std::uint64_t marks = begin_key & 0xF; marks != 0) [[unlikely]] {
      end_key = (begin_key ^ marks) | ((marks >> 1) & 0x5) | ((marks & 0x5) << 1);
    }
    RankAtom& ru = records[u];
    RankAtom& rv = records[v];
    const std::uint32_t at_u = ru.first + ru.degree;
    const std::uint32_t at_v = rv.first + rv.degree;
    neighbor_row[at_u] = v;
    slot_row[at_u] = (begin_key << 32) | v;
    ++ru.degree;
    neighbor_row[at_v] = u;
    slot_row[at_v] = (end_key << 32) | u;
    ++rv.degree;
    if (!deferred) {
      rec.holders[at_u] = from_begin;
      rec.holders[at_v] = from_end();
    }
  }
  // Where a bond may not pack, its atoms' holders are read below.
  if (deferred && !every_bond_packs) {
    fill_holders(rec, view, include_chirality);
    deferred = false;
  }

  const bool may_pack = holders_may_pack(rec);
  rec.holder_words.resize(n);  // every atom's words are written below
  bool every_packed = true;
  bool keys_fit = !atom_symbols;
  rec.atom_keys.resize(keys_fit ? n : 0);
  // The rows through locals, as the loops above (none is resized within the loop).
  std::array<std::uint64_t, 2>* const words_row = rec.holder_words.data();
  for (std::uint32_t i = 0; i < n; ++i) {
    RankAtom& r = records[i];
    if (r.in_play) {
      // Neighbours outside the masks stand in for hydrogens; the degree stays the in-play count.
      // The whole graph has none: its rows hold each bond of the atom once, as the degree counts.
      if (!whole) r.total_hydrogens += to_u32(t.neighbors(AtomId{i}).size() - r.degree);
      r.holders_packed = may_pack && r.degree <= 4 && (every_bond_packs || [&] {
                           const auto holders = rec.holders_of(i);
                           return std::all_of(holders.begin(), holders.end(), [](const BondHolder& h) {
                             return h.bond_stereo < 4 && h.bond_type < 32;
                           });
                         }());
      if (r.holders_packed) {
        if (deferred) {
          sort_packed_holders_at<true, false>(r.degree, nullptr, slot_row + r.first, words_row + i);
        } else {
          sort_packed_holders<true>(rec, i);
        }
      } else if (r.degree >= 2 && !deferred) {
        sort_holders_descending(rec.holders_of(i), rec);
      }
    }
    if (!r.holders_packed) rec.holder_words[i] = {0, 0};
    every_packed &= r.holders_packed;
    if (!keys_fit) continue;
    // Dummy atoms keep their map numbers even when maps are left out: they label attachment points.
    const std::uint64_t map = options.include_atom_maps || r.atomic_number == 0 ? r.atom_map : 0u;
    if (map > 0x7fff || r.degree > 0xff || r.total_hydrogens > 0xff) {
      keys_fit = false;
      continue;
    }
    const std::uint32_t isotope = options.include_isotopes ? r.isotope : 0u;
    // Compared as unsigned: 0 < 1 < ... < 127 < -128 < ... < -1, so a cation sorts before an anion.
    const auto charge = static_cast<std::uint8_t>(r.formal_charge);
    const bool chiral = options.include_chiral_presence && r.chiral_tag != 0;
    rec.atom_keys[i] = (map << 49) | (std::uint64_t{r.degree} << 41) | (std::uint64_t{r.atomic_number} << 33) |
                       (std::uint64_t{isotope} << 17) | (std::uint64_t{r.total_hydrogens} << 9) |
                       (std::uint64_t{charge} << 1) | std::uint64_t{chiral};
  }
  if (!keys_fit) rec.atom_keys.clear();
  rec.every_atom_packed = every_packed;
  // Only a graph whose every atom packs can rank without reading a holder.
  if (deferred && !every_packed) build_deferred_holders(rec, view, options);
  return {};
}

void build_deferred_holders(RankRecords& rec, const RankView& view, const RankOptions& options) {
  if (rec.holders_built) return;
  fill_holders(rec, view, options.include_chirality);
  for (std::uint32_t i = 0; i < rec.atoms.size(); ++i) {
    const RankAtom& r = rec.atoms[i];
    if (r.holders_packed) {
      sort_packed_holders<true, true, false>(rec, i);
    } else if (r.degree >= 2) {
      sort_holders_descending(rec.holders_of(i), rec);
    }
  }
}

void assign_stereo_groups(RankRecords& records, std::span<const model::StereoGroup> groups) {
  std::uint32_t number = 0;
  for (const auto& g : groups) {
    ++number;
    QM_ASSERT(number != 0);
    for (AtomId a : g.atoms) {
      QM_ASSERT(index(a) < records.atoms.size());
      records.any_stereo_group = true;
      records.atoms[index(a)].stereo_group = number;
      records.atoms[index(a)].stereo_group_kind = static_cast<std::uint8_t>(g.kind);
    }
  }
}

int compare_bond_holders_rest(const BondHolder& x, const BondHolder& y, const RankRecords& records) noexcept {
  if (records.bond_symbols) {
    if (const int c = compare_text((*records.bond_symbols)[x.bond], (*records.bond_symbols)[y.bond])) return c;
    if (const int c = three_way(x.bond_type, y.bond_type)) return c;
    if (const int c = three_way(x.bond_stereo, y.bond_stereo)) return c;
    if (const int c = three_way(x.neighbour_class, y.neighbour_class)) return c;
  }
  if (x.bond_stereo >= 4 && y.bond_stereo >= 4) {
    if (const int c = three_way(holder_stereo_code(x, records), holder_stereo_code(y, records))) return c;
  }
  // Last, so that it only tells apart the two sides of an arrow and the marked hydrogen bonds.
  return three_way(last_bond_key(x), last_bond_key(y));
}

void sort_holders_descending(std::span<BondHolder> holders, const RankRecords& records) {
  if (holders.size() <= k_insertion_sort_limit) {
    // Moves a holder forward while its predecessor orders before it: stable, largest first.
    for (std::size_t k = 1; k < holders.size(); ++k) {
      const BondHolder h = holders[k];
      std::size_t j = k;
      while (j > 0 && compare_bond_holders(holders[j - 1], h, records) < 0) {
        holders[j] = holders[j - 1];
        --j;
      }
      holders[j] = h;
    }
    return;
  }
  std::stable_sort(holders.begin(), holders.end(),
                   [&](const BondHolder& a, const BondHolder& b) { return compare_bond_holders(a, b, records) > 0; });
}

void resort_holders(RankRecords& records, std::uint32_t atom) {
  if (!records.atoms[atom].holders_packed) {
    sort_holders_descending(records.holders_of(atom), records);
    return;
  }
  sort_packed_holders<false>(records, atom);
}

}  // namespace quillmere::core::detail
