/*
 * Fills a fixed array of integer counts that describe a molecule by its atoms, bonds, polar groups
 * and ring topology. One pass over the atoms and one over the bonds raise slots chosen by element,
 * bond order and ring membership; aromatic bonds are gathered on the side and shared out after the
 * bond pass. Heavy atoms and rotatable bonds come from shared counters, and ring sizes from the
 * ring rows. The slot numbers are the output format, so moving one changes the meaning of the
 * result.
 */
#include "quillmere/descriptors/quantum_numbers.hpp"

#include "quillmere/descriptors/counts.hpp"
#include "quillmere/descriptors/pattern_cache.hpp"
#include "quillmere/descriptors/smarts_counts.hpp"

namespace quillmere::descriptors {
namespace {

constexpr std::string_view k_mqns = "mqns";

// An index past the last row counts as length 0, so an atom or bond without a ring row is treated
// as acyclic.
std::uint64_t row_length(const core::MemberRows& rows, std::uint64_t r) {
  return r < rows.row_count() ? rows.row(r).size() : 0;
}

}  // namespace

Result<MolecularQuantumNumbers, DescriptorError> molecular_quantum_numbers(const model::Topology& topology,
                                                                           ValenceRowsView rows,
                                                                           const core::SourceRingInfo& rings) {
  const std::uint64_t n = topology.atom_count();
  QM_TRY_VOID(check_valence_rows(rows, n, k_mqns));
  // The target is discarded; the call is made so that its failure is returned before any counting
  // starts.
  QM_TRY_VOID(descriptor_match_target(topology, rows, &rings, k_mqns));

  MolecularQuantumNumbers q{};
  for (const model::Atom& atom : topology.atoms()) {
    QM_TRY(const std::uint32_t h, atom_hydrogen_count(atom, n, rows.implicit_hydrogens, k_mqns));
    const std::uint64_t a = index(atom.id);
    const std::uint64_t ring_count = row_length(rings.atom_members(), a);
    const std::uint64_t degree = a < n ? topology.adjacency().neighbors(atom.id).size() : 0;
    const bool cyclic = ring_count >= 1;
    switch (atom.element.atomic_number()) {
      case 6:
        ++q[0];
        break;
      case 9:
        ++q[1];
        break;
      case 17:
        ++q[2];
        break;
      case 35:
        ++q[3];
        break;
      case 53:
        ++q[4];
        break;
      case 16:
        ++q[5];
        break;
      case 15:
        ++q[6];
        break;
      case 7:
        ++q[cyclic ? 8 : 7];
        // Nitrogen with four neighbours is not taken as an acceptor. Slot 19 counts acceptor sites
        // and slot 20 acceptor atoms; slots 21 and 22 do the same for donor hydrogens and donor
        // atoms.
        if (degree != 4) {
          ++q[19];
          ++q[20];
        }
        if (h > 0) {
          q[21] += h;
          ++q[22];
        }
        break;
      case 8:
        ++q[cyclic ? 10 : 9];
        ++q[20];
        // A carboxylate group adds 2 for the neutral oxygen and 3 for the charged one, so 5 sites
        // on 2 atoms.
        q[19] += atom.properties.formal_charge == -1 ? 3 : 2;
        if (h > 0) {
          q[21] += h;
          ++q[22];
        }
        break;
      default:
        break;
    }
    if (atom.properties.formal_charge > 0) ++q[24];
    if (atom.properties.formal_charge < 0) ++q[23];
    if (atom.element.atomic_number() != 1) {
      if (degree == 1) {
        ++q[25];
      } else if (degree >= 2 && degree <= 4) {
        // Degrees 2 to 4 land in slots 26 to 28 for acyclic atoms and 29 to 31 for ring atoms; a
        // ring atom of degree 3 goes to 27 + 3 = 30.
        ++q[(cyclic ? 27 : 24) + degree];
      }
      if (ring_count >= 2) ++q[40];
    }
  }
  QM_TRY(q[11], count_heavy_atoms(topology, k_mqns));

  std::uint32_t aromatic = 0;
  for (const model::Bond& bond : topology.bonds()) {
    const bool cyclic = row_length(rings.bond_members(), index(bond.id)) >= 1;
    switch (bond.order) {
      case types::BondOrder::Single:
        ++q[cyclic ? 15 : 12];
        break;
      case types::BondOrder::Double:
        ++q[cyclic ? 16 : 13];
        break;
      case types::BondOrder::Triple:
        ++q[cyclic ? 17 : 14];
        break;
      default:
        break;
    }
    if (row_length(rings.bond_members(), index(bond.id)) >= 2) ++q[41];
    if (bond.is_aromatic) ++aromatic;
  }
  // Aromatic bonds are split between cyclic single and cyclic double, the odd one going to single:
  // 6 give 3 and 3, 5 give 3 and 2.
  q[15] += aromatic - aromatic / 2;
  q[16] += aromatic / 2;

  QM_TRY(q[18], num_rotatable_bonds(topology, rows, rings, RotatableBondsOptions::Default));

  const core::CompactIndexRows& ring_rows = rings.atom_rings();
  for (std::uint64_t r = 0; r < ring_rows.row_count(); ++r) {
    const std::uint64_t size = ring_rows.row(r).size();
    // Sizes 3 to 9 map to slots 32 to 38; larger rings share slot 39.
    if (size >= 3 && size <= 9) ++q[29 + size];
    if (size >= 10) ++q[39];
  }
  return q;
}

}  // namespace quillmere::descriptors
