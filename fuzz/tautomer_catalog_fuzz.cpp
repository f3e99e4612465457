// Fuzz target for tautomer catalogue text: every input gives a catalogue or a failure whose message
// and debug form render; a catalogue read from it drives a bounded enumeration of a small molecule
// without failing on its own data, and reading the same text again gives the same outcome.
//
//   ./dev fuzz tautomer_catalog [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/reactions/tautomer_ops.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "tautomer catalog fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

const facade::Molecule& subject() {
  static const facade::Molecule molecule = [] {
    auto read = facade::molecule_from_smiles("CC(=O)Cc1ccc(O)nc1", {});
    if (!read) fault("subject does not read", read.error().message());
    return *std::move(read);
  }();
  return molecule;
}

std::string outcome(std::string_view text) {
  auto catalog = tautomer::parse_tautomer_catalog_text(text);
  if (!catalog) return "error: " + catalog.error().message() + " | " + catalog.error().debug();
  tautomer::TautomerParams params;
  params.transforms = *catalog;
  params.max_tautomers = 20;
  params.max_transforms = 40;
  auto run = facade::enumerate_tautomers_with_params(subject(), params);
  std::string out = std::to_string((*catalog)->size()) + " transforms; ";
  if (!run) return out + "run error: " + run.error().message();
  if (run->entries.empty()) fault("an enumeration without entries", out);
  for (const auto& [key, molecule] : run->entries) out += key + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string first = outcome(text);
  if (outcome(text) != first) fault("second read differs", first);
  return 0;
}
