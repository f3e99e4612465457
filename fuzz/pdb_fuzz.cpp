// Fuzz target for PDB reading: every input, read under parameters taken from its first byte, gives a
// structure whose tables validate or a failure whose message and debug form render; reading the
// same input again gives the same outcome. A structure read has finite coordinates and no more rows
// than the input's size allows, and is written back: the text is lines of exactly 80 columns that
// read back with the same atoms, or the writer's refusal renders.
//
//   ./dev fuzz pdb [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/bio/names.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/bio/pdb_write.hpp"
#include "structure_checks.hpp"

namespace {

using namespace quillmere;

// No outcome is tolerated: the reader's contract (valid tables, repeatable results, renderable
// errors) and the writer's fixed columns are checked.

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "pdb fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::string outcome(std::string_view text, const bio::BioPdbReadParams& params) {
  auto read = bio::read_pdb(text, "fuzz.pdb", params);
  if (!read) {
    std::string message = read.error().message();
    if (!message.starts_with("PDB input failed ")) fault("message form", message);
    return "error: " + message + " | " + read.error().debug();
  }
  if (auto valid = read->validate(); !valid) fault("tables do not validate", valid.error().debug());
  if (read->coordinates().positions.size() != read->atoms().size()) fault("coordinate count", "");
  if (read->models().empty()) fault("no model", "");
  structure_checks::check_read("pdb", *read, text.size());
  structure_checks::check_pdb_written("pdb", *read);
  if (auto written = bio::write_pdb_structure(*read, {})) {
    std::string_view rest = *written;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      if (end != 80) fault("written line is not 80 columns", rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
  } else if (written.error().message().empty()) {
    fault("writer refusal has no message", written.error().debug());
  }
  return bio::debug_form(read->to_parts());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t p = data[0];
  bio::BioPdbReadParams params;
  params.max_line_length = (p & 0x07) == 0 ? 0 : 40 + 10 * (p & 0x07);
  params.check_non_ascii = (p & 0x08) != 0;
  params.ignore_ter = (p & 0x10) != 0;
  params.split_chain_on_ter = (p & 0x20) != 0;
  params.skip_remarks = (p & 0x40) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string first = outcome(text, params);
  if (outcome(text, params) != first) fault("second read differs", first);
  return 0;
}
