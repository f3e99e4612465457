// The mmCIF writer: exact texts of the entry, header and atom categories, the switches, the file
// entry, values that need quoting, and structure -> mmCIF -> structure round trips.
#include "quillmere/bio/mmcif_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

using testing::PartsBuilder;

// The optional from from_atomic_number is dereferenced without a check, so z has to be an atomic
// number that it accepts. The tests pass 1, 6, 7, 8 and 26.
types::Element cif_element(std::uint8_t z) { return *types::Element::from_atomic_number(z); }

// Opened in binary mode so that line endings arrive as the bytes on disk; FileEntry compares this
// text with the writer's string byte for byte. A file that cannot be opened gives an empty string,
// not an error, so callers that depend on shared data check that it exists first.
std::string cif_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs parts through the same two steps a caller would, from_parts and then write_mmcif_structure.
// A failure in either is recorded as a non-fatal test failure and an empty string comes back, so
// the calling test carries on and its own text comparisons fail as well. Tests that expect a
// refusal call the two steps themselves.
std::string write_cif(const BioStructureParts& parts, const BioMmcifWriteParams& params = {}) {
  auto s = BioStructure::from_parts(parts);
  // gtest evaluates the streamed message just when the check fails, so error() is not called on a
  // result that holds a structure.
  EXPECT_TRUE(s) << s.error().message();
  if (!s) return {};
  auto text = write_mmcif_structure(*s, params);
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text : std::string();
}

BioStructure cif_read_back(const std::string& text) {
  auto read = read_mmcif_text(text, "<string>");
  // The whole written text goes into the failure message, because a reader error about generated
  // text is hard to follow without it.
  EXPECT_TRUE(read) << read.error().message() << "\n" << text;
  if (!read) return *read_mmcif_text("data_x\n", "<string>");
  return *std::move(read);
}

// Only the atom-site loop, with or without group_PDB.
BioMmcifWriteParams cif_atoms_only(bool group_pdb = true) {
  // Every group starts off and atoms alone is turned on again. group_pdb is set explicitly because
  // it moves the column numbers: with it the record kind is column 0 and the atom id column 1,
  // without it the id is column 0.
  BioMmcifWriteParams p = BioMmcifWriteParams::all(false);
  p.atoms = true;
  p.group_pdb = group_pdb;
  return p;
}

// The one value row of a single-row atom-site loop: the line after the last tag.
std::vector<std::string> cif_atom_row(const std::string& text, std::size_t row = 0) {
  // Goes through the CIF parser rather than splitting lines, so a quoted value with blanks stays
  // one value. The values keep their quotes, which lets tests check how a value was quoted, for
  // example "O5'" inside double quotes.
  auto doc = io::parse_cif(text, "<string>");
  EXPECT_TRUE(doc);
  std::vector<std::string> out;
  if (!doc) return out;
  for (const io::CifItem& item : doc->blocks.front().items) {
    const io::CifLoop* loop = item.loop();
    // rfind with start 0 is a prefix test. The dot that ends the prefix matters: without it the
    // _atom_site_anisotrop loop would match too.
    if (loop == nullptr || loop->tags.front().rfind("_atom_site.", 0) != 0) continue;
    // Loop values lie in one flat list, row after row, so value c of a row is at row * columns +
    // c. With 20 columns, row 5 starts at index 100. The row is not checked against the row count,
    // so callers must ask for one that exists.
    for (std::size_t c = 0; c < loop->tags.size(); ++c) out.push_back(loop->values[row * loop->tags.size() + c].text);
  }
  return out;
}

// Base structure of most tests here: one model, chain A, one ALA with a single CA. Tests change
// one thing in it and compare, so editing a value here changes the expected texts of many tests.
PartsBuilder cif_one_ala() {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"CA"}, 1}});
  auto& parts = b.parts();
  parts.atoms[0].element = cif_element(6);
  parts.atoms[0].occupancy = 1.0;
  // Has more digits than the writer keeps: the atom row shows 12.3457, six significant digits. The
  // x coordinate below is likewise written as 12.3456789.
  parts.atoms[0].b_iso = 12.345678;
  // -1 means that the atom is in no TLS group. When that holds for all atoms the writer leaves the
  // TLS column out, which keeps the default row at the width the tests count on.
  parts.atoms[0].tls_group_id = -1;
  parts.residues[0].entity_kind = EntityKind::Polymer;
  parts.coordinates.positions[0] = {12.3456789012, -1.5, 0.0001};
  return b;
}

TEST(MmcifWrite, EntryAndBlockTexts) {
  // A structure without atoms written with its atoms would read back as no structure: refused.
  const auto empty = BioStructure::from_parts(BioStructureParts{});
  ASSERT_TRUE(empty);
  const auto refused = write_mmcif_structure(*empty, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "a structure without atoms has no mmCIF form: a block without _atom_site rows reads as no structure");
  // With the atoms switch off, the same empty structure is accepted and gives a bare block header.
  // The refusal above therefore belongs to writing atoms, not to the structure.
  BioMmcifWriteParams no_atoms;
  no_atoms.atoms = false;
  EXPECT_EQ(write_cif(BioStructureParts{}, no_atoms), "data_\n");
  BioMmcifWriteParams hash = no_atoms;
  // misuse_hash puts a # line after the block header and another at the end. With no categories in
  // between, the two follow each other directly.
  hash.misuse_hash = true;
  EXPECT_EQ(write_cif(BioStructureParts{}, hash), "data_\n#\n#\n");

  BioMmcifWriteParams entry_only = BioMmcifWriteParams::all(false);
  entry_only.entry = true;
  EXPECT_EQ(write_cif(cif_one_ala().parts(), entry_only), "data_\n_entry.id ''\n");
  // Block name and entry id are separate. With block_name off the header is a bare data_; turning
  // it on gives an unnamed structure the name model, and the entry id then falls back to that same
  // name.
  entry_only.block_name = true;
  EXPECT_EQ(write_cif(cif_one_ala().parts(), entry_only), "data_model\n_entry.id model\n");

  struct Case {
    const char* name;
    const char* stored_id;
    const char* expected;
  };
  // The block name is the structure's name if it can stand in a data_ header, otherwise model:
  // "two words" has a blank and is replaced. The entry id is the stored _entry.id if there is one,
  // otherwise the block name. So "two words" with 9XYZ gives data_model and id 9XYZ, and a stored
  // id with a blank is kept and quoted.
  const Case cases[] = {
      {"1ABC", nullptr, "data_1ABC\n_entry.id 1ABC\n"},        {"two words", nullptr, "data_model\n_entry.id model\n"},
      {"", nullptr, "data_model\n_entry.id model\n"},          {"two words", "9XYZ", "data_model\n_entry.id 9XYZ\n"},
      {"x", "with blank", "data_x\n_entry.id 'with blank'\n"},
  };
  for (const Case& c : cases) {
    PartsBuilder b = cif_one_ala();
    b.parts().source_state.name = c.name;
    if (c.stored_id != nullptr) b.parts().source_state.info["_entry.id"] = c.stored_id;
    EXPECT_EQ(write_cif(b.parts(), entry_only), c.expected) << c.name;
  }
}

TEST(MmcifWrite, HeaderCategories) {
  PartsBuilder b = cif_one_ala();
  b.parts().source_state.info["_entry.id"] = "1TST";
  b.parts().metadata.authors = {"Smith, J.", "Doe J", "Roe"};
  BioMmcifWriteParams p = BioMmcifWriteParams::all(false);
  p.entry = p.database_status = p.author = p.cell = p.symmetry = true;
  // database_status is on but nothing is stored for it, so that category is absent. A structure
  // without a crystal still gets a cell, with lengths 1 and angles 90. Authors are numbered from
  // 1, and just the names with blanks are quoted.
  EXPECT_EQ(write_cif(b.parts(), p),
            "data_\n_entry.id 1TST\n\n"
            "loop_\n_audit_author.pdbx_ordinal\n_audit_author.name\n1 'Smith, J.'\n2 'Doe J'\n3 Roe\n\n"
            "_cell.entry_id 1TST\n_cell.length_a 1\n_cell.length_b 1\n_cell.length_c 1\n_cell.angle_alpha 90\n"
            "_cell.angle_beta 90\n_cell.angle_gamma 90\n\n"
            "_symmetry.entry_id 1TST\n_symmetry.space_group_name_H-M ''\n");

  // One stored value is enough to bring out the status category, now with the entry id in front.
  b.parts().source_state.info["_pdbx_database_status.recvd_initial_deposition_date"] = "2001-02-03";
  BioCrystalInfo crystal;
  ASSERT_TRUE(crystal.set_cell(52.5, 60, 70, 90, 90, 90));
  // Only the Hermann-Mauguin name is set here. The writer works out the table number from it,
  // which is why 19 is expected further down.
  crystal.set_space_group_hm("P 21 21 21");
  crystal.set_z_pdb("4");
  b.parts().crystal = crystal;
  const std::string text = write_cif(b.parts(), p);
  EXPECT_NE(text.find("_pdbx_database_status.entry_id 1TST\n"
                      "_pdbx_database_status.recvd_initial_deposition_date 2001-02-03\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("_cell.length_a 52.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("_cell.Z_PDB 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("_symmetry.space_group_name_H-M 'P 21 21 21'\n_symmetry.Int_Tables_number 19\n"),
            std::string::npos)
      << text;
}

TEST(MmcifWrite, AtomSiteValues) {
  const std::string text = write_cif(cif_one_ala().parts(), cif_atoms_only());
  // With group_PDB the row has 19 values. The four dots are the alternate location, subchain,
  // entity and label sequence number, none of which is set. The question marks are the insertion
  // code and the charge. The last value is the model number, written as 0 when the model has none.
  EXPECT_EQ(cif_atom_row(text),
            (std::vector<std::string>{"ATOM", "1", "C", "CA", ".", "ALA", ".", ".", ".", "?", "12.3456789", "-1.5",
                                      "0.0001", "1", "12.3457", "?", "1", "A", "0"}));

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything. Each one
    // makes a single change to the structure from cif_one_ala.
    void (*edit)(BioStructureParts&);
    std::size_t column;  // in the row without group_PDB
    const char* expected;
  };
  // Column numbers count from 0 in the 18-value row: 1 element, 2 atom name, 3 alternate location,
  // 5 subchain, 6 entity, 7 label number, 8 insertion code, 9 to 11 coordinates, 12 occupancy, 13
  // B factor, 14 charge, 15 author number, 16 chain, 17 model. An author number of INT32_MIN is
  // written like a missing one, and a blank insertion code like none.
  const Case cases[] = {
      {"primed atom name", [](BioStructureParts& p) { p.atoms[0].name = *AtomName::from_ascii("O5'"); }, 2, "\"O5'\""},
      {"dummy element", [](BioStructureParts& p) { p.atoms[0].element = types::Element(); }, 1, "*"},
      {"iron", [](BioStructureParts& p) { p.atoms[0].element = cif_element(26); }, 1, "FE"},
      {"alt loc", [](BioStructureParts& p) { p.atoms[0].altloc = 'B'; }, 3, "B"},
      {"subchain", [](BioStructureParts& p) { p.residues[0].source.subchain_id = "C"; }, 5, "C"},
      {"entity by subchain",
       [](BioStructureParts& p) {
         // Two sources disagree on purpose: the residue says entity 9, while the entity that lists
         // subchain C has id 2. The entity table wins. In the "own entity" case no entity lists
         // the subchain, so the residue's 9 is used.
         p.residues[0].source.subchain_id = "C";
         p.residues[0].source.label_entity_id = "9";
         BioEntityRow e;
         e.subchains = {"C"};
         e.source.source_entity_id = "2";
         p.entities.push_back(e);
       },
       6, "2"},
      {"own entity", [](BioStructureParts& p) { p.residues[0].source.label_entity_id = "9"; }, 6, "9"},
      {"label seq", [](BioStructureParts& p) { p.residues[0].source.label_seq_id = 7; }, 7, "7"},
      {"insertion code", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{5, 'A'}; }, 8, "A"},
      {"blank insertion code", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{5, ' '}; }, 8, "?"},
      {"no auth number", [](BioStructureParts& p) { p.residues[0].source.seq_id.reset(); }, 15, "?"},
      {"smallest auth number", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{INT32_MIN, {}}; }, 15,
       "?"},
      {"charge", [](BioStructureParts& p) { p.atoms[0].formal_charge = -1; }, 14, "-1"},
      {"no chain id", [](BioStructureParts& p) { p.chains[0].source.auth_chain_id.reset(); }, 16, "''"},
      {"model number", [](BioStructureParts& p) { p.models[0].source_model_number = 3; }, 17, "3"},
      {"coordinate past the table", [](BioStructureParts& p) { p.coordinates.positions.clear(); }, 9, "NaN"},
      {"occupancy 0.5", [](BioStructureParts& p) { p.atoms[0].occupancy = 0.5; }, 12, "0.5"},
      {"B 1e-5", [](BioStructureParts& p) { p.atoms[0].b_iso = 1e-5; }, 13, "1e-05"},
  };
  for (const Case& c : cases) {
    PartsBuilder b = cif_one_ala();
    c.edit(b.parts());
    auto s = BioStructure::from_parts(b.parts());
    if (!s) {  // a coordinate table shorter than the atoms is refused before writing
      EXPECT_STREQ(c.what, "coordinate past the table");
      continue;
    }
    const auto row = cif_atom_row(*write_mmcif_structure(*s, cif_atoms_only(false)));
    // Fatal, because the next line indexes the row by the column number. A row that came out too
    // short would otherwise be read past its end.
    ASSERT_GT(row.size(), c.column) << c.what;
    EXPECT_EQ(row[c.column], c.expected) << c.what;
  }
}

// A coordinate that the readers refuse (beyond the limit, or no number) is refused by the writer
// too, rather than written as text that does not read back; one at the limit is written.
TEST(MmcifWrite, CoordinatesTheReadersRefuseAreRefused) {
  struct Case {
    // 0, 1 and 2 index the position array and must match the letter x, y or z in the expected
    // message.
    std::size_t axis;
    double value;
    const char* message;  // empty: written and read back
  };
  // The limit is inclusive and applies to the size of the value: 1e15 and -1e15 are written, -2e15
  // and 1e16 are not. NaN has its own case because it compares false with any limit, so a plain
  // "greater than" test would let it through.
  const Case cases[] = {
      {0, 1e16,
       "atom row 0 has the x coordinate 10000000000000000, which is not a finite number within the "
       "coordinate limit of 1e15 and so has no mmCIF form"},
      {2, -2e15,
       "atom row 0 has the z coordinate -2000000000000000, which is not a finite number within the "
       "coordinate limit of 1e15 and so has no mmCIF form"},
      {1, std::nan(""),
       "atom row 0 has the y coordinate NaN, which is not a finite number within the coordinate "
       "limit of 1e15 and so has no mmCIF form"},
      {0, 1e15, ""},
      {1, -1e15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PartsBuilder b = cif_one_ala();
    b.parts().coordinates.positions[0][c.axis] = c.value;
    // from_parts accepts these coordinates, so the refusal checked below comes from the writer.
    const auto s = BioStructure::from_parts(b.parts());
    ASSERT_TRUE(s);
    const auto text = write_mmcif_structure(*s, {});
    if (*c.message == '\0') {
      ASSERT_TRUE(text) << text.error().message();
      // Compared for exact equality: 1e15 is a whole number that a double holds exactly, so a
      // correct write and read loses nothing.
      EXPECT_EQ(cif_read_back(*text).coordinates().positions[0][c.axis], c.value);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().message(), c.message);
      EXPECT_EQ(text.error().kind(), "UnrepresentableCoordinate");
    }
  }
}

TEST(MmcifWrite, AtomRecordKind) {
  struct Case {
    const char* name;
    std::optional<std::uint8_t> het_flag;
    EntityKind kind;
    const char* expected;
  };
  // A stored flag decides alone: 'A' makes even a water ATOM and 'H' makes a polymer ALA HETATM.
  // Without a flag, ATOM needs a standard residue name in an entity that is a polymer or of
  // unknown kind. MSE and ZZQ fail on the name, ALA as a non-polymer on the kind, and HOH as
  // water.
  const Case cases[] = {
      {"HOH", 'A', EntityKind::Water, "ATOM"},       {"ALA", 'H', EntityKind::Polymer, "HETATM"},
      {"ALA", {}, EntityKind::Polymer, "ATOM"},      {"MSE", {}, EntityKind::Polymer, "HETATM"},
      {"HOH", {}, EntityKind::Water, "HETATM"},      {"ZZQ", {}, EntityKind::Polymer, "HETATM"},
      {"ALA", {}, EntityKind::NonPolymer, "HETATM"}, {"GLY", {}, EntityKind::Unknown, "ATOM"},
  };
  for (const Case& c : cases) {
    PartsBuilder b;
    b.model().chain("A", {{c.name, {"X1"}, 1}});
    b.parts().residues[0].het_flag = c.het_flag;
    b.parts().residues[0].entity_kind = c.kind;
    EXPECT_EQ(cif_atom_row(write_cif(b.parts(), cif_atoms_only())).front(), c.expected) << c.name;
  }
}

TEST(MmcifWrite, OptionalColumnsAndAnisotropicRows) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"N", "CA", "C"}, 1}});
  // The second call to model() starts a new model, so there are six atoms: 0 to 2 in the first
  // model and 3 to 5 in the second.
  b.model().chain("A", {{"ALA", {"N", "CA", "C"}, 1}});
  auto& p = b.parts();
  // Just the first model gets a number, so that the second shows what is written for a missing
  // one.
  p.models[0].source_model_number = 1;
  for (auto& a : p.atoms) a.tls_group_id = -1;
  // Atom 4 is the CA of the second model and has atom id 5. It is the first row of the anisotropic
  // loop, which shows that the atoms before it, with all six components zero, get no row.
  p.atoms[4].anisou = {0, 0, 0, 0, 0, 0.25};
  BioMmcifWriteParams params = cif_atoms_only(false);
  // Adds the author atom and residue names, so the row grows from 18 to 20 values and the model
  // number moves from column 17 to column 19.
  params.auth_all = true;
  const std::string text = write_cif(p, params);
  EXPECT_NE(text.find("_atom_site.auth_atom_id\n_atom_site.auth_comp_id\n"), std::string::npos);
  EXPECT_EQ(text.find("calc_flag"), std::string::npos);
  EXPECT_EQ(text.find("pdbx_tls_group_id"), std::string::npos);
  EXPECT_EQ(cif_atom_row(text, 5)[0], "6");
  EXPECT_EQ(cif_atom_row(text, 5)[19], "0");  // the second model has no number
  EXPECT_NE(text.find("_atom_site_anisotrop.pdbx_PDB_model_num\n5 * 0 0 0 0 0 0.25 0\n"), std::string::npos) << text;

  // Optional columns are decided for the whole loop. One atom with a calc flag or a TLS group adds
  // the column for all rows, and the deuterium fraction is switched on through has_d_fraction.
  // That gives 18 + 3 = 21 values, and atom 0, still without a TLS group, shows a question mark in
  // column 19.
  p.atoms[0].calc_flag = BioCalcFlag::Calculated;
  p.atoms[1].tls_group_id = 2;
  p.source_state.has_d_fraction = true;
  p.atoms[0].fraction = 0.5;
  const std::string extra = write_cif(p, cif_atoms_only(false));
  const auto row = cif_atom_row(extra);
  ASSERT_EQ(row.size(), 21u);
  EXPECT_EQ(row[18], "c");
  EXPECT_EQ(row[19], "?");
  EXPECT_EQ(row[20], "0.5");
  EXPECT_EQ(cif_atom_row(extra, 1)[19], "2");
}

TEST(MmcifWrite, AtomTypes) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"N", "C", "O", "D", "H"}, 1}});
  auto& p = b.parts();
  const std::uint8_t zs[] = {7, 6, 8, 1, 1};
  for (std::size_t i = 0; i < 5; ++i) p.atoms[i].element = cif_element(zs[i]);
  // Deuterium is element 1 with mass number 2, not an element of its own, yet it gets its own
  // symbol D.
  p.atoms[3].isotope_mass_number = 2;
  BioMmcifWriteParams params = BioMmcifWriteParams::all(false);
  params.atom_type = true;
  // Each symbol appears once, by atomic number and not in atom order (N, C, O, D, H), with D after
  // the rest.
  EXPECT_EQ(write_cif(p, params), "data_\nloop_\n_atom_type.symbol\nH\nC\nN\nO\nD\n");
  // The plain hydrogen becomes an atom without an element, so H leaves the list and X comes first.
  // The remaining atom of element 1 is the deuterium, which does not count as H.
  p.atoms[4].element = types::Element();
  EXPECT_EQ(write_cif(p, params), "data_\nloop_\n_atom_type.symbol\nX\nC\nN\nO\nD\n");
}

// Takes a pointer to a bool member, so one helper can isolate any switch and the expected text can
// be the entire output of that group.
BioMmcifWriteParams only_group(bool BioMmcifWriteParams::* flag) {
  BioMmcifWriteParams p = BioMmcifWriteParams::all(false);
  p.*flag = true;
  return p;
}

TEST(MmcifWrite, EntityCategories) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"CA"}, 1}, {"MSE", {"CA"}, 2}, {"GLY", {"CA"}, 3}});
  b.chain("B", {{"HOH", {"O"}, 1}, {"ALA", {"CA"}, 2}});
  // A reference into the builder, not a copy. The model added near the end of the test therefore
  // shows up in p as well.
  auto& p = b.parts();
  // One subchain per residue in order: three residues in chain A, two in chain B. Subchain A
  // occurs in both chains and C is listed by no entity.
  const char* subs[] = {"A", "A", "B", "C", "A"};
  for (std::size_t i = 0; i < 5; ++i) p.residues[i].source.subchain_id = subs[i];
  BioEntityRow poly;
  poly.kind = EntityKind::Polymer;
  poly.polymer_kind = PolymerKind::PeptideL;
  // An entry with a comma gives alternatives at one position. The one-letter sequence uses the
  // first, MSE, so the result is A(MSE)G.
  poly.full_sequence = {"ALA", "MSE,SER", "GLY"};
  poly.subchains = {"A", "Z"};
  poly.source.source_entity_id = "1";
  BioEntityRow unknown_poly = poly;
  unknown_poly.polymer_kind = PolymerKind::Unknown;
  unknown_poly.source.source_entity_id = "2";
  unknown_poly.subchains = {"B"};
  BioEntityRow dna;
  dna.kind = EntityKind::Polymer;
  dna.polymer_kind = PolymerKind::Dna;
  dna.full_sequence = {"DA", "DC", "A"};
  dna.source.source_entity_id = "3";
  BioEntityRow water;
  water.kind = EntityKind::Water;
  water.source.source_entity_id = "4";
  p.entities = {poly, unknown_poly, dna, water};
  EXPECT_EQ(write_cif(p, only_group(&BioMmcifWriteParams::entity)),
            "data_\nloop_\n_entity.id\n_entity.type\n1 polymer\n2 polymer\n3 polymer\n4 water\n");
  // Entity 2 is missing because its polymer kind is unknown. Subchain A lies in chains A and B,
  // and the chain holding its last residue, B, is the one written; subchain Z has no residue and
  // adds nothing. In DNA, DA and DC get plain letters, while A is not a DNA residue and goes in
  // parentheses.
  EXPECT_EQ(write_cif(p, only_group(&BioMmcifWriteParams::entity_poly)),
            "data_\nloop_\n_entity_poly.entity_id\n_entity_poly.type\n_entity_poly.pdbx_strand_id\n"
            "_entity_poly.pdbx_seq_one_letter_code\n1 polypeptide(L) B A(MSE)G\n3 polydeoxyribonucleotide ? AC(A)\n");
  // Names come from the residues and from the entity sequences, sorted and without repeats. A, DA
  // and DC are found just in a sequence. SER, which occurs only as the second alternative of a
  // position, is not listed.
  EXPECT_EQ(write_cif(p, only_group(&BioMmcifWriteParams::chem_comp)),
            "data_\nloop_\n_chem_comp.id\n_chem_comp.type\nA .\nALA .\nDA .\nDC .\nGLY .\nHOH .\nMSE .\n");
  // Subchains A, A, B over chain A, then C, A over chain B: a row each time the id changes.
  EXPECT_EQ(write_cif(p, only_group(&BioMmcifWriteParams::struct_asym)),
            "data_\nloop_\n_struct_asym.id\n_struct_asym.entity_id\nA 1\nB 2\nC ?\nA 1\n");
  // A subchain only a later model holds follows, once: the entity that lists it keeps it on reading.
  b.model().chain("A", {{"ALA", {"CA"}, 1}, {"GLY", {"CA"}, 2}});
  // The first model holds residues 0 to 4, so 5 and 6 are the two just added. D is new and gets a
  // row; A is already listed and is not repeated.
  p.residues[5].source.subchain_id = "D";
  p.residues[6].source.subchain_id = "A";
  EXPECT_EQ(write_cif(p, only_group(&BioMmcifWriteParams::struct_asym)),
            "data_\nloop_\n_struct_asym.id\n_struct_asym.entity_id\nA 1\nB 2\nC ?\nA 1\nD ?\n");
}

TEST(MmcifWrite, Assemblies) {
  struct Count {
    const char* details;
    std::int32_t stored;
    const char* expected;
  };
  // A stored count other than 0 wins, so "dimeric" with 5 gives 5. Otherwise the count is read
  // from the words, whatever their case: a name such as eicosameric (20) or a leading number such
  // as 24-meric. Words that give no number are written as a question mark.
  const Count counts[] = {{"Dimeric", 0, "2"},      {"24-meric", 0, "24"}, {"unknown", 0, "?"},
                          {"eicosameric", 0, "20"}, {"dimeric", 5, "5"},   {"", 0, "?"}};
  for (const Count& c : counts) {
    PartsBuilder b = cif_one_ala();
    BioAssembly a;
    a.name = "1";
    a.oligomeric_details = c.details;
    a.oligomeric_count = c.stored;
    // NaN marks a value as unknown. With all three unknown there are no property rows to write.
    a.buried_surface_area = a.surface_area = a.solvent_free_energy_change = std::nan("");
    b.parts().assemblies = {a};
    const std::string text = write_cif(b.parts(), only_group(&BioMmcifWriteParams::assembly));
    // Builds the expected spelling, since the writer puts the details in lower case. The cast to
    // unsigned char is needed because std::tolower is undefined for negative char values.
    const std::string lower = [&] {
      std::string t = c.details;
      for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return t.empty() ? std::string("?") : t;
    }();
    EXPECT_NE(text.find("\n1 ? ? " + lower + " " + c.expected + "\n"), std::string::npos) << c.details << "\n" << text;
  }

  PartsBuilder b = cif_one_ala();
  // The first generator below names chain A, but the file lists subchains. This link from chain to
  // subchain is what makes the expected asym_id_list S.
  b.parts().residues[0].source.subchain_id = "S";
  BioAssembly a;
  a.name = "1";
  a.author_determined = true;
  a.buried_surface_area = 1500.5;
  a.surface_area = std::nan("");
  a.solvent_free_energy_change = -12;
  BioTransform shifted;
  shifted.translation = {10, 0, 0};
  BioTransform nearly = shifted;
  // A shift of 1e-10 is too small to make a new operator. The generator therefore refers to
  // operators 1,2,2 and the operator list has two rows instead of three.
  nearly.translation[0] += 1e-10;
  BioAssemblyGenerator by_chain;
  by_chain.chains = {"A"};
  by_chain.operators = {{{}, {}, BioTransform{}}, {{}, {}, shifted}, {{}, {}, nearly}};
  // No operators and no chains: the operator expression becomes a dot, and the subchains are
  // written as given even though no residue has them.
  BioAssemblyGenerator none;
  none.subchains = {"X", "Y"};
  a.generators = {by_chain, none};
  b.parts().assemblies = {a};
  // The surface area is NaN and is left out, so just the buried area (ABSA) and the energy (MORE)
  // appear as properties. An operator that is the identity gets its own type; any other is called
  // a crystal symmetry operation.
  EXPECT_EQ(
      write_cif(b.parts(), only_group(&BioMmcifWriteParams::assembly)),
      "data_\nloop_\n_pdbx_struct_assembly.id\n_pdbx_struct_assembly.details\n"
      "_pdbx_struct_assembly.method_details\n_pdbx_struct_assembly.oligomeric_details\n"
      "_pdbx_struct_assembly.oligomeric_count\n1 author_defined_assembly ? ? ?\n\n"
      "loop_\n_pdbx_struct_assembly_prop.biol_id\n_pdbx_struct_assembly_prop.type\n"
      "_pdbx_struct_assembly_prop.value\n1 'ABSA (A^2)' 1500.5\n1 MORE -12\n\n"
      "loop_\n_pdbx_struct_assembly_gen.assembly_id\n_pdbx_struct_assembly_gen.oper_expression\n"
      "_pdbx_struct_assembly_gen.asym_id_list\n1 1,2,2 S\n1 . X,Y\n\n"
      "loop_\n_pdbx_struct_oper_list.id\n_pdbx_struct_oper_list.type\n_pdbx_struct_oper_list.matrix[1][1]\n"
      "_pdbx_struct_oper_list.matrix[1][2]\n_pdbx_struct_oper_list.matrix[1][3]\n_pdbx_struct_oper_list.vector[1]\n"
      "_pdbx_struct_oper_list.matrix[2][1]\n_pdbx_struct_oper_list.matrix[2][2]\n_pdbx_struct_oper_list.matrix[2][3]\n"
      "_pdbx_struct_oper_list.vector[2]\n_pdbx_struct_oper_list.matrix[3][1]\n_pdbx_struct_oper_list.matrix[3][2]\n"
      "_pdbx_struct_oper_list.matrix[3][3]\n_pdbx_struct_oper_list.vector[3]\n"
      "1 'identity operation' 1 0 0 0 0 1 0 0 0 0 1 0\n"
      "2 'crystal symmetry operation' 1 0 0 10 0 1 0 0 0 0 1 0\n");
}

TEST(MmcifWrite, BiologyTlsAndSoftware) {
  PartsBuilder b = cif_one_ala();
  auto& m = b.parts().metadata;
  m.remark_300_detail = "see remark 350";
  BioRefinementInfo ref;
  ref.id = "X-RAY DIFFRACTION";
  BioTlsGroup g;
  g.id = "1";
  const double nan = std::nan("");
  // An unknown origin is written as three question marks. The T values 1 to 6 follow in order,
  // then the zeros of the L and S tensors, which are not set here.
  g.origin = {nan, nan, nan};
  g.t = {1, 2, 3, 4, 5, 6};
  // Each selection becomes one row with a running number, its group, the refinement id and both
  // ends of the range. The insertion code has its own column after the number, so residue 20B is
  // written as 20 B.
  g.selections = {{*PdbChainId::from_ascii("A"), PdbSeqId{1, {}}, PdbSeqId{20, 'B'}, ""},
                  {*PdbChainId::from_ascii("B"), PdbSeqId{5, {}}, PdbSeqId{9, {}}, "all"}};
  ref.tls_groups = {g};
  m.refinement = {ref};
  m.software = {{"REFMAC", "5.8", "", "", "", "", BioSoftwareClassification::Refinement},
                {"PHASER", "", "", "", "", "", BioSoftwareClassification::Phasing}};
  BioMmcifWriteParams p = BioMmcifWriteParams::all(false);
  p.struct_biol = p.tls = p.software = true;
  const std::string text = write_cif(b.parts(), p);
  // Everything before the first loop_ is the biology category, so this one comparison also shows
  // that nothing else is written ahead of it.
  EXPECT_EQ(text.substr(0, text.find("loop_")), "data_\n_struct_biol.id 1\n_struct_biol.details 'see remark 350'\n\n");
  EXPECT_NE(text.find("\n1 'X-RAY DIFFRACTION' ? ? ? 1 2 3 4 5 6 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n1 1 'X-RAY DIFFRACTION' A 1 ? A 20 B ?\n2 1 'X-RAY DIFFRACTION' B 5 ? B 9 ? all\n"),
            std::string::npos)
      << text;
  // No program has a date or contact here, so the loop ends at the version column.
  EXPECT_NE(text.find("_software.version\n1 refinement REFMAC 5.8\n2 phasing PHASER .\n"), std::string::npos) << text;
  // One date on one program brings in the date, description and contact columns for both rows,
  // with question marks for what is not known. The name of the new classification has a blank and
  // is quoted.
  m.software[1].date = "2020-01-01";
  m.software[0].classification = BioSoftwareClassification::DataCollection;
  const std::string dated = write_cif(b.parts(), p);
  EXPECT_NE(dated.find("_software.contact_author_email\n1 'data collection' REFMAC 5.8 ? ? ? ?\n"
                       "2 phasing PHASER . 2020-01-01 ? ? ?\n"),
            std::string::npos)
      << dated;
}

// Texts read from a file may hold anything a CIF token cannot: each must come back as one value.
TEST(MmcifWrite, HostileTextsReadBack) {
  // Each text would break or change meaning if written bare: a blank ends a value, # starts a
  // comment, a leading underscore reads as a tag, and a bare ? or . reads as a missing value.
  const std::string texts[] = {"two words",
                               "it's",
                               "say \"hi\"",
                               "both ' and \"",
                               "#hash",
                               "line\n;injected",
                               "lone\rreturn",
                               "_tag",
                               "$x",
                               "[x",
                               "",
                               "?",
                               "."};
  for (const std::string& t : texts) {
    PartsBuilder b = cif_one_ala();
    // The second author is a guard: if the first text spilled into further values, the loop would
    // no longer have exactly two rows.
    b.parts().metadata.authors = {t, "next"};
    b.parts().residues[0].source.subchain_id = t;
    BioMmcifWriteParams p = BioMmcifWriteParams::all(false);
    p.author = p.atoms = true;
    auto s = BioStructure::from_parts(b.parts());
    ASSERT_TRUE(s);
    auto text = write_mmcif_structure(*s, p);
    if (!text) {  // the one refusal: a line starting with ";" cannot live inside a text field
      EXPECT_EQ(t, "line\n;injected") << text.error().message();
      continue;
    }
    auto doc = io::parse_cif(*text, "<string>");
    ASSERT_TRUE(doc) << *text;
    const io::CifLoop* authors = doc->blocks[0].items[0].loop();
    ASSERT_NE(authors, nullptr) << *text;
    ASSERT_EQ(authors->row_count(), 2u) << *text;
    // The loop has two columns, number and name, so value 1 is the name in the first row.
    // cif_value_as_string removes the quotes before comparing.
    EXPECT_EQ(io::cif_value_as_string(authors->values[1].text), t) << *text;
    // The same text is also the subchain id in the atom row. 18 values show that it stayed one
    // value there too.
    EXPECT_EQ(cif_atom_row(*text).size(), 18u) << *text;
  }
}

TEST(MmcifWrite, FileEntry) {
  const auto dir = std::filesystem::temp_directory_path() / "qm_mmcif_write_test";
  // Succeeds if the directory already exists, for instance after an earlier run that stopped at an
  // ASSERT before the cleanup at the end.
  std::filesystem::create_directories(dir);
  const auto path = (dir / "out.cif").string();
  auto s = cif_one_ala().build();
  ASSERT_TRUE(write_mmcif_file(s, {}, path));
  // The file entry must write exactly the text of the string entry, with nothing added and no line
  // endings translated.
  EXPECT_EQ(cif_file_text(path), *write_mmcif_structure(s, {}));

  // The parent directory does not exist and the writer does not create it, so opening the file
  // fails. The error must be of the FileWrite kind and name the path, followed by the reason.
  const std::string missing = (dir / "no_such_dir" / "out.cif").string();
  auto failed = write_mmcif_file(s, {}, missing);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().get_if<errors::BioMmcifWriteError::FileWrite>(), nullptr);
  EXPECT_NE(failed.error().message().find("failed to write mmCIF file " + missing + ": "), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Takes the original as a and the copy read back as b. The sizes are checked with ASSERT because
// the loops index both sides together. An ASSERT here leaves this function, not the calling test,
// which goes on to its next comparison.
void cif_expect_same_atoms(const BioStructure& a, const BioStructure& b, const std::string& what) {
  ASSERT_EQ(a.atoms().size(), b.atoms().size()) << what;
  ASSERT_EQ(a.residues().size(), b.residues().size()) << what;
  ASSERT_EQ(a.chains().size(), b.chains().size()) << what;
  ASSERT_EQ(a.models().size(), b.models().size()) << what;
  for (std::size_t i = 0; i < a.atoms().size(); ++i) {
    const BioAtomRow& x = a.atoms()[i];
    const BioAtomRow& y = b.atoms()[i];
    // Names are turned into text with each structure's own input format instead of being compared
    // raw. This is what lets a PDB reading be compared with its mmCIF copy.
    EXPECT_EQ(identifier_text(x.name.raw(), a.input_format()), identifier_text(y.name.raw(), b.input_format())) << what;
    EXPECT_EQ(x.element, y.element) << what;
    EXPECT_EQ(x.altloc, y.altloc) << what;
    EXPECT_EQ(x.formal_charge, y.formal_charge) << what;
    // Occupancies, B factors and U components are written with six significant digits.
    const auto six_digits = [](double v) { return 1e-5 * std::max(1.0, std::abs(v)); };
    // The tolerance grows with the value: 1e-5 for values up to 1, and 1e-5 times the value above
    // that, so a B factor of 123.4567 may differ by about 0.0012.
    EXPECT_NEAR(x.occupancy, y.occupancy, six_digits(x.occupancy)) << what;
    EXPECT_NEAR(x.b_iso, y.b_iso, six_digits(x.b_iso)) << what;
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(x.anisou[k], y.anisou[k], six_digits(x.anisou[k])) << what;
    // Coordinates are written with more digits than the values above, so a fixed 1e-6 is enough.
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(a.coordinates().positions[i][k], b.coordinates().positions[i][k], 1e-6) << what;
  }
  for (std::size_t i = 0; i < a.residues().size(); ++i) {
    const BioResidueRow& x = a.residues()[i];
    const BioResidueRow& y = b.residues()[i];
    EXPECT_EQ(identifier_text(x.name.raw(), a.input_format()), identifier_text(y.name.raw(), b.input_format())) << what;
    EXPECT_EQ(x.atom_span, y.atom_span) << what;
    EXPECT_EQ(x.source.seq_id, y.source.seq_id) << what;
  }
  for (std::size_t i = 0; i < a.chains().size(); ++i)
    EXPECT_EQ(a.chains()[i].source.auth_chain_id, b.chains()[i].source.auth_chain_id) << what;
}

// Chain and residue names are dereferenced unchecked, so they must be valid identifiers. The
// insertion code stays unset; a test whose residue has one must add it afterwards, or the address
// will not match.
AtomAddress cif_address(std::string_view chain, std::int32_t seq, std::string_view residue, std::string atom) {
  AtomAddress a;
  a.chain_name = *PdbChainId::from_ascii(chain);
  a.residue.sequence_number = seq;
  a.residue.name = *ResidueName::from_ascii(residue);
  a.logical_atom_name = std::move(atom);
  return a;
}

// The rows of one loop of `text`, each value as written.
std::vector<std::vector<std::string>> cif_loop_rows(const std::string& text, std::string_view category) {
  auto doc = io::parse_cif(text, "<string>");
  EXPECT_TRUE(doc) << text;
  std::vector<std::vector<std::string>> out;
  if (!doc) return out;
  for (const io::CifItem& item : doc->blocks.front().items) {
    const io::CifLoop* loop = item.loop();
    // Pass the category with its final dot, so that "_struct_conn." does not also pick up
    // "_struct_conn_type.". A category written as tag and value pairs is not a loop and gives no
    // rows.
    if (loop == nullptr || !loop->tags.front().starts_with(category)) continue;
    for (std::size_t r = 0; r < loop->row_count(); ++r) {
      std::vector<std::string> row;
      for (std::size_t c = 0; c < loop->tags.size(); ++c) row.push_back(loop->values[r * loop->tags.size() + c].text);
      out.push_back(std::move(row));
    }
  }
  return out;
}

TEST(MmcifWrite, ConnectionsCisPeptidesAndModifiedResidues) {
  PartsBuilder b;
  b.model().chain("A", {{"CYS", {"SG"}, 1}, {"CYS", {"SG"}, 2}, {"CYS", {"SG"}, 3}});
  auto& p = b.parts();
  // A 10 A cubic P -1 cell: atom 2 sits on the inversion image of atom 1 one cell over, atom 3 on a
  // pure lattice copy five cells away.
  p.coordinates.positions = {{1, 1, 1}, {9, -1, -11}, {-49, 1, 1}};
  BioCrystalInfo crystal;
  ASSERT_TRUE(crystal.set_cell(10, 10, 10, 90, 90, 90));
  crystal.set_space_group_hm("P -1");
  crystal.setup_symmetry_images({});
  // The images leave out the identity. P -1 has one other operation, the inversion, and it is
  // written as operator 2.
  ASSERT_EQ(crystal.symmetry_images.size(), 1u);
  p.crystal = crystal;
  const auto conn = [](BioConnectionKind kind, BioAsu asu, AtomAddress one, AtomAddress two) {
    BioConnection c;
    c.kind = kind;
    c.asu = asu;
    c.partner1 = std::move(one);
    c.partner2 = std::move(two);
    return c;
  };
  // Five links from atom 1: to atom 2 in the same unit, to the nearest image of atom 2, to atom 3,
  // to a residue that does not exist, and to an atom name that residue 2 does not have. The fourth
  // gives no row; the fifth keeps its row but without symmetry or distance.
  p.connections = {
      conn(BioConnectionKind::Hydrog, BioAsu::Same, cif_address("A", 1, "CYS", "SG"), cif_address("A", 2, "CYS", "SG")),
      conn(BioConnectionKind::Hydrog, BioAsu::Any, cif_address("A", 1, "CYS", "SG"), cif_address("A", 2, "CYS", "SG")),
      conn(BioConnectionKind::Hydrog, BioAsu::Any, cif_address("A", 1, "CYS", "SG"), cif_address("A", 3, "CYS", "SG")),
      conn(BioConnectionKind::Hydrog, BioAsu::Any, cif_address("A", 1, "CYS", "SG"), cif_address("A", 9, "CYS", "SG")),
      conn(BioConnectionKind::Hydrog, BioAsu::Any, cif_address("A", 1, "CYS", "SG"), cif_address("A", 2, "CYS", "CB")),
  };
  const std::string text = write_cif(p, only_group(&BioMmcifWriteParams::conn));
  const auto rows = cif_loop_rows(text, "_struct_conn.");
  ASSERT_EQ(rows.size(), 4u) << text;  // the partner in residue 9 is not in the model
  // Partner 2: label columns at 11..15, symmetry at 19, distance at 21.
  EXPECT_EQ(rows[0][19], "1_555");
  // Plain distance between the atoms as they are stored: the differences are 8, -2 and -12, their
  // squares add up to 212, and the root is 14.5602.
  EXPECT_EQ(rows[0][21], "14.5602");
  // The symmetry code is the operator number, then one digit per axis with 5 meaning no shift. A
  // shift of (+1, 0, -1) gives 6, 5, 4.
  EXPECT_EQ(rows[1][19], "2_654");
  EXPECT_EQ(rows[1][21], "0.0000");
  // A shift of +5 gives 10, which does not fit in one digit, so the three numbers are separated by
  // underscores instead of run together.
  EXPECT_EQ(rows[2][19], "1_10_5_5");
  EXPECT_EQ((std::vector<std::string>{rows[3][14], rows[3][15], rows[3][19], rows[3][21]}),
            (std::vector<std::string>{"?", "?", "?", "?"}));
  EXPECT_EQ(cif_loop_rows(text, "_struct_conn_type."), (std::vector<std::vector<std::string>>{{"hydrog"}}));

  // No crystal: a connection that must cross to another unit has no image at all.
  p.crystal.reset();
  p.connections = {
      conn(BioConnectionKind::Disulf, BioAsu::Different, cif_address("A", 1, "CYS", "SG"),
           cif_address("A", 2, "CYS", "SG")),
      conn(BioConnectionKind::Covale, BioAsu::Any, cif_address("A", 1, "CYS", "SG"), cif_address("A", 2, "CYS", "SG"))};
  const std::string bare = write_cif(p, only_group(&BioMmcifWriteParams::conn));
  const auto bare_rows = cif_loop_rows(bare, "_struct_conn.");
  ASSERT_EQ(bare_rows.size(), 2u) << bare;
  EXPECT_EQ(bare_rows[0][19], "?");
  EXPECT_EQ(bare_rows[0][21], "?");
  // Without a crystal, a link that may lie in any unit falls back to the atoms as stored and still
  // gets its distance.
  EXPECT_EQ(bare_rows[1][21], "14.5602");
  // Each kind is listed once, and not in the order of the connections: the disulfide comes first
  // in the input but second here.
  EXPECT_EQ(cif_loop_rows(bare, "_struct_conn_type."), (std::vector<std::vector<std::string>>{{"covale"}, {"disulf"}}));

  // Cis peptides of a two-model structure: one names a model that is not there.
  b.model().chain("A", {{"CYS", {"SG"}, 1}, {"CYS", {"SG"}, 2}, {"CYS", {"SG"}, 3}});
  p.models[0].source_model_number = 1;
  p.models[1].source_model_number = 2;
  BioCisPep cis;
  cis.partner_c = cif_address("A", 1, "CYS", "");
  cis.partner_n = cif_address("A", 2, "CYS", "");
  // There is no model 7, so this entry is dropped. The one that remains belongs to model 2 and is
  // numbered 1, since numbers are given to the rows written and not to the input entries.
  cis.model_num = 7;
  cis.reported_angle = std::nan("");
  BioCisPep second = cis;
  second.model_num = 2;
  second.reported_angle = -2.5;
  p.cispeps = {cis, second};
  p.connections.clear();
  BioModRes mod;
  mod.chain_name = *PdbChainId::from_ascii("A");
  mod.res_id.sequence_number = 3;
  mod.parent_comp_id = "CYS";
  p.mod_residues = {mod};
  BioMmcifWriteParams both = only_group(&BioMmcifWriteParams::cis);
  both.modres = true;
  const std::string cis_text = write_cif(p, both);
  EXPECT_EQ(cif_loop_rows(cis_text, "_struct_mon_prot_cis."),
            (std::vector<std::vector<std::string>>{
                {"1", "2", ".", ".", "CYS", "A", "1", "?", ".", ".", "CYS", "A", "2", "?", ".", "-2.5"}}))
      << cis_text;
  // Position 3 is found through chain and number alone. The residue name is not set in the record
  // and comes out as a question mark, and the parent CYS is kept.
  EXPECT_EQ(cif_loop_rows(cis_text, "_pdbx_struct_mod_residue."),
            (std::vector<std::vector<std::string>>{{"1", "A", "3", "?", ".", "?", "CYS", "?"}}));
}

// Texts that the category layouts once wrote as they were (sequence pieces, crystal and
// diffraction ids, asym ids) go through the same quoting: one value each, read back.
TEST(MmcifWrite, HostileTextsInEveryCategory) {
  // None of these has a comma. In a sequence entry a comma separates alternatives, so such a text
  // would be split into several rows and could not come back as one value.
  const std::string texts[] = {"two words", "it's", "#hash", "lone\rreturn", "_tag", "both ' and \""};
  for (const std::string& t : texts) {
    PartsBuilder b = cif_one_ala();
    auto& p = b.parts();
    p.residues[0].source.subchain_id = t;
    BioEntityRow e;
    e.kind = EntityKind::Polymer;
    e.polymer_kind = PolymerKind::PeptideL;
    e.source.source_entity_id = "1";
    e.full_sequence = {t};
    // The same text is the subchain of the residue and of the entity. Quoting must not disturb
    // that link, and the asym row must still be a single one.
    e.subchains = {t};
    p.entities = {e};
    BioExperimentalCrystalInfo crystal;
    crystal.id = t;
    // The crystal growth loop is written when a pH is known, so this value is needed for the probe
    // of that category.
    crystal.ph = 7;
    BioDiffractionInfo d;
    d.id = t;
    // A single blank is a real value that vanishes unless it is quoted. It is checked after the
    // probes.
    d.mono_or_laue = ' ';
    crystal.diffractions = {d};
    p.metadata.crystals = {crystal};
    const std::string text = write_cif(p, {});
    auto doc = io::parse_cif(text, "<string>");
    ASSERT_TRUE(doc) << text;
    // columns is the full width of the category's row and column is where the text should be.
    // Checking both the row count and the width catches a text that turned into more than one
    // value.
    struct Probe {
      const char* category;
      std::size_t columns, column;
    };
    const Probe probes[] = {{"_entity_poly_seq.", 4, 2},    {"_struct_asym.", 2, 0}, {"_exptl_crystal.", 2, 0},
                            {"_exptl_crystal_grow.", 3, 0}, {"_diffrn.", 3, 1},      {"_diffrn_source.", 6, 0}};
    for (const Probe& probe : probes) {
      const auto rows = cif_loop_rows(text, probe.category);
      ASSERT_EQ(rows.size(), 1u) << probe.category << "\n" << text;
      ASSERT_EQ(rows[0].size(), probe.columns) << probe.category;
      EXPECT_EQ(io::cif_value_as_string(rows[0][probe.column]), t) << probe.category << "\n" << text;
    }
    EXPECT_EQ(io::cif_value_as_string(cif_loop_rows(text, "_diffrn_radiation.")[0][2]), " ");
  }
}

TEST(MmcifWrite, SecondaryStructureNcsAndOrigx) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"CA"}, 1}, {"GLY", {"CA"}, 2}, {"SER", {"CA"}, 3}});
  auto& p = b.parts();
  // Residue 2 now has the insertion code A. The strands below must carry the same code at their
  // end to find it.
  p.residues[1].source.seq_id = PdbSeqId{2, 'A'};
  p.residues[0].source.label_seq_id = 1;
  BioHelix lost;
  lost.start = cif_address("A", 1, "ALA", "");
  // There is no chain B, so one end cannot be found and the helix is dropped. The kept helix is
  // therefore H1 although it is second in the list.
  lost.end = cif_address("B", 3, "SER", "");
  BioHelix kept;
  kept.start = cif_address("A", 1, "ALA", "");
  kept.end = cif_address("A", 3, "SER", "");
  kept.pdb_helix_class = BioHelixClass::RAlpha;
  // A negative length means unknown and is written as a question mark.
  kept.length = -1;
  p.helices = {lost, kept};
  BioStrand s1;
  s1.start = cif_address("A", 1, "ALA", "");
  s1.end = cif_address("A", 2, "GLY", "");
  s1.end.residue.insertion_code = 'A';
  BioStrand s2 = s1;
  s2.sense = -1;
  s2.hbond_atom1 = cif_address("A", 1, "ALA", "CA");
  s2.hbond_atom2 = cif_address("A", 3, "SER", "CA");
  // Strand order is a relation between neighbours, so the sheet with one strand adds no order row
  // and the sheet with two adds one. The range loop has a row per strand, 1 + 2 = 3.
  p.sheets = {BioSheet{"S1", {s1}}, BioSheet{"", {s1, s2}}};
  BioMmcifWriteParams params = only_group(&BioMmcifWriteParams::struct_conf);
  params.struct_sheet = true;
  const std::string text = write_cif(p, params);
  EXPECT_EQ(cif_loop_rows(text, "_struct_conf."),
            (std::vector<std::vector<std::string>>{
                {"HELX_P", "H1", "A", ".", "ALA", "1", "1", "?", "A", ".", "SER", "?", "3", "?", "1", "?"}}))
      << text;
  EXPECT_NE(text.find("\n_struct_conf_type.id HELX_P\n"), std::string::npos);
  EXPECT_EQ(cif_loop_rows(text, "_struct_sheet."), (std::vector<std::vector<std::string>>{{"S1", "1"}, {".", "2"}}));
  EXPECT_EQ(cif_loop_rows(text, "_struct_sheet_order."),
            (std::vector<std::vector<std::string>>{{".", "1", "2", "anti-parallel"}}));
  const auto ranges = cif_loop_rows(text, "_struct_sheet_range.");
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0][13], "A");
  const auto hbonds = cif_loop_rows(text, "_pdbx_struct_sheet_hbond.");
  ASSERT_EQ(hbonds.size(), 1u);
  EXPECT_EQ(hbonds[0][9], "CA");
  EXPECT_EQ(hbonds[0][14], "3");

  p.helices = {lost};
  // When no helix survives, the type category goes as well, so the block stays empty.
  EXPECT_EQ(write_cif(p, only_group(&BioMmcifWriteParams::struct_conf)), "data_\n");

  BioNcsOperator op;
  op.id = "2";
  op.transform.translation = {1.5, 0, 0};
  p.ncs_operators = {op};
  // The stored id brings out a row for the identity, marked given, ahead of the real operators.
  // The operator from the list is marked generate. Each matrix row is followed by its vector
  // component, so the shift of 1.5 is the fourth number.
  p.source_state.info["_struct_ncs_oper.id"] = "1";
  EXPECT_EQ(cif_loop_rows(write_cif(p, only_group(&BioMmcifWriteParams::ncs)), "_struct_ncs_oper."),
            (std::vector<std::vector<std::string>>{
                {"1", "given", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0"},
                {"2", "generate", "1", "0", "0", "1.5", "0", "1", "0", "0", "0", "0", "1", "0"}}));

  BioMmcifWriteParams origx = only_group(&BioMmcifWriteParams::origx);
  origx.scale = true;
  p.source_state.has_origx = true;
  EXPECT_EQ(write_cif(p, origx), "data_\n");  // an identity ORIGX says nothing
  // A shift of 0.5 makes the matrix differ from the identity. Now both the ORIGX category and,
  // since scale is on, the fractional transform are written.
  p.source_state.origx.translation = {0.5, 0, 0};
  const std::string written = write_cif(p, origx);
  EXPECT_NE(written.find("_database_PDB_matrix.origx[3][3] 1\n_database_PDB_matrix.origx_vector[1] 0.5\n"),
            std::string::npos)
      << written;
  // No cell: the fractional transform is the identity.
  EXPECT_NE(written.find("_atom_sites.fract_transf_matrix[1][1] 1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("_atom_sites.fract_transf_vector[3] 0\n"), std::string::npos) << written;
}

TEST(MmcifWrite, ExperimentReflectionsAndRefinement) {
  PartsBuilder b = cif_one_ala();
  auto& m = b.parts().metadata;
  const double nan = std::nan("");
  // All seven numbers unknown. Tests then fill in just the field they want to see.
  const BioReflectionsInfo unknown{nan, nan, nan, nan, nan, nan, nan};
  BioExperimentInfo x1;
  x1.method = "X-RAY DIFFRACTION";
  x1.number_of_crystals = -1;
  x1.unique_reflections = 1200;
  x1.reflections = unknown;
  x1.reflections.resolution_high = 1.8;
  x1.shells = {unknown, unknown, unknown};
  x1.diffraction_ids = {"1", "2"};
  BioExperimentInfo x2 = x1;
  x2.shells = {unknown, unknown};
  x2.diffraction_ids.clear();
  // Both experiments share the method but differ in shells and diffraction ids. The second has no
  // ids, which is written as a dot, while the first joins its two with a comma.
  m.experiments = {x1, x2};
  BioMmcifWriteParams p = only_group(&BioMmcifWriteParams::reflns);
  p.exptl = true;
  const std::string text = write_cif(b.parts(), p);
  EXPECT_EQ(
      cif_loop_rows(text, "_exptl."),
      (std::vector<std::vector<std::string>>{{"''", "'X-RAY DIFFRACTION'", "?"}, {"''", "'X-RAY DIFFRACTION'", "?"}}));
  const auto reflns = cif_loop_rows(text, "_reflns.");
  ASSERT_EQ(reflns.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{reflns[0][1], reflns[0][2], reflns[0][3], reflns[0][4], reflns[0][5]}),
            (std::vector<std::string>{"1", "1,2", "1200", "1.8", "?"}));
  EXPECT_EQ(reflns[1][2], ".");
  const auto shells = cif_loop_rows(text, "_reflns_shell.");
  // Shells are numbered through all experiments and do not restart: 3 from the first and 2 from
  // the second, so the last row is number 5.
  ASSERT_EQ(shells.size(), 5u);
  EXPECT_EQ(shells[4][0], "5");
  EXPECT_EQ(shells[0][1], "1,2");

  m.experiments.clear();
  // With no experiments the stored method text is used instead. It is split at the semicolon into
  // one row per method, and the crystal count column is gone.
  b.parts().source_state.info["_exptl.method"] = "X-RAY DIFFRACTION; SOLUTION NMR";
  BioExperimentalCrystalInfo crystal;
  crystal.id = "1";
  crystal.ph = nan;
  BioDiffractionInfo d;
  d.id = "1";
  d.temperature = nan;
  d.mono_or_laue = 'M';
  crystal.diffractions = {d};
  BioExperimentalCrystalInfo dry = crystal;
  dry.id = "2";
  // A crystal without diffractions still gets its crystal row but adds nothing to the diffraction
  // loops.
  dry.diffractions.clear();
  m.crystals = {crystal, dry};
  p.diffrn = true;
  const std::string stored = write_cif(b.parts(), p);
  EXPECT_EQ(cif_loop_rows(stored, "_exptl."),
            (std::vector<std::vector<std::string>>{{"''", "'X-RAY DIFFRACTION'"}, {"''", "'SOLUTION NMR'"}}));
  EXPECT_EQ(cif_loop_rows(stored, "_exptl_crystal."), (std::vector<std::vector<std::string>>{{"1", "?"}, {"2", "?"}}));
  // Neither crystal has a known pH, so the growth category is left out completely.
  EXPECT_EQ(stored.find("_exptl_crystal_grow"), std::string::npos);
  EXPECT_EQ(cif_loop_rows(stored, "_diffrn."), (std::vector<std::vector<std::string>>{{"1", "1", "?"}}));
  EXPECT_EQ(cif_loop_rows(stored, "_diffrn_radiation."), (std::vector<std::vector<std::string>>{{"1", "?", "M", "?"}}));

  struct Counts {
    std::int32_t all, work, free;
    const char* obs;
    const char* work_text;
  };
  // A count derived from the others is written only when it is one: never a negative difference.
  const Counts counts[] = {{-1, 9000, 500, "9500", "9000"},
                           {10000, -1, 500, "10000", "9500"},
                           {-1, -1, 500, ".", "?"},
                           {495, -1, 500, "495", "?"},
                           {499, -1, 500, "499", "?"}};
  for (const Counts& c : counts) {
    BioRefinementInfo ref;
    ref.id = "X-RAY DIFFRACTION";
    ref.basic = {1.8, 30, 99, c.all, c.work, c.free, nan, 0.2, nan, nan, nan, nan, nan, nan, nan};
    ref.mean_b = ref.luzzati_error = ref.dpi_blow_r = ref.dpi_blow_rfree = ref.dpi_cruickshank_r =
        ref.dpi_cruickshank_rfree = nan;
    ref.aniso_b = {nan, 1, 2, 3, 4, 5};
    m.refinement = {ref};
    const auto rows = cif_loop_rows(write_cif(b.parts(), only_group(&BioMmcifWriteParams::refine)), "_refine.");
    ASSERT_EQ(rows.size(), 1u);
    // The fixed seven, the free count and R work: no aniso_B columns from a NaN first component.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"''", "'X-RAY DIFFRACTION'", "1.8", "30", "99", c.obs, c.work_text,
                                                 "500", "0.2"}))
        << c.obs;
  }
  m.refinement.push_back(m.refinement.front());
  // R free is known for the second refinement alone, but columns are shared. Both rows get column
  // 9, with a question mark in the first.
  m.refinement[1].basic.r_free = 0.25;
  m.solved_by = "MOLECULAR REPLACEMENT";
  const std::string two = write_cif(b.parts(), only_group(&BioMmcifWriteParams::refine));
  const auto rows = cif_loop_rows(two, "_refine.");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][9], "?");
  EXPECT_EQ(rows[1][9], "0.25");
  EXPECT_EQ(rows[1][10], "'MOLECULAR REPLACEMENT'");
  // Refinements without bins, restraints or Luzzati errors still name those loops' columns.
  EXPECT_EQ(cif_loop_rows(two, "_refine_ls_shell.").size(), 0u);
}

TEST(MmcifWrite, TitleKeywordsAndPolymerSequence) {
  PartsBuilder b = cif_one_ala();
  b.parts().source_state.info["_struct_keywords.text"] = "two words";
  BioMmcifWriteParams p = only_group(&BioMmcifWriteParams::title_keywords);
  EXPECT_EQ(write_cif(b.parts(), p), "data_\n_struct_keywords.entry_id ''\n_struct_keywords.text 'two words'\n");
  b.parts().source_state.info["_struct.title"] = "";
  EXPECT_EQ(write_cif(b.parts(), p),
            "data_\n_struct.entry_id ''\n_struct.title ''\n\n_struct_keywords.entry_id ''\n"
            "_struct_keywords.text 'two words'\n");

  BioEntityRow e;
  e.kind = EntityKind::Polymer;
  e.source.source_entity_id = "1";
  // Four plain positions, then two with a comma. Each piece gets its own row under the same
  // number, so the total is 4 + 2 + 2 = 8. The ligand has a sequence too but is not a polymer and
  // adds no row.
  e.full_sequence = {"ALA", "GLY", "SER", "THR", "ALA,GLY", "GLY,"};
  BioEntityRow ligand;
  ligand.kind = EntityKind::NonPolymer;
  ligand.full_sequence = {"HEM"};
  b.parts().entities = {e, ligand};
  const auto rows =
      cif_loop_rows(write_cif(b.parts(), only_group(&BioMmcifWriteParams::entity_poly_seq)), "_entity_poly_seq.");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "1", "ALA", "?"}));
  EXPECT_EQ(rows[4], (std::vector<std::string>{"1", "5", "ALA", "y"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"1", "5", "GLY", "y"}));
  EXPECT_EQ(rows[7], (std::vector<std::string>{"1", "6", "?", "y"}));  // the empty piece after the comma
  // Without this flag, a position with one name says nothing about alternatives and shows a
  // question mark. With it, the sequence is taken to record them, so one name means n.
  b.parts().entities[0].reflects_microhetero = true;
  EXPECT_EQ(
      cif_loop_rows(write_cif(b.parts(), only_group(&BioMmcifWriteParams::entity_poly_seq)), "_entity_poly_seq.")[0][3],
      "n");
}

TEST(MmcifWrite, StructReferences) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"CA"}, 1}});
  b.chain("B", {{"ALA", {"CA"}, 1}});
  auto& p = b.parts();
  p.residues[0].source.subchain_id = "A";
  p.residues[1].source.subchain_id = "C";
  BioEntityRow e;
  e.kind = EntityKind::Polymer;
  e.polymer_kind = PolymerKind::PeptideL;
  e.source.source_entity_id = "1";
  // A and C have residues, in chains A and B. Z has none, so it gives no reference row and no
  // strand id.
  e.subchains = {"A", "C", "Z"};
  BioEntityDbRef ref;
  ref.db_name = "UNP";
  ref.id_code = "LYS_HUMAN";
  ref.accession_code = "P61626";
  ref.seq_begin = PdbSeqId{1, 'A'};
  // Marks the author number as missing. The label end is also unset and the residues have no label
  // numbers yet, so both ends come out as question marks.
  ref.seq_end = PdbSeqId{k_missing_seq_num, {}};
  ref.db_begin = PdbSeqId{19, {}};
  ref.db_end = PdbSeqId{148, {}};
  ref.label_seq_begin = 1;
  e.dbrefs = {ref};
  p.entities = {e};
  p.source_state.info["_entry.id"] = "1LYZ";
  const std::string text = write_cif(p, only_group(&BioMmcifWriteParams::struct_ref));
  EXPECT_EQ(cif_loop_rows(text, "_struct_ref."),
            (std::vector<std::vector<std::string>>{{"1", "1", "UNP", "'LYS_HUMAN'", "P61626", "?"}}));
  // One row per subchain with residues, numbered 1 and 2 and both pointing to reference 1. The
  // third column is the chain name, so subchain C appears as B.
  EXPECT_EQ(cif_loop_rows(text, "_struct_ref_seq."),
            (std::vector<std::vector<std::string>>{
                {"1", "1", "A", "1LYZ", "1", "?", "P61626", "19", "148", "1", "A", "?", "?"},
                {"2", "1", "B", "1LYZ", "1", "?", "P61626", "19", "148", "1", "A", "?", "?"}}));
  EXPECT_EQ(cif_loop_rows(write_cif(p, only_group(&BioMmcifWriteParams::entity_poly)), "_entity_poly.")[0][2], "A,B");

  // Numbers the reference lacks come from the residues: label numbers through the subchain, author
  // numbers through the chain.
  p.residues[0].source.label_seq_id = 5;
  p.residues[1].source.label_seq_id = 5;
  // A reference into the entity table, so the changes below act on p directly.
  BioEntityDbRef& d = p.entities[0].dbrefs[0];
  d.label_seq_begin.reset();
  d.seq_begin = PdbSeqId{1, {}};
  d.seq_end = PdbSeqId{k_missing_seq_num, {}};
  d.label_seq_end = 5;
  const auto derived = cif_loop_rows(write_cif(p, only_group(&BioMmcifWriteParams::struct_ref)), "_struct_ref_seq.");
  ASSERT_EQ(derived.size(), 2u);
  // In both chains, residue 1 has label number 5. The missing label start is found from author
  // number 1 and becomes 5; the missing author end is found from label number 5 and becomes 1. The
  // other two values are given.
  EXPECT_EQ((std::vector<std::string>{derived[0][4], derived[0][5], derived[0][9], derived[0][11]}),
            (std::vector<std::string>{"5", "5", "1", "1"}));
}

// Every group switched off in turn still gives text that reads back with the same atoms, and each
// switch removes only its own categories.
TEST(MmcifWrite, EachGroupSwitchedOff) {
  const auto file = test_support::source_dir() / ".." / "shared" / "data" / "structures" / "pdb" / "1ARM.pdb";
  QM_SKIP_WITHOUT_SHARED_DATA(!std::filesystem::exists(file), "../shared/data/structures is not there");
  auto pdb = read_pdb(cif_file_text(file), "1ARM.pdb", {});
  ASSERT_TRUE(pdb) << pdb.error().message();
  const std::string all = *write_mmcif_structure(*pdb, {});
  // The loop runs over the class's own list of switches, so a new group is covered here as soon as
  // its flag is in that list.
  for (bool BioMmcifWriteParams::* flag : BioMmcifWriteParams::k_group_flags) {
    BioMmcifWriteParams p;
    p.*flag = false;
    auto text = write_mmcif_structure(*pdb, p);
    ASSERT_TRUE(text) << text.error().message();
    // Not strictly smaller, because a group this entry has no data for changes nothing when it is
    // switched off.
    EXPECT_LE(text->size(), all.size());
    // Without atom rows the text reads back as no structure, so there is nothing to compare for
    // this switch.
    if (flag == &BioMmcifWriteParams::atoms) continue;
    cif_expect_same_atoms(*pdb, cif_read_back(*text), "one group off");
  }
}

// The tables beside the atoms that an mmCIF reading and writing carry through unchanged.
void cif_expect_same_tables(const BioStructure& a, const BioStructure& b, const std::string& what) {
  // Goes further than the atoms, but not equally deep: entities are compared field by field,
  // authors and cell by value, and the other tables by their row counts.
  cif_expect_same_atoms(a, b, what);
  // Fatal because the loop below indexes both entity tables. The remaining tables are compared by
  // size, so a plain EXPECT is enough for them.
  ASSERT_EQ(a.entities().size(), b.entities().size()) << what;
  for (std::size_t i = 0; i < a.entities().size(); ++i) {
    const BioEntityRow& x = a.entities()[i];
    const BioEntityRow& y = b.entities()[i];
    EXPECT_EQ(x.source.source_entity_id, y.source.source_entity_id) << what;
    EXPECT_EQ(x.kind, y.kind) << what;
    EXPECT_EQ(x.polymer_kind, y.polymer_kind) << what;
    EXPECT_EQ(x.full_sequence, y.full_sequence) << what;
    EXPECT_EQ(x.subchains, y.subchains) << what;
  }
  EXPECT_EQ(a.connections().size(), b.connections().size()) << what;
  EXPECT_EQ(a.cispeps().size(), b.cispeps().size()) << what;
  EXPECT_EQ(a.mod_residues().size(), b.mod_residues().size()) << what;
  EXPECT_EQ(a.helices().size(), b.helices().size()) << what;
  EXPECT_EQ(a.sheets().size(), b.sheets().size()) << what;
  EXPECT_EQ(a.assemblies().size(), b.assemblies().size()) << what;
  EXPECT_EQ(a.ncs_operators().size(), b.ncs_operators().size()) << what;
  EXPECT_EQ(a.metadata().authors, b.metadata().authors) << what;
  EXPECT_EQ(a.metadata().software.size(), b.metadata().software.size()) << what;
  EXPECT_EQ(a.metadata().refinement.size(), b.metadata().refinement.size()) << what;
  EXPECT_EQ(a.crystal().has_value(), b.crystal().has_value()) << what;
  if (a.crystal() && b.crystal()) {
    EXPECT_EQ(a.crystal()->cell, b.crystal()->cell) << what;
  }
}

TEST(MmcifWrite, RoundTripsOfSampleEntries) {
  const auto cases = test_support::source_dir() / "src" / "bio" / "tests" / "cases";
  std::vector<std::filesystem::path> files{cases / "small_entry.cif"};
  const auto shared = test_support::source_dir() / ".." / "shared" / "data" / "structures" / "mmcif";
  // The shared entries are an extra: without that directory the test still runs on the small entry
  // kept beside the tests.
  if (std::filesystem::exists(shared))
    for (const auto& e : std::filesystem::directory_iterator(shared)) files.push_back(e.path());
  for (const auto& file : files) {
    auto first = read_mmcif_text(cif_file_text(file), file.string());
    if (!first) continue;  // entries the reader refuses are its own tests' business
    const std::string what = file.filename().string();
    cif_expect_same_tables(*first, cif_read_back(*write_mmcif_structure(*first, {})), what);
    BioMmcifWriteParams layout;
    // These switches change the spacing and the choice between loops and pairs, not the data, so
    // the atoms must come back the same.
    layout.compact = layout.misuse_hash = layout.prefer_pairs = true;
    layout.align_pairs = 30;
    layout.align_loops = 20;
    cif_expect_same_atoms(*first, cif_read_back(*write_mmcif_structure(*first, layout)), what + " laid out");
    BioMmcifWriteParams plain;
    // Without this column the record kind is not in the text, and the reader has to manage without
    // it. Just the atoms are compared here.
    plain.group_pdb = false;
    cif_expect_same_atoms(*first, cif_read_back(*write_mmcif_structure(*first, plain)), what + " without group_PDB");
  }
}

// Models read interleaved, the second holding a subchain the first lacks: the written text lists
// that subchain too, so it reads back (with the models' rows regrouped, hence only the atoms compared).
TEST(MmcifWrite, SubchainOfALaterModelReadsBack) {
  const auto file = test_support::source_dir() / "fuzz" / "seeds" / "mmcif" / "subchain_in_second_model.cif";
  auto first = read_mmcif_text(cif_file_text(file), "seed");
  ASSERT_TRUE(first) << first.error().message();
  const std::string text = *write_mmcif_structure(*first, {});
  auto back = read_mmcif_text(text, "written");
  ASSERT_TRUE(back) << back.error().message() << "\n" << text;
  EXPECT_EQ(back->atoms().size(), first->atoms().size());
}

TEST(MmcifWrite, PdbReadingWrittenAsMmcif) {
  const auto file = test_support::source_dir() / ".." / "shared" / "data" / "structures" / "pdb" / "1ARM.pdb";
  QM_SKIP_WITHOUT_SHARED_DATA(!std::filesystem::exists(file), "../shared/data/structures is not there");
  auto pdb = read_pdb(cif_file_text(file), "1ARM.pdb", {});
  ASSERT_TRUE(pdb) << pdb.error().message();
  // Here the two sides have different input formats, so this is where comparing names through
  // identifier_text counts. The tables built from PDB records must also survive the change of
  // format.
  cif_expect_same_tables(*pdb, cif_read_back(*write_mmcif_structure(*pdb, {})), "1ARM");
}

}  // namespace
}  // namespace quillmere::bio
