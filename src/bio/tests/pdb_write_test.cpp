// The PDB writer: exact columns of each field, hybrid-36 serials and residue numbers, TER placement,
// models, the refusals of values that have no PDB form, the file entry, and read -> write -> read.
#include "quillmere/bio/pdb_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/pdb_lines.hpp"
#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

using testing::PartsBuilder;

// The result is dereferenced without a check, so z must be a number that from_atomic_number
// accepts. The tests pass 0, which is written as X, besides 1, 6 and 20.
types::Element element(std::uint8_t z) { return *types::Element::from_atomic_number(z); }

// One ALA residue of chain A with a carbon CA at the given place.
PartsBuilder one_atom(Position p = {1.5, -2.25, 3.0}) {
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"CA"}, 1}});
  auto& parts = b.parts();
  // The element decides where the name starts, not only what the symbol columns say. With carbon
  // the name CA is written as " CA " in columns 13 to 16; with calcium the same name becomes "CA
  // ", which one of the field cases checks.
  parts.atoms[0].element = element(6);
  parts.atoms[0].occupancy = 1.0;
  parts.atoms[0].b_iso = 10.5;
  // Polymer gives the residue ATOM records and a TER after it. Tests that edit this kind therefore
  // change the record name and can change the number of lines too.
  parts.residues[0].entity_kind = EntityKind::Polymer;
  parts.coordinates.positions[0] = p;
  return b;
}

// Builds the structure and returns its PDB text. A refused write is recorded as a test failure and
// gives an empty string, so the tests that expect a refusal call write_pdb_structure themselves
// and look at the error.
std::string write(const BioStructureParts& parts, const BioPdbWriteParams& params = {}) {
  auto s = BioStructure::from_parts(parts);
  EXPECT_TRUE(s);
  auto text = write_pdb_structure(*s, params);
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text : std::string();
}

// Without a newline, find returns npos and substr gives the whole text, so empty output gives an
// empty line and does not throw.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// getline drops the newline but keeps trailing blanks, so the widths of the padded lines can still
// be compared. The newline that ends the text adds no empty entry: a text of seven terminated
// lines gives seven strings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compares the whole text, so that a shift of one column anywhere shows. The atom has no source
// serial and the default parameters number from 1, which leaves 2 for the TER. Each line is padded
// to 80 columns before its newline, also the TER and the END.
TEST(PdbWrite, AtomLineColumns) {
  const std::string text = write(one_atom().parts());
  EXPECT_EQ(text,
            "ATOM      1  CA  ALA A   1       1.500  -2.250   3.000  1.00 10.50           C  \n"
            "TER       2      ALA A   1                                                      \n"
            "END                                                                             \n");
}

TEST(PdbWrite, FieldTexts) {
  struct Case {
    const char* what;
    // The edits are lambdas without captures, because only those convert to a plain function
    // pointer. A case can therefore depend on nothing but the parts it is given.
    void (*edit)(BioStructureParts&);
    std::size_t column, width;  // 1-based first column of the field
    const char* expected;
  };
  // Numbers stay decimal while they fit: serial 99999 fills its five columns and 100000 becomes
  // A0000, residue 9999 fills four and 10000 becomes A000. The residue cases read five columns,
  // the fifth being the insertion code. Coordinates round to three decimals, and the sign goes
  // only when the value is closer to zero than half a step: -0.0004 gives 0.000, but -0.0005 gives
  // -0.000. A B factor that is too large or NaN is written as 999.99 and not refused.
  const Case cases[] = {
      {"serial 99999", [](BioStructureParts& p) { p.atoms[0].source.serial = 99999; }, 7, 5, "99999"},
      {"serial 100000", [](BioStructureParts& p) { p.atoms[0].source.serial = 100000; }, 7, 5, "A0000"},
      {"no source serial", [](BioStructureParts& p) { p.atoms[0].source.serial.reset(); }, 7, 5, "    0"},
      {"residue 9999", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{9999, {}}; }, 23, 5, "9999 "},
      {"residue 10000", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{10000, {}}; }, 23, 5,
       "A000 "},
      {"residue -999", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{-999, {}}; }, 23, 5, "-999 "},
      {"insertion code", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{42, 'A'}; }, 23, 5, "  42A"},
      {"no residue number", [](BioStructureParts& p) { p.residues[0].source.seq_id.reset(); }, 23, 5, "     "},
      {"missing residue number",
       [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{k_missing_seq_num, {}}; }, 23, 5, "     "},
      {"missing number, insertion code",
       [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{k_missing_seq_num, 'B'}; }, 23, 5, "    B"},
      {"x -0.0004", [](BioStructureParts& p) { p.coordinates.positions[0][0] = -0.0004; }, 31, 8, "   0.000"},
      {"x -0.0005", [](BioStructureParts& p) { p.coordinates.positions[0][0] = -0.0005; }, 31, 8, "  -0.000"},
      {"x 0.0005", [](BioStructureParts& p) { p.coordinates.positions[0][0] = 0.0005; }, 31, 8, "   0.001"},
      {"occupancy 1.0", [](BioStructureParts& p) { p.atoms[0].occupancy = 1.0; }, 55, 6, "  1.00"},
      {"B 1234.5", [](BioStructureParts& p) { p.atoms[0].b_iso = 1234.5; }, 61, 6, "999.99"},
      {"B NaN", [](BioStructureParts& p) { p.atoms[0].b_iso = std::nan(""); }, 61, 6, "999.99"},
      {"calcium CA", [](BioStructureParts& p) { p.atoms[0].element = element(20); }, 13, 4, "CA  "},
      {"calcium symbol", [](BioStructureParts& p) { p.atoms[0].element = element(20); }, 77, 2, "CA"},
      {"unknown element", [](BioStructureParts& p) { p.atoms[0].element = element(0); }, 77, 2, " X"},
      {"deuterium",
       [](BioStructureParts& p) {
         // Deuterium is stored as hydrogen with mass number 2. The name HA still starts in column
         // 14, as it does for an element with a one-letter symbol.
         p.atoms[0].element = element(1);
         p.atoms[0].isotope_mass_number = 2;
         p.atoms[0].name = *AtomName::from_ascii("HA");
       },
       13, 4, " HA "},
      {"digit-first hydrogen",
       [](BioStructureParts& p) {
         // A hydrogen name that begins with a digit starts in column 13, so 1HB is written as "1HB
         // " while HA is written as " HA ".
         p.atoms[0].element = element(1);
         p.atoms[0].name = *AtomName::from_ascii("1HB");
       },
       13, 4, "1HB "},
      {"altloc lower case", [](BioStructureParts& p) { p.atoms[0].altloc = 'b'; }, 17, 1, "B"},
      {"charge 2+", [](BioStructureParts& p) { p.atoms[0].formal_charge = 2; }, 79, 2, "2+"},
      {"charge 1-", [](BioStructureParts& p) { p.atoms[0].formal_charge = -1; }, 79, 2, "1-"},
      {"segment",
       [](BioStructureParts& p) { p.residues[0].source.segment_id = std::array<std::uint8_t, 4>{'S', '1', 0, 0}; }, 73,
       4, "S1  "},
      {"het flag", [](BioStructureParts& p) { p.residues[0].het_flag = 'H'; }, 1, 6, "HETATM"},
      {"water", [](BioStructureParts& p) { p.residues[0].entity_kind = EntityKind::Water; }, 1, 6, "HETATM"},
      {"unknown kind, standard name", [](BioStructureParts& p) { p.residues[0].entity_kind = EntityKind::Unknown; }, 1,
       6, "ATOM  "},
      {"unknown kind, ligand name",
       [](BioStructureParts& p) {
         // With an unknown kind the residue name decides the record: ALA in the case before gives
         // ATOM, ATP gives HETATM. Both the kind and the name have to be set here, since the
         // starting residue is a polymer ALA.
         p.residues[0].entity_kind = EntityKind::Unknown;
         p.residues[0].name = *ResidueName::from_ascii("ATP");
       },
       1, 6, "HETATM"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh atom. With a shared builder the edits would add up and a later
    // case would see the values of the earlier ones.
    PartsBuilder b = one_atom();
    c.edit(b.parts());
    BioPdbWriteParams params;
    // Needed by the serial cases: by default the writer counts from 1 and the source serial would
    // not appear. With it on, an atom without a source serial is written with 0.
    params.preserve_serial = true;
    const std::string line = first_line(write(b.parts(), params));
    EXPECT_EQ(line.size(), 80u) << c.what;
    // The table counts columns from 1 as the PDB format does, while substr counts from 0. The
    // serial at column 7 with width 5 is thus substr(6, 5).
    EXPECT_EQ(line.substr(c.column - 1, c.width), c.expected) << c.what << "\n" << line;
  }
}

// The six values are written as integers in units of 0.0001: 0.1234 gives 1234 and -0.02 gives
// -200. The value -0.00001 scales to -0.1 and rounds to -0, keeping its sign. The line follows its
// ATOM line and repeats the serial, name and residue.
TEST(PdbWrite, AnisouLine) {
  PartsBuilder b = one_atom();
  b.parts().atoms[0].anisou = {0.1234, 0.2, 0.3, -0.00001, 0.01, -0.02};
  const auto lines = lines_of(write(b.parts()));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "ANISOU    1  CA  ALA A   1     1234   2000   3000     -0    100   -200       C  ");
}

TEST(PdbWrite, ValuesWithoutPdbFormAreRefused) {
  struct Case {
    const char* what;
    void (*edit)(BioStructureParts&);
    // The complete message is compared, including the number as the writer formats it: occupancy
    // 1000.0 appears with two decimals as 1000.00.
    const char* message;
  };
  // The bounds follow from the column widths. Five columns hold 100000 decimal values and 26 *
  // 36^4 = 43670016 that start with a capital letter, so 43770016 is the first serial refused.
  // Four columns give 10000 + 26 * 36^3 = 1223056 for residues. The writer maps a number to base
  // 36 by adding 10 * 36^3 - 10000 = 456560: for -500000 that leaves -43440, the value in the
  // message, and for 2147483000 the sum no longer fits an i32, which is a separate error.
  const Case cases[] = {
      {"wide coordinate", [](BioStructureParts& p) { p.coordinates.positions[0][1] = 12345.678; },
       "unrepresentable coordinate: 12345.678"},
      {"NaN coordinate", [](BioStructureParts& p) { p.coordinates.positions[0][2] = std::nan(""); },
       "unrepresentable coordinate: NaN"},
      {"wide occupancy", [](BioStructureParts& p) { p.atoms[0].occupancy = 1000.0; },
       "unrepresentable occupancy: 1000.00"},
      {"charge 10", [](BioStructureParts& p) { p.atoms[0].formal_charge = 10; }, "unrepresentable formal charge: 10"},
      {"serial past hybrid-36", [](BioStructureParts& p) { p.atoms[0].source.serial = 43770016; },
       "unrepresentable atom serial: 43770016"},
      {"negative serial", [](BioStructureParts& p) { p.atoms[0].source.serial = -1; }, "negative atom serial: -1"},
      {"residue -1000", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{-1000, {}}; },
       "unrepresentable residue number: -1000"},
      {"residue past hybrid-36", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{1223056, {}}; },
       "unrepresentable residue number: 1223056"},
      {"residue offset overflow", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{2147483000, {}}; },
       "hybrid36 offset overflows i32 at serial 2147483000"},
      {"very negative residue", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{-500000, {}}; },
       "base36 requires non-negative value: -43440"},
      {"chain ABC", [](BioStructureParts& p) { p.chains[0].source.auth_chain_id = PdbChainId::from_ascii("ABC"); },
       "chain name too long for the PDB format (3 bytes): ABC"},
      // One-byte columns hold ASCII; another byte made text that is not UTF-8 (a UnicodeDecodeError
      // in Python), and a NaN occupancy a field the reader refuses.
      {"non-ASCII alternate location", [](BioStructureParts& p) { p.atoms[0].altloc = AltLocLabel{0xC3}; },
       "unrepresentable alternate location: 195"},
      {"non-ASCII insertion code", [](BioStructureParts& p) { p.residues[0].source.seq_id = PdbSeqId{1, 0xE9}; },
       "unrepresentable insertion code: 233"},
      {"NaN occupancy", [](BioStructureParts& p) { p.atoms[0].occupancy = std::nan(""); },
       "unrepresentable occupancy: NaN"},
  };
  for (const Case& c : cases) {
    PartsBuilder b = one_atom();
    c.edit(b.parts());
    BioPdbWriteParams params;
    params.preserve_serial = true;
    // The writer is called directly because the helper write would report the expected refusal as
    // a failure.
    auto text = write_pdb_structure(b.build(), params);
    // Stops the test here, since error() may only be read when there is no text.
    ASSERT_FALSE(text) << c.what;
    EXPECT_EQ(text.error().message(), c.message) << c.what;
  }
  // The largest serials still written.
  PartsBuilder b = one_atom();
  // The last five-column value: 100000 + 26 * 36^4 - 1 = 43770015, written with the highest digit
  // Z in all five places.
  b.parts().atoms[0].source.serial = 43770015;
  BioPdbWriteParams keep;
  keep.preserve_serial = true;
  keep.ter_records = false;  // the TER after it would need 43770016
  EXPECT_EQ(first_line(write(b.parts(), keep)).substr(6, 5), "ZZZZZ");
  // This serial fails earlier than 43770016 does. Adding the base-36 offset for five columns, 10 *
  // 36^4 - 100000 = 16696160, already exceeds the i32 range, so the message speaks of the overflow
  // and not of an unrepresentable serial.
  b.parts().atoms[0].source.serial = 2147483647;
  auto huge = write_pdb_structure(b.build(), keep);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "hybrid36 offset overflows i32 at serial 2147483647");
  // The builder is reused, so the serial has to return to a valid value. Otherwise the write would
  // fail on it and say nothing about the chain name.
  b.parts().atoms[0].source.serial = 43770015;
  b.parts().chains[0].source.auth_chain_id = PdbChainId::from_ascii("AB");  // two bytes still fit
  EXPECT_TRUE(write_pdb_structure(b.build(), keep));
}

TEST(PdbWrite, SerialCounterOverflows) {
  PartsBuilder b = one_atom();
  b.parts().atoms[0].source.serial = 2147483647;
  b.parts().residues[0].source.seq_id = PdbSeqId{1, {}};
  // With preserved serials the TER after the last possible serial cannot be numbered.
  BioPdbWriteParams params;
  params.preserve_serial = true;
  auto text = write_pdb_structure(b.build(), params);
  ASSERT_FALSE(text);
  // Tests the kind of the error and not its text; get_if gives a null pointer when the error holds
  // another kind.
  EXPECT_TRUE(text.error().get_if<errors::PdbWriteError::SerialOffsetOverflow>() != nullptr);
}

// Chain A: two ALA residues then two waters, the atoms of each in one residue.
PartsBuilder protein_then_water() {
  PartsBuilder b;
  // The waters continue the chain under numbers far from the protein, so the change from polymer
  // to water, and not a new chain, is what the TER tests depend on.
  b.model().chain("A", {{"ALA", {"N", "CA"}, 1}, {"ALA", {"N", "CA"}, 2}, {"HOH", {"O"}, 101}, {"HOH", {"O"}, 102}});
  auto& p = b.parts();
  // The kinds go by row index: rows 0 and 1 are the ALA residues, the rest are waters. A residue
  // added to the chain above must keep this boundary right.
  for (std::size_t r = 0; r < p.residues.size(); ++r)
    p.residues[r].entity_kind = r < 2 ? EntityKind::Polymer : EntityKind::Water;
  return b;
}

// Reduces a text to the record names in columns 1 to 6. Short names keep their padding, which is
// why the expected lists say "TER   " and "END   ".
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) out.push_back(line.substr(0, 6));
  return out;
}

TEST(PdbWrite, TerPlacement) {
  PartsBuilder b = protein_then_water();
  using V = std::vector<std::string>;
  // By default the TER closes the polymer part: it follows the last ALA atom and stands before the
  // waters of the same chain.
  EXPECT_EQ(records(write(b.parts())),
            (V{"ATOM  ", "ATOM  ", "ATOM  ", "ATOM  ", "TER   ", "HETATM", "HETATM", "END   "}));
  BioPdbWriteParams ignores;
  // With the type ignored the TER moves to the end of the chain, after the waters.
  ignores.ter_ignores_type = true;
  EXPECT_EQ(records(write(b.parts(), ignores)),
            (V{"ATOM  ", "ATOM  ", "ATOM  ", "ATOM  ", "HETATM", "HETATM", "TER   ", "END   "}));
  BioPdbWriteParams none;
  // Each switch removes only its own record, and the six atom lines remain as they were.
  none.ter_records = false;
  none.end_record = false;
  EXPECT_EQ(records(write(b.parts(), none)), (V{"ATOM  ", "ATOM  ", "ATOM  ", "ATOM  ", "HETATM", "HETATM"}));
  BioPdbWriteParams bare;
  bare.numbered_ter = false;
  EXPECT_EQ(lines_of(write(b.parts(), bare))[4], "TER" + std::string(77, ' '));
  // A water-only chain writes no TER by default.
  PartsBuilder w;
  w.model().chain("W", {{"HOH", {"O"}, 1}});
  w.parts().residues[0].entity_kind = EntityKind::Water;
  EXPECT_EQ(records(write(w.parts())), (V{"HETATM", "END   "}));
}

// A TER uses up a serial. The ten atoms of chain A take 1 to 10, its TER takes 11, so the atom of
// chain B gets 12 and the second TER 13. Ten atoms, a TER, an atom, a TER and the END make the 14
// lines.
TEST(PdbWrite, NumberedTerTakesTheNextSerial) {
  PartsBuilder b;
  b.model()
      .chain("A", {{"ALA", {"N", "CA", "C", "O", "CB"}, 1}, {"GLY", {"N", "CA", "C", "O", "OXT"}, 2}})
      .chain("B", {{"GLY", {"N"}, 1}});
  for (auto& r : b.parts().residues) r.entity_kind = EntityKind::Polymer;
  const auto lines = lines_of(write(b.parts()));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[9].substr(6, 5), "   10");
  // The TER names the last residue of the chain, GLY 2, and not the first. The text before the
  // padding is 26 columns wide.
  EXPECT_EQ(lines[10], "TER      11      GLY A   2" + std::string(54, ' '));
  EXPECT_EQ(lines[11].substr(0, 11), "ATOM     12");
  EXPECT_EQ(lines[12].substr(0, 11), "TER      13");
}

TEST(PdbWrite, Models) {
  using V = std::vector<std::string>;
  // A single model is written without MODEL and ENDMDL.
  EXPECT_EQ(records(write(one_atom().parts())), (V{"ATOM  ", "TER   ", "END   "}));

  PartsBuilder two;
  // The entity kinds are left as the builder sets them, and no TER is written: each model takes
  // three lines, which with the END makes seven.
  two.model().chain("A", {{"ALA", {"CA"}, 1}}).model().chain("A", {{"ALA", {"CA"}, 1}});
  two.parts().models[0].source_model_number = 5;
  const auto lines = lines_of(write(two.parts()));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "MODEL        5" + std::string(66, ' '));
  EXPECT_EQ(lines[2], "ENDMDL" + std::string(74, ' '));
  // The second model has no number: it takes its position, and the text reads back.
  EXPECT_EQ(lines[3].substr(0, 14), "MODEL        2");
  // The serial count runs on across models. The atom of the first model took 1 and there was no
  // TER, so this one gets 2.
  EXPECT_EQ(lines[4].substr(0, 11), "ATOM      2");
  EXPECT_EQ(lines[6].substr(0, 3), "END");
  EXPECT_TRUE(read_pdb(write(two.parts()), "<string>", {}));

  // A structure without rows is written successfully. Only the END line remains, and with that
  // switched off the text is empty, which the helper write accepts because success and an empty
  // text are different things.
  BioStructureParts empty;
  EXPECT_EQ(write(empty), "END" + std::string(77, ' ') + "\n");
  BioPdbWriteParams no_end;
  no_end.end_record = false;
  EXPECT_EQ(write(empty, no_end), "");
}

// Reads the bytes unchanged, without newline conversion. A file that cannot be opened gives an
// empty string, which the shared-data test uses to tell that its input is absent.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PdbWrite, FileEntry) {
  // The process id keeps test processes that run at the same time apart. Removing the directory
  // first clears what an earlier process with the same id may have left, since the count of
  // entries further down needs a known start.
  const auto dir = std::filesystem::temp_directory_path() / ("qm_pdb_write_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.pdb").string();
  const BioStructure good = one_atom().build();
  ASSERT_TRUE(write_pdb_file(good, path, {}));
  // The file must hold the same bytes as the text entry gives for the same structure and
  // parameters.
  EXPECT_EQ(file_text(path), *write_pdb_structure(good, {}));

  // A structure that cannot be written leaves the earlier file as it was.
  PartsBuilder bad = one_atom();
  bad.parts().chains[0].source.auth_chain_id = PdbChainId::from_ascii("ABC");
  auto refused = write_pdb_file(bad.build(), path, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get_if<errors::PdbWriteError::ChainNameTooLong>() != nullptr);
  EXPECT_EQ(file_text(path), *write_pdb_structure(good, {}));

  // A target that cannot be replaced: the failure names it, and no temporary file stays behind.
  std::filesystem::create_directories(dir / "taken");
  auto blocked = write_pdb_file(good, (dir / "taken").string(), {});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().get_if<errors::PdbWriteError::Io>() != nullptr);
  // rfind with position 0 tests for a prefix. The rest of the message is left open, since only the
  // part that names the path is fixed here.
  EXPECT_EQ(blocked.error().message().rfind("failed to write " + (dir / "taken").string() + ": ", 0), 0u);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    static_cast<void>(e);
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // out.pdb and taken

  // The parent directory does not exist; the failure is reported as Io and the directory is not
  // created for the caller.
  auto missing = write_pdb_file(good, (dir / "no" / "such.pdb").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().get_if<errors::PdbWriteError::Io>() != nullptr);
  std::filesystem::remove_all(dir);
}

// ---- read -> write -> read ------------------------------------------------------------------

void expect_round_trip(const std::string& text, const std::string& label) {
  // Compares two parsed structures and not two texts, so input whose layout differs from the
  // writer's may still pass. An ASSERT in here leaves only this function; the calling test goes on
  // with its next input.
  auto first = read_pdb(text, "<string>", {});
  ASSERT_TRUE(first) << label << ": " << first.error().message();
  auto written = write_pdb_structure(*first, {});
  ASSERT_TRUE(written) << label << ": " << written.error().message();
  auto second = read_pdb(*written, "<string>", {});
  ASSERT_TRUE(second) << label << ": " << second.error().message();
  // Equality is exact, without a tolerance: the written decimals must parse to the same numbers.
  EXPECT_EQ(first->coordinates(), second->coordinates()) << label;
  // Has to hold before the loop, which indexes both atom lists with one counter.
  ASSERT_EQ(first->atoms().size(), second->atoms().size()) << label;
  for (std::size_t i = 0; i < first->atoms().size(); ++i) {
    const BioAtomRow& a = first->atoms()[i];
    const BioAtomRow& b = second->atoms()[i];
    EXPECT_EQ(a.name, b.name) << label << " atom " << i;
    EXPECT_EQ(a.element, b.element) << label << " atom " << i;
    EXPECT_EQ(a.altloc, b.altloc) << label << " atom " << i;
    EXPECT_EQ(a.occupancy, b.occupancy) << label << " atom " << i;
    EXPECT_EQ(a.b_iso, b.b_iso) << label << " atom " << i;
    EXPECT_EQ(a.anisou, b.anisou) << label << " atom " << i;
  }
}

// The ATOM and HETATM lines of `text` that are 80 columns wide come back unchanged.
void expect_same_atom_lines(const std::string& text, const std::string& label) {
  auto read = read_pdb(text, "<string>", {});
  ASSERT_TRUE(read) << label;
  // The default parameters number the atoms anew. Lines can only come back unchanged if the
  // serials of the input already run from 1 without gaps and count each TER as one.
  auto written = write_pdb_structure(*read, {});
  ASSERT_TRUE(written) << label;
  std::vector<std::string> before, after;
  for (const std::string& line : lines_of(text))
    if (line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0) before.push_back(line);
  for (const std::string& line : lines_of(*written))
    if (line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0) after.push_back(line);
  ASSERT_EQ(before.size(), after.size()) << label;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The writer pads to 80 columns, so a shorter input line could not match its output and is
    // passed over. It stays in the list to keep the two sides aligned.
    if (before[i].size() != 80) continue;
    EXPECT_EQ(before[i], after[i]) << label << " line " << i;
  }
}

TEST(PdbWrite, RoundTripOfTheFixtures) {
  const std::filesystem::path seeds = test_support::source_dir() / "fuzz" / "seeds" / "pdb";
  for (const auto& e : std::filesystem::directory_iterator(seeds)) {
    // A seed's first byte is the fuzz target's parameter byte, not a byte of the PDB text.
    const std::string text = file_text(e.path()).substr(1);
    expect_round_trip(text, e.path().filename().string());
  }
  using testing::atom_line;
  using testing::AtomLine;
  using testing::card;
  // The serials run 1, 2, 3, TER 4, 5, 6, just as the writer counts them, because the same text is
  // also compared line by line. The z value -999.999 fills its eight columns completely, and the
  // two CB atoms share a name and differ by alternate location.
  const std::string small =
      atom_line({}) + atom_line({.serial = 2, .name = " CB ", .altloc = 'A', .occupancy = 0.5, .b = 12.25}) +
      atom_line({.serial = 3, .name = " CB ", .altloc = 'B', .occupancy = 0.5, .b = -3.5}) +
      card("TER       4      ALA A   1") +
      atom_line({.record = "HETATM",
                 .serial = 5,
                 .name = "ZN  ",
                 .residue = "ZN",
                 .seq = 201,
                 .x = -10.125,
                 .y = 999.5,
                 .z = -999.999,
                 .element = "ZN",
                 .charge = "2+"}) +
      atom_line({.record = "HETATM", .serial = 6, .name = " O  ", .residue = "HOH", .seq = 301, .element = " O"}) +
      card("END");
  expect_round_trip(small, "small");
  expect_same_atom_lines(small, "small");
}

TEST(PdbWrite, RoundTripOfTheSharedEntry) {
  const std::string text =
      file_text(test_support::source_dir().parent_path() / "shared" / "data" / "structures" / "pdb" / "1ARM.pdb");
  QM_SKIP_WITHOUT_SHARED_DATA(text.empty(), "../shared/data/structures is not there");
  expect_round_trip(text, "1ARM");
  expect_same_atom_lines(text, "1ARM");
}

}  // namespace
}  // namespace quillmere::bio
