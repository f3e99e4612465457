// The MMFF94 builder over fixture tables: the interactions it makes for small molecules, the term
// switches, whole-field gradients against central differences, invariance under rigid motion and
// renumbering, and the refusals.
#include "quillmere/forcefields/mmff/builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "quillmere/forcefields/mmff/bonded.hpp"
#include "quillmere/forcefields/mmff/nonbonded.hpp"
#include "support/mmff_molecules.hpp"
#include "support/mmff_tables.hpp"
#include "support/probe.hpp"

namespace quillmere::forcefields {
namespace {

// Partial charges for the electrostatic pairs (the fixture typing leaves them 0).
MmffProperties mmff_charged(std::string_view smiles) {
  MmffProperties p = mmff_test::typed(smiles);
  // Alternating by index gives every pair a nonzero charge product. It also ties the charge to the
  // atom order, so renumbering a molecule needs the charges carried over by hand.
  for (std::size_t a = 0; a < p.atoms.size(); ++a) p.atoms[a].partial_charge = a % 2 == 0 ? 0.2 : -0.15;
  return p;
}

// Returns the first term of the asked type, or null if the field has none. The kernel keeps
// ownership, so the pointer must not outlive it.
template <class Term>
const Term* mmff_term_of(const ForceFieldKernel& k) {
  for (const auto& t : k.terms()) {
    if (const auto* found = dynamic_cast<const Term*>(t.get())) return found;
  }
  return nullptr;
}

template <class Term>
std::size_t mmff_count_of(const ForceFieldKernel& k) {
  const Term* t = mmff_term_of<Term>(k);
  // A missing term counts as zero interactions, which lets callers compare counts without asking
  // first whether the term was built.
  return t == nullptr ? 0 : t->size();
}

std::size_t mmff_pairs_with(const ForceFieldKernel& k, std::uint8_t flag) {
  const MmffNonbondedTerm* t = mmff_term_of<MmffNonbondedTerm>(k);
  if (t == nullptr) return 0;
  std::size_t count = 0;
  // A pair carrying both parts is counted under either flag: for the flags 2, 1 and 3, asking for
  // bit 1 gives 2.
  for (std::uint8_t f : t->pairs().flags()) count += (f & flag) != 0 ? 1 : 0;
  return count;
}

double mmff_field_energy(ForceFieldKernel& k) {
  // Initialising on each call empties the distance cache, so the energy follows coordinates edited
  // since the last call. Without it the finite differences below would compare stale distances.
  EXPECT_TRUE(k.initialize());
  auto e = k.energy();
  EXPECT_TRUE(e) << (e ? "" : e.error().debug());
  // ASSERT cannot be used in a function that returns a value, so a failure yields NaN, which makes
  // the caller's numeric comparison fail too.
  return e ? *e : std::nan("");
}

// The hydrogens are written out because the atom order in the string is the atom numbering used by
// the tests.
const char* const k_mmff_ethane = "[H]C([H])([H])C([H])([H])[H]";
const char* const k_mmff_methanol = "[H]OC([H])([H])[H]";
const char* const k_mmff_nma = "[H]C([H])([H])C(=O)N([H])C([H])([H])[H]";

TEST(MmffBuilder, EthaneInteractions) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  const MmffProperties ethane = mmff_charged(k_mmff_ethane);
  std::vector<double> xyz = mmff_test::grown_coordinates(ethane.topology, 1);
  auto field = build_mmff_force_field(tables.set(), ethane, xyz, {});
  ASSERT_TRUE(field) << field.error().message();
  // Six C-H bonds and one C-C make 7. Each carbon has four neighbours and so six angles, 12 in
  // all, and 3 * 3 = 9 torsions cross the C-C bond. Of the 28 atom pairs, 7 are bonded and 12
  // share a neighbour, which leaves 9 for the non-bonded table.
  EXPECT_EQ(mmff_count_of<MmffBondStretchTerm>(*field), 7u);
  EXPECT_EQ(mmff_count_of<MmffAngleBendTerm>(*field), 12u);
  EXPECT_EQ(mmff_count_of<MmffStretchBendTerm>(*field), 12u);
  EXPECT_EQ(mmff_count_of<MmffOopBendTerm>(*field), 0u);
  EXPECT_EQ(mmff_count_of<MmffTorsionTerm>(*field), 9u);
  // Only the nine H-H pairs across the C-C bond are 1-4 or farther; all are 1-4.
  EXPECT_EQ(mmff_pairs_with(*field, NonbondedPairTable::k_has_vdw), 9u);
  const MmffTorsionTerm* torsions = mmff_term_of<MmffTorsionTerm>(*field);
  ASSERT_NE(torsions, nullptr);
  for (std::size_t e = 0; e < torsions->size(); ++e) {
    EXPECT_EQ(torsions->v3[e], 0.284);  // the fixture's H-C-C-H row
    EXPECT_EQ(ethane.atoms[torsions->atom_i[e]].atom_type, 5);
  }
  // The terms come in their fixed order: bonds, angles, stretch-bends, torsions, pairs.
  ASSERT_EQ(field->terms().size(), 5u);
  // The size is asserted first because the indices 0 and 4 would otherwise be unchecked. There are
  // five terms since ethane has no centre with three neighbours, and an out-of-plane term without
  // entries is left out.
  EXPECT_NE(dynamic_cast<const MmffBondStretchTerm*>(field->terms()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const MmffNonbondedTerm*>(field->terms()[4].get()), nullptr);

  // Without the torsion row the empirical rule gives V3 0.23555555555555557 for the C-C bond.
  mmff_test::FixtureTables no_torsions = tables;
  // The table is present but has no rows, which sends the builder to the empirical rule; a table
  // that failed to load is an error instead, as the refusals test shows.
  no_torsions.torsions = MmffTorsionTable{};
  auto empirical = build_mmff_force_field(no_torsions.set(), ethane, xyz, {});
  ASSERT_TRUE(empirical) << empirical.error().message();
  const MmffTorsionTerm* rule = mmff_term_of<MmffTorsionTerm>(*empirical);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->v2[0], 0.0);
  // The rule takes sqrt(2.12 * 2.12) = 2.12 for two sp3 carbons and divides by the 9 torsions
  // about the bond.
  EXPECT_EQ(rule->v3[0], 0.23555555555555557);
}

TEST(MmffBuilder, EachTermSwitchRemovesItsTerms) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  // This molecule has planar centres, so unlike ethane it also fills the out-of-plane term.
  const MmffProperties base = mmff_charged(k_mmff_nma);
  std::vector<double> xyz = mmff_test::grown_coordinates(base.topology, 3);
  auto full = build_mmff_force_field(tables.set(), base, xyz, {});
  ASSERT_TRUE(full) << full.error().message();
  // These are asserted on the full field, since a count of zero with the switch off proves nothing
  // if it was zero before.
  ASSERT_GT(mmff_count_of<MmffOopBendTerm>(*full), 0u);
  ASSERT_GT(mmff_pairs_with(*full, NonbondedPairTable::k_has_electrostatics), 0u);
  struct Switch {
    const char* name;
    bool MmffProperties::* flag;
    std::function<std::size_t(const ForceFieldKernel&)> count;
  };
  const std::vector<Switch> switches{
      {"bond", &MmffProperties::bond_term, mmff_count_of<MmffBondStretchTerm>},
      {"angle", &MmffProperties::angle_term, mmff_count_of<MmffAngleBendTerm>},
      {"stretch-bend", &MmffProperties::stretch_bend_term, mmff_count_of<MmffStretchBendTerm>},
      {"out-of-plane", &MmffProperties::oop_term, mmff_count_of<MmffOopBendTerm>},
      {"torsion", &MmffProperties::torsion_term, mmff_count_of<MmffTorsionTerm>},
      {"van der Waals", &MmffProperties::vdw_term,
       [](const ForceFieldKernel& k) { return mmff_pairs_with(k, NonbondedPairTable::k_has_vdw); }},
      {"electrostatics", &MmffProperties::ele_term,
       [](const ForceFieldKernel& k) { return mmff_pairs_with(k, NonbondedPairTable::k_has_electrostatics); }},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.name);
    EXPECT_GT(s.count(*full), 0u);
    // Each round starts from a fresh copy, so exactly one switch is off at a time.
    MmffProperties off = base;
    off.*s.flag = false;
    auto field = build_mmff_force_field(tables.set(), off, xyz, {});
    ASSERT_TRUE(field) << field.error().message();
    EXPECT_EQ(s.count(*field), 0u);
    // Van der Waals and electrostatics share one pair term, which survives while the other part
    // still fills it. Each of the other switches takes a whole term away.
    EXPECT_EQ(
        field->terms().size(),
        full->terms().size() - (s.flag == &MmffProperties::vdw_term || s.flag == &MmffProperties::ele_term ? 0 : 1));
  }
}

TEST(MmffBuilder, WholeFieldGradientsMatchCentralDifferences) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  for (const char* smiles : {k_mmff_ethane, k_mmff_methanol, k_mmff_nma}) {
    SCOPED_TRACE(smiles);
    const MmffProperties p = mmff_charged(smiles);
    ASSERT_TRUE(p.is_valid);
    // Each seed gives another geometry, so a gradient that agrees by chance at one is caught at
    // the next.
    for (unsigned seed : {11u, 12u, 13u}) {
      std::vector<double> xyz = mmff_test::grown_coordinates(p.topology, seed);
      auto field = build_mmff_force_field(tables.set(), p, xyz, {});
      ASSERT_TRUE(field) << field.error().message();
      std::vector<double> analytic(xyz.size(), 0.0);
      // Called for its initialisation, not its value: without it the gradient would be refused as
      // not initialised.
      mmff_field_energy(*field);
      ASSERT_TRUE(field->gradient(analytic));
      std::vector<double> numeric(xyz.size());
      const double h = 1e-5;
      for (std::size_t c = 0; c < xyz.size(); ++c) {
        const double x = xyz[c];
        // The field reads its points from xyz, so editing the vector moves the atoms without
        // building the field again.
        xyz[c] = x + h;
        const double up = mmff_field_energy(*field);
        xyz[c] = x - h;
        const double down = mmff_field_energy(*field);
        // The saved value is put back, as adding h again could leave a rounding error that builds
        // up over the coordinates.
        xyz[c] = x;
        numeric[c] = (up - down) / (2 * h);
      }
      probe::expect_close_relative(analytic, numeric, 1e-6);
    }
  }
}

TEST(MmffBuilder, EnergyUnchangedByRigidMotionAndRenumbering) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  const MmffProperties a = mmff_charged(k_mmff_methanol);  // H0 O1 C2 H3 H4 H5
  std::vector<double> xyz = mmff_test::grown_coordinates(a.topology, 5);
  auto field = build_mmff_force_field(tables.set(), a, xyz, {});
  ASSERT_TRUE(field);
  const double e = mmff_field_energy(*field);

  // The axis has unit length, 0.36 + 0.64 = 1, so the turn changes no distance; the shift follows
  // it.
  std::vector<double> moved = probe::moved(xyz, 3, probe::rotation_about(0.0, 0.6, 0.8, 2.0), {1.0, -3.0, 0.5});
  auto moved_field = build_mmff_force_field(tables.set(), a, moved, {});
  ASSERT_TRUE(moved_field);
  // The tolerance is relative for energies above 1 in size and a plain 1e-9 below, where a
  // relative one would become too strict.
  EXPECT_NEAR(mmff_field_energy(*moved_field), e, 1e-9 * std::max(1.0, std::abs(e)));

  // The same molecule written C0 H1 H2 H3 O4 H5, with the same charges per atom.
  MmffProperties b = mmff_test::typed("C([H])([H])([H])O[H]");
  // Indexed by the new atom and giving the old one: new atom 4, the oxygen, takes its data from
  // old atom 1.
  const std::vector<std::size_t> from_a{2, 3, 4, 5, 1, 0};
  std::vector<double> renumbered(xyz.size());
  for (std::size_t atom = 0; atom < from_a.size(); ++atom) {
    // Charging b by index would give its oxygen 0.2, while the oxygen in a has -0.15, and the
    // energies would differ for that reason alone.
    b.atoms[atom].partial_charge = a.atoms[from_a[atom]].partial_charge;
    for (int x = 0; x < 3; ++x) renumbered[3 * atom + x] = xyz[3 * from_a[atom] + x];
  }
  auto renumbered_field = build_mmff_force_field(tables.set(), b, renumbered, {});
  ASSERT_TRUE(renumbered_field);
  EXPECT_NEAR(mmff_field_energy(*renumbered_field), e, 1e-9 * std::max(1.0, std::abs(e)));
}

TEST(MmffBuilder, FragmentsAndThreshold) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  const MmffProperties two = mmff_charged("CC.CC");
  // Two parallel bonds of length 1.5, 3 apart. Neither fragment has atoms far enough along the
  // chain for a non-bonded pair of its own.
  std::vector<double> xyz{0, 0, 0, 1.5, 0, 0, 0, 3, 0, 1.5, 3, 0};
  MmffBuildSettings settings;
  auto apart = build_mmff_force_field(tables.set(), two, xyz, settings);
  ASSERT_TRUE(apart);
  EXPECT_EQ(mmff_term_of<MmffNonbondedTerm>(*apart), nullptr);
  settings.ignore_interfragment_interactions = false;
  // The limit is inclusive, so both facing pairs count. The diagonals (0, 3) and (1, 2) are
  // sqrt(11.25), about 3.35, and stay out.
  settings.non_bonded_threshold = 3.0;  // the pairs (0, 2) and (1, 3) are exactly 3 A apart
  auto together = build_mmff_force_field(tables.set(), two, xyz, settings);
  ASSERT_TRUE(together);
  EXPECT_EQ(mmff_pairs_with(*together, NonbondedPairTable::k_has_vdw), 2u);
}

TEST(MmffBuilder, Refusals) {
  const mmff_test::FixtureTables tables = mmff_test::organic_tables();
  MmffProperties empty;
  // Marked valid so that the refusal comes from the missing atoms and not from the typing state.
  empty.is_valid = true;
  auto none = build_mmff_force_field(tables.set(), empty, {}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "NoPoints");

  // The 16-bit atom columns would attach terms to the wrong atoms.
  MmffProperties big;
  // A chain of 32768 carbons is one atom over the limit.
  big.topology = test_support::sanitized(std::string(32768, 'C')).topology;
  big.is_valid = true;
  std::vector<double> xyz(3 * 32768, 0.0);
  auto refused = build_mmff_force_field(tables.set(), big, xyz, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "MMFF force fields hold at most 32767 atoms, the molecule has 32768");

  // A failed table is reported through the properties error.
  mmff_test::FixtureTables broken = tables;
  // The failure sits inside the copied table set and surfaces only when the builder needs the
  // angle table; its message must come through unchanged.
  broken.angles = fail(MmffParamsError::MissingDefaultData{"MMFFANG.PAR"});
  const MmffProperties ethane = mmff_test::typed(k_mmff_ethane);
  std::vector<double> e_xyz = mmff_test::grown_coordinates(ethane.topology, 2);
  auto failed = build_mmff_force_field(broken.set(), ethane, e_xyz, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "missing MMFF default data: MMFFANG.PAR");
}

}  // namespace
}  // namespace quillmere::forcefields
