// Fuzz target for the JSON form of fingerprint settings: every input reads into a tree or fails with
// a parse error whose message renders; reading is deterministic; and each parameter record read
// from an input writes a text that reads back to the same record.
//
//   ./dev fuzz fingerprint_json [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillmere/fingerprints/generator_json.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::fingerprints;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fingerprint_json fuzz: %s\n", what);
  std::abort();
}

bool same_tree(const JsonNode& a, const JsonNode& b) {
  if (a.value != b.value || a.is_object != b.is_object || a.is_array != b.is_array || a.key_index != b.key_index ||
      a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (a.children[i].key != b.children[i].key || !same_tree(a.children[i].value, b.children[i].value)) return false;
  }
  return true;
}

// A record read from the input must read back from its own text unchanged.
template <class Record, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto record = read(Record{}, text);
  if (!record) {
    if (record.error().message().empty()) fault("a read failure has no message");
    return;
  }
  auto again = read(Record{}, write(*record));
  if (!again || !(*again == *record)) fault("a record does not read back from its own JSON text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = read_generator_json(text);
  auto second = read_generator_json(text);
  if (first.has_value() != second.has_value()) fault("two reads of one input disagree");
  if (first && !same_tree(*first, *second)) fault("two reads of one input build different trees");
  if (!first && first.error().message() != second.error().message()) fault("two reads report different faults");
  if (!first && first.error().message().empty()) fault("a parse failure has no message");
  round_trip<AtomPairParams>(text, atom_pair_params_with_json, atom_pair_params_json);
  round_trip<TopologicalTorsionParams>(text, torsion_params_with_json, torsion_params_json);
  round_trip<MorganParams>(text, morgan_params_with_json, morgan_params_json);
  return 0;
}
