// Morgan atom and bond invariants.
#include <cmath>
#include <limits>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/fingerprints/atom_code.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/fingerprints/morgan.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"

namespace quillmere::fingerprints {
namespace {

// Isotope mass minus the standard atomic weight, truncated toward zero into the signed 32-bit range.
std::int32_t mass_difference(const model::Atom& atom) {
  // With the usual masses, carbon-13 gives 13.003 - 12.011 = 0.99, truncated to 0, and deuterium
  // gives 2.014 - 1.008 = 1.006, hence 1. An atom without an isotope gives 0.
  const core::ElementRow& row = core::periodic_table().row(atom.element);
  double mass = row.atomic_weight;
  if (const auto isotope = atom.properties.isotope) {
    if (const core::Isotope* known = row.find_isotope(*isotope)) {
      mass = known->mass;
    } else {
      // An isotope the table does not know weighs its mass number; the dummy atom weighs nothing.
      mass = atom.element.is_dummy() ? 0.0 : static_cast<double>(*isotope);
    }
  }
  const double d = std::trunc(mass - row.atomic_weight);
  // NaN fails both comparisons below and would reach the cast, which is undefined for it. The two
  // clamps keep out-of-range values from the cast for the same reason.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

}  // namespace

// Hashes each atom's element, connections, hydrogens, charge and mass difference into one value,
// in atom order. The first atom that lacks needed data fails the whole call.
Result<std::vector<std::uint32_t>, MorganGeneratorError> morgan_connectivity_invariants(
    const core::MoleculeRef& molecule, bool include_ring_membership) {
  const model::Topology& topology = molecule.topology;
  if (include_ring_membership && (molecule.rings == nullptr || !molecule.rings->initialized()))
    return fail(MorganGeneratorError::Fingerprint{FingerprintError::PreconditionViolation{"RingInfo not initialized"}});
  std::vector<std::uint32_t> invariants;
  invariants.reserve(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) {
    const std::uint64_t i = index(atom.id);
    std::uint32_t implicit = 0;
    // An atom that allows no implicit hydrogens counts zero and needs no cached value. For the
    // others, a missing or negative entry means the count was not computed, which is an error and
    // not zero.
    if (!atom.properties.no_implicit) {
      if (i >= molecule.implicit_hydrogens().size() || molecule.implicit_hydrogens()[i] < 0)
        return fail(MorganGeneratorError::Valence{
            errors::Box<errors::ValenceError>(errors::ValenceError::ImplicitValenceCacheNotInitialized{atom.id})});
      implicit = static_cast<std::uint32_t>(molecule.implicit_hydrogens()[i]);
    }
    const auto neighbors = topology.neighbors(atom.id);
    std::uint32_t hydrogen_neighbors = 0;
    for (const model::AdjacencyEntry& e : neighbors) {
      hydrogen_neighbors += topology.atom(e.neighbor).element.atomic_number() == 1 ? 1u : 0u;
    }
    const std::uint32_t explicit_h = atom.properties.explicit_hydrogens;
    std::uint32_t v = 0;
    // Each step folds into the value before it, so adding, dropping or reordering a step changes
    // the ids of every fingerprint built on these invariants.
    v = hash_combine32(v, atom.element.atomic_number());
    // Hydrogens count alike whether stored on the atom or drawn as neighbours. Methane gives 4
    // connections and 4 hydrogens with implicit hydrogens (0 + 4 + 0 in both sums) and with four
    // hydrogen atoms (0 + 0 + 4).
    v = hash_combine32(v, explicit_h + implicit + static_cast<std::uint32_t>(neighbors.size()));
    v = hash_combine32(v, explicit_h + implicit + hydrogen_neighbors);
    // Widened as signed first, so a charge of -1 enters the hash as 4294967295.
    v = hash_combine32(v, static_cast<std::uint32_t>(static_cast<std::int32_t>(atom.properties.formal_charge)));
    v = hash_combine32(v, static_cast<std::uint32_t>(mass_difference(atom)));
    // Atoms outside rings add no term at all, so their invariants are the same with ring
    // membership on or off.
    if (include_ring_membership && i < molecule.rings->atom_members().row_count() &&
        !molecule.rings->atom_members().row(i).empty()) {
      v = hash_combine32(v, 1);
    }
    invariants.push_back(v);
  }
  return invariants;
}

Result<std::vector<std::uint32_t>, MorganGeneratorError> compute_atom_invariants(const FingerprintGenerator& generator,
                                                                                 const core::MoleculeRef& molecule) {
  // No invariant kind gives an empty list, which morgan_environments refuses for a molecule with
  // atoms. Custom invariants in the call bypass this function.
  if (std::holds_alternative<std::monostate>(generator.atom_invariants)) return std::vector<std::uint32_t>{};
  if (const auto* c = std::get_if<ConnectivityAtomInvariants>(&generator.atom_invariants))
    return morgan_connectivity_invariants(molecule, c->include_ring_membership);
  if (const auto* p = std::get_if<AtomPairAtomInvariants>(&generator.atom_invariants)) {
    auto codes = atom_pair_atom_invariants(molecule, p->include_chirality, p->topological_torsion_correction, true);
    if (!codes)
      return fail(MorganGeneratorError::AtomPair{errors::Box<FingerprintComputeError>(std::move(codes).error())});
    return *std::move(codes);
  }
  // The last kind is taken without a test; std::get throws if the variant holds a kind that has no
  // branch above.
  const auto& features = std::get<FeatureAtomInvariants>(generator.atom_invariants);
  static const core::SourceRingInfo k_no_rings;  // fails the extent check as uninitialised
  // The pattern pointer is null when the generator carries no patterns of its own.
  return morgan_feature_invariants_for_molecule(
      molecule.topology, molecule.explicit_valence(), molecule.implicit_hydrogens(),
      molecule.rings != nullptr ? *molecule.rings : k_no_rings, features.patterns ? &*features.patterns : nullptr);
}

std::vector<std::uint32_t> compute_morgan_bond_invariants(std::span<const model::Bond> bonds,
                                                          const MorganBondInvariants& choice) {
  // With bond types off every bond keeps the value 1, which is also the value the neighbour test
  // in grow_environments demands of all bonds before it marks a centre as chiral.
  std::vector<std::uint32_t> invariants(bonds.size(), 1);
  if (!choice.use_bond_types) return invariants;
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    const model::Bond& bond = bonds[b];
    std::uint32_t v = static_cast<std::uint32_t>(bond.order);
    // A double bond with stereo replaces its order by 120 plus the stereo value, so a stereo value
    // of 2 gives 122. This needs both bond types and chirality switched on.
    if (choice.use_chirality && bond.order == types::BondOrder::Double && bond.stereo != types::BondStereo::None)
      v = 120 + static_cast<std::uint32_t>(bond.stereo);
    invariants[b] = v;
  }
  return invariants;
}

}  // namespace quillmere::fingerprints
