// The coordinate-only preservation proof.
#include "quillmere/facade/runtime/coordinate_proofs.hpp"

#include "runtime/op_errors.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"

namespace quillmere::facade {

namespace {

// Row counts against the source atom count and marker counts against the conformer counts; the
// coordinate values themselves are the operation's to change.
bool coordinates_fit(const CoordinateBlock& c, std::uint64_t atoms) {
  for (const auto& conf : c.conformers_2d) {
    if (conf.coords.size() != atoms) return false;
  }
  for (const auto& conf : c.conformers_3d) {
    if (conf.coords.size() != atoms) return false;
  }
  if (!c.source_conformer_order) return true;
  std::uint64_t two_d = 0;
  for (types::CoordinateDimension d : *c.source_conformer_order) two_d += d == types::CoordinateDimension::TwoD ? 1 : 0;
  return two_d == c.conformers_2d.size() && c.source_conformer_order->size() - two_d == c.conformers_3d.size();
}

}  // namespace

Result<void, OperationError> coordinate_only_proof(const OpContext& ctx, DerivedState states) {
  const MoleculeBlocks& src = ctx.source().blocks();
  QM_TRY(const Topology* topology, ctx.view_topology());
  // An unwritten block is the source block itself; identity decides, so NaN values it may hold
  // (never equal to themselves) do not fail the proof.
  bool same = topology == src.topology.get() || topology_eq(*topology, *src.topology);
  if (same) {
    QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
    same = properties == src.properties.get() || properties_blocks_eq(*properties, *src.properties);
  }
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  same = coordinates_fit(*coordinates, src.topology->atom_count()) && same;
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());
  same = same && (derived->validity_bit & states) == (src.derived_cache->validity_bit & states);
  if (!same) return fail(op_errors::derived_effect(ctx.spec(), "preserve", states, "coordinate-only proof failed"));
  return {};
}

}  // namespace quillmere::facade
