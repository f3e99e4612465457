// The structure reading front end: the reader chosen by content, and one rule for the bytes of
// text and file alike.
#include "quillmere/bio/structure_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quillmere/bio/names.hpp"

namespace quillmere::bio {
namespace {

// "ok" and the format read, or the kind of failure.
std::string kind_of(const Result<BioStructure, errors::BioReadError>& r) {
  if (r) return "ok " + std::string(name(r->input_format()));
  const auto& e = r.error();
  if (e.get_if<errors::BioReadError::Utf8>()) return "Utf8";
  if (e.get_if<errors::BioReadError::Pdb>()) return "Pdb";
  if (e.get_if<errors::BioReadError::Cif>()) return "Cif";
  if (e.get_if<errors::BioReadError::Mmcif>()) return "Mmcif";
  if (e.get_if<errors::BioReadError::Mmjson>()) return "Mmjson";
  if (e.get_if<errors::BioReadError::WrongFormat>()) return "WrongFormat";
  return "other";
}

TEST(StructureRead, ContentDecides) {
  const std::string pdb = "ATOM      1  CA  ALA A   1      11.104   6.134  -6.504  1.00  0.00           C\n";
  struct Case {
    const char* what;
    std::string text;
    const char* kind;
  };
  const Case cases[] = {
      {"eight bytes", "  \n#c\nEND     ", "WrongFormat"},
      {"blank lines only", "\n\n\n\n\n\n\n\n\n\n", "WrongFormat"},
      {"PDB atom", pdb, "ok Pdb"},
      {"comment then PDB", "# a note\n" + pdb, "ok Pdb"},
      {"brace", "{ not json at all }", "Mmjson"},
      {"upper-case block", "DATA_x\n_entry.id x\n", "ok Mmcif"},
      {"block after a comment", "#\ndata_x\nloop_\n'", "Cif"},
      {"data and a blank", "data 1234567890\n", "ok Pdb"},
  };
  for (const Case& c : cases) {
    for (BioCoordinateFormat f : {BioCoordinateFormat::Unknown, BioCoordinateFormat::Detect}) {
      auto read = read_bio_structure_text(c.text, "<string>", f);
      EXPECT_EQ(kind_of(read), c.kind) << c.what << (read ? "" : "\n" + read.error().message());
    }
  }
  auto refused = read_bio_structure_text(pdb, "mine", BioCoordinateFormat::ChemComp);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "wrong format of coordinate file mine: ChemComp");
}

// A PDB text with a byte that is not UTF-8 is refused from a string as it is from a file, so one
// input does not read on one road and fail on the other.
TEST(StructureRead, BytesMustBeUtf8OnBothRoads) {
  const std::string text =
      "REMARK \xff\nATOM      1  CA  ALA A   1      11.104   6.134  -6.504  1.00  0.00           C\n";
  auto from_text = read_bio_structure_text(text, "<string>", BioCoordinateFormat::Pdb);
  EXPECT_EQ(kind_of(from_text), "Utf8");
  EXPECT_TRUE(from_text.error().message().starts_with("<string>: coordinate text is not UTF-8: "))
      << from_text.error().message();
  const auto path = std::filesystem::temp_directory_path() / "qm_structure_read_test.pdb";
  std::ofstream(path, std::ios::binary) << text;
  auto from_file = read_bio_structure_file(path.string(), BioCoordinateFormat::Unknown);
  EXPECT_EQ(kind_of(from_file), "Utf8");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quillmere::bio
