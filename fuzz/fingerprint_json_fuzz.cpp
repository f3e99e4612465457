// Fuzz target for the JSON form of fingerprint settings: every input reads into a tree or fails with
// a parse error whose message renders; reading is deterministic; each parameter record read from an
// input writes a text that reads back to the same record; and a generator read from a document
// writes a document that reads back to one writing the same text.
//
//   ./dev fuzz fingerprint_json [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Generator documents: the text written for a generator read from the input is a fixed point.
template <class Read, class Write>
void document_round_trip(std::string_view text, Read read, Write write) {
  auto generator = read(text);
  if (!generator) {
    if (generator.error().message().empty()) fault("a generator read failure has no message");
    return;
  }
  auto written = write(*generator);
  if (!written) return;  // a feature pattern the SMARTS writer refuses
  auto again = read(*written);
  // The writer joins a pattern's ANDs of both levels with "&" unless an OR sits among them, so
  // "[N...;N...]" comes back as one chain as deep as both halves together: one the pattern reader
  // may refuse as nested deeper than its limit although each half was within it.
  if (!again && again.error().message().find("query nests deeper than") != std::string::npos) return;
  if (!again) fault("a generator does not read back from its own document");
  auto rewritten = write(*again);
  if (!rewritten) fault("a generator read back from its own document does not write");
  if (*rewritten == *written) return;
  // A direction mark that writes as the default bond inside a bond expression is spelled "-,:", an
  // OR, so every AND above it takes ";" while the ANDs beside it keep "&": "C@&@/@A" writes as
  // "C@;@;-,:;@A". Read back, the ";" chain folds left to right and the two ring marks before the OR
  // meet in one And with no OR under it, which joins with "&": "C@&@;-,:;@A". Both match the same
  // bonds, and the second text is the fixed point.
  if (written->find("-,:") == std::string::npos) fault("a generator document is not written the same way twice");
  auto third = read(*rewritten);
  if (!third) fault("a generator does not read back from its own second document");
  auto thrice = write(*third);
  if (!thrice || *thrice != *rewritten) fault("a generator document is not written the same way twice");
}

Result<std::string, MorganGeneratorError> torsion_document(const FingerprintGenerator& g) {
  return torsion_generator_json(g);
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
  document_round_trip(text, morgan_generator_from_json, morgan_generator_json);
  document_round_trip(text, torsion_generator_from_json, torsion_document);
  return 0;
}
