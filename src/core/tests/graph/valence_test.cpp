// Valence model: explicit valences and implicit hydrogens in every mode, the error texts, valence
// rows, hydrogen adjustment and the element lists.
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/graph/explicit_valences.hpp"

#include <gtest/gtest.h>

#include "quillmere/model/predicate.hpp"
#include "quillmere/model/query.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::core {
namespace {

using model::Atom;
using model::Bond;
using model::Topology;
using types::BondOrder;

// ---- fixtures ---------------------------------------------------------------------------------

struct Center {
  // The defaults make a neutral carbon that takes implicit hydrogens, so the tables name just what
  // differs. Keep the order of the fields: the sweeps further down fill a Center by position, and
  // designated initializers must follow the order of declaration.
  unsigned z = 6;
  int charge = 0;
  unsigned explicit_h = 0;
  bool aromatic = false;
  unsigned radicals = 0;
  bool no_implicit = false;
};

// The id is expected to be the atom's position in its vector, which is how the callers here number
// their atoms. The element lookup is dereferenced unchecked, so z must be a number it knows; 0 is
// the dummy atom. Charge and counts are narrowed to bytes, and the largest used, 200 explicit
// hydrogens, still fits the unsigned one.
Atom atom_row(std::uint64_t id, const Center& c) {
  Atom a;
  a.id = AtomId{id};
  a.element = *types::Element::from_atomic_number(c.z);
  a.properties.formal_charge = static_cast<std::int8_t>(c.charge);
  a.properties.explicit_hydrogens = static_cast<std::uint8_t>(c.explicit_h);
  a.properties.is_aromatic = c.aromatic;
  a.properties.radical_electrons = static_cast<std::uint8_t>(c.radicals);
  a.properties.no_implicit = c.no_implicit;
  return a;
}

Bond bond_row(std::uint64_t id, std::uint64_t begin, std::uint64_t end, BondOrder order) {
  Bond b;
  b.id = BondId{id};
  b.begin = AtomId{begin};
  b.end = AtomId{end};
  b.order = order;
  // The flag follows from the order, so Aromatic and OneAndHalf bonds both add 1.5 but differ in
  // the flag. The cases about half bonds without aromaticity rest on that difference.
  b.is_aromatic = order == BondOrder::Aromatic;
  return b;
}

// Records a failed build and hands back an empty topology, so the caller's later checks run on no
// atoms instead of dereferencing an error.
Topology must(Result<Topology, errors::TopologyError> t) {
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
  return t ? *std::move(t) : Topology{};
}

// Atom 0 is the centre; every bond joins it (as the bond's begin) to a carbon of its own.
Topology star(const Center& c, const std::vector<BondOrder>& bonds) {
  std::vector<Atom> atoms{atom_row(0, c)};
  std::vector<Bond> rows;
  for (std::uint64_t i = 0; i < bonds.size(); ++i) {
    // Bond i leads to atom i + 1, a plain carbon. As the centre is the begin of its bonds, a
    // dative bond in such a star adds nothing to it.
    atoms.push_back(atom_row(i + 1, {}));
    rows.push_back(bond_row(i, 0, i + 1, bonds[i]));
  }
  return must(Topology::from_parts(std::move(atoms), std::move(rows), {}, {}));
}

std::vector<BondOrder> n_of(std::size_t n, BondOrder order) { return std::vector<BondOrder>(n, order); }

// ---- per-atom values in each mode -------------------------------------------------------------

struct Expect {
  // Explicit valence and implicit hydrogens. Under check both can be -1, the marker for a valence
  // that is not permitted, so a -1 here is an expected value and not a missing one.
  int ev = 0;
  int ih = 0;
  std::string_view error{};  // set: the computation fails with this message
};
Expect ok(int ev, int ih) { return {ev, ih, {}}; }
// The zeros are placeholders: expect_pair looks at the message first and does not compare numbers
// when one is set.
Expect err(std::string_view message) { return {0, 0, message}; }

struct AtomCase {
  std::string_view name;
  Center center;
  std::vector<BondOrder> bonds;
  // Expected outcome in each mode. Lenient and strict come from compute_atom_valence with its flag
  // off or on, and check from the two separate step functions, so a row also ties those two routes
  // together.
  Expect lenient, check, strict;
};

constexpr BondOrder S = BondOrder::Single;
constexpr BondOrder A = BondOrder::Aromatic;

// Rows are read as the three modes side by side. A carbon with five bonds is 5 in lenient mode, -1
// and -1 under check and an error under strict. With four bonds and a radical the explicit step
// accepts 4 and the hydrogen step fails on 4 + 1, so check gives 4 and -1. Check still returns
// errors for input it cannot express as a marker, such as hydrogen with charge +2 or a valence of
// 200.
const std::vector<AtomCase>& atom_cases() {
  // Implicit hydrogens fill up to the next allowed valence: sulfur allows 2, 4 and 6, so three
  // bonds leave one hydrogen. A sum of 2.5 rounds up to 3. Aromatic sums may go down instead: for
  // nitrogen, one hydrogen and two aromatic bonds make 4.0 and count as 3, as do three aromatic
  // bonds at 4.5. With OneAndHalf bonds the same sums stay 4 and become 5. The sulfur anion's list
  // less one is 1, 3 and 5, so five bonds pass and six do not.
  static const std::vector<AtomCase> cases = {
      // Common organic atoms.
      {"methane", {}, {}, ok(0, 4), ok(0, 4), ok(0, 4)},
      {"quaternary carbon", {}, n_of(4, S), ok(4, 0), ok(4, 0), ok(4, 0)},
      {"alkene carbon", {}, {BondOrder::Double, S}, ok(3, 1), ok(3, 1), ok(3, 1)},
      {"quadruple bond", {}, {BondOrder::Quadruple}, ok(4, 0), ok(4, 0), ok(4, 0)},
      {"two-and-a-half rounds up", {}, {BondOrder::TwoAndHalf}, ok(3, 1), ok(3, 1), ok(3, 1)},
      {"ionic, zero and hydrogen bonds add nothing",
       {},
       {BondOrder::Ionic, BondOrder::Zero, BondOrder::Hydrogen},
       ok(0, 4),
       ok(0, 4),
       ok(0, 4)},
      {"explicit hydrogens count", {.explicit_h = 3}, {S}, ok(4, 0), ok(4, 0), ok(4, 0)},
      {"amine", {.z = 7}, n_of(3, S), ok(3, 0), ok(3, 0), ok(3, 0)},
      {"water", {.z = 8}, {}, ok(0, 2), ok(0, 2), ok(0, 2)},
      {"thiol", {.z = 16}, {S}, ok(1, 1), ok(1, 1), ok(1, 1)},
      {"sulfur takes the next allowed valence", {.z = 16}, n_of(3, S), ok(3, 1), ok(3, 1), ok(3, 1)},
      {"phosphorus(V)", {.z = 15}, n_of(5, S), ok(5, 0), ok(5, 0), ok(5, 0)},
      {"phosphorus with four bonds", {.z = 15}, n_of(4, S), ok(4, 1), ok(4, 1), ok(4, 1)},
      {"no_implicit", {.no_implicit = true}, n_of(2, S), ok(2, 0), ok(2, 0), ok(2, 0)},
      {"dummy atom takes any valence", {.z = 0}, n_of(5, S), ok(5, 0), ok(5, 0), ok(5, 0)},

      // Over-valent atoms: the value in lenient mode, the marker under check, the error under strict.
      {"carbon with five bonds",
       {},
       n_of(5, S),
       ok(5, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 C, 5, is greater than permitted")},
      {"neutral nitrogen with four bonds",
       {.z = 7},
       n_of(4, S),
       ok(4, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 N, 4, is greater than permitted")},
      {"radical pushes carbon past four",
       {.radicals = 1},
       n_of(4, S),
       ok(4, 0),
       ok(4, -1),
       err("Explicit valence for atom # 0 C greater than permitted")},
      {"chlorine with three bonds",
       {.z = 17},
       n_of(3, S),
       ok(3, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 Cl, 3, is greater than permitted")},
      {"helium with a bond",
       {.z = 2},
       {S},
       ok(1, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 He, 1, is greater than permitted")},

      // Charged atoms take the valences of their isoelectronic element.
      {"ammonium-type nitrogen", {.z = 7, .charge = 1}, n_of(4, S), ok(4, 0), ok(4, 0), ok(4, 0)},
      {"alkoxide", {.z = 8, .charge = -1}, {S}, ok(1, 0), ok(1, 0), ok(1, 0)},
      {"sodium cation", {.z = 11, .charge = 1}, {}, ok(0, 0), ok(0, 0), ok(0, 0)},
      {"hydride", {.z = 1, .charge = -1}, {}, ok(0, 0), ok(0, 0), ok(0, 0)},
      {"proton", {.z = 1, .charge = 1}, {}, ok(0, 0), ok(0, 0), ok(0, 0)},
      {"hydrogen atom", {.z = 1}, {}, ok(0, 1), ok(0, 1), ok(0, 1)},
      {"hydrogen with charge +2",
       {.z = 1, .charge = 2},
       {},
       ok(0, 0),
       err("Effective atomic number out of range"),
       err("Unreasonable formal charge on atom # 0.")},

      // Hypervalent atoms: anionic P, S, As and Se keep their own list plus the charge.
      {"sulfur anion, one bond", {.z = 16, .charge = -1}, {S}, ok(1, 0), ok(1, 0), ok(1, 0)},
      {"sulfur anion, five bonds", {.z = 16, .charge = -1}, n_of(5, S), ok(5, 0), ok(5, 0), ok(5, 0)},
      {"sulfur anion, six bonds",
       {.z = 16, .charge = -1},
       n_of(6, S),
       ok(6, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 S, 6, is greater than permitted")},
      {"selenium anion, five bonds", {.z = 34, .charge = -1}, n_of(5, S), ok(5, 0), ok(5, 0), ok(5, 0)},
      {"arsenic anion counts as selenium", {.z = 33, .charge = -1}, n_of(4, S), ok(4, 0), ok(4, 0), ok(4, 0)},
      {"iodine(III)", {.z = 53}, n_of(3, S), ok(3, 0), ok(3, 0), ok(3, 0)},
      {"iodine with two bonds", {.z = 53}, n_of(2, S), ok(2, 1), ok(2, 1), ok(2, 1)},
      {"xenon difluoride-type", {.z = 54}, n_of(2, S), ok(2, 0), ok(2, 0), ok(2, 0)},

      // Metals.
      {"iron with six bonds", {.z = 26}, n_of(6, S), ok(6, 0), ok(6, 0), ok(6, 0)},
      {"isolated iron(III)", {.z = 26, .charge = 3}, {}, ok(0, 0), ok(0, 0), ok(0, 0)},
      {"isolated neutral sodium", {.z = 11}, {}, ok(0, 1), ok(0, 1), ok(0, 1)},
      {"sodium with two bonds", {.z = 11}, n_of(2, S), ok(2, 0), ok(2, 0), ok(2, 0)},

      // Aromatic atoms.
      {"benzene carbon", {.aromatic = true}, n_of(2, A), ok(3, 1), ok(3, 1), ok(3, 1)},
      {"pyrrole nitrogen with its hydrogen",
       {.z = 7, .explicit_h = 1, .aromatic = true},
       n_of(2, A),
       ok(3, 0),
       ok(3, 0),
       ok(3, 0)},
      {"nitrogen with three aromatic bonds", {.z = 7}, n_of(3, A), ok(3, 0), ok(3, 0), ok(3, 0)},
      {"aromatic bond orders alone make the atom aromatic",
       {.z = 7, .explicit_h = 1},
       n_of(2, A),
       ok(3, 0),
       ok(3, 0),
       ok(3, 0)},
      {"half bonds without aromaticity are not rounded down (4)",
       {.z = 7, .explicit_h = 1},
       n_of(2, BondOrder::OneAndHalf),
       ok(4, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 N, 4, is greater than permitted")},
      {"half bonds without aromaticity are not rounded down (4.5)",
       {.z = 7},
       n_of(3, BondOrder::OneAndHalf),
       ok(5, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 N, 5, is greater than permitted")},
      {"aromatic atom matching no valence",
       {.z = 16, .aromatic = true, .radicals = 1},
       n_of(2, A),
       ok(2, 0),
       ok(2, -1),
       err("Explicit valence for aromatic atom # 0 not equal to any accepted valence\n")},
      {"aromatic iron is not rounded", {.z = 26, .aromatic = true}, {}, ok(0, 0), ok(0, 0), ok(0, 0)},
      // Whole bonds have no half to round away: a flagged boron with four units stays over valence.
      {"aromatic flag without aromatic bonds is not rounded down",
       {.z = 5, .aromatic = true},
       {S, BondOrder::Double, S},
       ok(4, 0),
       ok(-1, -1),
       err("Explicit valence for atom # 0 B, 4, is greater than permitted")},

      // Rows hold bytes: a value past 127 is reported, never wrapped.
      {"explicit valence past a byte",
       {.z = 26, .explicit_h = 200},
       {},
       err("Explicit valence for atom # 0 Fe, 200, is out of range"),
       err("Explicit valence for atom # 0 Fe, 200, is out of range"),
       err("Explicit valence for atom # 0 Fe, 200, is out of range")},
  };
  // Built on the first call and shared by reference afterwards, so the string views and vectors in
  // it stay valid for the whole run.
  return cases;
}

void expect_pair(const Result<std::int32_t, errors::ValenceError>& ev,
                 const Result<std::int32_t, errors::ValenceError>& ih, const Expect& want) {
  // The explicit valence's error is looked at first, and the hydrogen step's error counts if the
  // valence succeeded. If neither failed, "no error" is compared with the wanted message, so a
  // missing failure shows up as a readable mismatch. The kind is fixed to InvalidValence, so a
  // case with a bad bond type, which has another kind, does not belong in this table.
  if (!want.error.empty()) {
    const std::string got = !ev ? ev.error().message() : !ih ? ih.error().message() : "no error";
    EXPECT_EQ(got, want.error);
    if (!ev || !ih) {
      EXPECT_EQ((!ev ? ev.error() : ih.error()).kind(), "InvalidValence");
    }
    return;
  }
  ASSERT_TRUE(ev.has_value()) << ev.error().message();
  ASSERT_TRUE(ih.has_value()) << ih.error().message();
  EXPECT_EQ(*ev, want.ev);
  EXPECT_EQ(*ih, want.ih);
}

// Splits the joint result in two so that expect_pair can judge both ways of computing. On failure
// both halves carry the same error.
Result<std::int32_t, errors::ValenceError> as_i32(const Result<AtomValence, errors::ValenceError>& v, bool first) {
  if (!v) return fail(v.error());
  return first ? v->explicit_valence : v->implicit_hydrogens;
}

TEST(Valence, AtomsInEachMode) {
  for (const AtomCase& c : atom_cases()) {
    SCOPED_TRACE(c.name);
    const Topology t = star(c.center, c.bonds);
    const ValenceGraph g(t);
    {
      SCOPED_TRACE("lenient");
      // The slot has to be supplied but is not looked at here; what it holds after a failure has a
      // test of its own.
      AtomValence slot;
      const auto v = compute_atom_valence(g, AtomId{0}, slot, false);
      expect_pair(as_i32(v, true), as_i32(v, false), c.lenient);
    }
    {
      SCOPED_TRACE("check");
      // The -1 asks the hydrogen step to work out the explicit valence itself, so the two calls do
      // not depend on each other's result.
      expect_pair(compute_explicit_valence(g, AtomId{0}, k_check),
                  compute_implicit_hydrogens(g, AtomId{0}, -1, k_check), c.check);
    }
    {
      SCOPED_TRACE("strict");
      AtomValence slot;
      const auto v = compute_atom_valence(g, AtomId{0}, slot, true);
      expect_pair(as_i32(v, true), as_i32(v, false), c.strict);
    }
  }
}

// The implicit step given an explicit valence: -1 means "compute it", other negatives are refused.
TEST(Valence, ImplicitHydrogensFromGivenValence) {
  const Topology t = star({}, {S});
  const ValenceGraph g(t);
  // The carbon's one bond gives it valence 1, yet the answer here is 4 - 2 = 2, which shows that
  // the given value is used and not recomputed. With -1 the valence is computed and 4 - 1 = 3
  // comes back.
  EXPECT_EQ(compute_implicit_hydrogens(g, AtomId{0}, 2, k_lenient), 2);
  EXPECT_EQ(compute_implicit_hydrogens(g, AtomId{0}, -1, k_lenient), 3);
  const auto negative = compute_implicit_hydrogens(g, AtomId{0}, -2, k_lenient);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message(), "explicit valence input for atom 0 must be nonnegative, got -2");

  // Helium's bond fails the explicit test, but counting hydrogens for it alone never fails.
  const Topology helium = star({.z = 2}, {S});
  EXPECT_EQ(compute_implicit_hydrogens(ValenceGraph(helium), AtomId{0}, 1, k_strict), 0);
}

// Most atoms take a quick path beside the checked one; the two must never give different values.
// Elements with one, several and open valence lists, charges that move the effective element, and
// bond sets with aromatic, half, dative and valence-free bonds, in both modes.
TEST(Valence, QuickPathGivesTheCheckedValuesWhereverItAnswers) {
  // Dummy, hydrogen, main-group atoms, the hypervalent ones and a metal. Together with charges
  // from -2 to +2 they also reach effective atomic numbers below zero, as hydrogen with charge +2
  // gives 1 - 2 = -1.
  const unsigned elements[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 26, 33, 34, 35, 53, 54};
  const std::vector<std::vector<BondOrder>> bond_sets = {{},
                                                         {S},
                                                         n_of(2, S),
                                                         n_of(3, S),
                                                         n_of(4, S),
                                                         n_of(5, S),
                                                         n_of(7, S),
                                                         {BondOrder::Double},
                                                         {BondOrder::Double, S},
                                                         {BondOrder::Double, BondOrder::Double},
                                                         {BondOrder::Triple},
                                                         n_of(2, A),
                                                         {A, A, S},
                                                         n_of(3, A),
                                                         {BondOrder::OneAndHalf, BondOrder::OneAndHalf},
                                                         {BondOrder::TwoAndHalf},
                                                         {BondOrder::Quadruple},
                                                         {BondOrder::Dative, S},
                                                         {BondOrder::Ionic, BondOrder::Zero, BondOrder::Hydrogen, S}};
  // Counts the atoms the quick path answered. If it declined them all, the loop would compare
  // nothing and pass, so the check after the loops asks for more than zero.
  std::size_t answered = 0;
  for (unsigned z : elements) {
    for (int charge = -2; charge <= 2; ++charge) {
      for (unsigned h : {0u, 1u, 3u}) {
        for (bool aromatic : {false, true}) {
          for (unsigned radicals : {0u, 1u}) {
            for (bool no_implicit : {false, true}) {
              for (const std::vector<BondOrder>& bonds : bond_sets) {
                // Filled by position, so this depends on the order of the fields in Center.
                const Center c{z, charge, h, aromatic, radicals, no_implicit};
                const Topology t = star(c, bonds);
                const ValenceGraph g(t);
                for (bool strict : {false, true}) {
                  const std::optional<AtomValence> quick = detail::quick_atom_valence(g, AtomId{0}, strict);
                  // No value means that the quick path leaves the atom to the checked one. That is
                  // allowed for any input, so such atoms are skipped and not counted as a
                  // mismatch.
                  if (!quick) continue;
                  ++answered;
                  const auto checked = detail::checked_atom_valence(g, AtomId{0}, strict);
                  // A quick answer where the checked path fails is wrong too. In strict mode the
                  // quick path therefore has to decline an atom that is over its valence instead
                  // of returning a number for it.
                  ASSERT_TRUE(checked.has_value())
                      << "z " << z << " charge " << charge << " h " << h << " aromatic " << aromatic << " radicals "
                      << radicals << " no_implicit " << no_implicit << " bonds " << bonds.size() << " strict " << strict
                      << ": " << checked.error().message();
                  ASSERT_EQ(*quick, *checked) << "z " << z << " charge " << charge << " h " << h << " aromatic "
                                              << aromatic << " radicals " << radicals << " no_implicit " << no_implicit
                                              << " bonds " << bonds.size() << " strict " << strict;
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(answered, 0u);
}

TEST(Valence, DativeBondsCountForTheirEndAtom) {
  // N(0) -> B(1): the acceptor gains a valence, the donor none.
  std::vector<Atom> atoms{atom_row(0, {.z = 7}), atom_row(1, {.z = 5})};
  const Topology t = must(Topology::from_parts(std::move(atoms), {bond_row(0, 0, 1, BondOrder::Dative)}, {}, {}));
  const auto rows = assign_valences(ValenceGraph(t), true);
  ASSERT_TRUE(rows) << rows.error().message();
  // The nitrogen is the bond's begin and stays at 0, so it takes three hydrogens. The boron is its
  // end and gets 1, which leaves 3 - 1 = 2.
  EXPECT_EQ(rows->explicit_valence, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(rows->implicit_hydrogens, (std::vector<std::int32_t>{3, 2}));
}

TEST(Valence, BondContributionTable) {
  struct Row {
    BondOrder order;
    double to_begin;
    double to_end;
  };
  // Half orders come back unrounded, 1.5 and not 2, because rounding belongs to the sum over an
  // atom's bonds: two shares of 1.5 make 3, while rounding each first would make 4. The two dative
  // orders are the rows where begin and end differ.
  const Row rows[] = {
      {BondOrder::Unspecified, 0, 0},      {BondOrder::Single, 1, 1},          {BondOrder::Double, 2, 2},
      {BondOrder::Triple, 3, 3},           {BondOrder::Quadruple, 4, 4},       {BondOrder::Quintuple, 5, 5},
      {BondOrder::Hextuple, 6, 6},         {BondOrder::OneAndHalf, 1.5, 1.5},  {BondOrder::TwoAndHalf, 2.5, 2.5},
      {BondOrder::ThreeAndHalf, 3.5, 3.5}, {BondOrder::FourAndHalf, 4.5, 4.5}, {BondOrder::FiveAndHalf, 5.5, 5.5},
      {BondOrder::Aromatic, 1.5, 1.5},     {BondOrder::Ionic, 0, 0},           {BondOrder::Hydrogen, 0, 0},
      {BondOrder::DativeOne, 0, 1},        {BondOrder::Dative, 0, 1},          {BondOrder::Zero, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.order));
    // The bond's id and its two atom ids are all different, so a mix-up between them would show in
    // the results and in the error below.
    const Bond b = bond_row(4, 1, 2, r.order);
    EXPECT_EQ(bond_valence_contribution(b, AtomId{1}), r.to_begin);
    EXPECT_EQ(bond_valence_contribution(b, AtomId{2}), r.to_end);
    EXPECT_EQ(bond_valence_contribution(b, AtomId{3}), 0.0);  // not one of its atoms
  }
  // These orders have no defined share, so they give an error and not 0, which is what sets them
  // apart from Ionic, Hydrogen and Zero. The error carries both the bond's id and the order found.
  for (BondOrder bad : {BondOrder::ThreeCenter, BondOrder::DativeLeft, BondOrder::DativeRight, BondOrder::Other}) {
    SCOPED_TRACE(static_cast<int>(bad));
    const auto r = bond_valence_contribution(bond_row(4, 1, 2, bad), AtomId{1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), errors::ValenceError(errors::ValenceError::BadBondType{BondId{4}, bad}));
    EXPECT_EQ(r.error().message(), "Bad bond type");
  }
}

// A bad bond order stops every mode, lenient included.
TEST(Valence, BadBondTypeInEveryMode) {
  // The good bond comes first, so the error has to name bond 1, the one at fault, and not simply
  // the atom's first bond.
  const Topology t = star({}, {S, BondOrder::ThreeCenter});
  const ValenceGraph g(t);
  // Leniency covers a valence that is too high, where there is still a number to return. With a
  // share missing there is no sum, so the lenient mode fails as well.
  for (ValenceChecks checks : {k_lenient, k_check, k_strict}) {
    const auto ev = compute_explicit_valence(g, AtomId{0}, checks);
    ASSERT_FALSE(ev);
    const auto* bad = ev.error().get_if<errors::ValenceError::BadBondType>();
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->bond, BondId{1});
  }
}

// ---- rows that do not form a valid topology ---------------------------------------------------

struct RawGraph {
  std::vector<Atom> atoms;
  std::vector<Bond> bonds;
  // Kept beside the bonds instead of being derived from them, so that a test can make the two
  // disagree.
  model::Adjacency adjacency;
  [[nodiscard]] ValenceGraph view() const { return ValenceGraph(atoms, bonds, adjacency); }
};

RawGraph raw(std::uint64_t atom_count, std::vector<Bond> bonds, std::vector<std::uint32_t> offsets,
             std::vector<model::AdjacencyEntry> entries) {
  // Nothing here compares the offsets or entries with the atoms and bonds; passing tables that do
  // not fit is the purpose. Atom i's entries run from offsets[i] up to offsets[i + 1], so {0, 1,
  // 2} gives two atoms one entry each and {0, 2, 2, 2} gives both entries to atom 0.
  RawGraph g;
  for (std::uint64_t i = 0; i < atom_count; ++i) g.atoms.push_back(atom_row(i, {}));
  g.bonds = std::move(bonds);
  g.adjacency = model::Adjacency::from_raw_parts(std::move(offsets), std::move(entries));
  return g;
}

TEST(Valence, ReportsBadRowsBeforeComputing) {
  using E = model::AdjacencyEntry;
  struct Case {
    std::string_view name;
    RawGraph graph;
    std::string_view message;
  };
  // Atom 0 is the one asked about, so the fault sits among its entries. In the third case the
  // entry's neighbour and bond are both in range, but bond 0 joins atoms 1 and 2 and does not
  // touch atom 0. In the last case a bad order comes first in the row and a bad neighbour second,
  // and the neighbour has to be reported.
  const Case cases[] = {
      {"neighbour out of range",
       raw(2, {bond_row(0, 0, 1, S)}, {0, 1, 2}, {E{AtomId{5}, BondId{0}}, E{AtomId{0}, BondId{0}}}),
       "adjacency for atom 0 references neighbor atom row 5, out of range for 2 atoms"},
      {"bond out of range",
       raw(2, {bond_row(0, 0, 1, S)}, {0, 1, 2}, {E{AtomId{1}, BondId{3}}, E{AtomId{0}, BondId{0}}}),
       "adjacency for atom 0 references bond 3, out of range for 1 bonds"},
      {"bond joins other atoms",
       raw(3, {bond_row(0, 1, 2, S)}, {0, 1, 2, 3},
           {E{AtomId{1}, BondId{0}}, E{AtomId{2}, BondId{0}}, E{AtomId{1}, BondId{0}}}),
       "adjacency for atom 0 references neighbor row 1 through bond 0, but that bond has endpoints 1-2"},
      // Entries are all checked before any bond order is read.
      {"row check precedes bond orders",
       raw(3, {bond_row(0, 0, 1, BondOrder::ThreeCenter)}, {0, 2, 2, 2},
           {E{AtomId{1}, BondId{0}}, E{AtomId{9}, BondId{0}}}),
       "adjacency for atom 0 references neighbor atom row 9, out of range for 3 atoms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValenceGraph g = c.graph.view();
    const auto ev = compute_explicit_valence(g, AtomId{0}, k_lenient);
    ASSERT_FALSE(ev);
    EXPECT_EQ(ev.error().message(), c.message);
    // The explicit valence is given as 1, so no sum is needed, and the row must still be checked
    // before the answer.
    const auto ih = compute_implicit_hydrogens(g, AtomId{0}, 1, k_lenient);
    ASSERT_FALSE(ih);
    EXPECT_EQ(ih.error().message(), c.message);
    // The aromaticity test walks the same row and has to report the same fault in the same words.
    const auto aromatic = is_aromatic_for_valence(g, AtomId{0});
    ASSERT_FALSE(aromatic);
    EXPECT_EQ(aromatic.error().message(), c.message);
  }

  // An atom past the rows, and an atom past a short offsets table (no row: no bonds).
  const RawGraph g = raw(5, {}, {0}, {});
  // There are five atoms but the single offset gives none of them a row. Atom 7 is past the atoms
  // and is an error, while atom 3 exists and counts as an atom without bonds: valence 0 and four
  // hydrogens, even in strict mode.
  const auto out = compute_explicit_valence(g.view(), AtomId{7}, k_strict);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "atom 7 is out of range for 5 atoms");
  EXPECT_EQ(compute_explicit_valence(g.view(), AtomId{3}, k_strict), 0);
  EXPECT_EQ(compute_implicit_hydrogens(g.view(), AtomId{3}, -1, k_strict), 4);
}

// ---- rows of a topology -----------------------------------------------------------------------

TEST(Valence, AssignValences) {
  // Acetic acid's skeleton beside a lone nitrogen.
  std::vector<Atom> atoms{atom_row(0, {}), atom_row(1, {}), atom_row(2, {.z = 8}), atom_row(3, {.z = 8}),
                          atom_row(4, {.z = 7})};
  std::vector<Bond> bonds{bond_row(0, 0, 1, S), bond_row(1, 1, 2, BondOrder::Double), bond_row(2, 1, 3, S)};
  // Atoms and bonds are passed by copy because the second half of the test adds bonds to the same
  // skeleton.
  const Topology acid = must(Topology::from_parts(atoms, bonds, {}, {}));
  const auto rows = assign_valences_checked(acid);
  ASSERT_TRUE(rows) << rows.error().message();
  // Atom 1 sums 1 + 2 + 1 = 4 and is full, the double-bonded oxygen has its 2, the other oxygen
  // has 1 and takes one hydrogen, and the lone nitrogen takes three.
  EXPECT_EQ(rows->explicit_valence, (std::vector<std::int32_t>{1, 4, 2, 1, 0}));
  EXPECT_EQ(rows->implicit_hydrogens, (std::vector<std::int32_t>{3, 0, 0, 1, 3}));

  bonds.push_back(bond_row(3, 3, 4, BondOrder::Triple));  // O3 now has valence 4
  bonds.push_back(bond_row(4, 4, 0, S));                  // and N4 too, but O3 comes first
  const Topology bad = must(Topology::from_parts(atoms, bonds, {}, {}));
  const auto strict = assign_valences_with_mode(bad, true);
  ASSERT_FALSE(strict);
  // Oxygen has 1 + 3 = 4 and nitrogen 3 + 1 = 4, both over their limit. The atoms are reported in
  // row order, so the lower id gives the error.
  EXPECT_EQ(strict.error().message(), "Explicit valence for atom # 3 O, 4, is greater than permitted");
  const auto lenient = assign_valences_with_mode(bad, false);
  ASSERT_TRUE(lenient);
  // Lenient mode keeps the sums as they are and gives over-valent atoms no hydrogens. Atom 0 now
  // has two single bonds, so its hydrogens drop from 3 to 2.
  EXPECT_EQ(lenient->explicit_valence, (std::vector<std::int32_t>{2, 4, 2, 4, 4}));
  EXPECT_EQ(lenient->implicit_hydrogens, (std::vector<std::int32_t>{2, 0, 0, 0, 0}));

  // No atoms is a success with empty rows, not an error.
  const auto empty = assign_valences_checked(Topology{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->explicit_valence.empty());
  EXPECT_TRUE(empty->implicit_hydrogens.empty());
}

TEST(Valence, SlotKeepsExplicitValenceWhenImplicitStepFails) {
  const Topology t = star({.radicals = 1}, n_of(4, S));
  AtomValence slot;
  // The explicit step accepts 4 and the hydrogen step then fails because of the radical. The
  // returned result holds just the error, so the slot is where a caller can still find the valence
  // already worked out.
  const auto r = compute_atom_valence(ValenceGraph(t), AtomId{0}, slot, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(slot.explicit_valence, 4);
  EXPECT_EQ(slot.implicit_hydrogens, -1);
}

// ---- element lists and effective atomic numbers -----------------------------------------------

TEST(Valence, ElementLists) {
  // The list is in ascending order and the default is its first entry, here 2 out of 2, 4 and 6.
  const auto sulfur = element_valence_list(16);
  ASSERT_TRUE(sulfur);
  EXPECT_EQ(std::vector<std::int32_t>(sulfur->begin(), sulfur->end()), (std::vector<std::int32_t>{2, 4, 6}));
  EXPECT_EQ(element_default_valence(16), 2);
  // The dummy atom's list is a lone -1, which stands for no limit and is not a valence; it is why
  // a dummy atom with five bonds passes in strict mode.
  const auto dummy = valence_list_for_element(0);
  ASSERT_TRUE(dummy);
  EXPECT_EQ(std::vector<std::int32_t>(dummy->begin(), dummy->end()), (std::vector<std::int32_t>{-1}));
  // 119 is the first number past the known elements and 255 the largest a byte can hold. Both must
  // give an error instead of reading beyond the table.
  for (std::uint8_t z : {std::uint8_t{119}, std::uint8_t{255}}) {
    const auto missing = valence_list_for_element(z);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "periodic-table field valences is unavailable for atomic number " + std::to_string(z));
    EXPECT_FALSE(element_default_valence(z));
  }
}

TEST(Valence, EffectiveAtomicNumber) {
  struct Case {
    unsigned z;
    int charge;
    bool check;
    int expected;  // -1: the EffectiveAtomicNumber error
  };
  // The effective number is the atomic number less the charge. Nitrogen with +1 gives 6 and oxygen
  // with -1 gives 9. Out of range, the unchecked form takes the nearest end, so 1 - 2 = -1 becomes
  // 0 and 117 + 3 = 120 becomes 118, while the checked form refuses both.
  const Case cases[] = {
      {7, 1, false, 6}, {8, -1, true, 9},      {1, 2, false, 0},
      {1, 2, true, -1}, {117, -3, false, 118}, {117, -3, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.z << " charge " << c.charge << " check " << c.check);
    const auto e = effective_atomic_number(atom_row(2, {.z = c.z, .charge = c.charge}), c.check);
    if (c.expected < 0) {
      ASSERT_FALSE(e);
      const auto* v = e.error().get_if<errors::ValenceError::InvalidValence>();
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->phase, errors::ValencePhase::EffectiveAtomicNumber);
      EXPECT_EQ(v->atom, AtomId{2});
      // The error keeps the number as calculated, -1 or 120, and not the end it would have been
      // moved to without the check.
      EXPECT_EQ(v->calculated, static_cast<int>(c.z) - c.charge);
      EXPECT_EQ(v->reason, "effective atomic number out of range");
      EXPECT_EQ(e.error().message(), "Effective atomic number out of range");
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(*e, c.expected);
    }
  }
}

// ---- bond queries ----------------------------------------------------------------------------

using model::BondPredicate;
using model::BondPredicateTree;

const BondPredicateTree k_single = BondPredicate::Order{BondOrder::Single};
const BondPredicateTree k_in_ring = BondPredicate::IsInRing{true};

struct QueryCase {
  std::string_view name;
  BondPredicateTree query;
  // Whether the query counts as leaving the bond's order open. The tests below expect no implicit
  // hydrogens on both atoms of such a bond.
  bool several;
};

// The answer follows the shape of the query and not the set of orders it matches: a double
// negation of one order, or the same order twice under and, counts as several. One plain order
// beside leaves of another sort does not. In the nested case each group holds one order, and the
// two add up across the levels.
const std::vector<QueryCase>& query_cases() {
  static const std::vector<QueryCase> cases = {
      {"single order", k_single, false},
      {"order set", BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Double}}, true},
      {"negated order", BondPredicateTree::negate(k_single), true},
      {"doubly negated order", BondPredicateTree::negate(BondPredicateTree::negate(k_single)), true},
      {"two orders under or", BondPredicateTree::any_of({k_single, BondPredicate::Order{BondOrder::Double}}), true},
      {"two orders under and", BondPredicateTree::all_of({k_single, k_single}), true},
      {"order beside other leaves", BondPredicateTree::all_of({k_in_ring, k_single, k_in_ring}), false},
      {"negated order among children", BondPredicateTree::all_of({k_in_ring, BondPredicateTree::negate(k_single)}),
       true},
      {"an earlier order reaches a nested group",
       BondPredicateTree::all_of({k_single, BondPredicateTree::any_of({k_single})}), true},
      {"a negated other leaf is not an order",
       BondPredicateTree::one_of({BondPredicateTree::negate(k_in_ring), k_single}), false},
      {"other leaf", k_in_ring, false},
  };
  return cases;
}

TEST(Valence, BondQueryOrders) {
  for (const QueryCase& c : query_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bond_query_allows_several_orders(c.query), c.several);
  }
}

// A stored query that leaves the order open gives both of its atoms no implicit hydrogens.
TEST(Valence, OpenBondQueryTakesImplicitHydrogens) {
  for (const QueryCase& c : query_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<Atom> atoms{atom_row(0, {}), atom_row(1, {.z = 7})};
    Bond b = bond_row(0, 0, 1, S);
    // The bond keeps its own order, Single, next to the query. The explicit valences are therefore
    // 1 and 1 whatever the query says, and just the hydrogens depend on it.
    b.set_query(model::BondQuery{c.query});
    const Topology t = must(Topology::from_parts(std::move(atoms), {std::move(b)}, {}, {}));
    const auto rows = assign_valences_checked(t);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(rows->explicit_valence, (std::vector<std::int32_t>{1, 1}));
    // Carbon has 4 - 1 = 3 and nitrogen 3 - 1 = 2 hydrogens when the order is settled, and none
    // when it is open.
    const std::vector<std::int32_t> expected = c.several ? std::vector<std::int32_t>{0, 0}  //
                                                         : std::vector<std::int32_t>{3, 2};
    EXPECT_EQ(rows->implicit_hydrogens, expected);
  }
}

// Bonds that carry properties but no query (every bond a Mol file gives holds its line's type) leave
// the implicit count alone, and beside them a stored query still closes it wherever in the atom's
// row its bond stands, in the walk and in the one pass over the bonds.
TEST(Valence, BondsWithPropertiesBesideAStoredQuery) {
  // The empty entry comes first and stands for the run in which the three bonds carry properties
  // and none has a query.
  std::vector<std::optional<QueryCase>> queries{std::nullopt};
  for (const QueryCase& c : query_cases()) queries.emplace_back(c);
  for (const std::optional<QueryCase>& c : queries) {
    // Puts the query on the first, middle and last bond of the centre in turn, so a scan that
    // stops early or looks at one end of the row is caught.
    for (std::size_t at = 0; at < 3; ++at) {
      SCOPED_TRACE((c ? std::string(c->name) : std::string("no query")) + ", bond " + std::to_string(at));
      std::vector<Atom> atoms{atom_row(0, {}), atom_row(1, {}), atom_row(2, {.z = 8}), atom_row(3, {.z = 7})};
      std::vector<Bond> bonds;
      for (std::uint64_t k = 0; k < 3; ++k) {
        Bond b = bond_row(k, 0, k + 1, S);
        // Without a query in this round the condition fails for each k, so the bond at this place
        // gets properties like the others.
        if (k == at && c) {
          b.set_query(model::BondQuery{c->query});
        } else {
          model::PropertyStore typed;
          ASSERT_TRUE(typed.insert(model::PropertyText("_MolFileBondType"),
                                   model::PropertyValue::of_string(model::PropertyText("1"))));
          b.set_properties(std::move(typed));
        }
        bonds.push_back(std::move(b));
      }
      const Topology t = must(Topology::from_parts(std::move(atoms), std::move(bonds), {}, {}));
      const auto walked = assign_valences_checked(t);
      ASSERT_TRUE(walked) << walked.error().message();
      // Same topology by the other route: the call above walks each atom's row, and this one makes
      // a single pass over the bonds.
      const auto passed = assign_valences_of_valid(t, true, {});
      ASSERT_TRUE(passed) << passed.error().message();
      const bool open = c && c->several;
      // The centre has three single bonds and one hydrogen left. Its neighbours, carbon, oxygen
      // and nitrogen, have one bond each and take 3, 1 and 2.
      std::vector<std::int32_t> expected{1, 3, 1, 2};
      // Bond k joins atom 0 and atom k + 1, so an open query on bond `at` closes those two and
      // leaves the other neighbours their hydrogens.
      if (open) expected[0] = expected[at + 1] = 0;
      EXPECT_EQ(walked->implicit_hydrogens, expected);
      EXPECT_EQ(passed->implicit_hydrogens, expected);
      EXPECT_EQ(passed->explicit_valence, (std::vector<std::int32_t>{3, 1, 1, 1}));
    }
  }
}

// ---- query graphs -----------------------------------------------------------------------------

model::QueryGraph query_graph(std::vector<model::AtomIdentity> identities, const std::vector<Bond>& bonds) {
  model::QueryGraph q;
  // Ids are given by position, and the bonds passed in refer to atoms by that number.
  for (std::uint64_t i = 0; i < identities.size(); ++i) {
    model::QueryAtom a;
    a.id = AtomId{i};
    a.identity = identities[i];
    q.atoms.push_back(std::move(a));
  }
  // Each query bond takes k_single as its predicate whatever its order is. The aromatic tests
  // below get their valences from the order of the bond, not from this predicate.
  for (const Bond& b : bonds) q.bonds.push_back(model::QueryBond::from_bond(b, k_single));
  // Built last, from the finished bonds, so it fits them. A test that wants a mismatch edits the
  // adjacency afterwards.
  q.adjacency = model::build_query_adjacency(q.atoms.size(), q.bonds);
  return q;
}

TEST(Valence, QueryExplicitValence) {
  using model::AtomIdentity;
  const AtomIdentity carbon = AtomIdentity::element(*types::Element::from_atomic_number(6u));
  const AtomIdentity nitrogen = AtomIdentity::element(*types::Element::from_atomic_number(7u));

  // An aromatic nitrogen with three aromatic bonds rounds down to 3; a five-bonded carbon is not
  // refused (the writer wants the number, not a check).
  model::QueryGraph q = query_graph({nitrogen, carbon, carbon, carbon},
                                    {bond_row(0, 0, 1, A), bond_row(1, 0, 2, A), bond_row(2, 0, 3, A)});
  // The atom has no aromatic flag set; its three aromatic bonds are what make it aromatic, and
  // that lets 3 x 1.5 = 4.5 go down to 3.
  EXPECT_EQ(is_query_atom_aromatic_for_valence(QueryValenceGraph(q), AtomId{0}), true);
  EXPECT_EQ(compute_query_explicit_valence(QueryValenceGraph(q), AtomId{0}), 3);
  EXPECT_EQ(compute_query_explicit_valence(QueryValenceGraph(q), AtomId{1}), 2);  // 1.5 rounds up

  model::QueryGraph five = query_graph(
      {carbon, carbon, carbon, carbon, carbon, carbon},
      {bond_row(0, 0, 1, S), bond_row(1, 0, 2, S), bond_row(2, 0, 3, S), bond_row(3, 0, 4, S), bond_row(4, 0, 5, S)});
  // Five single bonds and this hydrogen make 6, well past carbon's 4, and the number must come
  // back as it is.
  five.atoms[0].properties.explicit_hydrogens = 1;
  EXPECT_EQ(compute_query_explicit_valence(QueryValenceGraph(five), AtomId{0}), 6);
  EXPECT_EQ(is_query_atom_aromatic_for_valence(QueryValenceGraph(five), AtomId{0}), false);

  // A bare atomic number past the table, an atom past the rows, a bond order the model refuses
  // and an adjacency entry that does not fit.
  const model::QueryGraph bare = query_graph({AtomIdentity::atomic_number(200)}, {});
  const auto lookup = compute_query_explicit_valence(QueryValenceGraph(bare), AtomId{0});
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().message(), "periodic-table field valences is unavailable for atomic number 200");
  const auto out = compute_query_explicit_valence(QueryValenceGraph(bare), AtomId{1});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "atom 1 is out of range for 1 atoms");
  const model::QueryGraph other = query_graph({carbon, carbon}, {bond_row(0, 0, 1, BondOrder::Other)});
  // Asks from the bond's end atom, so the bad order has to be caught from that side too.
  const auto bad = compute_query_explicit_valence(QueryValenceGraph(other), AtomId{1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), "BadBondType");
  model::QueryGraph broken = query_graph({carbon, carbon}, {bond_row(0, 0, 1, S)});
  // Changes the neighbour in atom 0's first entry and leaves the bond alone, so the fault is in
  // the adjacency and not in the bond rows.
  broken.adjacency[0][0].first = 9;
  const std::string_view broken_row = "adjacency for atom 0 references neighbor atom row 9, out of range for 2 atoms";
  const auto broken_valence = compute_query_explicit_valence(QueryValenceGraph(broken), AtomId{0});
  ASSERT_FALSE(broken_valence);
  EXPECT_EQ(broken_valence.error().message(), broken_row);
  const auto broken_aromatic = is_query_atom_aromatic_for_valence(QueryValenceGraph(broken), AtomId{0});
  ASSERT_FALSE(broken_aromatic);
  EXPECT_EQ(broken_aromatic.error().message(), broken_row);
}

// ---- hydrogen adjustment ----------------------------------------------------------------------

// Pyrrole in Kekule form: N0-C1=C2-C3=C4-N0, the nitrogen carrying its hydrogen implicitly.
std::vector<Bond> pyrrole_bonds(bool aromatic) {
  // Bond i joins atom i and the next one around the ring, and the last closes on atom 0. The
  // nitrogen therefore gets the first and last entries, both single, and each carbon one single
  // and one double bond.
  const BondOrder order[] = {S, BondOrder::Double, S, BondOrder::Double, S};
  std::vector<Bond> bonds;
  for (std::uint64_t i = 0; i < 5; ++i) bonds.push_back(bond_row(i, i, (i + 1) % 5, aromatic ? A : order[i]));
  return bonds;
}

Topology pyrrole(bool aromatic, bool nitrogen_no_implicit = false) {
  // The nitrogen's hydrogen is not stored in the row: explicit_hydrogens stays 0 in both forms, so
  // it exists just as an implicit count until adjust_hydrogens writes it down.
  std::vector<Atom> atoms{atom_row(0, {.z = 7, .aromatic = aromatic, .no_implicit = nitrogen_no_implicit})};
  for (std::uint64_t i = 1; i < 5; ++i) atoms.push_back(atom_row(i, {.aromatic = aromatic}));
  return must(Topology::from_parts(std::move(atoms), pyrrole_bonds(aromatic), {}, {}));
}

TEST(AdjustHydrogens, PyrroleNitrogenKeepsItsHydrogen) {
  // The counts must be taken before the ring becomes aromatic. Here the nitrogen has two single
  // bonds and one hydrogen to take; with two aromatic bonds it would already be at 3 and the
  // hydrogen would be lost.
  const auto early = assign_valences_checked(pyrrole(false));
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_EQ(early->explicit_valence[0], 2);
  EXPECT_EQ(early->implicit_hydrogens[0], 1);

  const Topology aromatic = pyrrole(true);
  const Topology before = aromatic.clone();
  // Takes the aromatic topology with the rows of the earlier form. Recomputed, the nitrogen has 2
  // x 1.5 = 3 and no implicit hydrogen where it had one, so the missing one becomes explicit.
  const auto adjusted = adjust_hydrogens(aromatic, *early);
  ASSERT_TRUE(adjusted) << adjusted.error().message();
  const auto& [topology, rows] = *adjusted;
  EXPECT_EQ(topology.atom(AtomId{0}).properties.explicit_hydrogens, 1);
  for (std::uint64_t i = 1; i < 5; ++i) EXPECT_EQ(topology.atom(AtomId{i}).properties.explicit_hydrogens, 0);
  // The returned rows are those after the adjustment. The nitrogen now sums 1 + 3.0 = 4 and, being
  // aromatic, counts as 3, and its hydrogen is no longer counted as implicit.
  EXPECT_EQ(rows.explicit_valence, (std::vector<std::int32_t>{3, 3, 3, 3, 3}));
  EXPECT_EQ(rows.implicit_hydrogens, (std::vector<std::int32_t>{0, 1, 1, 1, 1}));
  EXPECT_EQ(aromatic, before);  // the input is not changed
}

// The earlier rows are made up to reach both exceptions. The nitrogen claims 5 hydrogens and would
// gain five explicit ones if no_implicit did not exclude it. Atom 1 claims 0 where 1 is
// recomputed, and that difference must not lower its explicit count.
TEST(AdjustHydrogens, OnlyShortfallsBecomeExplicit) {
  // A no_implicit nitrogen is never adjusted; an atom whose recomputed count is larger keeps its
  // explicit hydrogens and the new rows carry the recomputed count.
  const auto adjusted = adjust_hydrogens(pyrrole(true, true), ValenceRows{{2, 3, 3, 3, 3}, {5, 0, 1, 1, 1}});
  ASSERT_TRUE(adjusted) << adjusted.error().message();
  const auto& [topology, rows] = *adjusted;
  for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(topology.atom(AtomId{i}).properties.explicit_hydrogens, 0);
  EXPECT_EQ(rows.explicit_valence, (std::vector<std::int32_t>{3, 3, 3, 3, 3}));
  EXPECT_EQ(rows.implicit_hydrogens, (std::vector<std::int32_t>{0, 1, 1, 1, 1}));
}

TEST(AdjustHydrogens, ReportsUnusableInput) {
  const Topology t = pyrrole(true);
  struct Case {
    std::string_view name;
    ValenceRows rows;
    std::string_view kind;
    std::string_view message;
  };
  // Lengths are checked before contents, and the explicit row before the implicit one. A negative
  // count, such as the -1 that check mode leaves for a failed atom, means that no value is
  // available, and 300 does not fit the byte that holds an atom's hydrogens. The last two have
  // different kinds as well as different messages.
  const Case cases[] = {
      {"both rows short: explicit named first",
       {{3, 3}, {0}},
       "ValenceAssignmentLength",
       "valence assignment field explicit_valence has 2 rows; expected 5"},
      {"implicit row short",
       {{3, 3, 3, 3, 3}, {0, 1}},
       "ValenceAssignmentLength",
       "valence assignment field implicit_hydrogens has 2 rows; expected 5"},
      {"negative implicit value",
       {{3, 3, 3, 3, 3}, {0, 1, -1, 1, 1}},
       "Valence",
       "implicit valence is not available for atom 2"},
      {"implicit value past a byte",
       {{3, 3, 3, 3, 3}, {300, 1, 1, 1, 1}},
       "InvalidValenceRow",
       "invalid valence row for atom 0: implicit_hydrogens=300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = adjust_hydrogens(t, c.rows);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }

  const Topology bad_bond = star({}, {BondOrder::Other});
  // The rows have the right length and usable values, so the failure can come just from
  // recomputing the valences. It is passed on under the kind Valence with its own message.
  const auto valence = adjust_hydrogens(bad_bond, ValenceRows{{0, 0}, {0, 0}});
  ASSERT_FALSE(valence);
  EXPECT_EQ(valence.error().kind(), "Valence");
  EXPECT_EQ(valence.error().message(), "Bad bond type");
}

// ---- the valid topology's pass over its bonds ---------------------------------------------------

// Atom 0 joined to a carbon of its own by each bond, as the bond's begin or as its end; with
// `flag_first`, the first bond carries the aromatic flag whatever its order.
Topology fan(const Center& c, const std::vector<BondOrder>& bonds, bool centre_ends, bool flag_first) {
  std::vector<Atom> atoms{atom_row(0, c)};
  std::vector<Bond> rows;
  for (std::uint64_t i = 0; i < bonds.size(); ++i) {
    atoms.push_back(atom_row(i + 1, {}));
    // Turning the bond round changes which atom is its end and nothing else, so for the centre it
    // matters with dative bonds: they add 0 when it begins them and 1 when it ends them.
    rows.push_back(centre_ends ? bond_row(i, i + 1, 0, bonds[i]) : bond_row(i, 0, i + 1, bonds[i]));
    // Sets the flag apart from the order, since bond_row alone would tie the two together. The
    // flag on a Single or Double bond can then be seen to be treated alike by both routes.
    if (flag_first && i == 0) rows.back().is_aromatic = true;
  }
  return must(Topology::from_parts(std::move(atoms), std::move(rows), {}, {}));
}

// The one pass gives the rows of the walk of each atom's row, or its first failure, in both modes.
void expect_walked_rows(const Topology& t, const std::string& name) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(name + (strict ? ", strict" : ", lenient"));
    // The walk of the atoms' rows is the reference, and the single pass is what is being tested
    // against it.
    const auto walked = assign_valences(ValenceGraph(t), strict);
    const auto summed = assign_valences_of_valid(t, strict);
    // Both must succeed or both must fail. If they differ, the message printed is that of the one
    // that failed. The assertion leaves the function, so the values below are read only when both
    // routes agree on the outcome.
    ASSERT_EQ(summed.has_value(), walked.has_value()) << (walked ? summed.error().message() : walked.error().message());
    if (walked) {
      EXPECT_EQ(summed->explicit_valence, walked->explicit_valence);
      EXPECT_EQ(summed->implicit_hydrogens, walked->implicit_hydrogens);
    } else {
      EXPECT_EQ(summed.error().kind(), walked.error().kind());
      EXPECT_EQ(summed.error().message(), walked.error().message());
    }
  }
}

// The explicit valences alone, lenient, are those each atom is asked for alone, or the first failing
// atom's error; a row holding values before must not show them.
void expect_lenient_explicit_values(const Topology& t, const std::string& name) {
  SCOPED_TRACE(name + ", explicit valences alone");
  std::vector<std::int32_t> asked;
  std::optional<std::pair<std::string, std::string>> first_failure;
  // Asks atom by atom in row order and stops at the first failure, because the pass under test has
  // to report that same atom's error and not a later one's.
  for (const Atom& a : t.atoms()) {
    const auto v = compute_explicit_valence(ValenceGraph(t), a.id, k_lenient);
    if (!v) {
      first_failure = {std::string(v.error().kind()), v.error().message()};
      break;
    }
    asked.push_back(*v);
  }
  // Filled with three sevens on purpose: the call has to set both the length and the values. For a
  // topology without atoms it must come back empty, and for a small one no 7 may be left over.
  std::vector<std::int32_t> found{7, 7, 7};
  const auto r = lenient_explicit_valences_of_valid(t, found);
  // A failure counts as agreement when an atom asked alone failed too. The contents of the vector
  // are then not looked at; just the kind and message are compared.
  ASSERT_EQ(r.has_value(), !first_failure) << (r ? first_failure->second : r.error().message());
  if (r) {
    EXPECT_EQ(found, asked);
  } else {
    EXPECT_EQ(r.error().kind(), first_failure->first);
    EXPECT_EQ(r.error().message(), first_failure->second);
  }
}

TEST(Valence, OnePassOverTheBondsGivesTheWalkedRows) {
  // Dative bonds count for their end only, so each set is tried with the centre at either end;
  // ThreeCenter, DativeLeft and Other give no valence and send the atom down the checked path.
  const unsigned elements[] = {0, 1, 5, 6, 7, 8, 9, 15, 16, 17, 26, 34, 53};
  const std::vector<std::vector<BondOrder>> bond_sets = {{},
                                                         {S},
                                                         n_of(4, S),
                                                         n_of(5, S),
                                                         {BondOrder::Double, S},
                                                         {BondOrder::Triple},
                                                         n_of(2, A),
                                                         {A, A, S},
                                                         n_of(3, A),
                                                         {A, A, BondOrder::Double},
                                                         n_of(3, BondOrder::OneAndHalf),
                                                         {BondOrder::TwoAndHalf},
                                                         {BondOrder::Hextuple},
                                                         {BondOrder::Dative, S},
                                                         {BondOrder::DativeOne, BondOrder::Dative},
                                                         {BondOrder::Ionic, BondOrder::Zero, BondOrder::Hydrogen, S},
                                                         // From here on a bond gives no valence.
                                                         {S, BondOrder::ThreeCenter},
                                                         {BondOrder::DativeLeft},
                                                         {BondOrder::Other, BondOrder::Double}};
  // Counts back from the end, so the sets with an undefined share must stay last. Adding one there
  // means changing this number as well; otherwise it would enter the joint molecule and stop its
  // lenient pass early.
  const std::size_t k_first_failing_set = bond_sets.size() - 3;
  for (unsigned z : elements) {
    // Every variant of the element as one molecule too, so that atoms differing in one input only
    // meet in the same pass; without the bonds that fail, the lenient pass runs to the end.
    std::vector<Atom> together;
    // Both vectors start afresh for each element, so a joint molecule holds variants of one centre
    // element and their carbon neighbours.
    std::vector<Bond> together_bonds;
    for (int charge = -1; charge <= 1; ++charge) {
      for (unsigned h : {0u, 2u}) {
        for (bool aromatic : {false, true}) {
          for (unsigned radicals : {0u, 1u}) {
            for (bool no_implicit : {false, true}) {
              for (std::size_t set = 0; set < bond_sets.size(); ++set) {
                for (bool centre_ends : {false, true}) {
                  for (bool flag_first : {false, true}) {
                    const Center c{z, charge, h, aromatic, radicals, no_implicit};
                    const Topology one = fan(c, bond_sets[set], centre_ends, flag_first);
                    if (set < k_first_failing_set) {
                      // Taken before the loops below, because both vectors grow inside them. The
                      // ids must equal the rows' positions in the joint molecule: if 12 atoms are
                      // already there, this variant's atoms 0 and 1 become 12 and 13, and its
                      // bonds' ends move with them.
                      const std::uint64_t atom_base = together.size(), bond_base = together_bonds.size();
                      // The rows are copied before they are renumbered, since the small topology
                      // itself is checked further down and must keep its own ids.
                      for (Atom a : one.atoms()) {
                        a.id = AtomId{index(a.id) + atom_base};
                        together.push_back(a);
                      }
                      for (Bond b : one.bonds()) {
                        b.id = BondId{index(b.id) + bond_base};
                        b.begin = AtomId{index(b.begin) + atom_base};
                        b.end = AtomId{index(b.end) + atom_base};
                        together_bonds.push_back(b);
                      }
                    }
                    // Holds each input of the variant, as hundreds of combinations per element
                    // pass through the same two checks and a failure could not be traced without
                    // it.
                    const std::string name = "z " + std::to_string(z) + " charge " + std::to_string(charge) + " h " +
                                             std::to_string(h) + (aromatic ? " aromatic" : "") + " radicals " +
                                             std::to_string(radicals) + (no_implicit ? " no_implicit" : "") +
                                             " bonds #" + std::to_string(set) + (centre_ends ? " to the centre" : "") +
                                             (flag_first ? " flagged" : "");
                    expect_walked_rows(one, name);
                    expect_lenient_explicit_values(one, name);
                  }
                }
              }
            }
          }
        }
      }
    }
    const Topology all = must(Topology::from_parts(std::move(together), std::move(together_bonds), {}, {}));
    // The strict run over the joint molecule ends at the first variant that is not permitted, if
    // there is one. The lenient run goes on past such atoms and compares their values too.
    expect_walked_rows(all, "every variant of z " + std::to_string(z));
    expect_lenient_explicit_values(all, "every variant of z " + std::to_string(z));
  }

  // Rings, where every atom takes shares from two bonds; the first over-valent atom of several.
  expect_walked_rows(pyrrole(false), "pyrrole");
  expect_walked_rows(pyrrole(true), "aromatic pyrrole");
  expect_lenient_explicit_values(pyrrole(false), "pyrrole");
  expect_lenient_explicit_values(pyrrole(true), "aromatic pyrrole");
  // The acid skeleton of AssignValences with its two extra bonds: oxygen 3 and nitrogen 4 are both
  // over their limit, so the pass over the bonds has to report the lower atom although it adds up
  // both before it is done.
  std::vector<Atom> atoms{atom_row(0, {}), atom_row(1, {}), atom_row(2, {.z = 8}), atom_row(3, {.z = 8}),
                          atom_row(4, {.z = 7})};
  const std::vector<Bond> bonds{bond_row(0, 0, 1, S), bond_row(1, 1, 2, BondOrder::Double), bond_row(2, 1, 3, S),
                                bond_row(3, 3, 4, BondOrder::Triple), bond_row(4, 4, 0, S)};
  expect_walked_rows(must(Topology::from_parts(atoms, bonds, {}, {})), "two over-valent atoms");
  expect_lenient_explicit_values(must(Topology::from_parts(atoms, bonds, {}, {})), "two over-valent atoms");

  // A stored query that leaves the order open takes the atoms' hydrogens; only its bond has a block.
  for (const QueryCase& c : query_cases()) {
    Bond b = bond_row(0, 0, 1, S);
    b.set_query(model::BondQuery{c.query});
    // The nitrogen sits on the bond with the query and on a plain one. With the order settled it
    // has 3 - 2 = 1 hydrogen and with the order open none, while the last carbon touches just the
    // plain bond and keeps its three.
    const Topology t = must(Topology::from_parts({atom_row(0, {}), atom_row(1, {.z = 7}), atom_row(2, {})},
                                                 {std::move(b), bond_row(1, 1, 2, S)}, {}, {}));
    expect_walked_rows(t, std::string(c.name));
  }

  // Without atoms or bonds both routes must succeed and return empty rows.
  expect_walked_rows(Topology{}, "no atoms");
  expect_lenient_explicit_values(Topology{}, "no atoms");
}

}  // namespace
}  // namespace quillmere::core
