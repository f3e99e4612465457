// Fuzz target for the Mol2 reader: any bytes, read with and without the chemistry stages. What reads
// has finite coordinates and no more atoms, bonds and group members than the input has bytes; a
// finished molecule writes as SMILES and as an SD record (or the SD writer refuses a header line
// that would end the record), and both read back with the same heavy atoms (Mol2 itself has no
// writer).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/facade/io/mol2_read.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/smiles/write.hpp"
#include "read_checks.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "mol2 fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool refuses_record_end(const errors::MolWriteError& e) {
  const auto* value = e.get_if<errors::MolWriteError::Value>();
  return value != nullptr && value->inner.starts_with("header line ") &&
         value->inner.ends_with(" begins with \"$$$$\", which ends an SD record");
}

std::uint64_t heavy_atoms(const model::Topology& topology) {
  std::uint64_t n = 0;
  for (const model::Atom& a : topology.atoms()) n += a.element.atomic_number() != 1 ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const io::Mol2ReadParams& params : {io::Mol2ReadParams{}, io::Mol2ReadParams{.sanitize = false}}) {
    auto m = facade::read_mol2_text(text, params);
    if (!m) {
      if (m.error().message().empty()) std::abort();
      continue;
    }
    const model::Topology& topology = m->topology();
    if (!fuzz_checks::coordinates_are_finite(m->coordinates())) fault("a coordinate read is not finite", "");
    if (!fuzz_checks::within_input(size, topology.atom_count(), topology.bond_count(), topology.substance_groups()))
      fault("a molecule built more than its bytes spell", "");
    if (!params.sanitize) continue;
    const std::uint64_t heavy = heavy_atoms(topology);
    auto written = smiles::write_default_smiles(topology, m->properties().props);
    if (!written) fault("a read molecule does not write", written.error().message());
    auto again = facade::molecule_from_smiles(*written, {});
    if (!again) fault("its SMILES does not read back", *written + ": " + again.error().message());
    if (heavy_atoms(again->topology()) != heavy) fault("its SMILES reads back with other atoms", *written);
    facade::WriteNotes notes;
    auto record = facade::molecule_to_sdf(*m, {}, &notes);
    // A header line that begins "$$$$" would end the record it stands in, and the writer refuses it
    // (Mol2 names the molecule freely); any other refusal is a fault.
    if (!record && refuses_record_end(record.error())) continue;
    if (!record) fault("a read molecule does not write as SD", record.error().message());
    auto back = facade::molecule_from_sdf_text(*record, {});
    if (!back) fault("its SD record does not read back", *record + back.error().message());
    if (heavy_atoms(back->topology()) != heavy) fault("its SD record reads back with other atoms", *record);
  }
  return 0;
}
