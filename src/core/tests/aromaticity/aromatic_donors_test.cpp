// Aromatic electron donors: donor classes and candidate verdicts of ring atoms.
#include "quillmere/core/aromaticity/aromatic_donors.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using Class = ElectronDonorClass;
using testing::mol;

// Inputs that the donor and candidate functions read together. Rings and valence rows are indexed
// by the atoms and bonds of the topology beside them, so they stay usable only while atom and bond
// numbering is unchanged. Tests that edit a bond or atom field after preparation keep the
// numbering and choose deliberately whether to reuse the old rows.
struct Prepared {
  model::Topology topology;
  SourceRingInfo rings;
  ValenceRows rows;
};

// Both computations read `t` before it is moved into the result. The checks are EXPECT because a
// fatal ASSERT needs a function returning void. After a failure the fallback is an empty ring set
// or empty rows, which avoids dereferencing a result that holds no value.
Prepared prepare(model::Topology t) {
  auto rings = compute_ring_info_for_topology(t, false);
  auto rows = assign_valences_with_mode(t, false);
  EXPECT_TRUE(rings.has_value());
  EXPECT_TRUE(rows.has_value());
  return {std::move(t), rings ? *std::move(rings) : SourceRingInfo{}, rows ? *std::move(rows) : ValenceRows{}};
}

// One ring atom with the answers expected for it. `atom` is the zero-based position in the SMILES:
// in C1=CC=NC=C1 the atoms before the nitrogen are 0, 1 and 2, so it is atom 3.
struct DonorCase {
  std::string_view name;
  std::string_view smiles;
  std::uint64_t atom;
  Class with_electronegativity;
  Class without;
  bool candidate;      // default rules, with the first class
  bool mdl_candidate;  // carbon-and-nitrogen rules, with the second class
};

// The pyridone carbonyl is the one row whose two classes differ. With electronegativity counted,
// the exocyclic oxygen takes the carbon's pi electron and leaves it Vacant; without, the carbon
// still gives one. Its verdicts are therefore reached from different classes as well as different
// rules.
constexpr DonorCase k_donors[] = {
    {"pyridine N", "C1=CC=NC=C1", 3, Class::One, Class::One, true, true},
    {"pyrrole NH", "C1=CC=CN1", 4, Class::Two, Class::Two, true, true},
    {"furan O", "C1=CC=CO1", 4, Class::Two, Class::Two, true, false},
    // Sulfur and selenium pass only because the default rules admit the third row and Se, Te.
    {"thiophene S", "C1=CC=CS1", 4, Class::Two, Class::Two, true, false},
    {"selenophene Se", "C1=CC=C[Se]1", 4, Class::Two, Class::Two, true, false},
    {"2-pyridone carbonyl C", "O=C1C=CC=CN1", 1, Class::Vacant, Class::One, true, false},
    {"benzene C", "C1=CC=CC=C1", 0, Class::One, Class::One, true, true},
    {"tropylium C+", "C1=CC=C[CH+]C=C1", 4, Class::Vacant, Class::Vacant, true, true},
    {"cyclopentadienyl C-", "C1=CC=C[CH-]1", 4, Class::Two, Class::Two, true, true},
    {"pyridine N-oxide N+", "C1=CC=[N+]([O-])C=C1", 3, Class::One, Class::One, true, true},
    {"sp3 carbon", "C1CCCCC1", 0, Class::NoDonor, Class::NoDonor, false, false},
    {"dummy without ring multiple bond", "*1CCCCC1", 0, Class::Any, Class::Any, true, false},
    {"dummy with ring double bond", "*1=CCCCC1", 0, Class::One, Class::One, true, false},
    {"bromonium", "C1CC[Br+]C1", 3, Class::NoDonor, Class::NoDonor, false, false},
};

// Runs each row through both settings. ASSERT guards each dereference and ends the whole test on
// failure, while EXPECT lets the remaining checks and rows run.
TEST(AromaticDonors, ClassesAndCandidates) {
  for (const DonorCase& c : k_donors) {
    SCOPED_TRACE(c.name);
    const Prepared p = prepare(mol(c.smiles));
    const AtomId atom{c.atom};
    auto with = aromatic_electron_donor_class(p.topology, p.rings.bond_members(), p.rows, atom, true);
    auto without = aromatic_electron_donor_class(p.topology, p.rings.bond_members(), p.rows, atom, false);
    ASSERT_TRUE(with.has_value()) << with.error().message();
    ASSERT_TRUE(without.has_value()) << without.error().message();
    EXPECT_EQ(*with, c.with_electronegativity);
    EXPECT_EQ(*without, c.without);
    // The verdict is asked with the class just computed, not the one in the table, so a wrong
    // class can also show up here as a wrong verdict.
    auto candidate =
        is_aromatic_candidate_atom(p.topology, p.rings.bond_members(), p.rows, atom, *with, k_default_candidate_rules);
    // The class found without electronegativity goes with the carbon-and-nitrogen rules. This is
    // why furan's oxygen, a two-electron donor under both settings, is a candidate above and not
    // here.
    auto mdl =
        is_aromatic_candidate_atom(p.topology, p.rings.bond_members(), p.rows, atom, *without, k_mdl_candidate_rules);
    ASSERT_TRUE(candidate.has_value());
    ASSERT_TRUE(mdl.has_value());
    EXPECT_EQ(*candidate, c.candidate);
    EXPECT_EQ(*mdl, c.mdl_candidate);
  }
}

// An atom state to impose on a parsed molecule. `charge` and `radicals` overwrite what the SMILES
// gave, so a row with a charged atom must repeat its charge: the bromonium row needs 1, since 0
// would neutralise the atom.
struct CandidateCase {
  std::string_view name;
  std::string_view smiles;
  std::uint64_t atom;
  std::int8_t charge;
  std::uint8_t radicals;
  bool candidate;
  bool mdl_candidate;
};

// The candidate test given a one-electron class, so only the element, valence, radical and
// multiple-bond rules decide.
constexpr CandidateCase k_candidates[] = {
    {"bromine is never a candidate", "C1CC[Br+]C1", 3, 1, 0, false, false},
    {"neutral carbon radical", "C1=CC=C[CH]1", 4, 0, 1, true, true},
    {"charged carbon radical", "C1=CC=C[CH-]1", 4, -1, 1, false, false},
    {"two ring double bonds", "C1=C=CCCC1", 1, 0, 0, false, false},
    // One triple bond excludes an atom only when triples are not merely paired with doubles.
    {"ring triple bond", "C1CCCC#CCC1", 4, 0, 0, true, false},
    {"carbocation held to the valence of boron", "C1=CC=C[CH2+]1", 4, 1, 0, false, false},
};

TEST(AromaticDonors, CandidateRules) {
  for (const CandidateCase& c : k_candidates) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol(c.smiles);
    // Both fields are set before `prepare`, so the valence rows are assigned for the edited atom.
    // Setting them afterwards would leave rows that describe the atom as parsed.
    t.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::formal_charge) = c.charge;
    t.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::radical_electrons) = c.radicals;
    const Prepared p = prepare(std::move(t));
    const AtomId atom{c.atom};
    // The class is fixed at One whatever the atom would really donate, so a false verdict here
    // cannot come from the donor class.
    auto candidate = is_aromatic_candidate_atom(p.topology, p.rings.bond_members(), p.rows, atom, Class::One,
                                                k_default_candidate_rules);
    auto mdl =
        is_aromatic_candidate_atom(p.topology, p.rings.bond_members(), p.rows, atom, Class::One, k_mdl_candidate_rules);
    ASSERT_TRUE(candidate.has_value()) << candidate.error().message();
    ASSERT_TRUE(mdl.has_value());
    EXPECT_EQ(*candidate, c.candidate);
    EXPECT_EQ(*mdl, c.mdl_candidate);
  }
}

// A bond that adds nothing to the atom's valence is no bond to the two-double-bond rule either: a
// ring carbon with two ring double bonds and a dative bond out (or a hydrogen or "~" bond) is not
// a two-electron donor and not a candidate, so its ring is never perceived as one that no Kekule
// form can be given again.
TEST(AromaticDonors, BondsOutsideTheValenceDoNotHideTwoDoubleBonds) {
  constexpr types::BondOrder k_orders[] = {types::BondOrder::Dative, types::BondOrder::Hydrogen,
                                           types::BondOrder::Unspecified};
  for (types::BondOrder order : k_orders) {
    SCOPED_TRACE(static_cast<int>(order));
    // Atom 0 has double bonds to both of its ring neighbours, which alone make a valence of 2 + 2
    // = 4. A single bond to the methyl would raise that to 5, whereas the orders tried here leave
    // it at 4.
    model::Topology t = mol("C1(C)=CC=CC=1");  // bond 0 runs from the ring carbon to the methyl
    // The order changes before `prepare` so that the assigned valences already leave this bond
    // out.
    t.mutable_bond_field(BondId{0}, &model::Bond::order) = order;
    const Prepared p = prepare(std::move(t));
    const AtomId atom{0};
    auto with = aromatic_electron_donor_class(p.topology, p.rings.bond_members(), p.rows, atom, true);
    ASSERT_TRUE(with.has_value()) << with.error().message();
    // The atom is still classed as a one-electron donor. Its exclusion has to come from the
    // candidate test below, which sees the two double bonds.
    EXPECT_EQ(*with, Class::One);
    auto candidate =
        is_aromatic_candidate_atom(p.topology, p.rings.bond_members(), p.rows, atom, *with, k_default_candidate_rules);
    ASSERT_TRUE(candidate.has_value()) << candidate.error().message();
    EXPECT_FALSE(*candidate);
  }
}

// The pairs show that the answer follows electronegativity and not atomic number: 9 beats 17
// although it is smaller, and 8 beats 6 although it is larger. The pair 6 and 6 fixes the
// comparison as strict, so equal elements give false.
TEST(AromaticDonors, ElectronegativityOrder) {
  struct Pair {
    std::uint8_t neighbor;
    std::uint8_t atom;
    bool more;
  };
  constexpr Pair pairs[] = {{8, 6, true}, {6, 8, false}, {7, 6, true}, {6, 6, false}, {9, 17, true}, {16, 8, false}};
  for (const Pair& p : pairs) {
    // The casts make the trace print numbers; a `std::uint8_t` would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << int(p.neighbor) << " vs " << int(p.atom));
    auto r = is_more_electronegative(p.neighbor, p.atom);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, p.more);
  }
  // 200 fits the argument type but lies beyond the known elements, so the lookup must return an
  // error instead of a comparison.
  auto bad = is_more_electronegative(6, 200);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "periodic-table field electronegativity is unavailable for atomic number 200");
}

TEST(AromaticDonors, ReportsBadBondsAndShortRows) {
  Prepared p = prepare(mol("C1=CC=CC=C1"));
  // The clone is damaged after rings and rows were made from the intact molecule. The donor
  // function is thus the one that meets the unsupported order, on the bond closing the ring at
  // atom 0, and not the valence assignment.
  model::Topology other = p.topology.clone();
  other.mutable_bond_field(BondId{5}, &model::Bond::order) = types::BondOrder::Other;
  auto bad = aromatic_electron_donor_class(other, p.rings.bond_members(), p.rows, AtomId{0}, true);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), "Valence");
  EXPECT_EQ(bad.error().message(), "Bad bond type");

  // The explicit column has two entries and the implicit one six. The expected size in the message
  // is the least that covers the requested atom, 3 + 1 = 4, and not the molecule's atom count of
  // 6.
  const ValenceRows short_rows{{4, 4}, {1, 1, 1, 1, 1, 1}};
  auto rows = available_pi_electrons(p.topology, short_rows, AtomId{3});
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message(), "valence assignment field explicit_valence has 2 rows; expected 4");

  // The valid indices are 0 to 5, so 6 is the first one past the end.
  auto out = aromatic_electron_donor_class(p.topology, p.rings.bond_members(), p.rows, AtomId{6}, true);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "atom 6 is outside 6 topology atoms");
}

// The perception classifies each ring atom in one call, with one scan of its bonds where no step
// can fail. Every atom of these molecules, under the rules of each model, gets the class, the pi
// count and the verdict (or the failure) of the two separate steps.
TEST(AromaticDonors, OneCallGivesWhatTheTwoStepsGive) {
  // A molecule with up to three independent edits: a bond order, an atom's charge and radicals,
  // and an atom's valence rows. An index of -1 switches its edit off and the values after it are
  // then ignored. The tables fill the fields by position, so reordering or inserting a field
  // changes what their rows mean.
  struct Variant {
    std::string_view name;
    std::string_view smiles;
    std::int64_t bond = -1;  // a bond given `order`
    types::BondOrder order = types::BondOrder::Single;
    std::int64_t atom = -1;  // an atom given `charge` and `radicals`
    std::int8_t charge = 0;
    std::uint8_t radicals = 0;
    std::int64_t row_atom = -1;  // an atom whose valence rows are replaced by these, after assignment
    std::int32_t explicit_valence = 0;
    std::int32_t implicit_hydrogens = 0;
  };
  std::vector<Variant> variants;
  for (const DonorCase& c : k_donors) variants.push_back({c.name, c.smiles});
  for (const CandidateCase& c : k_candidates) {
    variants.push_back(
        {c.name, c.smiles, -1, types::BondOrder::Single, static_cast<std::int64_t>(c.atom), c.charge, c.radicals});
  }
  for (types::BondOrder order : {types::BondOrder::Dative, types::BondOrder::DativeOne, types::BondOrder::Hydrogen,
                                 types::BondOrder::Unspecified, types::BondOrder::Zero, types::BondOrder::Other}) {
    variants.push_back({"bond out of the valence, or unsupported", "C1(C)=CC=CC=1", 0, order});
    // Bond 2 is a double bond inside the ring, while bond 0 of the molecule above leads out to the
    // methyl, so each order is tried in both places.
    variants.push_back({"ring bond out of the valence, or unsupported", "C1=CC=CC=C1", 2, order});
  }
  const Variant extra[] = {
      {"exocyclic carbonyl and nitro", "O=C1C=CC(=CC1)[N+](=O)[O-]"},
      {"exocyclic imine and thione", "N=C1NC(=S)C=C1"},
      {"boron in a ring", "B1C=CC=C1"},
      {"phosphorus in a ring", "P1C=CC=C1"},
      {"quinone with a triple bond", "O=C1C=CC(=O)C#C1"},
      {"charged nitrogen radical", "C1=CC=CN1", -1, types::BondOrder::Single, 4, 1, 1},
      {"dummies", "*1=C*=C*1"},
      {"fused rings and a ring triple", "c1ccc2c(c1)C#Cc1ccccc1-2"},
  };
  variants.insert(variants.end(), std::begin(extra), std::end(extra));
  // The one call sums the row values directly only while none of its sums can leave 32 bits; the
  // values around that bound, and those whose checked sums overflow, must give the same answers
  // and errors as the two steps.
  constexpr std::int32_t k_edge = 1 << 16;
  constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t k_min = std::numeric_limits<std::int32_t>::min();
  // The leading -1, Single, -1, 0, 0 switch off the bond and atom edits, so these rows change
  // valence numbers alone. The last three values are atom, explicit valence and implicit
  // hydrogens. For example, 3 and -2 sum to an ordinary 1 despite the negative count, while
  // `k_max` and 1 sum to one more than 32 bits can hold.
  const Variant large_rows[] = {
      {"implicit count at the bound", "C1=CC=CN1", -1, types::BondOrder::Single, -1, 0, 0, 4, 1, k_edge},
      {"implicit count past the bound", "C1=CC=CN1", -1, types::BondOrder::Single, -1, 0, 0, 4, 1, k_edge + 1},
      {"implicit count below the bound", "C1=CC=CN1", -1, types::BondOrder::Single, -1, 0, 0, 4, 1, -k_edge - 1},
      {"negative implicit count that leaves a pi count", "C1=CC=CN1", -1, types::BondOrder::Single, -1, 0, 0, 4, 3, -2},
      {"implicit count that overflows the sums", "C1=CC=CN1", -1, types::BondOrder::Single, -1, 0, 0, 4, 3, k_max},
      {"explicit valence past the bound", "C1=CC=CC=C1", -1, types::BondOrder::Single, -1, 0, 0, 0, k_edge + 1, 1},
      {"explicit valence at the bottom", "C1=CC=CC=C1", -1, types::BondOrder::Single, -1, 0, 0, 0, k_min, 1},
      {"total valence that overflows", "C1=CC=CC=C1", -1, types::BondOrder::Single, -1, 0, 0, 0, k_max, 1},
  };
  variants.insert(variants.end(), std::begin(large_rows), std::end(large_rows));

  // One way of running the perception. With `class_one_only`, an atom of another class is turned
  // down before the candidate rules are consulted.
  struct Model {
    bool use_electronegativity;
    bool class_one_only;
    AromaticCandidateRules candidate;
  };
  constexpr Model models[] = {{true, false, k_default_candidate_rules}, {false, true, k_mdl_candidate_rules}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    model::Topology t = mol(v.smiles);
    // Rings and first rows come from the unedited molecule. The edits below change fields but not
    // the numbering, so the ring membership still fits `t`.
    Prepared p = prepare(t.clone());
    if (v.bond >= 0) t.mutable_bond_field(BondId{static_cast<std::uint64_t>(v.bond)}, &model::Bond::order) = v.order;
    if (v.atom >= 0) {
      t.mutable_atom_field(AtomId{static_cast<std::uint64_t>(v.atom)}, &model::AtomProperties::formal_charge) =
          v.charge;
      t.mutable_atom_field(AtomId{static_cast<std::uint64_t>(v.atom)}, &model::AtomProperties::radical_electrons) =
          v.radicals;
    }
    // Some edited molecules may have no valid valence assignment. The rows of the unedited
    // molecule then stay in place, so both paths can still be compared on the unsupported bond.
    if (auto rows = assign_valences_with_mode(t, false)) p.rows = *std::move(rows);
    // This must follow the assignment above, which would otherwise replace the planted values.
    if (v.row_atom >= 0) {
      p.rows.explicit_valence[static_cast<std::size_t>(v.row_atom)] = v.explicit_valence;
      p.rows.implicit_hydrogens[static_cast<std::size_t>(v.row_atom)] = v.implicit_hydrogens;
    }
    // The bound is inclusive on purpose: the last index is one past the final atom, so the
    // out-of-range error is compared too.
    for (std::uint64_t a = 0; a <= t.atom_count(); ++a) {
      SCOPED_TRACE(a);
      for (const Model& m : models) {
        const AtomId atom{a};
        // A marker for a pi count that was not written. Both counts start from it, so if one path
        // stores a count and the other does not, the comparison at the end fails.
        constexpr std::int32_t k_unset = -1000;
        std::int32_t pi_two = k_unset;
        auto donor = detail::aromatic_electron_donor_class(t, p.rings.bond_members(), p.rows, atom,
                                                           m.use_electronegativity, std::nullopt, pi_two);
        // The reference answer, built from the separate steps. A donor failure is passed on, a
        // class other than One gives false when the model asks for One alone, and otherwise the
        // candidate test decides. Pyrrole's nitrogen, class Two, therefore gets false under the
        // second model without reaching the candidate test.
        const auto two = [&]() -> Result<bool, errors::AromaticityError> {
          if (!donor) return fail(donor.error());
          if (m.class_one_only && *donor != Class::One) return false;
          return is_aromatic_candidate_atom(t, p.rings.bond_members(), p.rows, atom, *donor, m.candidate);
        }();

        std::int32_t pi_one = k_unset;
        Class class_one = Class::Any;
        const detail::RingAtomRules rules{m.use_electronegativity, m.class_one_only, m.candidate};
        auto one = detail::classify_ring_atom(t, p.rings.bond_members(), p.rows, atom, rules, std::nullopt,
                                              periodic_table(), class_one, pi_one);
        // Agreement on success or failure has to be fatal, because the lines below read the error
        // or value of both results on the strength of `two` alone.
        ASSERT_EQ(one.has_value(), two.has_value());
        // After a failure just the messages are compared; the class and pi count written by then
        // are not part of the contract checked here.
        if (!two) {
          EXPECT_EQ(one.error().message(), two.error().message());
          continue;
        }
        EXPECT_EQ(*one, *two);
        // Success of `two` implies that `donor` holds a value. Class and pi count are compared
        // even when the verdict is false, so the single call must fill them for rejected atoms as
        // well.
        EXPECT_EQ(class_one, *donor);
        EXPECT_EQ(pi_one, pi_two);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::core
