// MMFF molecule properties: the preparation of a working copy, typing in two passes, and the charges
// of a fully typed molecule.
#include "quillmere/forcefields/mmff/mol_properties.hpp"

#include <algorithm>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/aromaticity/mmff_aromaticity.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/forcefields/mmff/charges.hpp"
#include "quillmere/forcefields/mmff/typing.hpp"

namespace quillmere::forcefields {
namespace {

// Turns a topology into MMFF atom types and, once every atom has one, charges. A clone of the
// input goes through kekulization where needed, ring information, MMFF94 aromaticity and valences
// in that order, and the typing passes read the prepared copy, so the caller's topology stays as
// it was. Ring information is either owned by the preparation or borrowed from the caller through
// a pointer, and later steps must use whichever of the two is set.
constexpr std::uint8_t k_mmff_hydrogen = 1;

// A cached ring state made before atoms or bonds were added (explicit hydrogens, typically) gets
// empty member rows for the new ones instead of a new ring search.
Result<core::SourceRingInfo, MmffMolPropertiesError> mmff_lengthened_rings(const core::SourceRingInfo& cached,
                                                                           std::uint64_t atoms, std::uint64_t bonds) {
  // Only the atom and bond counts are new; the ring lists go through unchanged. Benzene cached
  // with 6 atoms and 6 bonds becomes 12 and 12 once its hydrogens are added, with the same single
  // ring. This holds only while the added bonds close no ring.
  auto rings = core::SourceRingInfo::from_tables(
      true, cached.find_type(), atoms, bonds, cached.atom_rings(), cached.bond_rings(), cached.atom_ring_families(),
      cached.bond_ring_families(), cached.relevant_cycle_count(), cached.fused_rings(), cached.num_fused_bonds());
  if (!rings) return fail(MmffMolPropertiesError::RingFinding{errors::RingError::Value{rings.error()}});
  return *std::move(rings);
}

}  // namespace

// Each step replaces or reads the working copy left by the one before, and the first failure ends
// the preparation with an error naming its stage.
Result<MmffPreparation, MmffMolPropertiesError> prepare_mmff_molecule(const model::Topology& topology,
                                                                      bool mmff_sanitized,
                                                                      const core::SourceRingInfo* cached_rings) {
  MmffPreparation prepared;
  model::Topology copy = topology.clone();

  const auto atoms = copy.atoms();
  const bool aromatic =
      std::any_of(atoms.begin(), atoms.end(), [](const model::Atom& a) { return a.properties.is_aromatic; });
  // One atom flagged aromatic is enough to trigger kekulization. An input already marked as MMFF
  // sanitized skips it whatever its flags say.
  if (!mmff_sanitized && aromatic) {
    auto kekule =
        core::kekulize(copy, core::KekulizeParams{.mark_atoms_bonds = true, .canonical = true, .max_backtracks = 100});
    if (!kekule) return fail(MmffMolPropertiesError::Kekulize{std::move(kekule).error()});
    copy = std::move(kekule->topology);
  }

  if (cached_rings != nullptr) {
    const std::uint64_t atom_rows = cached_rings->atom_members().row_count();
    const std::uint64_t bond_rows = cached_rings->bond_members().row_count();
    // Both counts must be at least the cached ones and one of them larger. Cached rows of 6 and 6
    // against a copy of 12 and 12 count as grown; equal counts do not, and the cached object is
    // then used directly.
    const bool grown = copy.atom_count() >= atom_rows && copy.bond_count() >= bond_rows &&
                       (copy.atom_count() > atom_rows || copy.bond_count() > bond_rows);
    if (cached_rings->initialized() && grown) {
      QM_TRY(prepared.ring_info, mmff_lengthened_rings(*cached_rings, copy.atom_count(), copy.bond_count()));
    } else {
      // This stores the caller's pointer and leaves ring_info empty, so the cached object must
      // outlive the preparation.
      prepared.cached_rings = cached_rings;
    }
  } else {
    auto rings = core::compute_ring_info_for_topology(copy, false);
    if (!rings) return fail(MmffMolPropertiesError::RingFinding{std::move(rings).error()});
    prepared.ring_info = *std::move(rings);
  }

  // Perception reads the rings chosen above, so they have to be settled first.
  auto aromatised = core::perceive_mmff94_aromaticity(copy, prepared.rings(), std::nullopt, true);
  if (!aromatised) return fail(MmffMolPropertiesError::Aromaticity{std::move(aromatised).error()});
  copy = std::move(aromatised->topology);

  // Valences are taken from the copy after its last change. Typing reads the explicit valences and
  // implicit hydrogens found here, so a later edit to the bonds would leave them out of step with
  // the topology.
  auto valence = core::assign_valences_checked(copy);
  if (!valence) return fail(MmffMolPropertiesError::Valence{std::move(valence).error()});
  prepared.valence = *std::move(valence);
  prepared.topology = std::move(copy);
  return prepared;
}

// Heavy atoms go first because typing a hydrogen needs the types of the heavy atoms as input.
Result<std::vector<MmffAtomProperties>, MmffMolPropertiesError> type_mmff_atoms(const MmffPreparation& prepared) {
  const model::Topology& t = prepared.topology;
  const MmffTypingInput input{t, prepared.rings(), prepared.valence.explicit_valence,
                              prepared.valence.implicit_hydrogens};
  std::vector<MmffAtomProperties> rows(t.atom_count());
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (t.atoms()[a].element.atomic_number() == k_mmff_hydrogen) continue;
    QM_TRY(rows[a].atom_type, mmff_heavy_atom_type(input, a));
  }
  // This snapshot is taken between the passes, when hydrogens still have their initial value. The
  // second pass writes to rows and not to types, so the order in which hydrogens are visited
  // cannot affect the result.
  std::vector<std::uint8_t> types(rows.size());
  std::transform(rows.begin(), rows.end(), types.begin(), [](const MmffAtomProperties& r) { return r.atom_type; });
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (t.atoms()[a].element.atomic_number() == k_mmff_hydrogen) rows[a].atom_type = mmff_hydrogen_type(t, types, a);
  }
  return rows;
}

Result<MmffProperties, MmffMolPropertiesError> compute_mmff_mol_properties(
    const model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_ring_info) {
  const MmffVariant variant = mmff_variant_from_name(variant_name);
  QM_TRY(MmffPreparation prepared, prepare_mmff_molecule(topology, mmff_sanitized, cached_ring_info));
  QM_TRY(std::vector<MmffAtomProperties> rows, type_mmff_atoms(prepared));

  MmffProperties properties;
  // Type 0 marks an atom that could not be typed, and a single one makes the whole molecule
  // invalid. An empty molecule counts as valid.
  properties.is_valid =
      std::all_of(rows.begin(), rows.end(), [](const MmffAtomProperties& r) { return r.atom_type != 0; });
  properties.atoms = std::move(rows);
  properties.variant = variant;
  properties.topology = std::move(prepared.topology);
  const core::SourceRingInfo* cached = prepared.cached_rings;
  properties.ring_info = std::move(prepared.ring_info);
  // Untyped atoms are not an error: the properties are returned with is_valid false and charge
  // assignment is skipped, so callers must check the flag.
  if (properties.is_valid) {
    // The owned rings have just been moved into the result, so the reference is taken there. If
    // ring_info is empty, the rings were borrowed and the caller's object is used.
    const core::SourceRingInfo& rings = properties.ring_info ? *properties.ring_info : *cached;
    QM_TRY_VOID(assign_mmff_charges(properties, rings));
  }
  return properties;
}

}  // namespace quillmere::forcefields
