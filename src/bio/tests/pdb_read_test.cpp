// The PDB reader: line discipline, coordinate records, models and TER, subchains, connections,
// header and remark records, error texts, and the decisions on malformed input.
#include "quillmere/bio/pdb_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/pdb_lines.hpp"

namespace quillmere::bio {
namespace {

using testing::atom_line;
using testing::AtomLine;
using testing::card;

// Feeds small PDB texts, built line by line, to read_pdb and checks either the structure or the
// error that comes back. This wrapper fixes the source name as "<string>", which some error texts
// repeat. On it stand read_ok, for texts that must be read, and cause_of, for texts that must
// fail. The line builders give well-formed records, and a test then replaces bytes at a zero-based
// offset, one less than the column an error names. The tests share no state, so each text holds
// all the records its case needs.
Result<BioStructure, errors::PdbReaderError> read(const std::string& text, BioPdbReadParams params = {}) {
  return read_pdb(text, "<string>", params);
}

// The failed expectation prints the reader's message first; the abort follows because there is no
// structure to hand back, and a failed EXPECT alone would let the function run on into the
// dereference.
BioStructure read_ok(const std::string& text, BioPdbReadParams params = {}) {
  auto r = read(text, params);
  EXPECT_TRUE(r) << (r ? std::string() : r.error().message());
  if (!r) std::abort();
  return *std::move(r);
}

// Gives the debug text of the cause alone, without the line number and phase that message() adds.
// If the text was read after all, the expectation fails here and the empty string makes the
// caller's comparison fail too.
std::string cause_of(const std::string& text, BioPdbReadParams params = {}) {
  auto r = read(text, params);
  EXPECT_FALSE(r);
  return r ? std::string() : r.error().cause_.debug();
}

// The x coordinate is set to the serial, so atoms built with different serials don't lie on one
// another. The name keeps its four columns with their blanks, because their alignment takes part
// in finding the element.
std::string atom(int serial, std::string_view res, int seq, std::string_view chain = "A",
                 std::string_view record = "ATOM", std::string_view name = " CA ") {
  AtomLine a;
  a.serial = serial;
  a.residue = res;
  a.seq = seq;
  a.chain = chain;
  a.record = record;
  a.name = name;
  a.x = serial;
  return atom_line(a);
}

TEST(PdbRead, AtomLineLengths) {
  const std::string full = atom(1, "ALA", 1);
  // The coordinates end at column 54, so this is the shortest line that is read. The columns
  // missing after it take defaults: occupancy 1.0 and B-factor 20.0.
  auto s = read_ok(full.substr(0, 54) + "\n");
  ASSERT_EQ(s.atoms().size(), 1u);
  EXPECT_EQ(s.atoms()[0].occupancy, 1.0);
  EXPECT_EQ(s.atoms()[0].b_iso, 20.0);
  EXPECT_EQ(s.atoms()[0].element.atomic_number(), 6);  // from the name " CA "
  // One column less cuts the z field. The length in the message is 54 for these 53 characters,
  // since the line feed is counted.
  auto short_line = read(full.substr(0, 53) + "\n");
  ASSERT_FALSE(short_line);
  EXPECT_EQ(short_line.error().message(),
            "PDB input failed at line 1 during Record(\"ATOM\"): AtomFields(TooShort { len: 54 })");
}

TEST(PdbRead, AtomFields) {
  AtomLine a;
  a.serial = 1;  // its columns take hybrid-36 A0000 below
  std::string line = atom_line(a);
  line.replace(6, 5, "A0000");
  // The charge stands in columns 79 and 80 and is taken in either order: "2-" gives -2 here, and
  // "+3" on the second atom gives 3.
  line.replace(78, 2, "2-");
  auto s = read_ok(line +
                   atom_line(AtomLine{.serial = 2, .name = "FE  ", .residue = "HEM", .element = "  ", .charge = "+3"}));
  EXPECT_EQ(s.atoms()[0].source.serial, 100000);
  EXPECT_EQ(s.atoms()[0].formal_charge, -2);
  // The element columns of this atom are blank, so iron comes from its name, whose two letters
  // begin in the first name column.
  EXPECT_EQ(s.atoms()[1].element.atomic_number(), 26);
  EXPECT_EQ(s.atoms()[1].formal_charge, 3);
  std::string bad = atom_line(a);
  bad.replace(78, 2, "1!");
  // The error gives the two bytes as numbers: 49 is the character '1' and 33 is '!'.
  EXPECT_EQ(cause_of(bad), "AtomFields(Charge(PdbChargeError { digit: 49, sign: 33 }))");
  std::string text = atom_line(a);
  text.replace(30, 8, "        ");
  // A blank coordinate is no position: neither the origin nor a NaN to be found by a writer later.
  EXPECT_EQ(cause_of(text), "AtomFields(NumberField { first_column: 31, last_column: 38 })");
}

// Eight columns in exponent form hold coordinates far beyond the limit every other coordinate input
// refuses; they were read, and then to_pdb refused them and to_mmcif wrote text from_mmcif refuses.
TEST(PdbRead, CoordinatesBeyondTheLimitAreRefused) {
  const std::string good = atom_line(AtomLine{.x = 12.66, .y = 6.0, .z = 5.0});
  struct Case {
    std::size_t at;
    std::string_view put;
    const char* cause;  // empty: read, with the value
    double value;
  };
  // The limit itself is allowed in both signs: 1e15 and -1e15 are read, while -1.1e+15 is refused.
  // Each of the three coordinate fields is tried, and the error names its own columns.
  const Case cases[] = {
      {30, "  1e+308", "AtomFields(CoordinateBeyondLimit { first_column: 31, last_column: 38 })", 0},
      {38, " 1.0e+16", "AtomFields(CoordinateBeyondLimit { first_column: 39, last_column: 46 })", 0},
      {46, "-1.1e+15", "AtomFields(CoordinateBeyondLimit { first_column: 47, last_column: 54 })", 0},
      {30, " 1.0e+15", "", 1e15},
      {46, "-1e15   ", "", -1e15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.put);
    std::string line = good;
    line.replace(c.at, c.put.size(), c.put);
    if (*c.cause != '\0') {
      EXPECT_EQ(cause_of(line), c.cause);
    } else {
      // The fields start at offsets 30, 38 and 46, so (at - 30) / 8 gives the axis 0, 1 or 2.
      EXPECT_EQ(read_ok(line).coordinates().positions[0][(c.at - 30) / 8], c.value);
    }
  }
}

// A numeric field is read whole or the line fails naming its columns: a prefix ("2.6" of "2.6x6"),
// a field cut by a shifted line or a NaN read silently as another value before.
TEST(PdbRead, NumericFieldsReadWhole) {
  const std::string good = atom_line(AtomLine{.x = 12.66, .y = 6.0, .z = 5.0, .occupancy = 1.0, .b = 10.0});
  struct Case {
    const char* what;
    std::size_t at;
    std::string_view put;  // replaces as many bytes of the line
    std::string cause;
  };
  // Builds the expected cause from one-based columns, which stand one above the offsets used in
  // the table: offset 30 is column 31.
  auto columns = [](int first, int last) {
    return "AtomFields(NumberField { first_column: " + std::to_string(first) +
           ", last_column: " + std::to_string(last) + " })";
  };
  // A number out of a double's range, such as 1e999, counts as an unreadable field and not as a
  // coordinate beyond the limit. The occupancy 9e99 would fit a double but fails because it does
  // not fit single precision.
  const Case cases[] = {
      {"letter inside x", 30, "  2.6x6 ", columns(31, 38)},
      {"two numbers in x", 30, " 1.5 2.5", columns(31, 38)},
      {"nan y", 38, "     nan", columns(39, 46)},
      {"infinity z", 46, "-inf    ", columns(47, 54)},
      {"z past the double range", 46, "  1e999 ", columns(47, 54)},
      {"occupancy with a letter", 54, "  1.0x", columns(55, 60)},
      {"occupancy past single precision", 54, " 9e99 ", columns(55, 60)},
      {"B-factor word", 60, "   abc", columns(61, 66)},
      {"residue number with a blank inside", 22, "1 2 ", columns(23, 26)},
      {"residue number and a letter", 22, " 12x", columns(23, 26)},
      {"non-ASCII in a blank column", 27, "\xc3\xa9", "AtomFields(NonAsciiColumn { column: 28, byte: 195 })"},
      {"non-ASCII insertion code", 26, "\xc3", "AtomFields(NonAsciiColumn { column: 27, byte: 195 })"},
      {"non-ASCII alternate location", 16, "\xc3", "AtomFields(NonAsciiColumn { column: 17, byte: 195 })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = good;
    // As many bytes are replaced as are put in, so the columns after the field stay in place and
    // only the field under test can fail.
    line.replace(c.at, c.put.size(), c.put);
    EXPECT_EQ(cause_of(line), c.cause);
    // The check for non-ASCII bytes records a line and must not change which error a bad field
    // gives.
    EXPECT_EQ(cause_of(line, {.check_non_ascii = true}), c.cause);
    auto r = read(line);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().line_number, 1);
  }
  // A line shifted right by one column cuts every number after the shift.
  std::string shifted = good;
  // The x field survives the shift, losing just its last decimal, a zero. That zero then opens the
  // y field, followed by blanks and the cut y value, so columns 39 to 46 are the first to fail.
  shifted.insert(27, " ");
  EXPECT_EQ(cause_of(shifted), columns(39, 46));
  // A two-byte letter in columns 28-29 shifts the columns after it as well.
  std::string letter = good;
  // The letter's first byte, 195, sits in a column that must be blank, and it is reported ahead of
  // the numbers it has displaced.
  letter.insert(27, "\xc3\xa9");
  EXPECT_EQ(cause_of(letter), "AtomFields(NonAsciiColumn { column: 28, byte: 195 })");

  struct Read {
    const char* what;
    std::size_t at;
    std::string_view put;
    Position position;
    double occupancy;
  };
  // A blank occupancy is read as 0, unlike an occupancy missing because the line ends before it,
  // which is read as 1.0. The first row replaces nothing and shows that the base line itself is
  // good.
  const Read reads[] = {
      {"as written", 0, "", {12.66, 6.0, 5.0}, 1.0},
      {"plus sign and blanks", 30, "  +1.5  ", {1.5, 6.0, 5.0}, 1.0},
      {"left-justified z", 46, "5.25    ", {12.66, 6.0, 5.25}, 1.0},
      {"blank occupancy", 54, "      ", {12.66, 6.0, 5.0}, 0},
      {"exponent", 38, "  6.0e-1", {12.66, 0.6, 5.0}, 1.0},
  };
  for (const Read& c : reads) {
    SCOPED_TRACE(c.what);
    std::string line = good;
    line.replace(c.at, c.put.size(), c.put);
    const BioStructure s = read_ok(line);
    EXPECT_EQ(s.coordinates().positions[0], c.position);
    EXPECT_EQ(s.atoms()[0].occupancy, c.occupancy);
  }
  // Columns 28-30 blank, the line ending in CR LF, or cut after the coordinates: still read.
  EXPECT_EQ(read_ok(good.substr(0, 80) + "\r\n").atoms().size(), 1u);
  EXPECT_EQ(read_ok(good.substr(0, 54) + "\n").atoms()[0].occupancy, 1.0);
}

// Text the format has no record for is not an empty structure: a file name given as text, a web
// page or another format fail, naming the source and how the text begins.
TEST(PdbRead, TextWithoutRecordsFails) {
  struct Case {
    const char* what;
    std::string text;
    std::string start;
  };
  // The start quoted in the error is the first line without its line end, so the SD record shows
  // just "ethanol".
  const Case cases[] = {
      {"empty", "", ""},
      {"a file name", "x.pdb", "x.pdb"},
      {"a web page", "<html>404 Not Found</html>\n", "<html>404 Not Found</html>"},
      {"words", "hello world\n", "hello world"},
      {"an SD record", "ethanol\n  made by hand\n\n  3  2  0  0  0  0            999 V2000\nM  END\n$$$$\n", "ethanol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_pdb(c.text, "1abc.pdb", {});
    ASSERT_FALSE(r);
    // The phase is Stream and no line number is given, since the failure concerns the text as a
    // whole.
    EXPECT_EQ(r.error().message(),
              "PDB input failed during Stream: 1abc.pdb holds no PDB record; its text begins \"" + c.start + "\"");
  }
  // One record the format names is enough, whether the reader reads it or passes over it.
  for (const std::string text : {"END\n", "HEADER    HYDROLASE                               01-JAN-00   1ABC\n",
                                 "COMPND    MOL_ID: 1;\n", "HET    HEM  A 201      43\n", "TER\n"}) {
    SCOPED_TRACE(text);
    // These texts hold no coordinates, yet the result is a structure without atoms and not an
    // error.
    const BioStructure s = read_ok(text);
    EXPECT_EQ(s.atoms().size(), 0u);
  }
}

// Record names are compared in full, their letters in either case: "HETAXX" is no atom and the
// molecule name "anisole" of a Mol2 file no ANISOU record, while "hetatm" and "atom  " are atoms and
// a line "end" stops the reading. ATOM keeps columns 5 and 6 for the digits of a serial over 99999,
// as large systems are written.
TEST(PdbRead, RecordNamesAreMatchedAsWritten) {
  // Put before lines whose own record name may be unknown. Without one known record the text would
  // fail as holding none, and the count of zero atoms could not be checked.
  const std::string header = card("HEADER    TEST");
  const std::string a = atom(1, "ALA", 1);
  struct Coordinate {
    std::string line;
    std::size_t atoms;
    std::uint8_t het_flag;
  };
  // The first four columns are kept and seven characters replace columns 5 to 11, so the rest of
  // the line stays aligned. This holds for ATOM alone: "ATOMS" is another name and gives no atom.
  const Coordinate coordinates[] = {
      {a, 1, 'A'},
      {atom(1, "ALA", 1, "A", "HETATM"), 1, 'H'},
      {a.substr(0, 4) + " 123456" + a.substr(11), 1, 'A'},
      {a.substr(0, 4) + "1234567" + a.substr(11), 1, 'A'},
      {atom(1, "ALA", 1, "A", "HETAXX"), 0, 0},
      {atom(1, "ALA", 1, "A", "hetatm"), 1, 'H'},
      {atom(1, "ALA", 1, "A", "atom"), 1, 'A'},
      {atom(1, "ALA", 1, "A", "Atom"), 1, 'A'},
      {atom(1, "ALA", 1, "A", "ATOMS"), 0, 0},
      {atom(1, "ALA", 1, "A", "atoms"), 0, 0},
      {atom(1, "ALA", 1, "A", "hetaxx"), 0, 0},
  };
  for (const Coordinate& c : coordinates) {
    SCOPED_TRACE(c.line);
    const BioStructure s = read_ok(header + c.line);
    EXPECT_EQ(s.atoms().size(), c.atoms);
    if (c.atoms != 0 && !s.residues().empty()) {
      EXPECT_EQ(s.residues()[0].het_flag, c.het_flag);
    }
  }

  // Transform rows are named with their row, 1 to 3: any line beginning ORIG marked an ORIGX matrix.
  const std::string row = "      1.000000  0.000000  0.000000        0.00000";
  // ORIGX1 is a known record and makes the text readable by itself; the ORIGIN lines need the
  // header in front.
  EXPECT_TRUE(read_ok(card("ORIGX1" + row)).source_state().has_origx);
  EXPECT_FALSE(read_ok(header + card("ORIGIN" + row)).source_state().has_origx);
  EXPECT_TRUE(read_ok(header + card("origx1" + row)).source_state().has_origx);
  EXPECT_FALSE(read_ok(header + card("origin" + row)).source_state().has_origx);

  const std::string b = atom(2, "GLY", 2);
  const std::string w = atom(7, "HOH", 3, "A", "HETATM", " O  ");
  const std::string u = "ANISOU    7  O   HOH A   3      100    200    300     10    -20     30\n";
  // Starts after the six columns of the record name, so that the same body can follow "LINK  ",
  // "LINKR " and the names that must be passed over.
  const std::string link = "         C   ALA A   1                 N   GLY A   2     1555   1555  1.33";
  struct Other {
    std::string text;
    std::size_t atoms, connections;
    std::uint8_t ter_status;
    float anisou;
  };
  // Each name appears beside a near miss: END stops before the second atom while ENDS does not,
  // and LINKR makes a connection while LINKS makes none. The "anisole" line stands before the
  // atom, where a real ANISOU record would fail for want of an atom.
  const Other others[] = {
      {a + "END\n" + b, 1, 0, 0, 0},
      {a + "end\n" + b, 1, 0, 0, 0},
      {a + "ENDS\n" + b, 2, 0, 0, 0},
      {a + "TER\n" + w, 2, 0, 'y', 0},
      {a + "ter\n" + w, 2, 0, 'y', 0},
      {w + u, 1, 0, 0, 0.01f},
      {w + "anisou" + u.substr(6), 1, 0, 0, 0.01f},
      {card("LINK  " + link) + a, 1, 1, 0, 0},
      {card("LINKR " + link) + a, 1, 1, 0, 0},
      {card("link  " + link) + a, 1, 1, 0, 0},
      {card("LINKS " + link) + a, 1, 0, 0, 0},
      {card("links " + link) + a, 1, 0, 0, 0},
      {header + "anisole\n" + w, 1, 0, 0, 0},
  };
  for (const Other& c : others) {
    SCOPED_TRACE(c.text);
    const BioStructure s = read_ok(c.text);
    EXPECT_EQ(s.atoms().size(), c.atoms);
    EXPECT_EQ(s.connections().size(), c.connections);
    EXPECT_EQ(s.source_state().ter_status, c.ter_status);
    // The factors are compared only where one atom was read, because the rows with two atoms are
    // about END and TER. The stored value is the column's integer times 10^-4, so 100 becomes
    // 0.01.
    if (s.atoms().size() == 1) {
      EXPECT_FLOAT_EQ(static_cast<float>(s.atoms()[0].anisou[0]), c.anisou);
    }
  }

  // Lines of no record are no PDB text; mmCIF text is still told in either case.
  auto none = read_pdb(atom(1, "ALA", 1, "A", "atoms"), "1abc.pdb", {});
  ASSERT_FALSE(none);
  // Only the name of the cause is compared; the text after it depends on the source and on how the
  // input begins.
  EXPECT_EQ(none.error().cause_.debug().substr(0, 8), "NoRecord");
  EXPECT_TRUE(read_pdb(atom(1, "ALA", 1, "A", "atom"), "1abc.pdb", {}));
  EXPECT_EQ(cause_of("DATA_1ABC\n"), "InputFormat(Cif { source: \"<string>\" })");
}

// The record tag and the chain and atom columns printed as lists of byte values; they print as
// quoted text, escaped as every debug text is.
TEST(PdbRead, MessagesSayTextsInWords) {
  std::string chain = atom(1, "ALA", 1);
  // Columns 21 and 22 hold the chain name. The two bytes are valid UTF-8, so the message shows
  // them as a letter.
  chain.replace(20, 2, "\xc3\xa9");
  std::string name = atom(1, "ALA", 1);
  // The lone byte 0xe9 is not valid UTF-8, so the quoted name shows the replacement character
  // U+FFFD in its place.
  name.replace(12, 4, " C\xe9 ");
  struct Case {
    std::string text, message;
  };
  // The record tag in a message is the line's first four bytes. The text with the NUL is built
  // with its length, 8, as it would otherwise end after three characters.
  const Case cases[] = {
      {atom(1, "ALA", 1).substr(0, 53) + "\n",
       "PDB input failed at line 1 during Record(\"ATOM\"): AtomFields(TooShort { len: 54 })"},
      {chain,
       "PDB input failed at line 1 during Record(\"ATOM\"): AtomFields(ChainNameNotRepresentable { bytes: "
       "\"\xc3\xa9\" })"},
      {name,
       "PDB input failed at line 1 during Record(\"ATOM\"): AtomFields(AtomNameNotRepresentable { bytes: "
       "\" C\\u{fffd} \" })"},
      {std::string("\"\\X\0ABC\n", 8),
       "PDB input failed at line 1 during Record(\"\\\"\\\\X\\0\"): column 4 holds a NUL byte"},
      {"Data_1ABC\n", "PDB input failed at line 1 during Record(\"Data\"): InputFormat(Cif { source: \"<string>\" })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(PdbRead, Models) {
  const std::string a = atom(1, "ALA", 1);
  auto two = read_ok("MODEL        1\n" + a + "ENDMDL\nMODEL        2\n" + a + "ENDMDL\n");
  ASSERT_EQ(two.models().size(), 2u);
  EXPECT_EQ(two.models()[1].source_model_number, 2);
  // Chain A of the second model is a row of its own. Its model_id is the zero-based index 1,
  // whereas the number read from the MODEL record is 2.
  EXPECT_EQ(two.chains()[1].model_id, 1u);
  auto implicit = read_ok(a);
  // Atoms without a MODEL record get a model numbered 1.
  EXPECT_EQ(implicit.models()[0].source_model_number, 1);
  // A MODEL record may follow another directly as long as no atom stands between them. The model
  // without atoms is kept, with an empty span of chains, so later models keep their index.
  auto empty_first = read_ok("MODEL        1\nMODEL        2\n" + a);
  EXPECT_EQ(empty_first.models().size(), 2u);
  EXPECT_TRUE(empty_first.models()[0].chain_span.len == 0);
  struct Case {
    std::string text, cause;
  };
  // With an atom inside, the open model must be closed by ENDMDL before the next MODEL. Once
  // closed, a further atom needs a new MODEL record, and its number must not have been used.
  const Case cases[] = {
      {"MODEL        1\n" + a + "MODEL        2\n" + a, "ModelTransition(ModelWithoutEnd)"},
      {"MODEL        1\n" + a + "ENDMDL\nMODEL        1\n" + a, "ModelTransition(DuplicateModelNumber { number: 1 })"},
      {"MODEL        2\n" + a + "ENDMDL\n" + a, "ModelTransition(AtomBetweenModels)"},
      {"ANISOU    1  CA  ALA A   1      100    200    300      0      0      0\n",
       "ModelTransition(AnisouWithoutAtom)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cause_of(c.text), c.cause);
  }
}

TEST(PdbRead, Anisou) {
  const std::string a = atom(7, "HOH", 1, "A", "HETATM", " O  ");
  // The serial 7 matches the atom of the line before, which is what ties the factors to it. The
  // six integers are stored in column order: -20 is the fifth and becomes -0.002 at index 4.
  const std::string u = "ANISOU    7  O   HOH A   1      100    200    300     10    -20     30\n";
  auto s = read_ok(a + u);
  EXPECT_FLOAT_EQ(static_cast<float>(s.atoms()[0].anisou[0]), 0.01f);
  EXPECT_FLOAT_EQ(static_cast<float>(s.atoms()[0].anisou[4]), -0.002f);
  EXPECT_EQ(cause_of(a + u + u), "ModelTransition(DuplicateAnisou)");
  // Factors of another atom (serial 8) are not put on atom 7.
  std::string other = u;
  // Offset 10 is the last column of the serial, so only the number of the atom changes.
  other.replace(10, 1, "8");
  auto skipped = read_ok(a + other);
  EXPECT_EQ(skipped.atoms()[0].anisou[0], 0.0);
  // A line ending at column 49 leaves the later factors 0.
  auto cut = read_ok(a + u.substr(0, 49) + "\n");
  // The third factor ends exactly at column 49 and is still read; the fourth begins after it and
  // stays 0.
  EXPECT_EQ(cut.atoms()[0].anisou[3], 0.0);
  EXPECT_NE(cut.atoms()[0].anisou[2], 0.0);
}

TEST(PdbRead, TerRecords) {
  const std::string polymer = atom(1, "ALA", 1) + atom(2, "GLY", 2) + atom(3, "SER", 3);
  const std::string water = atom(4, "HOH", 101, "A", "HETATM", " O  ");
  // The water follows TER but bears the same chain name, so it joins chain A. The TER marks where
  // the polymer ends, and that is how the first three residues become Polymer.
  auto s = read_ok(polymer + "TER\n" + water);
  EXPECT_EQ(s.source_state().ter_status, 'y');
  ASSERT_EQ(s.chains().size(), 1u);
  EXPECT_EQ(s.residues()[0].entity_kind, EntityKind::Polymer);
  EXPECT_EQ(s.residues()[3].entity_kind, EntityKind::Water);
  // Here TER closes the chain, so the water opens a second one although both are named A. The
  // kinds of the residues are then left Unknown.
  auto split = read_ok(polymer + "TER\n" + water, {.split_chain_on_ter = true});
  EXPECT_EQ(split.chains().size(), 2u);
  EXPECT_EQ(split.residues()[0].entity_kind, EntityKind::Unknown);
  // Chain A comes back after chain B and becomes a third row rather than being added to the first.
  // NAG lies behind A's own TER and is therefore no part of the polymer.
  auto third = read_ok(polymer + "TER\n" + atom(5, "GLY", 1, "B") + "TER\n" + atom(6, "NAG", 201, "A", "HETATM"));
  ASSERT_EQ(third.chains().size(), 3u);
  EXPECT_EQ(third.residues().back().entity_kind, EntityKind::NonPolymer);
  // A second TER in the same chain makes the records contradictory about where the polymer ends.
  // The status becomes 'e', and neither entity kinds nor subchain names are derived from them.
  auto unreliable = read_ok(polymer + "TER\n" + atom(7, "ALA", 4) + "TER\n");
  EXPECT_EQ(unreliable.source_state().ter_status, 'e');
  EXPECT_EQ(unreliable.residues()[0].entity_kind, EntityKind::Unknown);
  EXPECT_EQ(unreliable.residues()[0].source.subchain_id, "");
  auto ignored = read_ok(polymer + "TER\n" + water, {.ignore_ter = true});
  EXPECT_EQ(ignored.source_state().ter_status, 0);
  // TERX is a different record name and leaves the status at 0, the same value as when TER is
  // ignored on request.
  auto terx = read_ok(polymer + "TERX\n" + water);
  EXPECT_EQ(terx.source_state().ter_status, 0);
}

TEST(PdbRead, InsertionCodesStayDistinct) {
  // The three residues share number and name and differ in the insertion code alone. Folding
  // letters to one case, or dropping the blank code, would merge them.
  AtomLine a{.serial = 1, .seq = 100, .icode = 'a'};
  AtomLine b{.serial = 2, .seq = 100, .icode = 'A'};
  AtomLine c{.serial = 3, .seq = 100, .icode = ' '};
  auto s = read_ok(atom_line(a) + atom_line(b) + atom_line(c));
  EXPECT_EQ(s.residues().size(), 3u);
}

TEST(PdbRead, SubchainNames) {
  std::string text = atom(1, "ALA", 1) + atom(2, "GLY", 2) + "TER\n";
  // Twelve ligands carry the numbering past its first ten names. After "Ax9" comes "Ax0", and the
  // eleventh and twelfth become "Ax01" and "Ax02". The polymer residues share "Axp", and the water
  // gets "Axw".
  for (int i = 0; i < 12; ++i) text += atom(10 + i, "LIG", 100 + i, "A", "HETATM");
  text += atom(40, "HOH", 300, "A", "HETATM", " O  ");
  auto s = read_ok(text);
  std::vector<std::string> names;
  for (const BioResidueRow& r : s.residues()) names.push_back(*r.source.subchain_id);
  const std::vector<std::string> expected = {"Axp", "Axp", "Ax1", "Ax2", "Ax3",  "Ax4",  "Ax5", "Ax6",
                                             "Ax7", "Ax8", "Ax9", "Ax0", "Ax01", "Ax02", "Axw"};
  EXPECT_EQ(names, expected);
}

TEST(PdbRead, LineDiscipline) {
  const std::string a = atom(1, "ALA", 1);
  // The line runs to 200 characters. What exceeds the part kept must be skipped up to the line
  // end, or the rest would be taken as a line and the second atom might be lost.
  std::string long_line = a.substr(0, 80) + std::string(120, 'x') + "\n";
  auto s = read_ok(long_line + atom(2, "GLY", 2));
  EXPECT_EQ(s.atoms().size(), 2u);
  auto crlf = read_ok(a.substr(0, 80) + "\r\n");
  EXPECT_EQ(crlf.atoms().size(), 1u);
  // The limit equals the length of the line, so the line feed falls just outside it and must still
  // be found.
  auto narrow = read_ok(a.substr(0, 80) + "\n" + atom(2, "GLY", 2), {.max_line_length = 80});
  EXPECT_EQ(narrow.atoms().size(), 2u);
  auto end = read_ok(a + "END\n" + atom(2, "GLY", 2));
  EXPECT_EQ(end.atoms().size(), 1u);
  auto end1 = read_ok(a + "END1\n" + atom(2, "GLY", 2));
  EXPECT_EQ(end1.atoms().size(), 2u);
  auto last_without_lf = read_ok(a + atom(2, "GLY", 2).substr(0, 80));
  EXPECT_EQ(last_without_lf.atoms().size(), 2u);
  // A text without atoms still gets one model.
  EXPECT_EQ(read_ok("END\n").models().size(), 1u);
  auto cif = read("data_1ABC\n");
  ASSERT_FALSE(cif);
  EXPECT_EQ(cif.error().message(),
            "PDB input failed at line 1 during Record(\"data\"): InputFormat(Cif { source: \"<string>\" })");
  EXPECT_EQ(cause_of("{\"data_1ABC\": {}}\n"), "InputFormat(Mmjson { source: \"<string>\" })");
  // The test for another format concerns the beginning of the text: after an atom has been read, a
  // "data_" line is passed over like any unknown record.
  EXPECT_EQ(read_ok(a + "data_1ABC\n").atoms().size(), 1u);
  auto marked = read_ok("REMARK   1 caf\xc3\xa9\n" + a + "REMARK   1 \xc3\xa9\n", {.check_non_ascii = true});
  EXPECT_EQ(marked.source_state().non_ascii_line, 1);
}

// Lines ended by CR alone (as old Mac editors wrote them) ran together into one line, of which the
// first record was read and the rest passed over; a byte-order mark made the first line's tag
// unknown, so its record (the HEADER, an ATOM) was passed over. A CR that no LF follows ends its
// line, and a byte-order mark at the start of the text is no part of the first line.
TEST(PdbRead, CrLineEndsAndByteOrderMark) {
  const std::string a = atom(1, "ALA", 1), b = atom(2, "GLY", 2), c = atom(3, "SER", 3);
  // Turns every line feed of its text into a CR. Wrapping only part of a text mixes the two line
  // ends, as the cases below do.
  const auto cr = [](std::string text) {
    for (char& ch : text)
      if (ch == '\n') ch = '\r';
    return text;
  };
  // Joins the trimmed residue names in order, so a line lost, doubled or run into its neighbour
  // shows as a different word.
  const auto names = [](const BioStructure& s) {
    std::string out;
    for (const BioResidueRow& r : s.residues()) out += trim_identifier_text(r.name.raw());
    return out;
  };
  EXPECT_EQ(names(read_ok(cr(a + b + c))), "ALAGLYSER");
  // END closed by a CR must stop the reading as well, hence no THR at the end.
  EXPECT_EQ(names(read_ok(cr(a + b + c + "END\n") + atom(4, "THR", 4))), "ALAGLYSER");
  // Lines longer than the bytes kept end at their CR too, and CR LF stays one line end.
  EXPECT_EQ(names(read_ok(cr(a.substr(0, 80) + std::string(200, 'x') + "\n" + b))), "ALAGLY");
  EXPECT_EQ(names(read_ok(a.substr(0, 80) + "\r\n" + cr(b) + c)), "ALAGLYSER");
  // A CR taken for a character of the line would reach into the columns at its end; the atom's
  // B-factor must come out the same with either line end.
  EXPECT_EQ(read_ok(cr(a)).atoms()[0].b_iso, read_ok(a).atoms()[0].b_iso);

  const std::string bom = "\xef\xbb\xbf";
  EXPECT_EQ(names(read_ok(bom + a + b)), "ALAGLY");
  auto header = read_ok(bom + card("HEADER    HYDROLASE                               22-NOV-94   1ARM") + a,
                        {.check_non_ascii = true});
  EXPECT_EQ(header.source_state().info.at("_struct_keywords.pdbx_keywords"), "HYDROLASE");
  // The mark is made of non-ASCII bytes but does not count as such: the line number stays 0 with
  // the check switched on.
  EXPECT_EQ(header.source_state().non_ascii_line, 0);
  // Only at the start: elsewhere the bytes are a line's own.
  EXPECT_EQ(names(read_ok(a + bom + b)), "ALA");
}

// A NUL byte inside a line ended the line there, so the fields after it (an occupancy, a B factor, a
// remark's words) read as absent or were lost; a line that began with one was passed over. A NUL in
// the bytes of a line is refused, naming the line and the column, as other bytes a field cannot
// hold are.
TEST(PdbRead, NulBytesAreRefused) {
  const std::string a = atom(1, "ALA", 1), b = atom(2, "GLY", 2), c = atom(3, "SER", 3);
  std::string occupancy = a;
  // Offset 56 is column 57, inside the occupancy in columns 55 to 60. The next text does the same
  // within the B-factor, at column 63.
  occupancy[56] = '\0';
  std::string b_factor = a;
  b_factor[62] = '\0';
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // Literals with a NUL are given their length, since the string would otherwise stop at it. In
  // the remark, ten columns of tag and number, a blank and "ONE" come first, which puts the NUL in
  // column 15.
  const Case cases[] = {
      {"in the occupancy", occupancy + b + c,
       "PDB input failed at line 1 during Record(\"ATOM\"): column 57 holds a NUL byte"},
      {"in the B factor of a later line", b + b_factor,
       "PDB input failed at line 2 during Record(\"ATOM\"): column 63 holds a NUL byte"},
      {"a line that begins with one", b + std::string("\0junk\n", 6) + c,
       "PDB input failed at line 2 during Record(\"\\0jun\"): column 1 holds a NUL byte"},
      {"a text that begins with one", std::string("\0ATOM", 5),
       "PDB input failed at line 1 during Record(\"\\0ATO\"): column 1 holds a NUL byte"},
      {"in a remark", card(std::string("REMARK   1 ONE\0TWO", 18)) + a,
       "PDB input failed at line 1 during Record(\"REMA\"): column 15 holds a NUL byte"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = read(k.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), k.message);
  }
  // Bytes no line keeps (past the 120 read of a line, or after END) are not read.
  EXPECT_EQ(read_ok(card("REMARK   1 " + std::string(115, 'x') + std::string(1, '\0')) + a).atoms().size(), 1u);
  EXPECT_EQ(read_ok(a + "END\n" + std::string(3, '\0')).atoms().size(), 1u);
}

TEST(PdbRead, HeaderRecords) {
  std::string text = card("HEADER    HYDROLASE                               12-MAR-98   1ABC");
  text += card("TITLE     CRYSTAL STRUCTURE OF");
  text += card("TITLE    2 A PROTEIN");
  text += card("EXPDTA    X-RAY DIFFRACTION");
  text += card("EXPDTA    NEUTRON DIFFRACTION");
  // The list breaks in the middle of a name: "A.B." closes this line and "JONES" opens the next.
  // The parts must be joined before the commas split them, and initials then move behind the
  // surname.
  text += card("AUTHOR    J.H.SMITH,A.B.");
  text += card("AUTHOR   2 JONES, C.WHITE");
  text += card("CRYST1   50.000   50.000   50.000  90.00  90.00  90.00 P 21 21 21    4");
  // The three rows form the identity. Its id is kept in the info map, but the identity is not
  // added to the list of NCS operators.
  text += card("MTRIX1   1  1.000000  0.000000  0.000000        0.00000    1");
  text += card("MTRIX2   1  0.000000  1.000000  0.000000        0.00000    1");
  text += card("MTRIX3   1  0.000000  0.000000  1.000000        0.00000    1");
  text += "TITLE    3 LAST";  // the last line of the text, without a line feed
  auto s = read_ok(text);
  const auto& info = s.source_state().info;
  EXPECT_EQ(info.at("_struct_keywords.pdbx_keywords"), "HYDROLASE");
  EXPECT_EQ(info.at("_pdbx_database_status.recvd_initial_deposition_date"), "1998-03-12");
  EXPECT_EQ(info.at("_entry.id"), "1ABC");
  EXPECT_EQ(info.at("_struct.title"), "CRYSTAL STRUCTURE OF A PROTEIN LAST");
  // Two EXPDTA records without a continuation number give one text joined by "; ", whereas the
  // title's lines are joined by a blank.
  EXPECT_EQ(info.at("_exptl.method"), "X-RAY DIFFRACTION; NEUTRON DIFFRACTION");
  EXPECT_EQ(info.at("_struct_ncs_oper.id"), "1");
  EXPECT_TRUE(s.ncs_operators().empty());
  const std::vector<std::string> authors = {"SMITH, J.H.", "JONES, A.B.", "WHITE, C."};
  EXPECT_EQ(s.metadata().authors, authors);
  ASSERT_TRUE(s.crystal());
  EXPECT_EQ(s.crystal()->space_group_hm, "P 21 21 21");
  EXPECT_EQ(s.crystal()->z_pdb, "4");
  EXPECT_EQ(s.crystal()->cell.a, 50.0);
}

TEST(PdbRead, SequencesAndEntities) {
  // Four chains are named before any atom: A and B by SEQRES, C and D by the database references.
  // Each gets an entity in that order, so C and D have one although no atom belongs to them.
  std::string text = card("SEQRES   1 A    3  ALA GLY SER");
  text += card("SEQRES   1 B    1  GLY");
  text += card("DBREF  1ABC C    1     3  UNP    P12345   TEST_HUMAN       1      3");
  text += card("DBREF2 1ABC D     Q99999                              5          7");  // nothing to continue
  text += atom(1, "ALA", 1) + atom(2, "GLY", 2) + "TER\n" + atom(3, "GLY", 1, "B");
  auto s = read_ok(text);
  ASSERT_EQ(s.entities().size(), 4u);
  EXPECT_EQ(s.entities()[0].full_sequence, (std::vector<std::string>{"ALA", "GLY", "SER"}));
  // The sequence lists three residues but atoms exist for two; the full sequence keeps SER all the
  // same.
  EXPECT_EQ(s.entities()[0].subchains, (std::vector<std::string>{"Axp"}));
  EXPECT_EQ(s.entities()[2].dbrefs.size(), 1u);
  EXPECT_EQ(s.entities()[2].dbrefs[0].accession_code, "P12345");
  EXPECT_EQ(s.entities()[2].dbrefs[0].db_end.seq_num, 3);
  EXPECT_EQ(s.chains()[0].entity_id, 0u);
  EXPECT_EQ(s.chains()[1].entity_id, 1u);
  // The stray DBREF2 did not end the input.
  EXPECT_EQ(s.atoms().size(), 3u);
}

TEST(PdbRead, Connections) {
  std::string text;
  text += card("SSBOND   1 CYS A    1    CYS A    2                          1555   1555  2.03");
  text += card("LINK         C   ALA A   1                 N   GLY A   2     1555   1555  1.33");
  text += card("LINK         O   ALA A   1                 N   SER A   3     1555   3656  1.40");
  text += card("LINK        ZN    ZN A 100                 SG  CYS A   1     1555   1555  2.30");
  text += card("CISPEP   1 ALA A    1    GLY A    2          0        -3.50");
  text += atom(1, "CYS", 1, "A", "ATOM", " SG ") + atom(2, "CYS", 2, "A", "ATOM", " SG ");
  text += atom(3, "ZN", 100, "A", "HETATM", "ZN  ");
  auto s = read_ok(text);
  ASSERT_EQ(s.connections().size(), 4u);
  // Names are counted for each kind apart: one disulf, two covale and one metalc, although three
  // of the four come from LINK records. The zinc partner is what makes the last a metal bond.
  EXPECT_EQ(s.connections()[0].name, "disulf1");
  EXPECT_EQ(s.connections()[0].partner1.logical_atom_name, "SG");
  EXPECT_EQ(s.connections()[0].asu, BioAsu::Same);
  EXPECT_DOUBLE_EQ(s.connections()[0].reported_distance, 2.03);
  EXPECT_EQ(s.connections()[1].name, "covale1");
  EXPECT_EQ(s.connections()[2].name, "covale2");
  EXPECT_EQ(s.connections()[2].asu, BioAsu::Different);
  // The symmetry code 3656 splits into operator 3 and three digits counted from 5: 6 - 5 = 1, 5 -
  // 5 = 0 and 6 - 5 = 1. The first partner has 1555, hence the different asymmetric unit.
  EXPECT_EQ(s.connections()[2].reported_sym, (std::array<std::int16_t, 4>{3, 1, 0, 1}));
  EXPECT_EQ(s.connections()[3].name, "metalc1");
  EXPECT_EQ(s.connections()[3].kind, BioConnectionKind::MetalC);
  ASSERT_EQ(s.cispeps().size(), 1u);
  // The record gives model 0, as files with a single model do, and it is stored as 1.
  EXPECT_EQ(s.cispeps()[0].model_num, 1);
  EXPECT_DOUBLE_EQ(s.cispeps()[0].reported_angle, -3.5);
  // 39 characters and the line feed make the 40 of the message, short of the 59 required. The
  // phase is Finalization: these records stand before the atoms they refer to and are worked out
  // once the text has been read.
  auto short_cispep = read(std::string("CISPEP   1 ALA A    1    GLY A    2     ").substr(0, 39) + "\n");
  ASSERT_FALSE(short_cispep);
  EXPECT_EQ(short_cispep.error().message(),
            "PDB input failed during Finalization: Finalization(Connection(CisPepRecord(RequiredFieldsPastRecord { "
            "record_len: 40, required_len: 59 })))");
}

TEST(PdbRead, SsbondAltlocsAndMissingSulfur) {
  std::string text = card("SSBOND   1 CYS A    1    CYS A    2                          1555   1555  2.03");
  // With sulfurs at x = 0 and 5 in residue 1, and 9 and 7 in residue 2, the pair B and B is 2
  // apart. The others are 4, 7 and 9 apart, so B is chosen on both sides.
  text += atom_line({.serial = 1, .name = " SG ", .altloc = 'A', .residue = "CYS", .seq = 1, .x = 0, .element = " S"});
  text += atom_line({.serial = 2, .name = " SG ", .altloc = 'B', .residue = "CYS", .seq = 1, .x = 5, .element = " S"});
  text += atom_line({.serial = 3, .name = " SG ", .altloc = 'A', .residue = "CYS", .seq = 2, .x = 9, .element = " S"});
  text += atom_line({.serial = 4, .name = " SG ", .altloc = 'B', .residue = "CYS", .seq = 2, .x = 7, .element = " S"});
  auto s = read_ok(text);
  EXPECT_EQ(s.connections()[0].partner1.altloc, 'B');
  EXPECT_EQ(s.connections()[0].partner2.altloc, 'B');
  // No sulfur in residue 2 while residue 1 has alternate locations: the annotation is kept as
  // read instead of failing the file.
  std::string no_sulfur = card("SSBOND   1 CYS A    1    ALA A    2                          1555   1555  2.03");
  no_sulfur += atom_line({.serial = 1, .name = " SG ", .altloc = 'A', .residue = "CYS", .seq = 1, .element = " S"});
  no_sulfur += atom_line({.serial = 2, .name = " CA ", .residue = "ALA", .seq = 2});
  auto kept = read_ok(no_sulfur);
  EXPECT_EQ(kept.connections()[0].partner2.logical_atom_name, "SG");
  EXPECT_EQ(kept.connections()[0].partner1.altloc, 'A');
}

TEST(PdbRead, Remarks) {
  std::string text;
  text += card("REMARK   2 RESOLUTION.    2.10 ANGSTROMS.");
  text += card("REMARK   3  DATA USED IN REFINEMENT.");
  text += card("REMARK   3   RESOLUTION RANGE HIGH (ANGSTROMS) : 1.80");
  text += card("REMARK   3   BOND LENGTHS : 2578 ; 2.000 ; HARMONIC");
  text += card("REMARK   3   TLS GROUP : 1");
  text += card("REMARK   3    SELECTION: CHAIN A");
  // A line without a keyword of its own continues the selection above and is joined to it by a
  // blank.
  text += card("REMARK   3               AND RESID 10:20");
  text += card("REMARK   3    RESIDUE RANGE :   A     1        A   100A");
  text += card("REMARK   3    T11:   0.1234 T22:   0.2345");
  text += card("REMARK   3    S21:   0.5000");
  text += card("REMARK 200 EXPERIMENTAL DETAILS");
  text += card("REMARK 200  PH                             : 7.");
  text += card("REMARK 200  SOFTWARE USED: PROGA 2.1.4, PROGB 5.8.0135 (30-JAN-14)");
  text += card("REMARK 200  REMARK: CRYSTALS GREW IN");
  text += card("REMARK 200  PEG 4000");
  text += card("REMARK 300 REMARK: SEE REMARK 350");
  text += card("REMARK 300 BIOLOGICAL UNIT");
  text += "REMARK 350 BIOMOLECULE: 1\n";
  text += "REMARK 350 AUTHOR DETERMINED BIOLOGICAL UNIT: DIMERIC\n";
  text += "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A, B\n";  // stripped trailing blanks
  // The continuation adds chain C to the same generator. The line before it ends right after "B",
  // so the names have to be separated even without padding.
  text += "REMARK 350                    AND CHAINS: C\n";
  text += card("REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000");
  text += card("REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000");
  text += card("REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000");
  auto s = read_ok(text);
  // The value comes from REMARK 2. The 1.80 of REMARK 3 goes to the refinement data, and neither
  // overwrites the other.
  EXPECT_DOUBLE_EQ(s.source_state().resolution, 2.10);
  const BioMetadata& m = s.metadata();
  ASSERT_EQ(m.refinement.size(), 1u);
  EXPECT_DOUBLE_EQ(m.refinement[0].basic.resolution_high, 1.8);
  ASSERT_EQ(m.refinement[0].restr_stats.size(), 1u);
  EXPECT_EQ(m.refinement[0].restr_stats[0].name, "t_bond_d");
  EXPECT_EQ(m.refinement[0].restr_stats[0].count, 2578);
  EXPECT_EQ(m.refinement[0].restr_stats[0].function, "HARMONIC");
  ASSERT_EQ(m.refinement[0].tls_groups.size(), 1u);
  const BioTlsGroup& g = m.refinement[0].tls_groups[0];
  ASSERT_EQ(g.selections.size(), 2u);
  EXPECT_EQ(g.selections[0].details, "CHAIN A AND RESID 10");
  EXPECT_EQ(g.selections[1].res_end.seq_num, 100);
  EXPECT_EQ(g.selections[1].res_end.ins_code, std::uint8_t{'a'});
  // T22 is the second of the stored tensor values. S is a full matrix, so S21 goes to row 1,
  // column 0, counted from zero.
  EXPECT_DOUBLE_EQ(g.t[1], 0.2345);
  EXPECT_DOUBLE_EQ(g.s[1][0], 0.5);
  ASSERT_EQ(m.crystals.size(), 1u);
  EXPECT_DOUBLE_EQ(m.crystals[0].ph, 7.0);
  EXPECT_EQ(m.crystals[0].description, "CRYSTALS GREW IN PEG 4000");
  EXPECT_EQ(m.crystals[0].diffractions[0].scattering_type, "x-ray");
  ASSERT_EQ(m.software.size(), 2u);
  EXPECT_EQ(m.software[1].name, "PROGB");
  EXPECT_EQ(m.software[1].version, "5.8.0135");
  EXPECT_EQ(m.software[1].date, "2014-01-30");
  // Here the line break between the two remarks is kept, while the crystal description above is
  // joined by a blank.
  EXPECT_EQ(m.remark_300_detail, "SEE REMARK 350\nBIOLOGICAL UNIT");
  ASSERT_EQ(s.assemblies().size(), 1u);
  EXPECT_EQ(s.assemblies()[0].name, "1");
  EXPECT_TRUE(s.assemblies()[0].author_determined);
  EXPECT_EQ(s.assemblies()[0].oligomeric_details, "DIMERIC");
  ASSERT_EQ(s.assemblies()[0].generators.size(), 1u);
  EXPECT_EQ(s.assemblies()[0].generators[0].chains, (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_EQ(s.assemblies()[0].generators[0].operators.size(), 1u);
  EXPECT_EQ(s.assemblies()[0].generators[0].operators[0].name, "1");
  // Skipping concerns the interpretation: the resolution stays 0, but the raw remark lines are
  // still collected in the same number.
  auto skipped = read_ok(text, {.skip_remarks = true});
  EXPECT_EQ(skipped.source_state().resolution, 0.0);
  EXPECT_EQ(skipped.source_state().raw_remarks.size(), s.source_state().raw_remarks.size());
  auto bad = read("REMARK   1 \xe9t\xe9\n");
  ASSERT_FALSE(bad);
  // The tag, the number and the blanks before the first bad byte are 11 bytes, which is the length
  // of the valid part.
  EXPECT_EQ(bad.error().cause_.debug(), "Remark(TextFieldNotUtf8 { valid_up_to: 11 })");
}

TEST(PdbRead, LongResidueNames) {
  // The long name at the end of HETNAM replaces the three-letter code, both in the residues and in
  // the SEQRES sequence. The two must change together, or the sequence would no longer match its
  // residues.
  std::string text = card("HETNAM     AB1 LIGAND ONE                                              LIG1");
  text += card("SEQRES   1 A    2  AB1 GLY");
  text += atom(1, "AB1", 1, "A", "HETATM");
  auto s = read_ok(text);
  EXPECT_EQ(s.residues()[0].name.raw(), "LIG1");
  EXPECT_EQ(s.entities()[0].full_sequence[0], "LIG1");
  std::string wide = card("HETNAM     AB1 LIGAND ONE                                              LONG5");
  // Five characters are too many for a residue name. The error arises only when a residue bears
  // the short code, as the next check shows: with ALA alone the same HETNAM record does no harm.
  EXPECT_EQ(cause_of(wide + atom(1, "AB1", 1)), "Finalization(Ccd(ResidueNameTooWide { width: 5 }))");
  EXPECT_TRUE(read(wide + atom(1, "ALA", 1)));
}

TEST(PdbRead, SourceNames) {
  // The directory is dropped first, then ".gz" and ".pdb". The endings are matched in lower case,
  // so "X.PDB" stays whole, and ".pdb" stays because nothing would be left of it.
  EXPECT_EQ(pdb_source_name("data/1abc.pdb.gz"), "1abc");
  EXPECT_EQ(pdb_source_name("X.PDB"), "X.PDB");
  EXPECT_EQ(pdb_source_name(".pdb"), ".pdb");
  EXPECT_EQ(pdb_source_name("<string>"), "<string>");
  // A backslash separates directories too, whatever the platform.
  EXPECT_EQ(pdb_source_name("C:\\files\\2xyz.pdb"), "2xyz");
}

}  // namespace
}  // namespace quillmere::bio
