// Molecules from Mol blocks and SD records, the 3D SD record and the SD files written into a
// directory.
#include "quillmere/facade/io/sdf_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/molecule_archive.hpp"
#include "quillmere/facade/io/sdf_records.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/io/sdf_stream.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::facade {
namespace {

// Checks that the separate routes from Mol block or SD text to a molecule agree with each other,
// and that the writers accept or refuse what they are given. Most tests start from one three-atom
// block with 3D coordinates, which is extended with a data item and a record terminator where an
// SD record is needed. Text passes through a record stream or a one-call reader, and the result is
// compared by properties, error message or written bytes. The directory tests use a fixture that
// gives each of them an empty temporary directory.
constexpr std::string_view k_ethanol =
    "ethanol\n  Quillmere         3D\n\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.5000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.0000    1.2000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";

TEST(SdfRead, ReaderFailuresBecomeRecordErrorsByKind) {
  using errors::SdfError;
  using errors::SdfReadError;
  // A query record keeps a kind of its own, while the empty-block error is wrapped in the general
  // Read kind, whose message puts "SDF reading failed: " before the reader's text.
  EXPECT_TRUE(std::holds_alternative<SdfError::QueryRecord>(sdf_error_from_read(SdfReadError::QueryRecord{}).value()));
  const SdfError empty = sdf_error_from_read(SdfReadError::Empty{});
  EXPECT_TRUE(std::holds_alternative<SdfError::Read>(empty.value()));
  EXPECT_EQ(empty.message(), "SDF reading failed: empty molfile block");
  // The same message must come out of the whole read path, so the conversion checked above is also
  // the one a caller meets.
  auto read = molecule_from_mol_block_text("", {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "SDF reading failed: empty molfile block");
}

TEST(SdfRead, MolBlockAndRecordGiveTheSameMolecule) {
  auto from_mol = molecule_from_mol_block_text(k_ethanol, {});
  ASSERT_TRUE(from_mol) << from_mol.error().message();
  // The block already ends in "M  END", so adding one data item and the "$$$$" line is enough to
  // make it an SD record. That item is the single field expected below, and the plain Mol block
  // must yield none.
  const std::string record = std::string(k_ethanol) + "> <MW>\n46.07\n\n$$$$\n";
  auto from_sdf = molecule_from_sdf_text(record, {});
  ASSERT_TRUE(from_sdf) << from_sdf.error().message();
  EXPECT_EQ(from_mol->topology().atom_count(), 3u);
  EXPECT_EQ(from_sdf->properties().name, std::optional<std::string>("ethanol"));
  ASSERT_EQ(from_sdf->properties().sdf_data_fields().size(), 1u);
  EXPECT_TRUE(from_mol->properties().sdf_data_fields().empty());
}

// A record built in place of its holder (the Python object's memory) against one in a result: a
// molecule's record and a query graph's, each with its index, data items and dimension.
TEST(SdfRead, RecordFinishedInStorageIsTheRecordOfTheResult) {
  std::string query(k_ethanol);
  // Changes only the first atom line, since find stops at the first match. The replacement has the
  // same six characters in width, so the fixed columns stay aligned. The symbol A makes the atom a
  // query, which turns the second record into a query graph.
  query.replace(query.find(" C   0"), 6, " A   0");
  const std::string text = std::string(k_ethanol) + "> <MW>\n46.07\n\n$$$$\n" + query + "> <kind>\nquery\n\n$$$$\n";
  // Two streams over the same text, because finishing a record consumes it and each route needs
  // its own.
  auto by_result = io::SdfRecordStream::from_text(text, {});
  auto in_storage = io::SdfRecordStream::from_text(text, {});
  // The index is supplied by the caller and not taken from the stream, so starting at 4 shows that
  // it is carried through. Index 4 goes with the plain molecule and 5 with the query, which the
  // two pointer checks below rely on.
  for (std::uint64_t index : {4u, 5u}) {
    std::optional<io::MolPostRecord> first;
    std::optional<io::MolPostRecord> second;
    ASSERT_TRUE(by_result.next_into(first).value_or(false));
    ASSERT_TRUE(in_storage.next_into(second).value_or(false));
    auto expected = finish_sdf_record(*std::move(first), index);
    ASSERT_TRUE(expected) << expected.error().message();
    // Raw bytes with the size and alignment of a record: no object lives here until
    // finish_sdf_record_at succeeds, so the record may be read only after that check.
    alignas(SdfRecord) std::byte storage[sizeof(SdfRecord)];
    auto* record = reinterpret_cast<SdfRecord*>(storage);
    auto made = finish_sdf_record_at(*std::move(second), index, record);
    ASSERT_TRUE(made) << made.error().message();
    SCOPED_TRACE(index);
    EXPECT_EQ(record->index, index);
    EXPECT_EQ(record->data_fields, expected->data_fields);
    EXPECT_EQ(record->source_coordinate_dim, expected->source_coordinate_dim);
    EXPECT_EQ(record->properties().name, std::optional<std::string>("ethanol"));
    EXPECT_EQ(record->molecule() != nullptr, index == 4u);
    EXPECT_EQ(record->query_graph() != nullptr, index == 5u);
    auto written = sdf_record_to_sdf(*record, {}, nullptr);
    auto written_expected = sdf_record_to_sdf(*expected, {}, nullptr);
    ASSERT_TRUE(written && written_expected);
    EXPECT_EQ(*written, *written_expected);
    // The array does not run the record's destructor, so it is ended by hand before the storage
    // goes away with this pass of the loop.
    std::destroy_at(record);
  }
}

// The readers that hold a block's parts apart make the molecule `from_read` makes of the same parts
// in a read record, with the derived state the post-processing found, and refuse what it refuses.
TEST(SdfRead, BlockPartsMakeTheMoleculeOfTheirReadRecord) {
  auto chiral = molecule_from_smiles("C[C@H](O)c1ccccc1", {});
  ASSERT_TRUE(chiral) << chiral.error().message();
  auto chiral_sdf = molecule_to_sdf(*chiral, {}, nullptr);
  ASSERT_TRUE(chiral_sdf) << chiral_sdf.error().message();
  const std::string texts[] = {std::string(k_ethanol) + "> <MW>\n46.07\n\n$$$$\n", *chiral_sdf};
  for (const std::string& text : texts) {
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(::testing::Message() << text.substr(0, text.find('\n')) << (refused ? " refused" : ""));
      auto stream = io::SdfRecordStream::from_text(text, {});
      std::optional<io::MolPostRecord> read;
      ASSERT_TRUE(stream.next_into(read).value_or(false));
      // A reference into the read record, not a copy: shortening the coordinates below changes
      // what both routes receive.
      auto& block = std::get<io::ConcreteMolBlock>(read->contents);
      // Without both parts present, the later comparison of derived state could pass with nothing
      // to compare.
      ASSERT_TRUE(read->derived.valence && read->derived.rings);
      if (refused) {
        // A conformer one row short of the atoms.
        auto& conformers = block.coordinates.conformers_3d;
        // At least one list must hold a conformer, so that front() is valid in whichever branch is
        // taken. For ethanol, dropping a row leaves two coordinates for three atoms.
        ASSERT_FALSE(conformers.empty() && block.coordinates.conformers_2d.empty());
        if (conformers.empty()) {
          block.coordinates.conformers_2d.front().coords.pop_back();
        } else {
          conformers.front().coords.pop_back();
        }
      }
      const io::MolProperties& p = block.properties;
      // This route has to run first: it reads the block, its properties and the derived state, all
      // of which the next call is given as rvalues.
      auto by_record = Molecule::from_read(core::ReadRecord{.topology = block.topology,
                                                            .coordinates = block.coordinates,
                                                            .props = p.props,
                                                            .name = p.name,
                                                            .sdf_data_fields = p.sdf_data_fields,
                                                            .sdf_property_lists = p.sdf_property_lists,
                                                            .derived = read->derived});
      auto by_parts = molecule_of_block(std::move(block), std::move(read->derived));
      // Compared before either result is opened, so a text accepted by one route and refused by
      // the other fails here.
      ASSERT_EQ(by_parts.has_value(), by_record.has_value());
      if (refused) {
        ASSERT_FALSE(by_parts);
        EXPECT_EQ(by_parts.error().message(), by_record.error().message());
        continue;
      }
      ASSERT_TRUE(by_parts) << by_parts.error().message();
      EXPECT_EQ(by_parts->properties(), by_record->properties());
      EXPECT_EQ(by_parts->derived_cache().validity_bit, by_record->derived_cache().validity_bit);
      // The archive bytes also compare topology and coordinates, which have no check of their own
      // here.
      auto archive = molecule_to_binary(*by_parts);
      auto expected = molecule_to_binary(*by_record);
      ASSERT_TRUE(archive && expected);
      EXPECT_EQ(*archive, *expected);
    }
  }
}

TEST(SdfRead, ThreeDRecordTakesItsCoordinatesFromTheSelection) {
  auto m = molecule_from_mol_block_text(k_ethanol, {});
  ASSERT_TRUE(m) << m.error().message();
  using Selection = io::MolCoordinateSelection;
  struct Case {
    std::optional<Selection> selection;
    bool include_coordinates;
    const char* error;  // nullptr: written
  };
  // The molecule has a single 3D conformer, so ID 0 is found and ID 4 is missing. A 2D selection
  // conflicts with 3D output only while coordinates are included: the last two rows differ in that
  // flag alone, and the second of them is written.
  const Case cases[] = {
      {std::nullopt, true, nullptr},
      {Selection::three_d(0), true, nullptr},
      {Selection::three_d(4), true, "MOL/SDF selected ThreeD coordinate ID 4 is missing"},
      {Selection::two_d(0), true, "MOL/SDF coordinate selection conflicts with the requested output dimension"},
      {Selection::two_d(0), false, nullptr},
  };
  for (const Case& c : cases) {
    io::MolBlockWriteParams params;
    params.coordinate_selection = c.selection;
    params.include_coordinates = c.include_coordinates;
    params.force_2d = true;  // not read by the 3D record
    auto text = molecule_to_sdf_3d(*m, params);
    if (c.error == nullptr) {
      ASSERT_TRUE(text) << text.error().message();
      EXPECT_TRUE(text->ends_with("$$$$\n"));
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().message(), c.error);
    }
  }
}

class SdfDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / "qm_sdf_directory_test";
    // Clears what an interrupted run may have left, so that each test starts with an empty
    // directory; removing a path that does not exist is not an error.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SdfDirectory, ChecksTheDirectoryThenTheNameBeforeWriting) {
  auto m = molecule_from_smiles("CCO", {});
  ASSERT_TRUE(m);
  const std::string dir = dir_.string();
  // With no name given, the file is called molecule.sdf, and the returned value is the full path,
  // which the next checks open.
  auto written = write_sdf_file_in_directory(dir, std::nullopt, *m, {});
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, (dir_ / "molecule.sdf").string());
  EXPECT_EQ(*platform::read_file(*written), *molecule_to_sdf(*m, {}));

  const std::string missing = (dir_ / "missing").string();
  struct Case {
    std::string directory;
    std::string_view name;
    std::string message;
  };
  // The row with both a missing directory and an empty name fixes the order of the checks: the
  // directory is the one reported. The last row passes the file written above as the directory, so
  // it exists but is of the wrong kind.
  const Case cases[] = {
      {dir, "", "file_name: file_name cannot be empty"},
      {dir, " \t\n", "file_name: file_name cannot be empty"},
      {dir, "\xc2\xa0\xe2\x80\x83\xe3\x80\x80", "file_name: file_name cannot be empty"},  // Unicode spaces
      {missing, "", missing + ": directory does not exist"},
      {*written, "x.sdf", *written + ": path is not a directory"},
  };
  for (const Case& c : cases) {
    auto refused = write_sdf_file_in_directory(c.directory, c.name, *m, {});
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message(), c.message);
  }
  // Only a name made up entirely of spaces counts as empty. One with any other character is
  // accepted and used exactly as given, with its outer spaces kept in the file name.
  auto spaced = write_sdf_file_in_directory(dir, " a\xc2\xa0", *m, {});
  ASSERT_TRUE(spaced) << spaced.error().message();
  EXPECT_TRUE(std::filesystem::exists(dir_ / " a\xc2\xa0"));
}

}  // namespace
}  // namespace quillmere::facade
