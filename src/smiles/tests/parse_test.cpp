// SMILES parser: atoms, bonds, ring closures, chirality, names, replacements and every syntax error.
#include "quillmere/smiles/parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/error_ref.hpp"

namespace quillmere::smiles {
namespace {

using types::BondDirection;
using types::BondOrder;
using types::ChiralTag;

ParsedMolecule parse_or_die(std::string_view text, const SmilesParseParams& params = {}) {
  auto r = parse_smiles(text, params);
  if (!r) ADD_FAILURE() << text << ": " << r.error().message();
  return r ? *std::move(r) : ParsedMolecule{};
}

struct Counts {
  std::string_view text;
  std::uint64_t atoms;
  std::uint64_t bonds;
};

TEST(SmilesParse, AtomAndBondCounts) {
  constexpr Counts k_cases[] = {
      {"", 0, 0},
      {" C", 1, 0},
      {"C.C", 2, 0},
      {"CCO", 3, 2},
      {"C(=O)O", 3, 2},
      {"C(C)(C)C", 4, 3},
      {"c1ccccc1", 6, 6},
      {"C1CCCCC1", 6, 6},
      {"C%(1)CC1", 3, 3},
      {"C%(0001)CC1", 3, 3},
      {"C0CC0", 3, 3},
      {"C%12CC%12", 3, 3},
      {"ClBr", 2, 1},
      {"[13CH4]", 1, 0},
      {"C1CC1C1CC1", 6, 7},
      {"C(C.C)C", 4, 2},
      {"CCO \n", 3, 2},
      {"*C*", 3, 2},
      {"[C@H](F)(Cl)Br", 4, 3},
      // Hydrogen atoms, which the reader's size estimate does not count: an estimate of no atoms
      // or too few must still read the whole text.
      {"[H]", 1, 0},
      {"[H][H]", 2, 1},
      {"[2H]C([2H])([2H])[2H]", 5, 4},
      {"[H]C1CC1[H].[H]", 6, 5},
  };
  for (const Counts& c : k_cases) {
    SCOPED_TRACE(c.text);
    const ParsedMolecule m = parse_or_die(c.text);
    EXPECT_EQ(m.topology.atom_count(), c.atoms);
    EXPECT_EQ(m.topology.bond_count(), c.bonds);
  }
}

struct AtomCase {
  std::string_view text;
  std::uint64_t atom;
  std::uint8_t z;
  std::int8_t charge;
  std::uint16_t isotope;  // 0: none
  std::uint8_t hydrogens;
  bool aromatic;
  bool no_implicit;
  std::int64_t map;  // -1: none
};

TEST(SmilesParse, AtomFields) {
  constexpr AtomCase k_cases[] = {
      {"C", 0, 6, 0, 0, 0, false, false, -1},
      {"c1ccccc1", 3, 6, 0, 0, 0, true, false, -1},
      {"Cl", 0, 17, 0, 0, 0, false, false, -1},
      {"*", 0, 0, 0, 0, 0, false, false, -1},
      {"[13CH4]", 0, 6, 0, 13, 4, false, true, -1},
      {"[N+2]", 0, 7, 2, 0, 0, false, true, -1},
      {"[O--]", 0, 8, -2, 0, 0, false, true, -1},
      {"[O-]", 0, 8, -1, 0, 0, false, true, -1},
      {"[Fe++]", 0, 26, 2, 0, 0, false, true, -1},
      {"[C-128]", 0, 6, -128, 0, 0, false, true, -1},
      {"[C+127]", 0, 6, 127, 0, 0, false, true, -1},
      {"[C+0]", 0, 6, 0, 0, 0, false, true, -1},
      {"[0C]", 0, 6, 0, 0, 0, false, true, -1},
      {"[CH]", 0, 6, 0, 0, 1, false, true, -1},
      {"[CH255]", 0, 6, 0, 0, 255, false, true, -1},
      {"[65535U]", 0, 92, 0, 65535, 0, false, true, -1},
      {"[#6]", 0, 6, 0, 0, 0, false, true, -1},
      {"[#118]", 0, 118, 0, 0, 0, false, true, -1},
      {"[*]", 0, 0, 0, 0, 0, false, true, -1},
      {"[H]", 0, 1, 0, 0, 0, false, true, -1},
      {"[2H]", 0, 1, 0, 2, 0, false, true, -1},
      {"[Uut]", 0, 113, 0, 0, 0, false, true, -1},
      {"[se]", 0, 34, 0, 0, 0, true, true, -1},
      {"[Se]", 0, 34, 0, 0, 0, false, true, -1},
      {"[as]", 0, 33, 0, 0, 0, true, true, -1},
      {"[te]", 0, 52, 0, 0, 0, true, true, -1},
      {"[si]", 0, 14, 0, 0, 0, true, true, -1},
      {"[Sc]", 0, 21, 0, 0, 0, false, true, -1},
      {"[nH]", 0, 7, 0, 0, 1, true, true, -1},
      {"[Cn]", 0, 112, 0, 0, 0, false, true, -1},
      {"[CH3:7]", 0, 6, 0, 0, 3, false, true, 7},
      {"[C:0]", 0, 6, 0, 0, 0, false, true, 0},
      {"[C:2147483639]", 0, 6, 0, 0, 0, false, true, 2147483639},
      {"[15nH+:3]", 0, 7, 1, 15, 1, true, true, 3},
  };
  for (const AtomCase& c : k_cases) {
    SCOPED_TRACE(c.text);
    const ParsedMolecule m = parse_or_die(c.text);
    ASSERT_GT(m.topology.atom_count(), c.atom);
    const model::Atom& a = m.topology.atoms()[c.atom];
    EXPECT_EQ(a.element.atomic_number(), c.z);
    EXPECT_EQ(a.properties.formal_charge, c.charge);
    EXPECT_EQ(a.properties.isotope, c.isotope == 0 ? std::nullopt : std::optional<std::uint16_t>(c.isotope));
    EXPECT_EQ(a.properties.explicit_hydrogens, c.hydrogens);
    EXPECT_EQ(a.properties.is_aromatic, c.aromatic);
    EXPECT_EQ(a.properties.no_implicit, c.no_implicit);
    EXPECT_EQ(a.properties.atom_map, c.map < 0 ? std::nullopt : std::optional<std::uint32_t>(c.map));
    EXPECT_EQ(a.properties.chiral_tag, ChiralTag::Unspecified);
  }
}

struct BondCase {
  std::string_view text;
  std::uint64_t bond;
  std::uint64_t begin;
  std::uint64_t end;
  BondOrder order;
  BondDirection direction;
};

TEST(SmilesParse, BondRows) {
  using O = BondOrder;
  using D = BondDirection;
  constexpr BondCase k_cases[] = {
      {"C=C", 0, 0, 1, O::Double, D::None},
      {"C#C", 0, 0, 1, O::Triple, D::None},
      {"C$C", 0, 0, 1, O::Quadruple, D::None},
      {"C:C", 0, 0, 1, O::Aromatic, D::None},
      {"C-C", 0, 0, 1, O::Single, D::None},
      {"C~C", 0, 0, 1, O::Unspecified, D::None},
      {"cc", 0, 0, 1, O::Aromatic, D::None},
      {"cC", 0, 0, 1, O::Single, D::None},
      {"c-c", 0, 0, 1, O::Single, D::None},
      {"C/C", 0, 0, 1, O::Single, D::EndUpRight},
      {"C\\C", 0, 0, 1, O::Single, D::EndDownRight},
      {"C\\\\C", 0, 0, 1, O::Single, D::EndDownRight},
      {"C->[Fe]", 0, 0, 1, O::Dative, D::None},
      {"C<-[Fe]", 0, 1, 0, O::Dative, D::None},
      {"C(=O)O", 0, 0, 1, O::Double, D::None},
      {"C(=O)O", 1, 0, 2, O::Single, D::None},
      // Ring closures follow the chain bonds; with no symbol the closing atom begins the bond.
      {"C1CC1", 2, 2, 0, O::Single, D::None},
      {"c1ccccc1", 5, 5, 0, O::Aromatic, D::None},
      {"C=1CC1", 2, 0, 2, O::Double, D::None},
      {"C1CC=1", 2, 2, 0, O::Double, D::None},
      {"C=1CC#1", 2, 0, 2, O::Double, D::None},
      {"C/1CC1", 2, 2, 0, O::Single, D::EndDownRight},
      {"C1CC/1", 2, 2, 0, O::Single, D::EndUpRight},
      {"C->1CC1", 2, 0, 2, O::Dative, D::None},
      {"C1CC->1", 2, 2, 0, O::Dative, D::None},
      {"C<-1CC1", 2, 2, 0, O::Dative, D::None},
      {"C-1CC/1", 2, 0, 2, O::Single, D::EndDownRight},
      // Closure bonds come by ring number, whatever the order they closed in.
      {"C2CC2C1CC1", 5, 5, 3, O::Single, D::None},
      {"C2CC2C1CC1", 6, 2, 0, O::Single, D::None},
  };
  for (const BondCase& c : k_cases) {
    SCOPED_TRACE(c.text);
    const ParsedMolecule m = parse_or_die(c.text);
    ASSERT_GT(m.topology.bond_count(), c.bond);
    const model::Bond& b = m.topology.bonds()[c.bond];
    EXPECT_EQ(index(b.begin), c.begin);
    EXPECT_EQ(index(b.end), c.end);
    EXPECT_EQ(b.order, c.order);
    EXPECT_EQ(b.direction, c.direction);
    EXPECT_EQ(b.is_aromatic, c.order == BondOrder::Aromatic);
    EXPECT_EQ(b.query().has_value(), c.order == BondOrder::Unspecified);
  }
}

TEST(SmilesParse, AromaticFlagsOfABenzeneAndItsKekuleForm) {
  for (std::string_view text : {"c1ccccc1", "C1=CC=CC=C1"}) {
    SCOPED_TRACE(text);
    const ParsedMolecule m = parse_or_die(text);
    const bool aromatic = text[0] == 'c';
    for (const model::Atom& a : m.topology.atoms()) EXPECT_EQ(a.properties.is_aromatic, aromatic);
    for (const model::Bond& b : m.topology.bonds()) EXPECT_EQ(b.is_aromatic, aromatic);
  }
}

TEST(SmilesParse, RowsCarryOnlyWhatTheTextSays) {
  // Every field the text does not set keeps its default, on every row (rows are made from a
  // reused default row, which must stay default).
  const ParsedMolecule m = parse_or_die("CC(=O)[13CH2+:2]N.c1ccccc1");
  ASSERT_EQ(m.topology.atom_count(), 11u);
  for (std::size_t k = 0; k < m.topology.atom_count(); ++k) {
    SCOPED_TRACE(k);
    const model::Atom& got = m.topology.atoms()[k];
    model::Atom want{AtomId{k}, got.element, {}};
    if (k == 3) {
      want.properties.isotope = 13;
      want.properties.explicit_hydrogens = 2;
      want.properties.formal_charge = 1;
      want.properties.atom_map = 2;
      want.properties.no_implicit = true;
    }
    want.properties.is_aromatic = k >= 5;
    EXPECT_EQ(got, want);
  }
  for (std::size_t k = 0; k < m.topology.bond_count(); ++k) {
    SCOPED_TRACE(k);
    const model::Bond& got = m.topology.bonds()[k];
    model::Bond want;
    want.id = BondId{k};
    want.begin = got.begin;
    want.end = got.end;
    want.order = k == 1 ? BondOrder::Double : k >= 4 ? BondOrder::Aromatic : BondOrder::Single;
    want.is_aromatic = k >= 4;
    EXPECT_EQ(got, want);
  }
}

struct ChiralCase {
  std::string_view text;
  std::uint64_t atom;
  ChiralTag tag;
  std::int64_t permutation;  // -1: no class flag
};

TEST(SmilesParse, ChiralityReExpressedOverStoredOrder) {
  using T = ChiralTag;
  constexpr ChiralCase k_cases[] = {
      // Tetrahedral: the tag flips when the stored order is an odd permutation of the written one.
      {"F[C@](Cl)(Br)I", 1, T::TetrahedralCcw, -1},
      {"F[C@@](Cl)(Br)I", 1, T::TetrahedralCw, -1},
      {"F[C@]1(Br)I.Cl1", 1, T::TetrahedralCcw, -1},  // stored F Br I Cl: an even permutation
      {"F[C@]1(Br)Cl.I1", 1, T::TetrahedralCcw, -1},
      {"[C@]1(F)(Br)I.Cl1", 0, T::TetrahedralCw, -1},  // stored F Br I Cl: odd
      {"Cl[C@@]12CCCC1CCC2", 1, T::TetrahedralCw, -1},
      // The implicit hydrogen of a fragment's first atom stands after its first neighbour.
      {"[C@H](F)(Cl)Br", 0, T::TetrahedralCw, -1},
      {"F[C@H](Cl)Br", 1, T::TetrahedralCcw, -1},
      {"C.[C@H](F)(Cl)Br", 1, T::TetrahedralCw, -1},
      // A lone pair stands where a hydrogen would: after the neighbour the atom is bonded from, or
      // first on a fragment's first atom, whatever the atom's ring closures and multiple bonds.
      {"C[N@]1CC1", 1, T::TetrahedralCw, -1},  // stored C C C(ring): one exchange from the written order
      {"C[N@@]1CC1", 1, T::TetrahedralCcw, -1},
      {"C[N@]1=CC1", 1, T::TetrahedralCw, -1},
      {"C[S@](=O)c1ccccc1", 1, T::TetrahedralCcw, -1},
      {"[S@@](C)(c1ccccc1)=O", 0, T::TetrahedralCcw, -1},  // its mirror image: stored C c O
      {"C.[S@@](C)(c1ccccc1)=O", 1, T::TetrahedralCcw, -1},
      {"[N@]1(C)CC1", 0, T::TetrahedralCw, -1},
      // A ring number after a closed branch is read with the tag exchanged.
      {"C[C@H](F)1CC1", 1, T::TetrahedralCw, -1},
      {"[C@TH1](F)(Cl)(Br)I", 0, T::TetrahedralCcw, -1},
      {"[C@TH2](F)(Cl)(Br)I", 0, T::TetrahedralCw, -1},
      {"[C@TH](F)(Cl)(Br)I", 0, T::TetrahedralCcw, -1},
      {"[C@AL1]", 0, T::Allene, 1},
      {"[C@AL2]", 0, T::Allene, 2},
      // Square planar: F-Br and Cl-I trans in written order; over the stored order F Cl Br I the
      // pairs are F-Cl and Br-I for the ring-closure text.
      {"[Pt@SP1](F)(Cl)(Br)I", 0, T::SquarePlanar, 1},
      {"[Pt@SP3](F)(Cl)(Br)I", 0, T::SquarePlanar, 3},
      {"F[Pt@SP1]1(Cl)Br.I1", 1, T::SquarePlanar, 2},
      {"F[Pt@SP1](Cl)(Br)I", 1, T::SquarePlanar, 1},
      {"[Pt@SP]", 0, T::SquarePlanar, 0},
      {"[Pt@SP1](F)(Cl)(Br)(I)N", 0, T::SquarePlanar, 0},  // more neighbours than the class has
      // Trigonal bipyramidal with a missing neighbour: a placeholder after the neighbour the atom was
      // bonded from (axis F-I, equator H Cl Br), or first at the start of the text (axis H-I).
      {"F[As@TB1](Cl)(Br)I", 1, T::TrigonalBipyramidal, 3},
      {"[As@TB1](F)(Cl)(Br)I", 0, T::TrigonalBipyramidal, 18},
      {"S[As@TB20](F)(Cl)(Br)N", 1, T::TrigonalBipyramidal, 20},
      // Octahedral: C trans to I; N, F, Cl, Br anticlockwise from C, over stored C F Cl Br I N.
      {"C[Fe@OH1](F)(Cl)(Br)(I)N", 1, T::Octahedral, 1},
      {"C[Fe@OH30](F)(Cl)(Br)(I)N", 1, T::Octahedral, 30},
      {"C[Fe@OH1]1(F)(Cl)(Br)I.N1", 1, T::Octahedral, 3},
  };
  for (const ChiralCase& c : k_cases) {
    SCOPED_TRACE(c.text);
    const ParsedMolecule m = parse_or_die(c.text);
    ASSERT_GT(m.topology.atom_count(), c.atom);
    const model::AtomProperties& p = m.topology.atoms()[c.atom].properties;
    EXPECT_EQ(p.chiral_tag, c.tag);
    EXPECT_EQ(p.chiral_permutation(), c.permutation < 0
                                          ? std::nullopt
                                          : std::optional<std::uint32_t>(static_cast<std::uint32_t>(c.permutation)));
  }
}

struct BadCase {
  std::string_view text;
  std::string_view message;
};

TEST(SmilesParse, ReportsEverySyntaxFaultWithItsOffset) {
  constexpr BadCase k_cases[] = {
      {"C!C", "unsupported SMILES token '!' at byte 1"},
      {"C<C", "unsupported SMILES token '<' at byte 1"},
      {"C>C", "unsupported SMILES token '>' at byte 1"},
      {"  C!C", "unsupported SMILES token '!' at byte 1"},
      {"C(C", "invalid SMILES syntax at byte 3: unclosed branch"},
      {"C)C", "invalid SMILES syntax at byte 1: unmatched branch close"},
      {"CQ", "invalid atom at byte 1: Q"},
      {"CX", "invalid atom at byte 1: X"},
      {"CQC", "invalid atom at byte 1: QC"},
      {"Ca", "invalid atom at byte 1: a"},
      {"[C+++]", "invalid atom at byte 0: C+++"},
      {"C[Fe+++]", "invalid atom at byte 1: Fe+++"},
      {"[C+128]", "invalid atom at byte 0: C+128"},
      {"[C-129]", "invalid atom at byte 0: C-129"},
      {"[CH256]", "invalid atom at byte 0: CH256"},
      {"[#119]", "invalid atom at byte 0: #119"},
      {"[#]", "invalid atom at byte 0: #"},
      {"[65536C]", "invalid atom at byte 0: 65536C"},
      {"[C:]", "invalid atom at byte 0: C:"},
      {"[C:01]", "invalid atom at byte 0: C:01"},
      {"[C:2147483640]", "invalid atom at byte 0: C:2147483640"},
      {"[cl]", "invalid atom at byte 0: cl"},
      {"[]", "invalid atom at byte 0: "},
      {"[C@TH3]", "invalid atom at byte 0: C@TH3"},
      {"[C@TH0]", "invalid atom at byte 0: C@TH0"},
      {"[Pt@SP4]", "invalid atom at byte 0: Pt@SP4"},
      {"[As@TB21]", "invalid atom at byte 0: As@TB21"},
      {"[Fe@OH31]", "invalid atom at byte 0: Fe@OH31"},
      {"[C@@TH1]", "invalid atom at byte 0: C@@TH1"},
      {"[C", "invalid SMILES syntax at byte 0: unclosed bracket atom"},
      {"C[C", "invalid SMILES syntax at byte 1: unclosed bracket atom"},
      {"C1CC", "unclosed ring index 1"},
      {"C2CC1", "unclosed ring index 1"},
      {"C%(12345)C", "unclosed ring index 12345"},
      {"C11", "invalid SMILES syntax at byte 2: duplicated ring closure 1 bonds atom 0 to itself"},
      {"C1C1", "invalid SMILES syntax at byte 3: ring closure 1 duplicates bond between atom 0 and atom 1"},
      {"C12CC12", "invalid SMILES syntax at byte 6: ring closure 2 duplicates bond between atom 0 and atom 2"},
      {"C%05", "invalid SMILES syntax at byte 1: two-digit ring index after `%` must start with 1-9"},
      {"C%", "invalid SMILES syntax at byte 1: two-digit ring index after `%` must start with 1-9"},
      {"C%1", "invalid SMILES syntax at byte 1: ring index requires two digits after `%`"},
      {"C%1C", "invalid SMILES syntax at byte 1: ring index requires two digits after `%`"},
      {"C%(123456)", "invalid SMILES syntax at byte 1: ring index in `%(...)` requires one to five digits"},
      {"C%()", "invalid SMILES syntax at byte 1: ring index in `%(...)` requires one to five digits"},
      {"C%(12", "invalid SMILES syntax at byte 1: ring index in `%(...)` requires one to five digits"},
      {"C.", "invalid SMILES syntax at byte 2: missing final atom or ring operand"},
      {"C=", "invalid SMILES syntax at byte 2: missing final atom or ring operand"},
      {"C/", "invalid SMILES syntax at byte 2: missing final atom or ring operand"},
      {"C->", "invalid SMILES syntax at byte 3: missing final atom or ring operand"},
      {".C", "invalid SMILES syntax at byte 0: expected atom or ring operand"},
      {"=C", "invalid SMILES syntax at byte 0: expected atom or ring operand"},
      {"1C", "invalid SMILES syntax at byte 0: expected atom or ring operand"},
      {"!C", "invalid SMILES syntax at byte 0: expected atom or ring operand"},
      {"C..C", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C=#C", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C/=C", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C=(C)C", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C=.C", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C(=1CC1)", "invalid SMILES syntax at byte 3: expected atom or ring operand"},
      {"C->->C", "invalid SMILES syntax at byte 3: expected atom or ring operand"},
      {"C-><C", "invalid SMILES syntax at byte 3: expected atom or ring operand"},
      {"C()", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C((C))", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C(1)", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C(.C)", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
      {"C(!)", "invalid SMILES syntax at byte 2: expected atom or ring operand"},
  };
  for (const BadCase& c : k_cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_smiles(c.text, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The token is the character the text holds there: a byte of its own, or the whole UTF-8 character
// that begins at the offset (a byte that begins none is U+FFFD). The message puts it between the
// quotes as it is; the debug form escapes it.
TEST(SmilesParse, UnsupportedTokenIsTheCharacterThere) {
  struct Case {
    std::string_view text;
    char32_t token;
    std::uint64_t offset;
    std::string_view message;
  };
  const Case k_cases[] = {
      {"CCO\n", U'\n', 3, "unsupported SMILES token '\n' at byte 3"},
      {"CC'", U'\'', 2, "unsupported SMILES token ''' at byte 2"},
      {"CC\x01", U'\x01', 2, "unsupported SMILES token '\x01' at byte 2"},
      {" C C", U' ', 1, "unsupported SMILES token ' ' at byte 1"},
      {"C\xc3\xa9", U'\u00e9', 1, "unsupported SMILES token '\xc3\xa9' at byte 1"},
      {"CC\xe2\x86\x92"
       "C",
       U'\u2192', 2, "unsupported SMILES token '\xe2\x86\x92' at byte 2"},
      {"C\xf0\x9f\x98\x80", U'\U0001f600', 1, "unsupported SMILES token '\xf0\x9f\x98\x80' at byte 1"},
      {"C\xff", U'\ufffd', 1, "unsupported SMILES token '\xef\xbf\xbd' at byte 1"},
      {"C\xc3", U'\ufffd', 1, "unsupported SMILES token '\xef\xbf\xbd' at byte 1"},
      {"C\xc3(", U'\ufffd', 1, "unsupported SMILES token '\xef\xbf\xbd' at byte 1"},
      {"C\xed\xa0\x80", U'\ufffd', 1, "unsupported SMILES token '\xef\xbf\xbd' at byte 1"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_smiles(c.text, {});
    ASSERT_FALSE(r);
    const auto* u = r.error().get_if<errors::SmilesWriteError::Unsupported>();
    ASSERT_NE(u, nullptr) << r.error().message();
    EXPECT_EQ(u->token, c.token);
    EXPECT_EQ(u->offset, c.offset);
    EXPECT_EQ(r.error().message(), c.message);
  }
  auto feed = parse_smiles("CCO\n", {});
  ASSERT_FALSE(feed);
  EXPECT_EQ(feed.error().debug(), "Unsupported { token: '\\n', offset: 3 }");
}

TEST(SmilesParse, ErrorDebugForms) {
  auto bang = parse_smiles("C!C", {});
  ASSERT_FALSE(bang);
  EXPECT_EQ(bang.error().debug(), "Unsupported { token: '!', offset: 1 }");
  auto ring = parse_smiles("C1CC", {});
  ASSERT_FALSE(ring);
  EXPECT_EQ(ring.error().debug(), "UnclosedRing { index: 1 }");
  auto branch = parse_smiles("C(C", {});
  ASSERT_FALSE(branch);
  EXPECT_EQ(branch.error().debug(), "Syntax { offset: 3, message: \"unclosed branch\" }");
  EXPECT_FALSE(branch.error().source());
}

TEST(SmilesParse, BlanksOnlyCountBeforeTheSmilesWithTheSwitchesOff) {
  // With neither CX nor names read, the whole text is SMILES, so a blank is just a byte, and the
  // blank after "@" that the class-name rule skips can be written.
  SmilesParseParams plain;
  plain.allow_cxsmiles = false;
  plain.parse_name = false;
  const ParsedMolecule m = parse_or_die("[C@ TH2](F)(Cl)(Br)I", plain);
  EXPECT_EQ(m.topology.atoms()[0].properties.chiral_tag, ChiralTag::TetrahedralCw);
  auto r = parse_smiles("CC ethane", plain);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported SMILES token ' ' at byte 2");
}

struct NameCase {
  std::string_view text;
  bool allow_cxsmiles;
  bool strict_cxsmiles;
  bool parse_name;
  std::optional<std::string_view> name;
  std::optional<std::string_view> cx_data;  // the "_CXSMILES_Data" text, when set
};

TEST(SmilesParse, NamesAndTextAfterTheSmiles) {
  const NameCase k_cases[] = {
      {"CC ethane", true, true, true, "ethane", std::nullopt},
      {"CC\tethane", true, true, true, "ethane", std::nullopt},
      // The first blank or tab cuts, whichever comes first; the other stays in the name.
      {"CC\tethane gas", true, true, true, "ethane gas", std::nullopt},
      {"CC ethane\tgas", true, true, true, "ethane\tgas", std::nullopt},
      {"CC    ethane  ", true, true, true, "ethane  ", std::nullopt},
      {"CC \xc2\xa0"
       "ethane",
       true, true, true, "ethane", std::nullopt},  // no-break space trimmed
      {"CC ", true, true, true, std::nullopt, std::nullopt},
      {"CCO \n", true, true, true, std::nullopt, std::nullopt},
      {"CC ethane", false, false, true, "ethane", std::nullopt},
      {"CC |x|", false, true, true, "|x|", std::nullopt},
      {"CC ethane", true, false, false, std::nullopt, std::nullopt},
      {"CC |$A;B$| ethane", true, false, true, "ethane", "|$A;B$|"},
      // A CX block that cannot be read is dropped with everything after it when not strict.
      {"CC |$A;B ethane", true, false, true, std::nullopt, ""},
  };
  for (const NameCase& c : k_cases) {
    SCOPED_TRACE(c.text);
    SmilesParseParams p;
    p.allow_cxsmiles = c.allow_cxsmiles;
    p.strict_cxsmiles = c.strict_cxsmiles;
    p.parse_name = c.parse_name;
    const ParsedMolecule m = parse_or_die(c.text, p);
    EXPECT_EQ(m.topology.atom_count(), c.text.starts_with("CCO") ? 3u : 2u);
    EXPECT_EQ(m.name, c.name ? std::optional<std::string>(*c.name) : std::nullopt);
    const model::PropertyValue* data = m.props.get("_CXSMILES_Data");
    ASSERT_EQ(data != nullptr, c.cx_data.has_value());
    if (data) {
      EXPECT_EQ(data->as_string()->view(), *c.cx_data);
    }
  }
}

TEST(SmilesParse, TextAfterTheSmilesThatIsNeitherABlockNorAName) {
  SmilesParseParams p;
  p.parse_name = false;
  auto r = parse_smiles("CC ethane", p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid CX extension: CXSMILES extension does not start with | and parseName=false");
  // Strict reading never drops a CX block silently.
  auto block = parse_smiles("CC |$A;B ethane", {});
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().message(), "invalid CX extension: unterminated CX atom record at byte 12");
}

TEST(SmilesParse, Replacements) {
  SmilesParseParams p;
  p.replacements = {{"{R}", "CC"}};
  EXPECT_EQ(parse_or_die("C{R}", p).topology.atom_count(), 3u);
  // Only the SMILES part is replaced; offsets count in the replaced text.
  EXPECT_EQ(parse_or_die("C{R} {R}", p).name, "{R}");
  auto shifted = parse_smiles("C{R}!", p);
  ASSERT_FALSE(shifted);
  EXPECT_EQ(shifted.error().message(), "unsupported SMILES token '!' at byte 3");

  // Keys in byte order within a pass: "{A}" becomes "{B}", which the same pass replaces.
  p.replacements = {{"{B}", "N"}, {"{A}", "{B}"}};
  const ParsedMolecule chained = parse_or_die("C{A}", p);
  ASSERT_EQ(chained.topology.atom_count(), 2u);
  EXPECT_EQ(chained.topology.atoms()[1].element.atomic_number(), 7);
  // A later key's value with an earlier key takes another pass.
  p.replacements = {{"{A}", "O"}, {"{B}", "{A}"}};
  EXPECT_EQ(parse_or_die("C{B}", p).topology.atoms()[1].element.atomic_number(), 8);

  p.replacements = {{"A", "xA"}};
  EXPECT_EQ(parse_or_die("CC", p).topology.atom_count(), 2u);  // the cyclic key never occurs
  auto cycle = parse_smiles("CA", p);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().message(), "SMILES replacements do not converge; cyclic key 'A' remains active");
  p.replacements = {{"{X}", "{Y}"}, {"{Y}", "{X}"}};
  auto pair = parse_smiles("C{Y}", p);
  ASSERT_FALSE(pair);
  EXPECT_EQ(pair.error().debug(), "ReplacementCycle { key: \"{X}\" }");

  p.replacements = {{"", "C"}};
  auto empty = parse_smiles("C", p);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "SMILES replacement key must not be empty");
  EXPECT_EQ(empty.error().debug(), "EmptyReplacementKey");
}

TEST(SmilesParse, BondNumbersInTextOrderStayOnlyWithSkipCleanup) {
  // Ring 2 closes before ring 1 in the text but its bond row comes after ring 1's.
  SmilesParseParams keep;
  keep.skip_cleanup = true;
  const ParsedMolecule kept = parse_or_die("C2CC2C1CC1", keep);
  const std::uint32_t k_expected[] = {0, 1, 3, 4, 5, 6, 2};
  ASSERT_EQ(kept.topology.bond_count(), std::size(k_expected));
  for (std::size_t k = 0; k < std::size(k_expected); ++k) {
    const model::PropertyValue* v = kept.topology.bonds()[k].properties().get("_cxsmilesBondIdx");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->as_uint(), nullptr);
    EXPECT_EQ(*v->as_uint(), k_expected[k]) << "bond " << k;
  }
  const ParsedMolecule clean = parse_or_die("C2CC2C1CC1");
  for (const model::Bond& b : clean.topology.bonds()) EXPECT_TRUE(b.properties().empty());
}

TEST(SmilesParse, ParsingAgainReusesNoStateOfAFailedRead) {
  // A read that fails with rings open must not leave them open for the next text on this thread,
  // whether the thread's scan state is kept (a short text) or given back (one over 4 KiB).
  const std::string long_chain(5000, 'C');
  for (const std::string& failing : {std::string("C1CC2CC%(123)"), "C1CC2" + long_chain + "%(123)"}) {
    SCOPED_TRACE(failing.size());
    ASSERT_FALSE(parse_smiles(failing, {}));
    const ParsedMolecule m = parse_or_die("C1CC1");
    EXPECT_EQ(m.topology.bond_count(), 3u);
    auto again = parse_smiles("C2CC", {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "unclosed ring index 2");
  }
}

TEST(SmilesParse, ReadsAfterALongTextAsBefore) {
  // After a text over 4 KiB the scan state starts again empty; the ring closures of the texts read
  // next, short and long, are resolved as on a fresh thread.
  std::string rings;
  for (int k = 0; k < 1000; ++k) rings += "C1CC1";
  const ParsedMolecule first = parse_or_die(rings);
  ASSERT_EQ(first.topology.bond_count(), 3999u);
  for (int pass = 0; pass < 2; ++pass) {
    const ParsedMolecule small = parse_or_die("C1CC2CC1C2");
    EXPECT_EQ(small.topology.bond_count(), 7u);
    const ParsedMolecule again = parse_or_die(rings);
    EXPECT_EQ(again.topology.atom_count(), first.topology.atom_count());
    ASSERT_EQ(again.topology.bond_count(), first.topology.bond_count());
    for (std::size_t b = 0; b < again.topology.bond_count(); ++b) {
      EXPECT_EQ(again.topology.bonds()[b].begin, first.topology.bonds()[b].begin) << "bond " << b;
      EXPECT_EQ(again.topology.bonds()[b].end, first.topology.bonds()[b].end) << "bond " << b;
    }
  }
}

TEST(SmilesParse, ManyRingNumbersOpenAtOnce) {
  // Every ring number from 0 to 299 open on a chain, then closed from one far atom each: the large
  // numbers go through the map, and each closure bond is checked against the earlier ones.
  std::string text = "C";
  for (int r = 0; r < 300; ++r)
    text += (r < 10 ? std::to_string(r) : r < 100 ? "%" + std::to_string(r) : "%(" + std::to_string(r) + ")") + "C";
  for (int r = 0; r < 300; ++r)
    text += "C" + (r < 10 ? std::to_string(r) : r < 100 ? "%" + std::to_string(r) : "%(" + std::to_string(r) + ")");
  const ParsedMolecule m = parse_or_die(text);
  EXPECT_EQ(m.topology.atom_count(), 601u);
  EXPECT_EQ(m.topology.bond_count(), 600u + 300u);
}

TEST(SmilesParse, AnyTextEitherFailsOrGivesAValidGraph) {
  // Random texts over the SMILES alphabet (and a few bytes outside it): no read may crash, and a
  // read that succeeds made its topology from checked rows, so its counts are the rows it holds.
  // The seed is printed so a failure can be replayed.
  constexpr std::string_view k_alphabet = "CNOcnosBrClF[]()=#$:~/\\-<>.%0123456789@+-H*#:TBSPOHAL \t";
  const std::uint32_t seed = 915;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(0, 24), pick(0, k_alphabet.size() - 1);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (std::size_t k = length(rng); k > 0; --k) text += k_alphabet[pick(rng)];
    auto r = parse_smiles(text, {});
    if (!r) continue;
    ASSERT_EQ(r->topology.atoms().size(), r->topology.atom_count()) << "seed " << seed << ": " << text;
  }
}

}  // namespace
}  // namespace quillmere::smiles
