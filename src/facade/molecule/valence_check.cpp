// The single-atom valence check.
#include "quillmere/facade/molecule/valence_check.hpp"

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"

namespace quillmere::facade {

// The verdict is the returned bool; an index at or past the atom count, or a valence computation
// that fails itself, comes back as an error instead. The charge tests run first, so a hopeless
// charge is settled before a graph is built.
Result<bool, errors::ValenceError> has_valence_violation(const model::Topology& topology, std::uint64_t atom) {
  using errors::ValenceError;
  if (atom >= topology.atom_count())
    return fail(ValenceError{ValenceError::AtomOutOfRange{.atom = AtomId{atom}, .atom_count = topology.atom_count()}});

  const model::Atom& row = topology.atoms()[atom];
  const int z = row.element.atomic_number();
  const int q = row.properties.formal_charge;
  if (z == 0) return false;
  const int effective = z - q;
  // Holds the number to 0 to 118 before the table lookup below, whose result is dereferenced and
  // whose argument is cast to unsigned.
  if (effective < 0 || effective > 118) return true;
  // H+ leaves an effective number of 0, so hydrogen gets a charge range in place of the period
  // comparison; charge -2 gives 3 and is a violation.
  if (z == 1) {
    if (q < -1 || q > 1) return true;
  } else {
    // A charge that moves the electron count into another period cannot be satisfied by bonding.
    const core::PeriodicTable& table = core::periodic_table();
    // Carbon with charge +4 gives 6 - 4 = 2, period 1 against period 2, hence true; charge +1
    // gives 5, still period 2, and goes on.
    if (table.find(std::uint64_t(effective))->period != table.find(std::uint64_t(z))->period) return true;
  }

  const core::ValenceGraph graph(topology);
  QM_TRY(const std::int32_t explicit_valence, core::compute_explicit_valence(graph, AtomId{atom}, core::k_check));
  if (explicit_valence == -1) return true;
  QM_TRY(const std::int32_t implicit,
         core::compute_implicit_hydrogens(graph, AtomId{atom}, explicit_valence, core::k_check));
  return implicit == -1;
}

}  // namespace quillmere::facade
