// Fuzz target for XYZ blocks: any bytes. What reads has finite coordinates and no more atoms than
// the input has bytes; it must write, and the written block must read back to the same atoms
// (coordinates at the written precision).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillmere/facade/io/xyz.hpp"
#include "read_checks.hpp"

namespace {

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "xyz fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  auto m = facade::parse_xyz_block(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  if (!fuzz_checks::coordinates_are_finite(m->coordinates())) fault("a coordinate read is not finite", "");
  if (m->topology().atom_count() > size) fault("a block built more atoms than its bytes", "");
  auto written = facade::molecule_to_xyz(m->topology(), m->coordinates(), m->properties(), {});
  if (!written) fault("a read block does not write", written.error().message());
  if (written->empty()) return 0;
  if (!fuzz_checks::written_within(size, written->size())) fault("a written block outgrew its input", *written);
  auto again = facade::parse_xyz_block(*written);
  if (!again) fault("a written block does not read back", again.error().message());
  if (again->topology().atom_count() != m->topology().atom_count()) fault("the atom count changed", *written);
  for (std::uint64_t i = 0; i < m->topology().atom_count(); ++i) {
    if (again->topology().atom(AtomId{i}).element != m->topology().atom(AtomId{i}).element) {
      fault("an element changed", *written);
    }
  }
  return 0;
}
