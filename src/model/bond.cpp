// Bond rows: making a row from its description, and the ends' one refusal.
#include "quillmere/model/bond.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillmere::model {

// A bond row keeps its atom ids in 32 bits, so an id such as 4294967296 ends the process here. The
// caller gets no error value to handle.
void BondEnd::too_wide(std::uint64_t atom) noexcept {
  std::fprintf(stderr, "bond row cannot hold atom id %llu in 32 bits\n", static_cast<unsigned long long>(atom));
  std::abort();
}

Bond Bond::from_spec(BondId id, BondSpec spec) {
  Bond b;
  b.id = id;
  b.begin = spec.begin;
  b.end = spec.end;
  b.order = spec.order;
  b.is_aromatic = spec.is_aromatic;
  b.is_conjugated = spec.is_conjugated;
  b.direction = spec.direction;
  b.stereo = spec.stereo;
  if (spec.stereo_atoms) b.set_stereo_atoms({spec.stereo_atoms->first, spec.stereo_atoms->second});
  b.unknown_stereo = spec.unknown_stereo;
  // The spec is taken by value, so its properties and query can be moved into the row without
  // copying.
  b.set_properties(std::move(spec.properties));
  b.set_query(std::move(spec.query));
  return b;
}

}  // namespace quillmere::model
