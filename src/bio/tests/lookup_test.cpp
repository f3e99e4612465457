// Structure lookups: atoms by address, author and label numbering, entities and element symbols.
#include "quillmere/bio/lookup.hpp"

#include <gtest/gtest.h>

#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

using testing::PartsBuilder;

// Sets just the two numbers that the mapping functions compare; no row carries an insertion code,
// so a test that needs one adds it afterwards.
std::vector<BioResidueRow> numbered(std::initializer_list<std::pair<std::int32_t, std::int32_t>> auth_label) {
  std::vector<BioResidueRow> out;
  for (auto [auth, label] : auth_label) {
    BioResidueRow r;
    r.source.seq_id = PdbSeqId{auth, std::nullopt};
    r.source.label_seq_id = label;
    out.push_back(r);
  }
  return out;
}

// A number outside the rows is carried on from the nearest end: 20 is 8 past author number 12, so
// label 3 + 8 = 11, and 5 is 5 before 10, so 1 - 5 = -4. No target gives no label, which is still
// a success.
TEST(SequenceMapping, AuthorToLabel) {
  auto rows = numbered({{10, 1}, {11, 2}, {12, 3}});
  struct Case {
    std::optional<PdbSeqId> target;
    std::optional<std::int32_t> label;
  };
  const Case cases[] = {
      {PdbSeqId{11, {}}, 2}, {PdbSeqId{20, {}}, 11}, {PdbSeqId{5, {}}, -4}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(*auth_seq_id_to_label(rows, c.target), c.label);
  rows[1].source.seq_id->ins_code = 'A';
  EXPECT_EQ(*auth_seq_id_to_label(rows, PdbSeqId{11, 'A'}), 2);
  // With no rows there is nothing to count from, so the call fails even though a target is given.
  auto empty = auth_seq_id_to_label({}, PdbSeqId{1, {}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), R"(EmptyResidueSpan { operation: "auth_seq_id_to_label" })");
}

TEST(SequenceMapping, LabelToAuthor) {
  auto rows = numbered({{10, 1}, {11, 2}, {12, 3}});
  rows[1].source.seq_id->ins_code = 'B';
  EXPECT_EQ(*label_seq_id_to_auth(rows, 2), (PdbSeqId{11, 'B'}));
  // Label 7 is 4 past the last row, so the author number is 12 + 4 = 16, with no insertion code.
  EXPECT_EQ(*label_seq_id_to_auth(rows, 7), (PdbSeqId{16, std::nullopt}));
  // Equally far from labels 1 and 5: the later residue is the reference.
  auto gap = numbered({{10, 1}, {50, 5}});
  // Counting from the later row gives 50 - 2 = 48, where the earlier one would give 12. Label 2 is
  // nearer to label 1, so it gives 10 + 1 = 11.
  EXPECT_EQ(*label_seq_id_to_auth(gap, 3), (PdbSeqId{48, std::nullopt}));
  EXPECT_EQ(*label_seq_id_to_auth(gap, 2), (PdbSeqId{11, std::nullopt}));
  EXPECT_FALSE(label_seq_id_to_auth({}, 1));
}

TEST(StructureLookups, AtomByAddress) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"N", "CA", "CA"}, 5}}).chain("", {{"HOH", {"O"}, 7}});
  auto& p = b.parts();
  p.atoms[1].altloc = 'A';
  p.atoms[2].altloc = 'B';
  p.input_format = BioCoordinateFormat::Pdb;
  // The stored name is padded as in a PDB column while the address below asks for "N", so the
  // lookup has to match the two forms.
  p.atoms[0].name = *AtomName::from_ascii(" N  ");
  BioStructure s = b.build();
  auto address = [](std::string_view chain, std::int32_t seq, std::string_view res, std::string_view atom,
                    std::uint8_t alt) {
    AtomAddress a;
    a.chain_name = *PdbChainId::from_ascii(chain);
    a.residue.sequence_number = seq;
    a.residue.name = *ResidueName::from_ascii(res);
    a.logical_atom_name = std::string(atom);
    a.altloc = alt;
    return a;
  };
  struct Case {
    AtomAddress addr;
    std::optional<BioResidueId> residue;
    std::optional<BioAtomId> atom;
  };
  // Atoms 1 and 2 are both CA, with altlocs A and B: '*' takes the first, 'B' the second, and 0
  // matches neither, which leaves the residue found without an atom. A wrong number or chain finds
  // no residue at all.
  const Case cases[] = {
      {address("A", 5, "ALA", "CA", '*'), 0, 1},
      {address("A", 5, "ALA", "CA", 'B'), 0, 2},
      {address("A", 5, "ALA", "CA", 0), 0, std::nullopt},
      {address("A", 5, "ALA", "N", 0), 0, 0},
      {address("A", 5, "ALA", "", 0), 0, std::nullopt},
      {address("A", 6, "ALA", "CA", '*'), std::nullopt, {}},
      {address("", 7, "HOH", "O", 0), 1, 3},
      {address("B", 7, "HOH", "O", 0), std::nullopt, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto r = find_atom_by_address(s, 0, cases[i].addr, true);
    ASSERT_TRUE(r);
    if (!cases[i].residue) {
      EXPECT_FALSE(*r);
      continue;
    }
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->residue, *cases[i].residue);
    EXPECT_EQ((*r)->atom, cases[i].atom);
  }
  // The one model has index 0, so index 1 is an error, unlike an address that matches nothing.
  auto bad = find_atom_by_address(s, 1, address("A", 5, "ALA", "CA", '*'), true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), R"(RowReferenceOutOfBounds { table: "models", index: 1, table_len: 1 })");
}

TEST(StructureLookups, EntitiesAndSymbols) {
  std::vector<BioEntityRow> entities(2);
  entities[0].subchains = {""};
  entities[1].subchains = {"A", "B"};
  EXPECT_EQ(find_entity_of_subchain(entities, "B"), 1u);
  // Entity 0 does list an empty subchain name, yet looking up the empty name must not find it.
  EXPECT_EQ(find_entity_of_subchain(entities, ""), std::nullopt);
  EXPECT_EQ(find_entity_of_subchain(entities, "C"), std::nullopt);
  struct Sym {
    char a, b;
    std::uint8_t z;
  };
  // Letter case does not matter, and a blank or NUL in either place is skipped. Pairs that name no
  // element give 0, and D has its own index, 119, past the last element 118.
  const Sym syms[] = {{'c', ' ', 6}, {'f', 'e', 26}, {'x', 0, 0},     {'Q', 'Q', 0},
                      {0, 'n', 7},   {'D', 0, 119},  {'o', 'g', 118}, {'N', 'A', 11}};
  for (const auto& s : syms)
    EXPECT_EQ(element_index_from_symbol(static_cast<std::uint8_t>(s.a), static_cast<std::uint8_t>(s.b)), s.z)
        << s.a << s.b;
  BioStructureSourceState state;
  EXPECT_EQ(ncs_oper_identity_id(state), std::nullopt);
  state.info["_struct_ncs_oper.id"] = "1";
  EXPECT_EQ(ncs_oper_identity_id(state), "1");
}

}  // namespace
}  // namespace quillmere::bio
