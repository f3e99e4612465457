// Fragment SMILES: selection checks in their order, pieces of a selection, symbol replacement and
// agreement with whole-molecule writing.
#include <gtest/gtest.h>

#include <string>

#include "quillmere/smiles/write_fragment.hpp"
#include "quillmere/test_support/round_trip.hpp"

namespace quillmere::smiles {
namespace {

using test_support::stereo_topology;

Result<FragmentSmilesOutput, errors::FragmentSmilesError> write(const model::Topology& t,
                                                                const FragmentSmilesWriteParams& p) {
  // One empty store serves every call, and being static it outlives the reference built from it.
  static const model::PropertyStore props;
  return write_fragment_smiles(core::MoleculeRef{t, props}, p);
}

TEST(FragmentSmiles, ChecksComeInOrder) {
  const model::Topology chain = stereo_topology("CCO");
  // Atoms 0 and 1 are one fragment, atom 2 the other. A rooted selection of just 0 and 1 is still
  // refused, because the fragments are counted over the molecule and not over the selection.
  const model::Topology two = stereo_topology("CC.O");
  struct Case {
    // Held by reference, so the topologies must outlive the table of cases.
    const model::Topology& t;
    FragmentSmilesWriteParams p;
    std::string_view message;
  };
  // Several rows break two rules at once to pin which is reported. The first has no atoms and a
  // root of 7 in a 3-atom chain: the empty selection wins. In the second, root 3 is both out of
  // range and unselected: the range wins. In the fourth both symbol lists are too short: the atom
  // list wins.
  const Case cases[] = {
      {chain, {.atoms = {}, .smiles = {.rooted_at_atom = 7}}, "no atoms provided"},
      {chain,
       {.atoms = {0}, .smiles = {.rooted_at_atom = 3}},
       "root atom index 3 must be less than the molecule atom count 3"},
      {chain, {.atoms = {0}, .smiles = {.rooted_at_atom = 1}}, "root atom index 1 was not found in the selected atoms"},
      {chain,
       {.atoms = {0}, .atom_symbols = std::vector<std::string>{"a", "b"}, .bond_symbols = std::vector<std::string>{}},
       "atom symbol vector length 2 is less than the molecule atom count 3"},
      {chain,
       {.atoms = {0}, .bond_symbols = std::vector<std::string>{"-"}},
       "bond symbol vector length 1 is less than the molecule bond count 2"},
      {chain, {.atoms = {0, 5}}, "selected atom index 5 is out of range for 3 atoms"},
      {chain,
       {.atoms = {0}, .bonds = std::vector<std::uint64_t>{2}},
       "selected bond index 2 is out of range for 2 bonds"},
      {two,
       {.atoms = {0, 1}, .smiles = {.rooted_at_atom = 0}},
       "root atom index 0 requires a single-fragment molecule, found 2 fragments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message));
    auto r = write(c.t, c.p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // With a bond list the fragment count is not looked at.
  EXPECT_TRUE(write(two, {.atoms = {0, 1}, .smiles = {.rooted_at_atom = 0}, .bonds = std::vector<std::uint64_t>{0}}));
}

TEST(FragmentSmiles, PiecesAndOrders) {
  const model::Topology chain = stereo_topology("CCO");
  // Atoms 0 and 2 are joined only through the unselected atom 1, so each is a piece of its own and
  // no bond is written.
  auto r = write(chain, {.atoms = {0, 2}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->smiles, "C.O");
  EXPECT_EQ(r->atom_output_order, (std::vector<AtomId>{AtomId{0}, AtomId{2}}));
  EXPECT_TRUE(r->bond_output_order.empty());
  // An empty bond list is not the same as none: it selects no bonds, so the three atoms fall into
  // three pieces with two dots between them.
  auto no_bonds = write(chain, {.atoms = {0, 1, 2}, .bonds = std::vector<std::uint64_t>{}});
  ASSERT_TRUE(no_bonds);
  EXPECT_EQ(std::count(no_bonds->smiles.begin(), no_bonds->smiles.end(), '.'), 2);
  // An atom selected twice counts once.
  auto repeated = write(chain, {.atoms = {1, 2, 1, 2}});
  auto once = write(chain, {.atoms = {1, 2}});
  ASSERT_TRUE(repeated && once);
  EXPECT_EQ(repeated->smiles, once->smiles);
  // Not canonical: pieces start at their lowest selected atom.
  auto plain = write(stereo_topology("CC.OC.N"), {.atoms = {4, 2, 0}, .smiles = {.canonical = false}});
  ASSERT_TRUE(plain);
  // The atoms are C 0, C 1, O 2, C 3 and N 4. The selection 4, 2, 0 comes out as 0, 2, 4, so the
  // order of the list has no effect.
  EXPECT_EQ(plain->smiles, "C.O.N");
}

TEST(FragmentSmiles, WholeSelectionMatchesMoleculeWriting) {
  for (const std::string s : {"CC(=O)Nc1ccc(O)cc1", "C[C@H](N)C(=O)O", "F/C=C/C=C/Cl", "C1CC2CCC1CC2"}) {
    SCOPED_TRACE(s);
    const model::Topology t = stereo_topology(s);
    FragmentSmilesWriteParams p;
    for (std::uint64_t a = 0; a < t.atom_count(); ++a) p.atoms.push_back(a);
    auto frag = write(t, p);
    ASSERT_TRUE(frag) << frag.error().message();
    // The fragment text is read back and made canonical first, so the test asks for the same
    // molecule and not for the same spelling.
    const std::string again = test_support::canonical(stereo_topology(frag->smiles)).value_or("?");
    // The fallbacks differ, so two failed writes cannot pass as equal.
    EXPECT_EQ(again, test_support::canonical(t).value_or("!"));
  }
}

TEST(FragmentSmiles, SymbolsReplaceTokens) {
  const model::Topology t = stereo_topology("CCO");
  // Symbols are looked up by atom and bond index: bond 0 gives `~` and bond 1 gives `-`. Turning
  // canonical order off keeps the atoms as 0, 1, 2, which makes the expected text predictable.
  auto r = write(t, {.atoms = {0, 1, 2},
                     .smiles = {.canonical = false},
                     .atom_symbols = std::vector<std::string>{"[*:1]", "C", "[OH]"},
                     .bond_symbols = std::vector<std::string>{"~", "-"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->smiles, "[*:1]~C-[OH]");
}

TEST(FragmentSmiles, CentreLosingABondIsWrittenWithoutChirality) {
  const model::Topology t = stereo_topology("N[C@@H](C)C(=O)O");
  // Bond 2 joins the centre, atom 1, to the acid carbon, atom 3. Leaving it out while atom 3 stays
  // selected cuts the centre to two written neighbours, too few for a tetrahedral mark.
  auto r = write(t, {.atoms = {0, 1, 2, 3}, .bonds = std::vector<std::uint64_t>{0, 1}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->smiles.find('@'), std::string::npos) << r->smiles;
  EXPECT_EQ(t.atom(AtomId{1}).properties.props.get("_brokenChirality"), nullptr);  // the molecule is untouched
}

}  // namespace
}  // namespace quillmere::smiles
