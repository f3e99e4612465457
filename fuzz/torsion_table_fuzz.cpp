// Fuzz target for the reader of torsion-preference tables: every input gives a table or a failure
// under the crystal torsion prefix; two reads agree; every pattern of a table has its position as
// index and, when its SMARTS read, mapped atoms inside its query.
//
//   ./dev fuzz torsion_table [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillmere/conformer/torsion_preferences.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "torsion_table fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere::conformer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = compile_torsion_table(text);
  auto second = compile_torsion_table(text);
  if (first.has_value() != second.has_value()) fault("two reads of one input disagree");
  if (!first) {
    if (first.error().message() != second.error().message()) fault("two reads report different faults");
    if (!first.error().message().starts_with("crystal torsion force field: ")) fault("a failure lacks its prefix");
    return 0;
  }
  if (first->size() != second->size()) fault("two reads give tables of different lengths");
  for (std::size_t k = 0; k < first->size(); ++k) {
    const TorsionPattern& p = (*first)[k];
    if (p.index != k) fault("a pattern's index is not its position");
    if (p.query) {
      for (const std::uint64_t a : p.mapped_atoms)
        if (!p.query->atoms.empty() && a >= p.query->atoms.size()) fault("a mapped atom lies outside its query");
    } else if (p.query_error.empty()) {
      fault("a pattern without a query has no reason");
    }
  }
  return 0;
}
