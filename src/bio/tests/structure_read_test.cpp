// The structure reading front end: the reader chosen by content, and one rule for the bytes of
// text and file alike.
#include "quillmere/bio/structure_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  if (e.get_if<errors::BioReadError::ChemComp>()) return "ChemComp";
  if (e.get_if<errors::BioReadError::Io>()) return "Io";
  if (e.get_if<errors::BioReadError::UnknownFileFormat>()) return "UnknownFileFormat";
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
      {"upper-case block",
       "DATA_x\n_atom_site.id 1\n_atom_site.type_symbol C\n_atom_site.label_alt_id .\n"
       "_atom_site.label_asym_id A\n_atom_site.label_comp_id ALA\n_atom_site.label_atom_id CA\n"
       "_atom_site.label_seq_id 1\n_atom_site.Cartn_x 0\n_atom_site.Cartn_y 0\n_atom_site.Cartn_z 0\n",
       "ok Mmcif"},
      {"block without atoms", "DATA_x\n_entry.id x\n", "Mmcif"},
      {"block after a comment", "#\ndata_x\nloop_\n'", "Cif"},
      {"data and a blank", "data 1234567890\n", "Pdb"},  // read as PDB, which has no such record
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

// A file in a temporary directory, removed with the value.
struct TempFile {
  std::filesystem::path path;
  TempFile(std::string_view name, std::string_view text)
      : path(std::filesystem::temp_directory_path() / ("qm_structure_read_" + std::string(name))) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove_all(path); }
};

// `read` of a path gives what `from_text` of its bytes gives: a chemical component in a .cif file
// read as an empty mmCIF structure before.
TEST(StructureRead, FileAndTextAgree) {
  const std::string component =
      "data_HOH\n_chem_comp.id HOH\nloop_\n_chem_comp_atom.comp_id\n_chem_comp_atom.atom_id\n"
      "_chem_comp_atom.type_symbol\n_chem_comp_atom.model_Cartn_x\n_chem_comp_atom.model_Cartn_y\n"
      "_chem_comp_atom.model_Cartn_z\nHOH O O 0 0 0\nHOH H1 H 0.96 0 0\nHOH H2 H -0.24 0.93 0\n";
  const TempFile file("hoh.cif", component);
  for (BioCoordinateFormat f :
       {BioCoordinateFormat::Unknown, BioCoordinateFormat::Mmcif, BioCoordinateFormat::Detect}) {
    SCOPED_TRACE(name(f));
    auto from_file = read_bio_structure_file(file.path.string(), f);
    auto from_text = read_bio_structure_text(component, file.path.string(), f);
    ASSERT_EQ(kind_of(from_file), "ok ChemComp");
    ASSERT_EQ(kind_of(from_text), "ok ChemComp");
    EXPECT_EQ(debug_form(from_file->to_parts()), debug_form(from_text->to_parts()));
    EXPECT_EQ(from_file->atoms().size(), 3u);
  }
}

// A file read with nothing in it fails naming the file and what it lacked, never as an empty
// structure; a directory with a known suffix, or read by its content, says it is one.
TEST(StructureRead, FilesWithoutAtomsFailNamingTheFile) {
  const TempFile cif("empty.cif", "data_x\n_entry.id x\n");
  auto read = read_bio_structure_file(cif.path.string(), BioCoordinateFormat::Unknown);
  EXPECT_EQ(kind_of(read), "Mmcif");
  EXPECT_EQ(read.error().message(),
            "mmCIF atom sites failed: " + cif.path.string() + ":1:1: no _atom_site category: the block holds no atoms");
  const TempFile pdb("text.pdb", "hello world\n");
  read = read_bio_structure_file(pdb.path.string(), BioCoordinateFormat::Unknown);
  EXPECT_EQ(kind_of(read), "Pdb");
  EXPECT_EQ(read.error().message(), "PDB input failed during Stream: " + pdb.path.string() +
                                        " holds no PDB record; its text begins \"hello world\"");
  // A name without a known suffix is refused by the name alone, a directory's too.
  for (const char* name : {"dir", "dir.pdb"}) {
    const TempFile dir(name, "");
    std::filesystem::remove(dir.path);
    std::filesystem::create_directory(dir.path);
    for (BioCoordinateFormat f : {BioCoordinateFormat::Unknown, BioCoordinateFormat::Detect}) {
      read = read_bio_structure_file(dir.path.string(), f);
      if (std::string_view(name) == "dir" && f == BioCoordinateFormat::Unknown) {
        EXPECT_EQ(kind_of(read), "UnknownFileFormat");
        EXPECT_EQ(read.error().message(), "Unknown format of " + dir.path.string() + ".");
        continue;
      }
      EXPECT_EQ(kind_of(read), "Io") << name;
      EXPECT_EQ(read.error().message(), dir.path.string() + ": Is a directory (os error 21)") << name;
    }
  }
  // A refusal of the reader's own carries no system error number, and its message none either.
  const TempFile fifo("fifo.pdb", "");
  std::filesystem::remove(fifo.path);
  ASSERT_EQ(mkfifo(fifo.path.c_str(), 0600), 0);
  read = read_bio_structure_file(fifo.path.string(), BioCoordinateFormat::Unknown);
  EXPECT_EQ(kind_of(read), "Io");
  EXPECT_EQ(read.error().message(),
            fifo.path.string() + ": FIFO has no writer: it would read as empty, so it is not read");
}

}  // namespace
}  // namespace quillmere::bio
