// Fuzz target for the structure reading front end: the first input byte picks the format asked for
// (Unknown, Detect, Pdb, Mmcif, Mmjson, ChemComp), the rest is the text. Every input gives a
// structure whose tables validate or one failure whose message and debug form render; a second
// read gives the same outcome. A structure read has finite coordinates and no more rows than the
// input's size allows; one with atoms is written as mmCIF and must read back through the front end
// with as many atoms, and as PDB, which reads back with the same atoms or is refused with a message.
//
//   ./dev fuzz structure [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/names.hpp"
#include "quillmere/bio/structure_read.hpp"
#include "structure_checks.hpp"

namespace {

using namespace quillmere;

// Tolerated: the mmCIF writer refusing (kind Cif) a text that no CIF token can hold, a line
// starting with ";" inside a value; and a written text that does not read back because a one-byte
// field (an insertion code or alternate location, of residues, modified residues, connections...)
// holds a byte of 0x80 or above, as PDB columns may: the writer puts such a byte down as its UTF-8
// character, and the mmCIF reader takes only a one-byte character there ("Not a single character").
// Nothing else.

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "structure fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The reader's refusal of a one-byte field that the writer filled with a non-ASCII character.
bool refuses_non_ascii_character(std::string_view message) {
  const std::size_t at = message.find("Not a single character: ");
  if (at == std::string_view::npos) return false;
  for (const char c : message.substr(at)) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::string outcome(std::string_view text, bio::BioCoordinateFormat format) {
  auto read = bio::read_bio_structure_text(text, "fuzz", format);
  if (!read) {
    std::string message = read.error().message();
    if (message.empty()) fault("empty message", read.error().debug());
    return "error: " + message + " | " + read.error().debug();
  }
  if (auto valid = read->validate(); !valid) fault("tables do not validate", valid.error().debug());
  structure_checks::check_read("structure", *read, text.size());
  structure_checks::check_pdb_written("structure", *read);
  if (!read->atoms().empty()) {
    auto written = bio::write_mmcif_structure(*read, {});
    if (!written) {
      if (written.error().get_if<errors::BioMmcifWriteError::Cif>() == nullptr)
        fault("write failed", written.error().message());
    } else {
      auto back = bio::read_bio_structure_text(*written, "written", bio::BioCoordinateFormat::Mmcif);
      if (!back && !refuses_non_ascii_character(back.error().message()))
        fault("written text does not read back", back.error().message() + "\n" + *written);
      if (back && back->atoms().size() != read->atoms().size()) fault("written text has other atoms", *written);
    }
  }
  return bio::debug_form(read->to_parts());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<bio::BioCoordinateFormat>(data[0] % 6);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string first = outcome(text, format);
  if (outcome(text, format) != first) fault("second read differs", first);
  return 0;
}
