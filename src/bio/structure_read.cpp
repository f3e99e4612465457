// The structure reading front end: the format by argument, file name or content, then one reader.
#include "quillmere/bio/structure_read.hpp"

#include <cctype>
#include <cerrno>

#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/names.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/errors/io_error.hpp"
#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/mmjson.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::bio {

namespace {

using errors::BioReadError;
using F = BioCoordinateFormat;

bool front_ends_with(std::string_view path, std::string_view suffix) noexcept {
  if (path.size() < suffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  return true;
}

bool front_is_blank(unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

Result<BioStructure, BioReadError> front_pdb(std::string_view text, std::string_view source) {
  auto read = read_pdb(text, source, {});
  if (!read) return fail(BioReadError::Pdb{errors::BioPdbReadError{std::move(read).error()}});
  return *std::move(read);
}

Result<BioStructure, BioReadError> front_mmcif_doc(const io::CifDoc& doc) {
  auto read = read_mmcif_structure(doc);
  if (!read) return fail(BioReadError::Mmcif{std::move(read).error()});
  return *std::move(read);
}

Result<io::CifDoc, BioReadError> front_parse_cif(std::string_view text, std::string_view source) {
  auto doc = io::parse_cif(text, source);
  if (!doc) return fail(BioReadError::Cif{std::move(doc).error()});
  return *std::move(doc);
}

Result<BioStructure, BioReadError> front_mmjson(std::string_view text, std::string_view source) {
  auto doc = io::parse_mmjson(text, source);
  if (!doc) return fail(BioReadError::Mmjson{std::move(doc).error()});
  return front_mmcif_doc(*doc);
}

Result<BioStructure, BioReadError> front_chem_comp(const io::CifBlock& block) {
  auto read = read_chem_comp_block(block);
  if (!read) return fail(BioReadError::ChemComp{std::move(read).error()});
  return *std::move(read);
}

// mmCIF text, or a chemical component when the document is one.
Result<BioStructure, BioReadError> front_cif_text(std::string_view text, std::string_view source) {
  QM_TRY(const io::CifDoc doc, front_parse_cif(text, source));
  if (const auto block = find_chem_comp_block(doc.blocks)) return front_chem_comp(doc.blocks[*block]);
  return front_mmcif_doc(doc);
}

// The format of a text by its content: blanks and "#" comment lines are skipped; nine bytes from
// the first other byte on are needed to tell the formats apart (Unknown: there are not).
BioCoordinateFormat detect_format(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text.size() - i >= 9) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (front_is_blank(c)) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{') {
      return F::Mmjson;
    } else if (front_ends_with(text.substr(i, 5), "data_")) {
      return F::Mmcif;
    } else {
      return F::Pdb;
    }
  }
  return F::Unknown;
}

// The text road once the bytes are known to be UTF-8.
Result<BioStructure, BioReadError> dispatch_text(std::string_view text, std::string_view source_name,
                                                 BioCoordinateFormat format) {
  switch (format) {
    case F::Pdb:
      return front_pdb(text, source_name);
    case F::Mmcif:
      return front_cif_text(text, source_name);
    case F::Mmjson:
      return front_mmjson(text, source_name);
    case F::ChemComp:
      return fail(BioReadError::WrongFormat{std::string(source_name), name(F::ChemComp)});
    case F::Unknown:
    case F::Detect:
      break;
  }
  switch (detect_format(text)) {
    case F::Mmjson:
      return front_mmjson(text, source_name);
    case F::Mmcif:
      return front_cif_text(text, source_name);
    case F::Pdb:
      return front_pdb(text, source_name);
    default:
      return fail(BioReadError::WrongFormat{std::string(source_name), name(F::Unknown)});
  }
}

// A JSON text may be one line however long; the other formats are lines.
bool json_text(std::string_view read) noexcept { return detect_format(read) == F::Mmjson; }

}  // namespace

// Text and file alike must be UTF-8, so that one PDB text reads the same way on both roads.
Result<BioStructure, BioReadError> read_bio_structure_text(std::string_view text, std::string_view source_name,
                                                           BioCoordinateFormat format) {
  if (auto bad = errors::check_utf8_bytes(text))
    return fail(BioReadError::Utf8{std::string(source_name), *std::move(bad)});
  return dispatch_text(text, source_name, format);
}

Result<BioStructure, BioReadError> read_bio_structure_file(const std::string& path, BioCoordinateFormat format) {
  if (format == F::Unknown) {
    if (front_ends_with(path, ".pdb") || front_ends_with(path, ".ent"))
      format = F::Pdb;
    else if (front_ends_with(path, ".cif") || front_ends_with(path, ".mmcif"))
      format = F::Mmcif;
    else if (front_ends_with(path, ".json"))
      format = F::Mmjson;
    else
      return fail(BioReadError::UnknownFileFormat{path});
  }
  // A path without a known suffix is refused by its name before anything is opened; past that, a
  // directory is said to be one.
  if (platform::is_directory(path)) {
    return fail(BioReadError::Io{path, errors::io_error_from_code(EISDIR)});
  }
  // A file of the line formats is refused at a line past the limit as soon as that much is read.
  auto bytes = format == F::Mmjson ? platform::read_file(path)
                                   : platform::read_file(path, true, format == F::Detect ? json_text : nullptr);
  if (!bytes) {
    // A refusal without an errno value (a FIFO without a writer, a line past the limit) keeps its
    // words, with no system error number beside them.
    return fail(BioReadError::Io{path, errors::io_error_from(bytes.error())});
  }
  if (auto bad = errors::check_utf8_bytes(*bytes)) return fail(BioReadError::Utf8{path, *std::move(bad)});
  const std::string_view text = *bytes;
  switch (format) {
    case F::Pdb:
      return front_pdb(text, path);
    // As on the text road, a chemical component in a .cif file reads as one: a file and its text
    // give the same structure.
    case F::Mmcif:
      return front_cif_text(text, path);
    case F::ChemComp: {
      QM_TRY(const io::CifDoc doc, front_parse_cif(text, path));
      auto read = read_chem_comp_document(doc.blocks);
      if (!read) return fail(BioReadError::ChemComp{std::move(read).error()});
      return *std::move(read);
    }
    case F::Mmjson:
      return front_mmjson(text, path);
    case F::Detect:
    case F::Unknown:
      break;
  }
  return dispatch_text(text, path, F::Detect);
}

}  // namespace quillmere::bio
