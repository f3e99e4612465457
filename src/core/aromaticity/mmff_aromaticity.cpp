// MMFF94 aromaticity: pi counting over the rings of the ring state, pass after pass, then Aromatic
// bonds and pinned heteroatom hydrogens.
#include "quillmere/core/aromaticity/mmff_aromaticity.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/valence.hpp"

namespace quillmere::core {
namespace {

using errors::AromaticityError;
using errors::ValenceError;
using types::BondOrder;
using types::Hybridization;

// Perceives MMFF94 aromaticity on a copy of the topology and returns that copy with a ring count.
// Valence rows are checked first, then the rings are walked in repeated passes that count pi
// electrons and flag atoms, since a fused ring may need its neighbour's verdict. Bond orders stay
// untouched during the passes because the count reads double bonds; they become Aromatic only
// afterwards. Hydrogens on ring heteroatoms are pinned last, from valences saved before the bonds
// changed. Failures travel back as error results, so a half-changed copy never reaches the caller.
[[nodiscard]] Result<std::uint64_t, AromaticityError> add(std::uint64_t a, std::uint64_t b, std::string_view field) {
  // The test subtracts from the maximum because the sum itself would wrap before it could be
  // compared.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return fail(AromaticityError::IntegerOverflow{.field = field});
  return a + b;
}

// Scans the neighbours of one atom for the other, so it fails when the ring rows name two
// consecutive atoms that the topology does not join.
[[nodiscard]] Result<BondId, AromaticityError> ring_bond(const model::Topology& t, AtomId a, AtomId b) {
  for (const auto& e : t.neighbors(a)) {
    if (e.neighbor != b) continue;
    if (index(e.bond) >= t.bond_count()) {
      return fail(AromaticityError::BondOutOfRange{.bond = e.bond, .bond_count = t.bond_count()});
    }
    return e.bond;
  }
  return fail(AromaticityError::ExpectedRingBondNotFound{.begin = a, .end = b});
}

// Valence rows of the working copy in strict mode, checked as every aromaticity model checks them.
[[nodiscard]] Result<ValenceRows, AromaticityError> strict_rows(const model::Topology& t) {
  QM_TRY(ValenceRows rows, wrap_as<AromaticityError::Valence>(assign_valences(ValenceGraph(t), /*strict=*/true)));
  const std::uint64_t n = t.atom_count();
  // Both lengths are checked before the loop below, which indexes the two rows by atom.
  if (rows.explicit_valence.size() != n) {
    return fail(AromaticityError::ValenceAssignmentLength{
        .field = "explicit_valence", .actual = rows.explicit_valence.size(), .expected = n});
  }
  if (rows.implicit_hydrogens.size() != n) {
    return fail(AromaticityError::ValenceAssignmentLength{
        .field = "implicit_hydrogens", .actual = rows.implicit_hydrogens.size(), .expected = n});
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (rows.explicit_valence[i] < 0) {
      return fail(AromaticityError::InvalidValenceRow{
          .atom = AtomId{i}, .field = "explicit_valence", .value = rows.explicit_valence[i]});
    }
    if (rows.implicit_hydrogens[i] < 0) {
      return fail(AromaticityError::InvalidValenceRow{
          .atom = AtomId{i}, .field = "implicit_hydrogens", .value = rows.implicit_hydrogens[i]});
    }
  }
  return rows;
}

}  // namespace

// The explicit valence comes from the caller instead of being read off the topology, which lets
// the pinning step ask about the bonds as they were before they turned Aromatic.
Result<std::int32_t, ValenceError> implicit_hydrogens_for_valence(const model::Topology& topology, AtomId atom,
                                                                  std::int32_t explicit_valence) {
  return compute_implicit_hydrogens(ValenceGraph(topology), atom, explicit_valence, k_lenient);
}

// Only double bonds yield electrons, so a ring whose bonds are already of Aromatic order counts
// none unless kekulize_first restores the alternating form. Hybridization is read but not computed
// here, so it must already be set.
Result<AromaticityResult, AromaticityError> perceive_mmff94_aromaticity(const model::Topology& topology,
                                                                        const SourceRingInfo& rings,
                                                                        std::optional<QueryState> query,
                                                                        bool kekulize_first) {
  QM_TRY_VOID(check_aromaticity_inputs(topology, rings));
  model::Topology working = copy_topology(topology);
  const auto atoms = working.atoms();
  if (kekulize_first &&
      std::any_of(atoms.begin(), atoms.end(), [](const model::Atom& a) { return a.properties.is_aromatic; })) {
    std::optional<KekuleQueryState> kq;
    if (query) kq = KekuleQueryState{query->atoms, query->bonds};
    QM_TRY(KekuleResult k,
           wrap_as<AromaticityError::Kekulize>(kekulize(working, KekulizeParams{}, kq ? &*kq : nullptr)));
    working = std::move(k.topology);
    // The hydrogen the Kekule form would make implicit stays as it was given: these rules pin ring
    // hydrogens themselves, and a hydrogen written explicitly with implicit ones off (an unsanitized
    // [nH]) must not come back with that flag changed.
    for (const AtomId a : k.released_hydrogen_atoms) {
      const model::AtomProperties& given = topology.atom(a).properties;
      working.mutable_atom_field(a, &model::AtomProperties::explicit_hydrogens) = given.explicit_hydrogens;
      working.mutable_atom_field(a, &model::AtomProperties::no_implicit) = given.no_implicit;
    }
  }
  QM_TRY(ValenceRows first_rows, strict_rows(working));
  // Saved before any bond becomes Aromatic; the pinning step at the end derives hydrogen counts
  // from these values.
  std::vector<std::int32_t> kept_explicit = std::move(first_rows.explicit_valence);

  const std::uint64_t n = working.atom_count();
  const auto& atom_rings = rings.atom_rings();
  const auto& members = rings.atom_members();
  const std::uint64_t ring_count = atom_rings.row_count();
  // Set once a ring holding the atom has been judged, whether or not it proved aromatic.
  std::vector<std::uint8_t> resolved(n, 0);
  std::vector<std::uint8_t> ring_aromatic(ring_count, 0);
  std::vector<std::uint8_t> in_ring(n, 0);  // scratch: the atoms of the ring being walked

  std::uint64_t previous = 0;
  while (true) {
    QM_TRY(const ValenceRows rows, strict_rows(working));
    bool waited = false;   // a ring waited for another
    bool flagged = false;  // a ring became aromatic
    for (std::uint64_t r = 0; r < ring_count; ++r) {
      const auto ring = atom_rings.row(r);
      std::uint64_t pi = 0;
      bool has_heteroatom = false;
      bool exocyclic_block = false;
      bool pending = false;
      for (std::uint64_t a : ring) in_ring[a] = 1;
      for (std::size_t k = 0; k < ring.size() && !pending; ++k) {
        const std::uint64_t ai = ring[k];
        if (ai >= n) return fail(AromaticityError::AtomOutOfRange{.atom = AtomId{ai}, .atom_count = n});
        const AtomId a{ai};
        // The modulo joins the last atom to the first, so the closing bond is counted too.
        const AtomId next{ring[(k + 1) % ring.size()]};
        const std::uint8_t z = working.atom(a).element.atomic_number();
        if (z == 7 || z == 8 || (z == 16 && working.neighbors(a).size() == 2)) has_heteroatom = true;
        QM_TRY(const BondId b, ring_bond(working, a, next));
        // A double bond within the ring gives two electrons, credited to the atom it starts from
        // in walking order; that atom then needs no look outside.
        if (working.bond(b).order == BondOrder::Double) {
          QM_TRY(pi, add(pi, 2, "MMFF94 pi electron count"));
          continue;
        }
        bool look_out = z == 6;
        if (z == 7) {
          // Widened to 64 bits so that the sum cannot overflow before it is checked. A nitrogen
          // with total valence 4, as in a pyridinium ring, is examined like a carbon; a pyrrole
          // nitrogen totals 3 and is not.
          const std::int64_t total = std::int64_t{rows.explicit_valence[ai]} + rows.implicit_hydrogens[ai];
          if (total > std::numeric_limits<std::int32_t>::max()) {
            return fail(AromaticityError::IntegerOverflow{.field = "MMFF94 nitrogen total valence"});
          }
          look_out = total == 4;
        }
        if (!look_out) continue;
        for (const auto& e : working.neighbors(a)) {
          const std::uint64_t nb = index(e.neighbor);
          const auto& bond = working.bond(e.bond);
          if (in_ring[nb] || bond.order == BondOrder::Single) continue;
          // A neighbour in a ring not yet judged may still become aromatic, and that decides
          // between one electron and a block. The partial count is dropped and the ring is walked
          // afresh in a later pass.
          if (nb < members.row_count() && !members.row(nb).empty() && !resolved[nb]) {
            pending = true;  // the other ring decides first
            break;
          }
          if (bond.order == BondOrder::Double) {
            if (working.atom(e.neighbor).properties.is_aromatic) {
              QM_TRY(pi, add(pi, 1, "MMFF94 pi electron count"));
            } else {
              // Blocks only the lone pair added below; electrons already counted remain.
              exocyclic_block = true;
            }
          }
        }
      }
      // Cleared before the waiting check, so that a postponed ring leaves no marks for the next
      // one.
      for (std::uint64_t a : ring) in_ring[a] = 0;
      if (pending) {
        waited = true;
        continue;
      }

      // Marked before the sp2 test, so a rejected ring also stops keeping its neighbours waiting.
      for (std::uint64_t a : ring) resolved[a] = 1;
      const bool all_sp2 = std::all_of(ring.begin(), ring.end(), [&](std::uint64_t a) {
        const auto& atom = working.atom(AtomId{a});
        const std::uint8_t z = atom.element.atomic_number();
        return (z != 6 && z != 7) || atom.properties.hybridization == Hybridization::Sp2;
      });
      if (!all_sp2) continue;
      // The heteroatom's lone pair completes an odd ring: pyrrole has two double bonds, 4
      // electrons, and reaches 6.
      if (has_heteroatom && !exocyclic_block && ring.size() % 2 == 1) {
        QM_TRY(pi, add(pi, 2, "MMFF94 pi electron count"));
      }
      // Accepts 6, 10, 14 and so on; a count of 2 is refused.
      if (pi > 2 && pi % 4 == 2) {
        // Only a first verdict counts as a change. Verdicts are never withdrawn, so this can force
        // only a limited number of further passes.
        flagged = flagged || ring_aromatic[r] == 0;
        ring_aromatic[r] = 1;
        for (std::uint64_t a : ring) working.mutable_atom_field(AtomId{a}, &model::AtomProperties::is_aromatic) = true;
      }
    }

    std::uint64_t count = 0;
    // Runs over ring entries, so an atom shared by two rings counts twice. Two rings joined by a
    // double bond, as in fulvalene, wait for each other: the count stays 0 and the loop ends with
    // neither aromatic.
    for (std::uint64_t a : atom_rings.entries()) {
      if (resolved[a]) {
        QM_TRY(count, add(count, 1, "MMFF94 perceived aromatic atom row count"));
      }
    }
    // Passes run until one would change nothing. A ring that waited while other rings resolved all
    // its atoms, or one walked before a ring it sees became aromatic, is walked again: stopping once
    // every atom is resolved made the answer follow the ring order, and so the atom order (an
    // indole whose five-membered ring came before its benzene ring).
    if (!flagged && (!waited || count <= previous)) break;
    previous = count;
  }

  for (std::uint64_t r = 0; r < ring_count; ++r) {
    if (!ring_aromatic[r]) continue;
    const auto ring = atom_rings.row(r);
    for (std::size_t k = 0; k < ring.size(); ++k) {
      QM_TRY(const BondId b, ring_bond(working, AtomId{ring[k]}, AtomId{ring[(k + 1) % ring.size()]}));
      working.mutable_bond_field(b, &model::Bond::order) = BondOrder::Aromatic;
      working.mutable_bond_field(b, &model::Bond::is_aromatic) = true;
    }
  }

  // Aromatic bonds no longer say how many hydrogens a ring heteroatom carries, so they are pinned.
  for (std::uint64_t r = 0; r < ring_count; ++r) {
    if (!ring_aromatic[r]) continue;
    for (std::uint64_t ai : atom_rings.row(r)) {
      const AtomId a{ai};
      if (working.atom(a).element.atomic_number() == 6) continue;
      // Must use the saved valence: a pyrrole nitrogen with two single ring bonds has 2, leaving
      // one hydrogen to pin.
      QM_TRY(const std::int32_t h,
             wrap_as<AromaticityError::Valence>(implicit_hydrogens_for_valence(working, a, kept_explicit[ai])));
      // Replaced by the valence under Aromatic bonds, for the check below and for another aromatic
      // ring that holds the same atom.
      QM_TRY(kept_explicit[ai],
             wrap_as<AromaticityError::Valence>(compute_explicit_valence(ValenceGraph(working), a, k_lenient)));
      if (h == 0) continue;
      // The field holds eight bits, so 256 would be stored as 0.
      if (h > 255)
        return fail(AromaticityError::InvalidValenceRow{.atom = a, .field = "MMFF94 implicit valence", .value = h});
      working.mutable_atom_field(a, &model::AtomProperties::explicit_hydrogens) = static_cast<std::uint8_t>(h);
      // The value is discarded; the call matters for the error it may return once the hydrogens
      // are pinned.
      QM_TRY_VOID(wrap_as<AromaticityError::Valence>(implicit_hydrogens_for_valence(working, a, kept_explicit[ai])));
    }
  }

  std::uint64_t aromatic_rings = 1;
  for (std::uint64_t r = 0; r < ring_count; ++r) {
    const auto ring = atom_rings.row(r);
    // Tests the atoms' flags, not the ring's own verdict, so a ring whose atoms were all flagged
    // through neighbouring rings passes too.
    const bool all = std::all_of(ring.begin(), ring.end(),
                                 [&](std::uint64_t a) { return working.atom(AtomId{a}).properties.is_aromatic; });
    if (all) {
      QM_TRY(aromatic_rings, add(aromatic_rings, 1, "MMFF94 aromatic ring count"));
    }
  }
  return AromaticityResult{.topology = std::move(working), .aromatic_ring_count = aromatic_rings};
}

}  // namespace quillmere::core
