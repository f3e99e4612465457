// XYZ blocks: what reads and what fails with which error, the writer's layout and conformer choice,
// files, and real 3D structures written as XYZ and read back exactly.
#include "quillmere/facade/io/xyz.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <charconv>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::facade {
namespace {

using errors::MolecularIoError;
using errors::XyzReadError;

// Returns the molecule of a block that must read. If it doesn't, the failure is recorded with the
// block and its message, and the empty molecule of "0\n" is returned, so the calling test goes on
// instead of dereferencing an error.
Molecule xyz_read_ok(std::string_view text) {
  auto m = parse_xyz_block(text);
  EXPECT_TRUE(m) << text << " -> " << m.error().message();
  return m ? *std::move(m) : *parse_xyz_block("0\n");
}

// Gives the error message of a block that must fail. A block that reads gives "<read>", which
// equals no expected message, so a wrongly accepted row shows up as a plain text mismatch.
std::string xyz_read_failure(std::string_view text) {
  auto m = parse_xyz_block(text);
  return m ? std::string("<read>") : m.error().message();
}

TEST(XyzRead, AcceptedBlocks) {
  // The padding is deliberate: the comment line keeps its outer spaces, an atom line may start
  // with a tab or end in spaces, and blank lines after the last atom are no extra content.
  const Molecule water = xyz_read_ok("3\n  water  \nO 0 0 0\n\tH  0.9572 0 0  \nH -0.24 0.927 0\n\n  \n");
  ASSERT_EQ(water.topology().atom_count(), 3u);
  EXPECT_EQ(water.topology().atom(AtomId{1}).element.atomic_number(), 1);
  // Reading makes no bonds from distances, even with a hydrogen 0.9572 from the oxygen.
  EXPECT_EQ(water.topology().bond_count(), 0u);
  ASSERT_EQ(water.coordinates().conformers_3d.size(), 1u);
  EXPECT_EQ(water.coordinates().conformers_3d[0].coords[2], (model::Point3D{-0.24, 0.927, 0}));
  EXPECT_TRUE(water.coordinates().conformers_3d[0].is_3d);
  const model::PropertyValue* comment = water.properties().props.get(model::keys::k_file_comments);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->as_string()->view(), "  water  ");

  // A blank first line counts as zero atoms, with or without a second line. Such a molecule has no
  // conformer at all, not one with zero points, and no comment property. A text of zero bytes is
  // different: RefusedBlocks expects an error for it.
  for (std::string_view empty : {"\n", "0\n", "0"}) {
    const Molecule m = xyz_read_ok(empty);
    EXPECT_EQ(m.topology().atom_count(), 0u);
    EXPECT_TRUE(m.coordinates().conformers_3d.empty());
    EXPECT_EQ(m.properties().props.get(model::keys::k_file_comments), nullptr);
  }
  // Letters after the first are taken in either case, so "CL" is chlorine, while the first must be
  // a capital: RefusedBlocks has "cl" refused as written and "XX" reported as "Xx". A "*" gives
  // atomic number 0, and CRLF line ends read like LF.
  const std::pair<std::string_view, int> elements[] = {
      {"1\n\nCL 0 0 0\n", 17}, {"1\n\n* 0 0 0\n", 0}, {"3\r\n\r\nC 0 0 0\r\nN 0 0 0\r\nO 0 0 0\r\n", 6}};
  for (const auto& [text, z] : elements) {
    const Molecule m = xyz_read_ok(text);
    ASSERT_GE(m.topology().atom_count(), 1u) << text;
    EXPECT_EQ(m.topology().atom(AtomId{0}).element.atomic_number(), z) << text;
  }
  EXPECT_EQ(xyz_read_ok("1\n\nC 1.2 -0 +2.5\n").coordinates().conformers_3d[0].coords[0],
            (model::Point3D{1.2, -0.0, 2.5}));
  // A decimal exponent, as the other coordinate readers take it.
  EXPECT_EQ(xyz_read_ok("1\n\nC 1.0e-05 -2E3 3e+0\n").coordinates().conformers_3d[0].coords[0],
            (model::Point3D{1.0e-05, -2000.0, 3.0}));
  // A sign is read with the count, where "+2" once counted no atom.
  EXPECT_EQ(xyz_read_ok(" +2 \n\nC 0 0 0\nC 0 0 0\n").topology().atom_count(), 2u);
  // The limit itself is allowed, in both signs and with or without a decimal point; only
  // magnitudes above 1e15 are refused.
  EXPECT_EQ(xyz_read_ok("1\n\nC -1000000000000000 0 1000000000000000.0\n").coordinates().conformers_3d[0].coords[0],
            (model::Point3D{-1e15, 0.0, 1e15}));
}

TEST(XyzRead, RefusedBlocks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "XYZ read: empty XYZ block"},
      {"2 atoms\n\n",
       "XYZ read: unable to recognize the number of atoms: cannot convert '2 atoms' to unsigned int on line 0"},
      {"\t2\n", "XYZ read: unable to recognize the number of atoms: cannot convert '\t2' to unsigned int on line 0"},
      {"\xef\xbb\xbf"
       "1\n\nC 0 0 0\n",
       "XYZ read: unable to recognize the number of atoms: cannot convert '\xef\xbb\xbf"
       "1' to unsigned int on line 0"},
      // A count or a coordinate is one whole number, where each once read as its first digits.
      {"3 7\n\nC 0 0 0\nC 0 0 0\nC 0 0 0\n",
       "XYZ read: unable to recognize the number of atoms: cannot convert '3 7' to unsigned int on line 0"},
      {"+\n", "XYZ read: unable to recognize the number of atoms: cannot convert '+' to unsigned int on line 0"},
      {"1\n\nC 1,5 0 0\n", "XYZ read: cannot convert '1,5' to double on line 2"},
      {"1\n\nC 1.2.3 0 0\n", "XYZ read: cannot convert '1.2.3' to double on line 2"},
      {"1\n\nC 0 1-2 0\n", "XYZ read: cannot convert '1-2' to double on line 2"},
      {"1\n\nC 0 0 " + std::string(16, '9') + "\n",
       "XYZ read: coordinate '9999999999999999' on line 2 lies beyond the coordinate limit of 1e15"},
      // Read as 0, a count too large gave an empty molecule.
      {"99999999999\n\n", "XYZ read: the number of atoms '99999999999' on line 0 is outside 0..4294967295"},
      {"2\n\nC 0 0 0\n", "XYZ read: EOF hit while reading atoms"},
      {"1\n\nC 0 0\n", "XYZ read: missing coordinates on line 2"},
      {"2\n\nC 0 0 0\n\n", "XYZ read: missing coordinates on line 3"},
      {"1\n\nC 0 0 0 0.5\n", "XYZ read: cannot convert '0 0.5' to double on line 2"},
      {"1\n\nC 0 0 1e\n", "XYZ read: cannot convert '1e' to double on line 2"},
      {"1\n\nC 0 0 e5\n", "XYZ read: cannot convert 'e5' to double on line 2"},
      {"1\n\nC 0 0 1e999\n", "XYZ read: cannot convert '1e999' to double on line 2"},
      {"1\n\nC 0 0 1e20\n", "XYZ read: coordinate '1e20' on line 2 lies beyond the coordinate limit of 1e15"},
      {"1\n\nC 0 0 0x1p3\n", "XYZ read: cannot convert '0x1p3' to double on line 2"},
      {"1\n\nC inf 0 0\n", "XYZ read: cannot convert 'inf' to double on line 2"},
      // A NUL is a byte like any other: it once ended the count or the number before it.
      {std::string("1") + '\0' + "2\n\nC 0 0 0\n",
       std::string("XYZ read: unable to recognize the number of atoms: cannot convert '1") + '\0' +
           "2' to unsigned int on line 0"},
      {std::string("1\n\nC 1") + '\0' + "2990 0 0\n",
       std::string("XYZ read: cannot convert '1") + '\0' + "2990' to double on line 2"},
      {"1\n\ncl 0 0 0\n", "XYZ read: Element 'cl' not found"},
      {"1\n\nXX 0 0 0\n", "XYZ read: Element 'Xx' not found"},
      {"1\n\nC 0 0 0\n1\n\nC 0 0 0\n", "XYZ read: More lines than expected"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(xyz_read_failure(text), message) << text;
  // Digits beyond the double range would read as an infinite coordinate that no XYZ text can hold;
  // the message quotes the first 200 of them.
  const std::string huge(400, '9');
  EXPECT_EQ(xyz_read_failure("1\n\nC " + huge + " 0 0\n"),
            "XYZ read: cannot convert '" + huge.substr(0, 200) + "... (400 bytes)' to double on line 2");
}

TEST(XyzRead, CoordinateErrorsCarryTheFieldAndTheGeneralVerdict) {
  // The line number is whatever the caller passes and comes back unchanged in the error. debug()
  // shows the stored fields, the raw value, the line and the cause, apart from the wording of
  // message().
  auto r = parse_xyz_coordinate("inf", 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "Coordinate { value: \"inf\", line: 4, source: ParseFloatError { kind: Invalid } }");
  EXPECT_EQ(parse_xyz_coordinate("-1.5E-1", 2), -0.15);
  // A NUL ends no number: "1\0x" and "1\0" are refused.
  EXPECT_FALSE(parse_xyz_coordinate(std::string_view("1\0x", 3), 2));
  // The length is spelt out because a view made from the literal alone would stop at the NUL and
  // pass just "1", which is a valid number.
  EXPECT_FALSE(parse_xyz_coordinate(std::string_view("1\0", 2), 2));
}

TEST(XyzWrite, LayoutOfTheDefaultPrecision) {
  Molecule m = xyz_read_ok("2\nignored\nC 0 1.5 -2.25\nCl -0.0000001 12345.5 1\n");
  auto text = molecule_to_xyz(m.topology(), m.coordinates(), m.properties(), {});
  ASSERT_TRUE(text);
  // A symbol is padded to three columns, then each number follows one space and is right-aligned
  // in 11 columns. 12345.500000 has 12 characters, so it overflows its column but keeps the
  // separating space. -0.0000001 rounds to zero and keeps its sign. The second line is empty
  // because the comment that was read is not the title; the title comes from "_Name".
  EXPECT_EQ(*text, "2\n\nC      0.000000    1.500000   -2.250000\nCl    -0.000000 12345.500000    1.000000\n");
}

// "nan" or "inf" would be text no reader takes back: the conformer is refused, naming the atom.
TEST(XyzWrite, RefusesCoordinatesThatAreNotFinite) {
  Molecule m = xyz_read_ok("2\n\nC 0 0 0\nO 1.2 0 0\n");
  // Each round spoils its own copy of the coordinates, so the infinity case doesn't inherit the
  // NaN. The message counts atoms from 0, so the oxygen is atom 1.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    model::CoordinateBlock c = m.coordinates();
    c.conformers_3d[0].coords[1].y = bad;
    auto text = molecule_to_xyz(m.topology(), c, m.properties(), {});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "XYZ coordinate of atom 1 in conformer 0 is not a finite number");
  }
}

TEST(XyzWrite, PrecisionNameAndConformerChoice) {
  Molecule m = xyz_read_ok("1\n\nO 1.25 2 3\n");
  PropertiesBlock props = m.properties().clone();
  // The name holds a line break on purpose. Only its first line may be written, since "second"
  // would otherwise land where the first atom line belongs.
  ASSERT_TRUE(props.props.insert(types::PropertyText("_Name"),
                                 model::PropertyValue::of_string(types::PropertyText("first\nsecond"))));
  // The column width is the precision plus 5: 5 columns at precision 0, 6 at precision 1 and 11 at
  // the default 6. At precision 0 the decimal point goes too, so 1.25 is written as 1.
  EXPECT_EQ(*molecule_to_xyz(m.topology(), m.coordinates(), props, {.conformer_id = std::nullopt, .precision = 0}),
            "1\nfirst\nO       1     2     3\n");
  // Inserting under the same key replaces the first name, and a name stored as an integer is
  // written as its decimal text.
  ASSERT_TRUE(props.props.insert(types::PropertyText("_Name"), model::PropertyValue::of_int(42)));
  EXPECT_TRUE(molecule_to_xyz(m.topology(), m.coordinates(), props, {})->starts_with("1\n42\n"));

  // A 2D and a 3D conformer share id 0 here. Without the source order the block is refused,
  // whether or not an id is asked for.
  model::CoordinateBlock both;
  both.conformers_2d.push_back({.id = 0, .coords = {{7, 8}}, .props = {}});
  both.conformers_3d.push_back({.id = 0, .coords = {{1, 2, 3}}, .is_3d = true, .props = {}});
  auto mixed = molecule_to_xyz(m.topology(), both, m.properties(), {});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(),
            "detached XYZ coordinates are invalid: mixed coordinate collections lack their source conformer order");
  EXPECT_FALSE(molecule_to_xyz(m.topology(), both, m.properties(), {.conformer_id = 0, .precision = 6}));
  // Once the order is given, the block is accepted and id 0 yields the 3D conformer, which the
  // order lists first.
  both.source_conformer_order = {{types::CoordinateDimension::ThreeD, types::CoordinateDimension::TwoD}};
  EXPECT_EQ(*molecule_to_xyz(m.topology(), both, m.properties(), {.conformer_id = 0, .precision = 1}),
            "1\n\nO      1.0    2.0    3.0\n");
  // With one collection left no order is needed, so it is cleared along with the 3D conformer it
  // still lists. A 2D conformer is written with z as 0.
  both.conformers_3d.clear();
  both.source_conformer_order = std::nullopt;
  EXPECT_EQ(*molecule_to_xyz(m.topology(), both, m.properties(), {.conformer_id = 0, .precision = 1}),
            "1\n\nO      7.0    8.0    0.0\n");
  auto missing = molecule_to_xyz(m.topology(), both, m.properties(), {.conformer_id = 5, .precision = 6});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "XYZ conformer id 5 was not found");
  // A block without conformers is no error at this level: the text is simply empty. write_xyz_file
  // turns the same case into an error, as the file tests show.
  EXPECT_EQ(*molecule_to_xyz(m.topology(), model::CoordinateBlock{}, m.properties(), {}), "");
}

// Gives each file test an empty directory. SetUp removes it before creating it, so files left by a
// run that never reached TearDown can't affect the result.
class XyzFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / "qm_xyz_file_test";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(XyzFile, WritesReadsAndRefusesWithoutTouchingTheFile) {
  const Molecule m = xyz_read_ok("1\n\nN 0.5 0 0\n");
  const std::string path = (dir_ / "n.xyz").string();
  ASSERT_TRUE(write_xyz_file(path, m, {}));
  EXPECT_EQ(*platform::read_file(path), "1\n\nN      0.500000    0.000000    0.000000\n");

  // The file now holds good text. A write that fails on the conformer choice must leave these
  // bytes alone, so the text has to be made before the file is opened for writing or replaced.
  auto missing = write_xyz_file(path, m, {.conformer_id = 9, .precision = 6});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<MolecularIoError::XyzWrite>(missing.error().value()));
  EXPECT_EQ(*platform::read_file(path), "1\n\nN      0.500000    0.000000    0.000000\n");

  // A molecule without conformers would give an empty file that no reader takes back.
  const Molecule bare = xyz_read_ok("0\n");
  auto none = write_xyz_file(path, bare, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "XYZ found no molecule record");

  // Missing parent directories are not created. The failure is an Io error, unlike the XyzWrite
  // error for a bad conformer id.
  auto no_dir = write_xyz_file((dir_ / "missing" / "n.xyz").string(), m, {});
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(std::holds_alternative<MolecularIoError::Io>(no_dir.error().value()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// A value of a CML cml_attribute `name` within `tag`, or nothing.
std::optional<std::string> cml_attribute(std::string_view tag, std::string_view name) {
  // The leading space and the "=" make the match cover a whole attribute name, so "x3" is not
  // found inside a longer name that ends or begins with it.
  const std::string key = " " + std::string(name) + "=";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t open = at + key.size();
  // A tag cut off right after the "=" has no quote character to read.
  if (open >= tag.size()) return std::nullopt;
  // Whichever quote opens the value must close it. For x3="1.5" the text between the two
  // positions, 1.5, is returned without its quotes.
  const char quote = tag[open];
  const std::size_t close = tag.find(quote, open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(open + 1, close - open - 1));
}

// The coordinates stay as text so that the XYZ block gets the very digits of the CML file, and the
// expected values come from those same digits.
struct CmlAtom {
  std::string element;
  std::string x, y, z;  // the texts as given
};

// Splits at runs of whitespace and never yields an empty word: after trailing blanks, start equals
// the size and nothing is added. The cast is needed because std::isspace is undefined for negative
// char values.
std::vector<std::string> cml_words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The atoms of a CML file with 3D coordinates: attributes per <atom> element, or the array form
// (<atomArray elementType="C O" x3="..." .../>). Empty when the file gives neither.
std::vector<CmlAtom> cml_atoms(std::string_view text) {
  // The trailing space in the pattern skips a bare "<atomArray>", which has no attributes to read.
  // A tag that lacks any of the four lists falls through to the search for single atoms below.
  if (const std::size_t array = text.find("<atomArray "); array != std::string_view::npos) {
    const std::string_view tag = text.substr(array, text.find('>', array) - array);
    auto e = cml_attribute(tag, "elementType");
    auto x = cml_attribute(tag, "x3");
    auto y = cml_attribute(tag, "y3");
    auto z = cml_attribute(tag, "z3");
    if (e && x && y && z) {
      const auto es = cml_words(*e), xs = cml_words(*x), ys = cml_words(*y), zs = cml_words(*z);
      // Lists of unequal length can't be paired up, so the file counts as having no atoms.
      if (es.size() != xs.size() || es.size() != ys.size() || es.size() != zs.size()) return {};
      std::vector<CmlAtom> atoms;
      for (std::size_t i = 0; i < es.size(); ++i) atoms.push_back({es[i], xs[i], ys[i], zs[i]});
      return atoms;
    }
  }
  std::vector<CmlAtom> atoms;
  std::size_t pos = 0;
  // The space after "atom" keeps "<atomArray" from matching. Moving pos to the end of the tag
  // makes each round advance.
  while ((pos = text.find("<atom ", pos)) != std::string_view::npos) {
    const std::size_t end = text.find('>', pos);
    if (end == std::string_view::npos) break;
    const std::string_view tag = text.substr(pos, end - pos);
    auto e = cml_attribute(tag, "elementType");
    auto x = cml_attribute(tag, "x3");
    auto y = cml_attribute(tag, "y3");
    auto z = cml_attribute(tag, "z3");
    // One atom without full 3D coordinates drops the whole file, so a partial structure is never
    // compared.
    if (!e || !x || !y || !z) return {};
    atoms.push_back({*e, *x, *y, *z});
    pos = end;
  }
  return atoms;
}

// std::from_chars gives the nearest double and ignores the locale, so comparing with the reader's
// value for equality is a strict check. Text that doesn't start with a number leaves 0.
double exact_double(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The writer's layout of one coordinate at precision 6, for comparing byte for byte.
std::string xyz_field6(double v) {
  // The largest coordinate the reader takes needs 24 characters: a sign, 16 digits, the point and
  // 6 decimals.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string s(buf, r.ptr);
  // Pads on the left to 11 columns, so 1.500000 gets three spaces; a longer number is left whole.
  return std::string(s.size() < 11 ? 11 - s.size() : 0, ' ') + s;
}

// Each CML structure is turned into an XYZ block and, separately, into the atom lines the writer
// should give. The block is read, its elements and points are compared exactly, and the text
// written back must match byte for byte.
TEST(XyzRealData, ChemicalStructuresReadExactlyAndWriteBack) {
  const std::filesystem::path root = "/usr/share/chemical-structures";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "Debian's chemical-structures-data is not installed";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".cml") continue;
    auto text = platform::read_file(entry.path().string());
    ASSERT_TRUE(text);
    const std::vector<CmlAtom> atoms = cml_atoms(*text);
    // Files without usable 3D atoms are passed over and not counted.
    if (atoms.empty()) continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    std::string xyz = std::to_string(atoms.size()) + "\n" + entry.path().stem().string() + "\n";
    std::string expected_lines;
    for (const CmlAtom& a : atoms) {
      xyz += a.element + " " + a.x + " " + a.y + " " + a.z + "\n";
      std::string sym = a.element;
      // The max keeps resize from cutting a symbol longer than three characters; "C" becomes "C"
      // and two spaces.
      sym.resize(std::max<std::size_t>(sym.size(), 3), ' ');
      expected_lines += sym + " " + xyz_field6(exact_double(a.x)) + " " + xyz_field6(exact_double(a.y)) + " " +
                        xyz_field6(exact_double(a.z)) + "\n";
    }
    auto m = parse_xyz_block(xyz);
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_EQ(m->topology().atom_count(), atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      EXPECT_EQ(m->topology().atom(AtomId{i}).element.symbol(), atoms[i].element);
      EXPECT_EQ(m->coordinates().conformers_3d[0].coords[i],
                (model::Point3D{exact_double(atoms[i].x), exact_double(atoms[i].y), exact_double(atoms[i].z)}));
    }
    auto back = molecule_to_xyz(m->topology(), m->coordinates(), m->properties(), {});
    ASSERT_TRUE(back);
    // The file stem went in as the comment line, yet the second line comes back empty, because
    // reading a comment sets no "_Name".
    EXPECT_EQ(*back, std::to_string(atoms.size()) + "\n\n" + expected_lines);
  }
  // Without this the test would pass if no file were usable.
  EXPECT_GT(files, 0);
}

// Mutated blocks read or fail with an error value; none crashes or hangs.
TEST(XyzRead, MutatedBlocksReadOrFail) {
  // The fixed seed repeats the same edits on every run with the same standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(114);
  // The base mixes accepted forms with the numbers "0,5" and "1.2.3", which the reader refuses.
  const std::string base = "4\ncomment\nC 0.000 1.5 -2.25\nH 1 0 0\nCL 0,5 -0 +3\nN\t1.2.3 4 5\n\n";
  // The embedded NUL is one of the bytes, so the length is given; it must not reach past the literal.
  static constexpr char k_byte_list[] = "0123456789 \t\n\r+-.,eE\0CNHlX*";
  static constexpr std::string_view k_bytes(k_byte_list, sizeof k_byte_list - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    // One to five edits are made, all of the kind chosen by round % 3. As 3 and 5 share no factor,
    // every count meets every kind within 15 rounds.
    const int edits = 1 + round % 5;
    // An empty text ends the edits, since size() - 1 would wrap around.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
      const char c = k_bytes[std::uniform_int_distribution<std::size_t>(0, k_bytes.size() - 1)(rng)];
      switch (round % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    auto m = parse_xyz_block(text);
    if (m) {
      // Whatever the reader accepts, the writer must be able to write; a molecule of no atoms
      // gives an empty text, which still counts as success.
      auto back = molecule_to_xyz(m->topology(), m->coordinates(), m->properties(), {});
      EXPECT_TRUE(back) << back.error().message();
    } else {
      EXPECT_FALSE(m.error().message().empty());
    }
  }
}

}  // namespace
}  // namespace quillmere::facade
