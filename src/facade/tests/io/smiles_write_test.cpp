// Molecule SMILES writing: the entry's defaults, its error shape, and random SMILES through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::facade {
namespace {

Molecule molecule(std::string_view text) {
  auto parsed = smiles::parse_smiles(text, {});
  EXPECT_TRUE(parsed) << text;
  auto m = Molecule::from_parts(std::move(parsed->topology), {}, {});
  EXPECT_TRUE(m);
  return *std::move(m);
}

TEST(MoleculeToSmiles, DefaultsAndErrors) {
  const Molecule m = molecule("OCC(=O)N");
  auto a = molecule_to_smiles(m);
  auto b = molecule_to_smiles(m, smiles::SmilesWriteParams{});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, "NC(=O)CO");
  auto bad = molecule_to_smiles(m, {.rooted_at_atom = 9});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), "Write");
  EXPECT_EQ(bad.error().message(), "SMILES serialization failed: root atom index 9 is out of range for 5 atoms");
}

TEST(MoleculeToSmiles, RandomSmilesReadBackToOneCanonicalText) {
  const Molecule m = molecule("CC(C)c1ccc(O)cc1");
  auto texts = molecule_to_random_smiles(m, 6, 11);
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 6u);
  for (const std::string& t : *texts) {
    auto again = molecule_to_smiles(molecule(t));
    ASSERT_TRUE(again) << t;
    EXPECT_EQ(*again, *molecule_to_smiles(m)) << t;
  }
}

// A centre perceived from 3D points keeps its hydrogen implicit. Written first, that
// hydrogen stands first inside the bracket, as a bracket hydrogen does, so every start and every
// random text must give the one configuration the coordinates say.
TEST(MoleculeToSmiles, CentresFromCoordinatesKeepTheirSenseFromEveryStart) {
  auto m = molecule_from_smiles("CC(F)Cl |(5,0,;1,.5,1,;1.5,1.5,1,;1.5,-1,)|", {});
  ASSERT_TRUE(m) << m.error().message();
  auto canonical = molecule_to_smiles(*m);
  ASSERT_TRUE(canonical) << canonical.error().message();
  EXPECT_EQ(*canonical, "C[C@@H](F)Cl");
  const auto reads_back = [&](const std::string& text) {
    auto again = molecule_from_smiles(text, {});
    ASSERT_TRUE(again) << text << ": " << again.error().message();
    EXPECT_EQ(molecule_to_smiles(*again).value_or("<error>"), *canonical) << text;
  };
  for (std::uint64_t root = 0; root < 4; ++root) {
    auto rooted = molecule_to_smiles(*m, {.rooted_at_atom = root});
    ASSERT_TRUE(rooted) << rooted.error().message();
    reads_back(*rooted);
  }
  EXPECT_EQ(molecule_to_smiles(*m, {.rooted_at_atom = 1}).value_or(""), "[C@H](C)(F)Cl");
  auto texts = molecule_to_random_smiles(*m, 12, 7);
  ASSERT_TRUE(texts) << texts.error().message();
  for (const std::string& t : *texts) reads_back(t);
}

// The canonical text of whatever the reader accepts reads back to itself, and so do random texts
// of the molecule. A ring with a "~" bond stays in its written (Kekule) form, and a "~" bond at a
// dummy atom keeps its order, so an aromatic ring that needs it to be double is refused when read.
TEST(MoleculeToSmiles, CanonicalTextsReadBackToThemselves) {
  struct Case {
    std::string_view input;
    std::string_view canonical;  // empty: the reader refuses the input
  };
  constexpr Case k_cases[] = {
      {"N1=NN~C(=N)N1", "N=C1NN=NN~1"},
      {"C~1=C2C(=NN1)CCS2", "C1CC2=NN~C=C2S1"},
      {"O=C~1N(C=CC=C1)C", "CN1C=CC=C~C1=O"},
      {"C1=CC=CO~1", "C1=CO~C=C1"},
      {"c1ccc~*1C", "C*1C=CC=C~1"},
      {"C~c1ccccc1", "C~c1ccccc1"},
      {"*1=CC=CC=C1", "*1ccccc1"},
      // An aromatic atom bonded in its ring only to dummy atoms has those bonds marked ":", since
      // an implicit bond at "*" reads back single and would leave it a hydrogen too many.
      {"O*1=cC=C*=C1", "O*1:c:*ccc1"},
      {"*1:n:*ccc1", "*1ccc*:n:1"},
      {"c1*:c:*c2ccccc12", "*1:c:*c2ccccc2c1"},
      // Which single bond of a dummy atom takes the double bond does not follow the atom order:
      // each pair is one molecule twice.
      {"c12cc*2cc1", "c1cc2cc*1-2"},
      {"c1cc2cc*1-2", "c1cc2cc*1-2"},
      {"c1cc-2*3ccc-3cc2c1", "c1cc2cc3cc*-3c-2c1"},
      {"c1cc2cc3cc*-3c-2c1", "c1cc2cc3cc*-3c-2c1"},
      // A bond written "-" at a dummy stays single, and the double bond goes to one of the bonds
      // left implicit there, which were aromatic: read as the others, it took the double bond by
      // rank and the text read again wrote "*=3".
      {"c1cc-2*3ccc-3c2cc1", "c1ccc2c3cc*-3c2c1"},
      {"c1cc-2*3ccc3c2cc1", "c1ccc2c3cc*-3c2c1"},
      {"c1ccc2c3cc*-3c2c1", "c1ccc2c3cc*-3c2c1"},
      {"c1ccc2cc*3ccc3ccc2/c=cccc3cc*c31[C@@H]", "[CH]C12*C=CC1=CC=C=C=c1ccc3cc*-3ccc1=CC=C2"},
      {"c1c2cc*3ccc3ccc2c3*C31", "*1C2=c3ccc4cc*-4ccc3=CC12"},
      // Which atoms perception marks aromatic follows where the dummies hold double bonds, which
      // an aromatic text cannot say: the read gives the dummies the double bonds whose Kekule
      // form perceives the text's aromatic atoms and bonds again. Each canonical text read back
      // with fewer aromatic atoms ("*1C=C*C=C1"), or with a bond marked "-" gained or lost.
      {"*1=CC=*C=C1", "*1cc*cc1"},
      {"*1cc*cc1", "*1cc*cc1"},
      {"c1cccP2cc*3cccc3bcc-cc1ccccc1cc2/ccccc3ccc*c31", "*1cccc2ccccc3cc(ccccc4cccbc5ccc*-5ccp3cccc4)c12"},
      {"c12*3Cc3cc3ccc3c3ccc3cc2c-c3c*c31", "*1cc2cc3cc4ccc4c4ccc4cc4*(c3c1-2)C4"},
      {"c12cc*3Cc3cc-cbc3cccc3c2ccc3cc*c31", "*1ccc2ccc3c4cccc-4bcccc4*(ccc3c12)C4"},
      {"c1ccc2ccc*cc3cc3c3ccccc3cc2ccc-ccc3cc*c31", "*1cccc2cccc3*ccc3cccccc-2cc2ccccc2c2cc2c1"},
      {"c1P2*3ccc-c3bc3ccc3cc2cc3c*c31", "*1cc2cc3cc4ccc4bc4ccc*-4p3cc12"},
      {"c1Nc2c*cc3cc3c*c2cc3cc*c31", "*1cc2cc2c*c2cc3cc*c3c[nH]c2c1"},
      {"c1c*c2c1=c1cc3cc3ccc*12", "*1ccc2c3cc4cc4ccc*-3c12"},
      // The hydrogens of a bracket atom and an implicit bond between two dummies (single) count
      // too: a placement that kept the aromatic atoms but took the "[nH]" hydrogen, or made that
      // bond aromatic, wrote a text that read back otherwise. Before, the input lost its aromatic
      // five-ring ("*1N=C*2ccn*:2N1").
      {"c1c*2cn*[nH]*-2n1", "*1nc*2ccn*2:[nH]:1"},
      {"*1nc*2ccn*2:[nH]:1", "*1nc*2ccn*2:[nH]:1"},
      // A read may perceive aromatic atoms that no Kekule form of the molecule gives, so its
      // aromatic text read as another molecule: such a read ends as that text reads, where it
      // reads as itself again. Before, each canonical text wrote another one.
      {"c1cs-2*3ccc3c2cc1", "C1=CC2=C3C=C*3=S2C=C1"},
      {"C1=CC2=C3C=C*3=S2C=C1", "C1=CC2=C3C=C*3=S2C=C1"},
      {"Clc2cc1c*1=sc1cc3Bcc*3cc*12", "Clc1cc2c*-2sc2cc3*(cc*1-2)C=CB3"},
      {"[NH2+]=c1*2*(=O)ccc(=O)*=2c2ccc*c12", "[NH2+]=C1*2*(C(=O)C=C*2=O)c2ccc*c21"},
      // A read with a bond at "*" written ":" is read again too, without the marks its first read
      // left on the bonds: a first form that kept them read these canonical texts as other
      // molecules ("*1N=c2:*:c:*:n:*:2O1").
      {"N=c1n*2n*cnc2*[nH]1", "N=c1n*2:n:*cnc2*[nH]1"},
      {"*1:c:*c2n*:o:*2:n:1", "*1:c:*c2n*:o:*2:n:1"},
      // Where the bonds written "-" at a dummy, kept single, leave no Kekule form, the text reads
      // as it did before they were kept.
      {"c1cc-*-1", "*1=CC=C1"},
      // A charged ring nitrogen whose ring bonds go to dummies takes its double bond from one of
      // them and gives the ring its electron, whichever form it is written in.
      {"C[n+]1*ccn*1", "C[n+]1:*ccn*:1"},
      {"C[N+]1=*N=CC=*1", "C[n+]1:*ccn*:1"},
      {"C[n+]1*ccc2[nH]cn*21", "C[n+]1:*ccc2[nH]cn*2:1"},
      // Of two dummies one takes the double bond the odd other atoms need: which one follows the
      // ranks, not the walk of the search or of the matching, so the text written reads back with
      // the double bond at the same dummy (the first three; the second wrote a text the search
      // placed where the matching had not). A dummy may stay without one even when a matching
      // path ran through it first (the fourth).
      {"c1cccP2cc*3ccc3bccccc3ccccc3cc2/cccccc3cc*c31", "*1ccc2cccccc3cc4ccccc4ccccbc4cc*4ccp3ccccc12"},
      {"c1cccP2cc*3ccc3bcc-cc3ccccc3cc2/cccccc3cc*c31", "*1ccc2cccccc3cc4ccccc4cccbc4*(ccp3ccccc12)C=C4"},
      {"c1c*c2c1cc1cc3ccc3cc*12", "*1ccc2cc3cc4ccc4cc*3c12"},
      {"c1cc2cc3c(*cc3)P2*2ccc21", "*1ccc2cc3ccc4cc*4p3c12"},
      // Read again, a dummy at a fusion may lie in rings that count as fused and take no double
      // bond, though the molecule written had it there: every dummy of the system becomes a
      // question when nothing else places the double bonds, and a dummy that already holds a
      // double bond ("O=*") takes a ring one only where no other dummy can. The first, third,
      // fourth and fifth wrote texts that did not kekulize when read (the first's is the second),
      // the sixth one that read back as another molecule; in the last the dummy at the fusion
      // takes the double bond whichever dummy is written first.
      {"c1c2c3*2c3c*1", "*1cc2*3c(c1)c32"},
      {"*1cc2*3c(c1)c32", "*1cc2*3c(c1)c32"},
      {"c1cc2c3*2c2cc~cc*23cI*cc1", "*1C=CC=Cc2*3:c4:*(c2-3)(C=C~C=C4)C[IH]1"},
      {"O=*1ccc2c3c(c4occc4*2o1)C=CCO3", "O=*1C=Cc2*(c3ccoc3c3c2OCC=C3)O1"},
      {"O=P1([O-])OCC2CCC(O2)[n+]2cnc3*(c2)n*n3C2CCC(COP(=O)(O)O1)O2",
       "O=P1([O-])OCC2CCC(O2)[n+]2cnc3*(c2):n:*n3C2CCC(COP(=O)(O)O1)O2"},
      {"O=P1([O-])OCC2CCC(O2)[n+]2cnc3*(c2)N*N3C2CCC(COP(=O)(O)O1)O2",
       "O=P1([O-])OCC2CCC(O2)[n+]2cnc3*(c2)N*N3C2CCC(COP(=O)(O)O1)O2"},
      {"O=*1ccc(=O)c2c1c1[nH]c3ccccc3c1*1c(=O)[nH]c(=O)c21", "O=*1ccc(=O)c2c3*(c4c5ccccc5[nH]c4c12)C(=O)NC3=O"},
      {"C=c1[nH]c2ccc*3c2-c2c(cccc2*3=C)[nH]1", "C=*1:*2cccc3[nH]c(=C)[nH]c4cccc1c4c23"},
      // Which of equal rings the ring finder keeps follows the atom order; the aromatic atoms do
      // not. A 14-ring is the sum of a 4-ring and a 12-ring through the sp3 carbon; a 9-ring is the
      // sum of the other and both 5-rings.
      {"c1c3c2cc3cIC3cc2ccc3ccccc1", "C1=c2ccc3ccccccc4c(cc2-4)=C[IH]C13"},
      {"C1=CC=C2C3=C[IH]C4C=C(C=CC4=CC=C1)C2=C3", "C1=c2ccc3ccccccc4c(cc2-4)=C[IH]C13"},
      {"c1ccc3cc2cc3cc2cc1", "C1=CC=C2C=C3C=C2C=C3C=C1"},
      {"c12cc3c(=CC=CC=C1)cc2C=3", "C1=CC=C2C=C3C=C2C=C3C=C1"},
      // Two of three equal 4-rings hold the "~" bond; the third is a candidate whichever two the
      // ring finder keeps.
      {"c1ccc2c3c\\c2~c3cc1", "c1ccc2c3cc-2c~3cc1"},
      {"c12cc3~c2cccccc3-1", "c1ccc2c3cc-2c~3cc1"},
      // Every ring the finder keeps may hold the "~" bond or an sp3 carbon, leaving no candidate
      // ring; the relevant cycles through candidate atoms still join (two 6-rings of a naphthalene
      // bridged by a "~" bond, a 13-ring beside rings through the sp3 carbons).
      {"c21c3cccc~2c3ccc1", "c1cc2c3cccc2~c3c1"},
      {"C1=CC2=C3C=CC=C2C~3=C1", "c1cc2c3cccc2~c3c1"},
      {"c1c3c2cC3cCC3cc2ccc3cccccN1", "C1=c2ccc3ccccc[nH]cc4c2=CC4CCC13"},
      {"C1=CC=C2C=CC3=CC2CCC2C=C3C2=CNC=C1", "C1=c2ccc3ccccc[nH]cc4c2=CC4CCC13"},
      {"c1c3c2cC3cIC3cc2ccc3cccccN1NNNNNNNN", "NNNNNNNNn1cccccc2ccc3c4c(c1)C(C=4)C[IH]C2C=3"},
      // A ring carbon with two ring double bonds and a bond that adds nothing to its valence (a
      // dative bond out, a hydrogen bond, "~") keeps its ring in the Kekule form: perceived
      // aromatic, it wrote "C<-c1cccc1", which no Kekule form fits.
      {"CC1=CC=CC=1 |C:1.0|", "C<-C1=CC=CC=1"},
      {"C<-C1=CC=CC=1", "C<-C1=CC=CC=1"},
      {"C<-[N+]1=CC=CC=1", "C<-[N+]1=CC=CC=1"},
      {"C<-C1=CC=C[CH+]C=1", "C<-C1=CC=C[CH+]C=1"},
      {"[Cu]<-C1=CC=CC=1", "[Cu]<-[C]1=CC=CC=1"},
      {"CC1=CC=CC=1 |H:1.0|", "C~C1=CC=CC=1"},
      {"C~C1=CC=CC=1", "C~C1=CC=CC=1"},
      {"C<-c1cccc1", ""},
      // A CX cis/trans mark on a bond written aromatic names no double bond and is skipped; kept,
      // it ordered the atoms (and placed the double bonds) without being written.
      {"c1ccccOccc1 |c:1|", "c1ccccoccc1"},
      {"c1cpc2ccc1ccc2CCO |c:1|", "OCCC1=CC=C2C=CP=C1C=C2"},
      // An iodine bound only to oxygen keeps its hydrogen implicit: "O=[IH]" reads as [O-][IH+].
      {"O=I", "O=I"},
      {"O=I=O", "O=I=O"},
      {"O=[IH]", "[O-][IH+]"},
      // The arrow tells the donor from the acceptor where nothing else does (both carbons below
      // carry three hydrogens): each pair is one molecule twice, the CX pair as the coordinate
      // bond field gives it.
      {"C<-[CH3]", "[CH3]->C"},
      {"[CH3]->C", "[CH3]->C"},
      {"C[CH3] |C:1.0|", "[CH3]->C"},
      {"[CH3]C |C:0.0|", "[CH3]->C"},
      {"CC<-[CH2]C", "C[CH2]->CC"},
      {"C[CH2]->CC", "C[CH2]->CC"},
      {"C1CC<-[CH2]1", "C1CC<-[CH2]1"},
      {"[CH2]1->CCC1", "C1CC<-[CH2]1"},
      // A radical on a dummy atom cannot be told from brackets, so the dummy stays bare.
      {"*CC* |^1:1,^1:3|", "*[CH]C*"},
      {"o1ccc~*1", ""},
      {"o1ccc~*1C", ""},
      {"c1cc~oc1", ""},
      // A boron over its valence in the Kekule form, whose aromatic bond rounded the excess away
      // when first checked; perceived aromatic, it wrote "...Ob1ccccc1...", which does not kekulize.
      {"CC1=cC=CC=C1C(=O)Ob1=CC=CC=c1C(=O)O", ""},
      // A phosphorus whose one aromatic bond rounded a written double bond away, so the aromatic
      // form gave it no hydrogen where its Kekule form needs one; perceived aromatic, it wrote
      // "Cp1c2c3cccc1c3-2", which does not kekulize. Spelt in its Kekule form it takes the hydrogen.
      {"Cp2=c1c3cccc2=C13", ""},
      {"CP2=C1C3=CC=CC2=C13", "C[PH]1=C2c3cccc1c32"},
      // Runs of dummies in a large aromatic system, whose reads try their placements within one
      // bound of searches; the last reads no further than the Kekule step.
      {"c1cccP2***************************cc3*ccc3b2/cccccc3cc*c31",
       "*1*************P2C=CC=CC3=*C=CC3=CC=CC=CB2c2cc*c2C=*************1"},
      {"[13C]c2************N***1c3cccc~23ccc1", "[13C]C1************N***2cccc~13cccc23"},
      {"c12*3Cc***********cCOP3cc3ccc3c3ccc3cc[C:1]2BBBBBBBBBBBBBBc-c3c*c31", ""},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.input);
    auto m = molecule_from_smiles(c.input, {});
    if (c.canonical.empty()) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m) << m.error().message();
    auto text = molecule_to_smiles(*m);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.canonical);
    auto again = molecule_from_smiles(*text, {});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(molecule_to_smiles(*again).value_or("<error>"), *text);
    for (const std::uint32_t seed : {7u, 1u, 2u, 3u, 42u}) {
      auto texts = molecule_to_random_smiles(*m, 2, seed);
      ASSERT_TRUE(texts) << texts.error().message();
      for (const std::string& t : *texts) {
        auto read = molecule_from_smiles(t, {});
        ASSERT_TRUE(read) << t << ": " << read.error().message();
        EXPECT_EQ(molecule_to_smiles(*read).value_or("<error>"), *text) << t;
      }
    }
    // The Kekule texts are of the same molecule: with dummies the molecule does not say where their
    // double bonds go, and a form with them elsewhere can read back as another ("*1C=C*C=C1").
    std::vector<std::string> kekule;
    for (auto written :
         {molecule_to_smiles(*m, {.do_kekule = true}), molecule_to_cx_smiles(*m, {.smiles = {.do_kekule = true}})}) {
      ASSERT_TRUE(written) << written.error().message();
      kekule.push_back(*written);
    }
    auto random = molecule_to_random_smiles(*m, 3, 7, {.do_kekule = true});
    ASSERT_TRUE(random) << random.error().message();
    kekule.insert(kekule.end(), random->begin(), random->end());
    for (const std::string& t : kekule) {
      auto read = molecule_from_smiles(t, {});
      ASSERT_TRUE(read) << t << ": " << read.error().message();
      EXPECT_EQ(molecule_to_smiles(*read).value_or("<error>"), *text) << "Kekule text " << t;
    }
  }
}

// Plain SMILES has no mark for a wavy bond: what it leaves open, no mark leaves open too, so the
// text is written without one; CXSMILES keeps it.
TEST(MoleculeToSmiles, WavyBondsAreKeptByCxSmilesOnly) {
  auto m = molecule_from_smiles("CC=CC |w:1.0|", {});
  ASSERT_TRUE(m) << m.error().message();
  auto plain = molecule_to_smiles(*m);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, "CC=CC");
  EXPECT_TRUE(molecule_to_random_smiles(*m, 1, 3));
  auto cx = molecule_to_cx_smiles(*m);
  ASSERT_TRUE(cx) << cx.error().message();
  EXPECT_EQ(*cx, "CC=CC |w:1.0|");
}

// An input, the CXSMILES it must write, and that text must write itself when read again.
struct CxCase {
  std::string_view input;
  std::string_view cx;
};

void expect_cx_text_reads_back(const CxCase& c) {
  SCOPED_TRACE(c.input);
  auto m = molecule_from_smiles(c.input, {});
  ASSERT_TRUE(m) << m.error().message();
  auto cx = molecule_to_cx_smiles(*m);
  ASSERT_TRUE(cx) << cx.error().message();
  EXPECT_EQ(*cx, c.cx);
  auto again = molecule_from_smiles(*cx, {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(molecule_to_cx_smiles(*again).value_or("<error>"), *cx);
}

// A wedge is chosen from the points as the text gives them back. Where two bonds leave the
// centre along one ray, a wedge on one of them lifts it off the ray, and the drawing then gives the
// centre's sense: the wedge is written so (before, none was, and the drawing lost the centre).
TEST(MoleculeToCxSmiles, WedgesOnlyWhereTheWrittenDrawingGivesThem) {
  constexpr CxCase k_cases[] = {
      {"C[C@H](F)CC |(01,0,;;02,0;3,0)|", "CC[C@H](C)F |(0,0,;3,0,;0,0,;1,0,;2,0,)|"},
      {"CC[CH][C@H](C)O |(0,0,;0,0,;0,0,;1,0,;0,0,;0,0,),^1:2,wD:3.3|",
       "CC[CH][C@H](C)O |(0,0,;0,0,;0,0,;1,0,;0,0,;0,0,),^1:2|"},
      // Apart before the points are written, on one ray after.
      {"C[C@H](F)CC |(1,0.00005,;0,0,;1,0,;-1,0.5,;-2,0.5,)|", "CC[C@H](C)F |(-2,0.5,;-1,0.5,;0,0,;1,0,;1,0,),wU:2.2|"},
      {"C[C@H](F)CC |(1,1.0000004,;0,0,;1,1.0000001,;-1,0.5,;-2,0.5,)|",
       "CC[C@H](C)F |(-2,0.5,;-1,0.5,;0,0,;1,1,;1,1,),wU:2.2|"},
      {"C[C@H](F)CC |(0,0,;1,0,;1,1,;2,0,;3,0,)|", "C[C@H](F)CC |(0,0,;1,0,;1,1,;2,0,;3,0,),wD:1.0|"},
      {"C[C@@H](F)CC |(0,0,;1,0,;1,1,;2,0,;3,0,)|", "C[C@@H](F)CC |(0,0,;1,0,;1,1,;2,0,;3,0,),wU:1.0|"},
  };
  for (const CxCase& c : k_cases) expect_cx_text_reads_back(c);
  // The wedge alone, without the text's tag, gives the centre back.
  for (std::string_view drawn : {"CC[CH](C)F |(-2,0.5,;-1,0.5,;0,0,;1,0,;1,0,),wU:2.2|",
                                 "CC[CH](C)F |(-2,0.5,;-1,0.5,;0,0,;1,1,;1,1,),wU:2.2|"}) {
    auto m = molecule_from_smiles(drawn, {});
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(molecule_to_smiles(*m).value_or("<error>"), "CC[C@H](C)F") << drawn;
  }
}

// CXSMILES writes an arrow as a single bond and names it in the coordinate-bond field, but ranks
// the donor's side of it apart from the acceptor's all the same: in these rings the donor's two
// ring bonds tied as single bonds, and the field named whichever one the input order gave. Each
// row's input is one molecule written another way, as an arrow either way round or as the field.
TEST(MoleculeToCxSmiles, ArrowsGiveOneTextWhateverTheInputOrder) {
  constexpr CxCase k_cases[] = {
      {"C1CC<-[CH2]1", "C1CC[CH2]1 |^1:3,C:3.2|"},
      {"[CH2]1->CCC1", "C1CC[CH2]1 |^1:3,C:3.2|"},
      {"C1CC[CH2]1 |C:3.3|", "C1CC[CH2]1 |^1:3,C:3.2|"},
      {"C1CC<-[CH2]C1", "C1C[CH2]CC1 |^1:2,C:2.2|"},
      {"[CH2]1->CCCC1", "C1C[CH2]CC1 |^1:2,C:2.2|"},
      // Fragments are ranked apart, each with its own arrows.
      {"O.[CH2]1->CCC1", "C1CC[CH2]1.O |^1:3,C:3.2|"},
      {"[CH2]1->CCC1.C1CC<-[CH2]1", "C1CC[CH2]1.C1CC[CH2]1 |^1:3,7,C:3.2,7.6|"},
      {"C<-[CH3]", "[CH3]C |^1:0,C:0.0|"},
      {"[CH3]->C", "[CH3]C |^1:0,C:0.0|"},
      // Two arrows in one ring: each donor sees which of its ring bonds is its arrow.
      {"C1CCC1 |C:0.0,2.2|", "C1[CH3]C[CH3]1 |C:1.0,3.2|"},
      {"C1CCC1 |C:0.3,2.1|", "C1[CH3]C[CH3]1 |C:1.0,3.2|"},
  };
  for (const CxCase& c : k_cases) expect_cx_text_reads_back(c);
}

// A hydrogen bond is written as a single bond too, named from its begin atom in its own field, and
// ranked apart in the same way: both its ends and which of them the field names. Before, the ring's
// bonds tied, and the field named the bond and its begin atom as the input order gave them; two
// equal fragments, one with the bond, were ordered by input as well. Each group of rows is one
// molecule written other ways.
TEST(MoleculeToCxSmiles, HydrogenBondsGiveOneTextWhateverTheInputOrder) {
  constexpr CxCase k_cases[] = {
      {"C1CCC1 |H:0.0|", "C1CCC1 |H:3.2|"},
      {"C1CCC1 |H:1.1|", "C1CCC1 |H:3.2|"},
      {"C1CCC1 |H:3.3|", "C1CCC1 |H:3.2|"},
      {"C1CCCCC1 |H:0.0|", "C1CCCCC1 |H:4.3|"},
      {"C1CCCCC1 |H:5.4|", "C1CCCCC1 |H:4.3|"},
      // The field keeps the atom it names where the two ends differ.
      {"OC |H:0.0|", "CO |H:1.0|"},
      {"CO |H:1.0|", "CO |H:1.0|"},
      {"OC |H:1.0|", "CO |H:0.0|"},
      {"CC.CC |H:0.0|", "CC.CC |H:2.1|"},
      {"CC.CC |H:3.1|", "CC.CC |H:2.1|"},
      {"C1CCC1.C1CCC1 |H:0.0,0.3|", "C1CCC1.C1CCC1 |H:6.5,6.6|"},
      {"C1CCC1.C1CCC1 |H:5.4,5.5|", "C1CCC1.C1CCC1 |H:6.5,6.6|"},
  };
  for (const CxCase& c : k_cases) expect_cx_text_reads_back(c);
}

// The writer takes a read molecule's valence rows instead of finding its own, except where its
// working copy changes what the valence reads (a dative bond written single, hydrogens that stereo
// perception makes explicit). Every text must be the one written without the rows.
TEST(MoleculeToSmiles, HeldValenceRowsWriteAsTheWritersOwn) {
  constexpr std::string_view k_texts[] = {
      "c1cc[nH]c1",  "C[n+]1ccccc1", "O=c1cc[nH]cc1",    "[O-][n+]1ccccc1",
      "c1cc[cH-]c1", "B1C=CC=C1",    "[NH3]->[Pt]<-Cl",  "N->[Pt]",
      "CN->[Cu+]",   "C[C@H](F)Cl",  "F[C@H](F)C",       "C[C@H]1CC[C@@H](C)CC1",
      "F/C=C/F",     "[CH3].[Na+]",  "[2H][C@](C)(F)Cl", "CC(=O)O[C@@H]1CCCC[C@H]1N",
  };
  const smiles::SmilesWriteParams k_params[] = {{},
                                                {.include_dative_bonds = false},
                                                {.do_isomeric_smiles = false},
                                                {.do_kekule = true},
                                                {.canonical = false},
                                                {.all_hydrogens_explicit = true}};
  for (std::string_view text : k_texts) {
    auto read = molecule_from_smiles(text, {});
    ASSERT_TRUE(read) << text << ": " << read.error().message();
    ASSERT_TRUE(read->derived_cache().validity_bit.contains(k_state_valence)) << text;
    DerivedCache bare = read->derived_cache().clone();
    bare.invalidate(k_state_valence);
    auto without =
        Molecule::from_state_blocks(read->blocks().topology, read->blocks().coordinates, read->blocks().properties,
                                    std::make_shared<const DerivedCache>(std::move(bare)));
    ASSERT_TRUE(without) << without.error().message();
    const auto written = [](const Molecule& m, const smiles::SmilesWriteParams& params) {
      auto r = molecule_to_smiles(m, params);
      return r ? *r : "error: " + r.error().message();
    };
    for (const smiles::SmilesWriteParams& params : k_params) {
      EXPECT_EQ(written(*read, params), written(*without, params)) << text;
    }
  }
}

// A ladder of `rings` four-membered rings written zigzag with two ring labels: atom p closes a
// ring with atom p - 3.
std::string ladder_of_rings(std::size_t rings) {
  const std::size_t n = 2 * (rings + 1);
  std::string out;
  std::vector<int> free_labels{2, 1};
  std::vector<int> open_at(n, 0);
  for (std::size_t p = 0; p < n; ++p) {
    out += 'C';
    if (p >= 3 && (p - 3) % 2 == 0) {
      out += std::to_string(open_at[p - 3]);
      free_labels.push_back(open_at[p - 3]);
    }
    if (p % 2 == 0 && p + 3 < n) {
      open_at[p] = free_labels.back();
      free_labels.pop_back();
      out += std::to_string(open_at[p]);
    }
  }
  return out;
}

// Big fused strips are ranked without a walk of the whole strip per atom. Their
// canonical traversal runs along one rail and leaves a ring label open per rung, so a strip of
// more than about 2,000 rings meets the writer's 1,024 open labels; that refusal now comes after
// near-linear work instead of gigabytes.
TEST(MoleculeToSmiles, FusedStripsOfRings) {
  for (std::size_t rings : {1000u, 8000u}) {
    SCOPED_TRACE(rings);
    auto m = molecule_from_smiles(ladder_of_rings(rings), {});
    ASSERT_TRUE(m) << m.error().message();
    auto text = molecule_to_smiles(*m);
    if (rings < 2000) {
      ASSERT_TRUE(text) << text.error().message();
      auto again = molecule_from_smiles(*text, {});
      ASSERT_TRUE(again) << again.error().message();
      EXPECT_EQ(molecule_to_smiles(*again).value_or("<error>"), *text);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().message(),
                "SMILES serialization failed: Too many rings open at once. SMILES cannot be generated.");
    }
  }
}

}  // namespace
}  // namespace quillmere::facade
