// Fuzz target for the Mol2 reader: any bytes, read with and without the chemistry stages. What reads
// must be a molecule the SMILES writer can write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillmere/facade/mol2_read.hpp"
#include "quillmere/smiles/write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const io::Mol2ReadParams& params : {io::Mol2ReadParams{}, io::Mol2ReadParams{.sanitize = false}}) {
    auto m = facade::read_mol2_text(text, params);
    if (!m) {
      if (m.error().message().empty()) std::abort();
      continue;
    }
    if (params.sanitize) {
      auto written = smiles::write_default_smiles(m->topology(), m->properties().props);
      if (!written) {
        std::fprintf(stderr, "mol2 fuzz fault: a read molecule does not write: %s\n", written.error().message().c_str());
        std::abort();
      }
    }
  }
  return 0;
}
