// Fuzz target for the UFF parameter text reader: every input reads into a table or fails with an
// error whose message renders; reading is deterministic; every label read is a non-empty field.
//
//   ./dev fuzz uff_parameters [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillmere/forcefields/uff/parameters.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "uff_parameters fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere::forcefields;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = parse_uff_parameter_table(text);
  auto second = parse_uff_parameter_table(text);
  if (first.has_value() != second.has_value()) fault("two reads of one input disagree");
  if (!first) {
    if (first.error().message().empty()) fault("a parse failure has no message");
    if (first.error() != second.error()) fault("two reads report different faults");
    return 0;
  }
  if (*first != *second) fault("two reads of one input build different tables");
  for (const auto& [label, row] : *first) {
    (void)row;
    if (label.empty() || label.find('\t') != std::string_view::npos) fault("a label is empty or holds a tab");
  }
  return 0;
}
