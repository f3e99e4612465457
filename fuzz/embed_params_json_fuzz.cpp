// Fuzz target for the JSON form of the embedding parameters: every input reads into a record or
// fails with a message under the one prefix; reading is deterministic; a record read from an input
// writes a text that reads back to the same text.
//
//   ./dev fuzz embed_params_json [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillmere/conformer/params.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "embed_params_json fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere::conformer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const EmbedParams base;
  auto first = with_json(base, text);
  auto second = with_json(base, text);
  if (first.has_value() != second.has_value()) fault("two reads of one input disagree");
  if (!first) {
    if (first.error().message() != second.error().message()) fault("two reads report different faults");
    if (!first.error().message().starts_with("invalid embed parameters JSON: ")) fault("a failure lacks its prefix");
    return 0;
  }
  const std::string written = to_json(*first);
  if (written != to_json(*second)) fault("two reads of one input give different records");
  auto again = with_json(base, written);
  if (!again) fault("a record's own JSON text does not read");
  // Coordinates come back rounded to six decimals, so the second text is the fixed point.
  const std::string rewritten = to_json(*again);
  auto third = with_json(base, rewritten);
  if (!third || to_json(*third) != rewritten) fault("a written text does not read back to itself");
  return 0;
}
