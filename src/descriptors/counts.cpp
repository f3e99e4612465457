// Atom and ring counts. The spiro and bridgehead counts compare only rings that share something,
// found through per-atom and per-bond ring membership, so ring systems of any size stay linear.
#include "quillmere/descriptors/counts.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"

namespace quillmere::descriptors {
namespace {

// Held in 64 bits so that wide counts can be compared with it before they are narrowed.
constexpr std::uint64_t k_count_u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint8_t k_count_carbon_z = 6;

// Ties a ring class to the function name and the field name that its count reports on overflow.
struct RingClassRow {
  RingClass ring_class;
  std::string_view function;
  std::string_view overflow_field;
};

// The position of a row is its class's numeric value, because `ring_class_row` indexes with it
// directly.
constexpr auto k_ring_class_rows = std::to_array<RingClassRow>({
    {RingClass::Hetero, "num_heterocycles", "hetero_ring_rows"},
    {RingClass::Aromatic, "num_aromatic_rings", "aromatic_ring_rows"},
    {RingClass::Saturated, "num_saturated_rings", "saturated_ring_rows"},
    {RingClass::Aliphatic, "num_aliphatic_rings", "aliphatic_ring_rows"},
    {RingClass::AromaticHetero, "num_aromatic_heterocycles", "aromatic_heterocycle_rows"},
    {RingClass::AromaticCarbo, "num_aromatic_carbocycles", "aromatic_carbocycle_rows"},
    {RingClass::AliphaticHetero, "num_aliphatic_heterocycles", "aliphatic_heterocycle_rows"},
    {RingClass::AliphaticCarbo, "num_aliphatic_carbocycles", "aliphatic_carbocycle_rows"},
    {RingClass::SaturatedHetero, "num_saturated_heterocycles", "saturated_heterocycle_rows"},
    {RingClass::SaturatedCarbo, "num_saturated_carbocycles", "saturated_carbocycle_rows"},
});

// Run at compile time, so reordering the rows or the enumerators breaks the build. It walks the
// rows only: a class added at the end of the enum needs its row added here too.
constexpr bool ring_class_rows_in_order() {
  for (std::size_t i = 0; i < k_ring_class_rows.size(); ++i) {
    if (static_cast<std::size_t>(k_ring_class_rows[i].ring_class) != i) return false;
  }
  return true;
}
static_assert(ring_class_rows_in_order(), "rows are looked up by the class's value");

const RingClassRow& ring_class_row(RingClass c) noexcept { return k_ring_class_rows[static_cast<std::size_t>(c)]; }

// What a ring's bonds say about it.
struct RingBondFacts {
  // The "all" facts start true and are cleared by the first bond that breaks them, so a ring with
  // no bonds would count as both fully aromatic and fully single.
  bool all_aromatic = true;
  bool all_single = true;  // non-aromatic single bonds only
  bool hetero = false;     // some bond has an end atom other than carbon
};

// Folds the ring's bonds into the facts that `ring_in_class` decides on. The ids in the ring index
// this topology's bonds, so both must belong together. A pyridine ring with all bonds flagged
// aromatic gives all_aromatic and hetero true, all_single false.
RingBondFacts ring_bond_facts(const model::Topology& topology, core::CompactRow ring) {
  RingBondFacts facts;
  for (std::uint64_t b : ring) {
    const model::Bond& bond = topology.bond(BondId{b});
    facts.all_aromatic = facts.all_aromatic && bond.is_aromatic;
    facts.all_single = facts.all_single && !bond.is_aromatic && bond.order == types::BondOrder::Single;
    // Both ends are tested because bonds have no set direction around the ring. Seeing an atom
    // twice doesn't change the result.
    facts.hetero = facts.hetero || topology.atom(bond.begin).element.atomic_number() != k_count_carbon_z ||
                   topology.atom(bond.end).element.atomic_number() != k_count_carbon_z;
  }
  return facts;
}

// Aliphatic means "not fully aromatic", so one non-aromatic bond is enough, while saturated needs
// every bond to be a plain single one. A cyclohexene ring is thus aliphatic but not saturated.
bool ring_in_class(RingClass c, const RingBondFacts& f) noexcept {
  switch (c) {
    // `count_ring_class` handles this class before it gets here; if passed in anyway, the result
    // is false.
    case RingClass::Hetero:
      break;  // decided on the ring's atoms
    case RingClass::Aromatic:
      return f.all_aromatic;
    case RingClass::Saturated:
      return f.all_single;
    case RingClass::Aliphatic:
      return !f.all_aromatic;
    case RingClass::AromaticHetero:
      return f.all_aromatic && f.hetero;
    case RingClass::AromaticCarbo:
      return f.all_aromatic && !f.hetero;
    case RingClass::AliphaticHetero:
      return !f.all_aromatic && f.hetero;
    case RingClass::AliphaticCarbo:
      return !f.all_aromatic && !f.hetero;
    case RingClass::SaturatedHetero:
      return f.all_single && f.hetero;
    case RingClass::SaturatedCarbo:
      return f.all_single && !f.hetero;
  }
  return false;
}

// Rings listing each index, in ring order, each ring once per index however often it lists it.
core::IndexRows ring_membership(const core::CompactIndexRows& rings, std::uint64_t index_count) {
  // A counting sort: sizes are tallied one slot up, so the running sum turns them into row starts.
  // Every index in the rings must be below `index_count`, or the tally writes out of range. Rings
  // {0,1} and {1,2} with 3 indices give offsets 0, 1, 3, 4 and entries 0, 0, 1, 1: index 1 is in
  // both rings.
  std::vector<std::uint64_t> offsets(index_count + 1, 0);
  for (std::uint64_t x : rings.entries()) ++offsets[x + 1];
  for (std::uint64_t i = 0; i < index_count; ++i) offsets[i + 1] += offsets[i];
  std::vector<std::uint64_t> entries(offsets[index_count]);
  // The next free slot of each row. It is a copy because the offsets are still needed to find the
  // row limits below.
  std::vector<std::uint64_t> cursor(offsets.begin(), offsets.end() - 1);
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    for (std::uint64_t x : rings.row(r)) entries[cursor[x]++] = r;
  }
  // Rows are ascending by construction; a ring that lists an index twice appears twice.
  std::vector<std::uint64_t> compact(index_count + 1, 0);
  // Duplicates are squeezed out in place. The write position never passes the read position, so no
  // unread entry is overwritten.
  std::uint64_t out = 0;
  for (std::uint64_t i = 0; i < index_count; ++i) {
    for (std::uint64_t k = offsets[i]; k < offsets[i + 1]; ++k) {
      // The first test keeps the comparison inside the current row. Without it, a row starting
      // with ring 0 would lose that ring whenever the row before it ended with ring 0.
      if (out > compact[i] && entries[out - 1] == entries[k]) continue;
      entries[out++] = entries[k];
    }
    compact[i + 1] = out;
  }
  entries.resize(out);
  return core::IndexRows::from_parts(std::move(compact), std::move(entries));
}

// One past the largest index listed, or 0 when nothing is listed; used as the size of per-index
// tables.
std::uint64_t index_bound(const core::CompactIndexRows& rows) {
  std::uint64_t bound = 0;
  for (std::uint64_t x : rows.entries()) bound = std::max(bound, x + 1);
  return bound;
}

// For ring i: every (later ring j, shared index) pair, once per occurrence in ring i, grouped by j.
void shared_with_later_rings(const core::CompactIndexRows& rings, const core::IndexRows& membership, std::uint64_t i,
                             std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
  // The caller passes the same buffer for every ring, so it is emptied here while its storage is
  // kept.
  out.clear();
  for (std::uint64_t x : rings.row(i)) {
    for (std::uint64_t j : membership.row(x)) {
      // Looking only at later rings skips ring i itself and visits each pair of rings once, from
      // its lower-numbered member.
      if (j > i) out.emplace_back(j, x);
    }
  }
  // The callers read runs of equal j, so equal ones must be adjacent. A stable sort also keeps the
  // shared indices of a run in the order ring i lists them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

Result<std::uint32_t, DescriptorError> checked_u32_count(std::uint64_t n, std::string_view function,
                                                         std::string_view field) {
  if (n > k_count_u32_max) return fail(DescriptorError::CountOverflow{function, field});
  return static_cast<std::uint32_t>(n);
}

// The rings the spiro and bridgehead counts read: stored smallest rings when there are, else rings
// found for the call into `found`.
Result<const core::SourceRingInfo*, DescriptorError> rings_for_counts(const model::Topology& topology,
                                                                      const core::SourceRingInfo* stored,
                                                                      core::SourceRingInfo& found,
                                                                      std::string_view function) {
  // Relies on the order of the `RingFindType` values: Sssr or anything above it is accepted. The
  // result points either at the stored rings or at `found`, so both must outlive its use.
  if (stored != nullptr && stored->initialized() && stored->find_type() >= core::RingFindType::Sssr) return stored;
  auto rings = core::find_ring_info(core::RingGraphView::of(topology));
  if (!rings) return fail(DescriptorError::Ring{function, errors::Box(std::move(rings).error())});
  found = *std::move(rings);
  return &found;
}

}  // namespace

// Atoms of number 0 are left out together with hydrogen. Overflow is reported under the caller's
// function name.
Result<std::uint32_t, DescriptorError> count_heavy_atoms(const model::Topology& topology, std::string_view function) {
  std::uint64_t heavy = 0;
  for (const model::Atom& atom : topology.atoms()) heavy += atom.element.atomic_number() > 1 ? 1 : 0;
  return checked_u32_count(heavy, function, "heavy_atoms");
}

// Counts the same atoms as `count_heavy_atoms`, but overflow comes back as `Unsupported` with a
// message instead of `CountOverflow`.
Result<std::uint32_t, DescriptorError> num_heavy_atoms(const model::Topology& topology) {
  constexpr std::string_view function = "num_heavy_atoms";
  std::uint64_t heavy = 0;
  for (const model::Atom& atom : topology.atoms()) heavy += atom.element.atomic_number() > 1 ? 1 : 0;
  if (heavy > k_count_u32_max)
    return fail(DescriptorError::Unsupported{function, "the heavy-atom count does not fit the unsigned 32-bit result"});
  return static_cast<std::uint32_t>(heavy);
}

Result<std::uint32_t, DescriptorError> total_atom_count(const model::Topology& topology, ValenceRowsView rows) {
  // Named after the method, like every other descriptor error, not after the atom count it extends.
  constexpr std::string_view function = "total_atom_count";
  const std::uint64_t n = topology.atom_count();
  QM_TRY_VOID(check_valence_rows(rows, n, function));
  if (n > k_count_u32_max)
    return fail(
        DescriptorError::Unsupported{function, "the explicit atom count does not fit the unsigned 32-bit result"});
  std::uint32_t total = static_cast<std::uint32_t>(n);
  for (const model::Atom& atom : topology.atoms()) {
    QM_TRY(const std::uint32_t h, atom_hydrogen_count(atom, n, rows.implicit_hydrogens, function));
    // Tested against the remaining room, because the unsigned sum would otherwise wrap silently to
    // a small total.
    if (h > k_count_u32_max - total)
      return fail(
          DescriptorError::Unsupported{function, "the total atom count does not fit the unsigned 32-bit result"});
    total += h;
  }
  return total;
}

// A carbon counts as sp3 when its graph neighbours and counted hydrogens add up to 4; bond orders
// aren't read. Propene without hydrogen atoms in the graph has carbons at 1 + 3, 2 + 1 and 1 + 2,
// so one in three counts and the result is about 0.333.
Result<double, DescriptorError> fraction_csp3(const model::Topology& topology, ValenceRowsView rows) {
  constexpr std::string_view function = "fraction_csp3";
  const std::uint64_t n = topology.atom_count();
  QM_TRY_VOID(check_valence_rows(rows, n, function));
  std::uint32_t carbons = 0;
  std::uint32_t sp3 = 0;
  for (const model::Atom& atom : topology.atoms()) {
    if (atom.element.atomic_number() != k_count_carbon_z) continue;
    QM_TRY(const std::uint32_t h, atom_hydrogen_count(atom, n, rows.implicit_hydrogens, function));
    const std::uint64_t degree = topology.adjacency().degree(atom.id);
    if (degree > k_count_u32_max)
      return fail(DescriptorError::Unsupported{function, "the atom degree does not fit the unsigned 32-bit result"});
    // Both parts fit 32 bits, so the 64-bit sum can't wrap around to 4. Capping it at the 32-bit
    // maximum keeps it well away from 4 as well.
    const std::uint64_t connections = std::min(degree + h, k_count_u32_max);
    ++carbons;
    if (connections == 4) ++sp3;
  }
  // Without carbons the division would be 0/0, a NaN; the fraction is defined as 0 instead.
  if (carbons == 0) return 0.0;
  return static_cast<double>(sp3) / static_cast<double>(carbons);
}

std::string_view ring_class_function(RingClass ring_class) noexcept { return ring_class_row(ring_class).function; }

// Only the hetero class is decided on the atom rows; the others are decided on the bond rows
// through `ring_bond_facts`. The ids in `rings` are used to index `topology`, so the rings must
// have been found on that same topology.
Result<std::uint32_t, DescriptorError> count_ring_class(const model::Topology& topology,
                                                        const core::SourceRingInfo& rings, RingClass ring_class) {
  const RingClassRow& row = ring_class_row(ring_class);
  std::uint64_t count = 0;
  if (ring_class == RingClass::Hetero) {
    const core::CompactIndexRows& atom_rings = rings.atom_rings();
    for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
      const auto ring = atom_rings.row(r);
      const bool hetero = std::any_of(ring.begin(), ring.end(), [&](std::uint64_t a) {
        return topology.atom(AtomId{a}).element.atomic_number() != k_count_carbon_z;
      });
      count += hetero ? 1 : 0;
    }
  } else {
    const core::CompactIndexRows& bond_rings = rings.bond_rings();
    for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
      count += ring_in_class(ring_class, ring_bond_facts(topology, bond_rings.row(r))) ? 1 : 0;
    }
  }
  return checked_u32_count(count, row.function, row.overflow_field);
}

// Takes the rows as they are, without looking at how the rings were found.
Result<std::uint32_t, DescriptorError> num_rings(const core::SourceRingInfo& rings) {
  return checked_u32_count(rings.atom_rings().row_count(), "num_rings", "ring_rows");
}

// An atom is spiro when it is the only one that some pair of rings shares. Two five-membered rings
// joined at one atom give 1; the two rings of naphthalene share two atoms and give 0.
Result<std::uint32_t, DescriptorError> spiro_atoms_from_rings(const core::CompactIndexRows& atom_rings) {
  const std::uint64_t atom_bound = index_bound(atom_rings);
  const core::IndexRows membership = ring_membership(atom_rings, atom_bound);
  // Marks atoms already counted. When three rings meet in one atom, three pairs share it alone,
  // yet it must count once.
  std::vector<std::uint8_t> spiro(atom_bound, 0);
  std::uint64_t count = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shared;
  for (std::uint64_t i = 0; i < atom_rings.row_count(); ++i) {
    shared_with_later_rings(atom_rings, membership, i, shared);
    // Each pass handles one run of entries with the same later ring, from k up to end, then jumps
    // to the next run. The length of the run is the number of shared atoms.
    for (std::size_t k = 0; k < shared.size();) {
      std::size_t end = k;
      while (end < shared.size() && shared[end].first == shared[k].first) ++end;
      const std::uint64_t atom = shared[k].second;
      if (end - k == 1 && !spiro[atom]) {
        spiro[atom] = 1;
        ++count;
      }
      k = end;
    }
  }
  return checked_u32_count(count, "num_spiro_atoms", "spiro_atoms");
}

// For each pair of rings sharing at least two bonds, the atoms where the shared path ends are
// bridgeheads. In norbornane two five-membered rings share the bonds 1-7 and 7-4: atom 7 is met
// twice, atoms 1 and 4 once, so the count is 2. A fused pair sharing a single bond adds none.
Result<std::uint32_t, DescriptorError> bridgehead_atoms_from_rings(const core::CompactIndexRows& bond_rings,
                                                                   std::span<const model::Bond> bonds,
                                                                   std::uint64_t atom_count) {
  // The membership table has one row per bond, so a larger bond id in the rings would write
  // outside it.
  QM_ASSERT(index_bound(bond_rings) <= bonds.size());
  const core::IndexRows membership = ring_membership(bond_rings, bonds.size());
  std::vector<std::uint8_t> bridgehead(atom_count, 0);
  // Scratch tally of shared bonds per atom. It must be all zero whenever a new pair of rings
  // starts.
  std::vector<std::uint32_t> ends(atom_count, 0);
  std::uint64_t count = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shared;
  for (std::uint64_t i = 0; i < bond_rings.row_count(); ++i) {
    shared_with_later_rings(bond_rings, membership, i, shared);
    for (std::size_t k = 0; k < shared.size();) {
      std::size_t end = k;
      while (end < shared.size() && shared[end].first == shared[k].first) ++end;
      if (end - k >= 2) {
        // An atom at one end of exactly one shared bond ends the shared path.
        for (std::size_t s = k; s < end; ++s) {
          const model::Bond& bond = bonds[shared[s].second];
          QM_ASSERT(index(bond.begin) < atom_count && index(bond.end) < atom_count);
          ++ends[index(bond.begin)];
          ++ends[index(bond.end)];
        }
        // Needs its own pass, since a tally is final only after every shared bond has been added;
        // in the middle of the first pass an inner atom also stands at 1. The flag keeps an atom
        // that ends several shared paths from counting again.
        for (std::size_t s = k; s < end; ++s) {
          const model::Bond& bond = bonds[shared[s].second];
          for (const AtomId a : {bond.begin, bond.end}) {
            if (ends[index(a)] == 1 && !bridgehead[index(a)]) {
              bridgehead[index(a)] = 1;
              ++count;
            }
          }
        }
        // Clears only the atoms this pair touched, so the cost follows the shared bonds and not
        // the size of the molecule.
        for (std::size_t s = k; s < end; ++s) {
          const model::Bond& bond = bonds[shared[s].second];
          ends[index(bond.begin)] = 0;
          ends[index(bond.end)] = 0;
        }
      }
      k = end;
    }
  }
  return checked_u32_count(count, "num_bridgehead_atoms", "bridgehead_atoms");
}

// `found` lives in this frame because `rings` may point at it until the count is done.
Result<std::uint32_t, DescriptorError> num_spiro_atoms(const model::Topology& topology,
                                                       const core::SourceRingInfo* stored) {
  core::SourceRingInfo found;
  QM_TRY(const core::SourceRingInfo* rings, rings_for_counts(topology, stored, found, "num_spiro_atoms"));
  return spiro_atoms_from_rings(rings->atom_rings());
}

// Reads the bond rows where `num_spiro_atoms` reads the atom rows. Their ids index
// `topology.bonds()`, so stored rings must come from this topology.
Result<std::uint32_t, DescriptorError> num_bridgehead_atoms(const model::Topology& topology,
                                                            const core::SourceRingInfo* stored) {
  core::SourceRingInfo found;
  QM_TRY(const core::SourceRingInfo* rings, rings_for_counts(topology, stored, found, "num_bridgehead_atoms"));
  return bridgehead_atoms_from_rings(rings->bond_rings(), topology.bonds(), topology.atom_count());
}

}  // namespace quillmere::descriptors
