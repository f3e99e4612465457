// Fuzz target for mmCIF structure reading on top of the CIF parser: every input that parses gives a
// structure whose tables validate or one staged failure whose message and debug form render, the
// same outcome on a second read; the chemical-component reader runs on the same document. A
// structure read has finite coordinates and no more rows than the input's size allows, and is
// written as mmCIF and as PDB: each text reads back with the same atoms (or the writer refuses a
// value its format has no form for).
//
//   ./dev fuzz mmcif [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/names.hpp"
#include "quillmere/io/cif/cif_parse.hpp"
#include "structure_checks.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "mmcif fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::string structure_outcome(const io::CifDoc& doc, std::size_t size) {
  auto read = bio::read_mmcif_structure(doc);
  if (!read) {
    std::string message = read.error().message();
    if (!message.starts_with("mmCIF ") || message.find(" failed: ") == std::string::npos)
      fault("message form", message);
    return "error: " + message + " | " + read.error().debug();
  }
  if (auto valid = read->validate(); !valid) fault("tables do not validate", valid.error().debug());
  if (read->coordinates().positions.size() != read->atoms().size()) fault("coordinate count", "");
  structure_checks::check_read("mmcif", *read, size);
  structure_checks::check_mmcif_written("mmcif", *read);
  structure_checks::check_pdb_written("mmcif", *read);
  return bio::debug_form(read->to_parts());
}

std::string chem_comp_outcome(const io::CifDoc& doc, std::size_t size) {
  auto read = bio::read_chem_comp_document(doc.blocks);
  if (!read) return "error: " + read.error().message() + " | " + read.error().debug();
  if (auto valid = read->validate(); !valid) fault("component tables do not validate", valid.error().debug());
  structure_checks::check_read("mmcif", *read, size);
  for (const bio::BioModelRow& m : read->models())
    if (m.chain_span.len != 1) fault("component model without exactly one chain", "");
  return bio::debug_form(read->to_parts());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = io::parse_cif(text, "fuzz.cif");
  if (!doc) {
    auto read = bio::read_mmcif_text(text, "fuzz.cif");
    if (read && !text.empty()) fault("text read although it does not parse", "");
    return 0;
  }
  const std::string first = structure_outcome(*doc, size);
  if (structure_outcome(*doc, size) != first) fault("second read differs", first);
  const std::string component = chem_comp_outcome(*doc, size);
  if (chem_comp_outcome(*doc, size) != component) fault("second component read differs", component);
  return 0;
}
