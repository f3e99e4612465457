// Fuzz target for the binary molecule archive: read any bytes as an archive of any form (version 2,
// version 1.x, raw4 or a bare legacy payload); whatever reads back must write again, and the written
// archive must read back to a molecule that writes the same bytes. A molecule read has finite
// coordinates and no more atoms, bonds and group members than the archive has bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "quillmere/facade/io/molecule_archive.hpp"
#include "read_checks.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "archive fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto mol = facade::molecule_from_binary(std::span(data, size));
  if (!mol) return 0;
  const model::Topology& topology = mol->topology();
  if (!fuzz_checks::coordinates_are_finite(mol->coordinates())) fault("a coordinate read is not finite", "");
  if (!fuzz_checks::within_input(size, topology.atom_count(), topology.bond_count(), topology.substance_groups()))
    fault("a molecule built more than its bytes spell", "");
  // A state the reader accepts passes every check the writer makes.
  auto written = facade::molecule_to_binary(*mol);
  if (!written) fault("a read molecule does not write", written.error().message());
  auto again = facade::molecule_from_binary(as_bytes(*written));
  if (!again) fault("a written archive does not read back", again.error().message());
  auto twice = facade::molecule_to_binary(*again);
  if (!twice) fault("a read-back molecule does not write", twice.error().message());
  if (*twice != *written) fault("the archive is not a fixed point", "second write differs from the first");
  return 0;
}
