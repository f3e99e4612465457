// Conformer views over a coordinate block.
#include "quillmere/core/graph/conformer_view.hpp"

namespace quillmere::core {

// The view borrows: each entry points at its conformer's `props`, and the 3D entries are spans
// over the block's own points. The block must therefore outlive the view, and its conformer lists
// must not be resized or reassigned while the view is in use.
CoordinateView coordinate_view(const model::CoordinateBlock& block) {
  CoordinateView view;
  view.conformers_2d.reserve(block.conformers_2d.size());
  for (const model::Conformer2D& c : block.conformers_2d) view.conformers_2d.push_back({c.coords, &c.props, c.id});
  view.conformers_3d.reserve(block.conformers_3d.size());
  for (const model::Conformer3D& c : block.conformers_3d) {
    view.conformers_3d.push_back({std::span<const model::Point3D>(c.coords), &c.props, c.id, c.is_3d});
  }
  view.source_conformer_order = block.source_conformer_order;
  view.source_coordinate_dim = block.source_coordinate_dim;
  return view;
}

// Dropping the 3D conformers also takes their entries out of the source order, so the order still
// matches the conformers left: 2D, 3D, 2D becomes 2D, 2D.
CoordinateView coordinate_view_without_3d(const CoordinateView& view) {
  CoordinateView out;
  out.conformers_2d = view.conformers_2d;
  out.source_coordinate_dim = view.source_coordinate_dim;
  if (view.source_conformer_order) {
    std::vector<types::CoordinateDimension> order;
    for (types::CoordinateDimension d : *view.source_conformer_order) {
      if (d == types::CoordinateDimension::TwoD) order.push_back(d);
    }
    // An order that held only 3D entries ends up present but empty, while an absent order stays
    // absent.
    out.source_conformer_order = std::move(order);
  }
  return out;
}

Result<CoordinateView, CoordinateViewError> build_force_field_point_table(
    std::span<const Conformer2dView> conformers_2d, std::span<const Conformer3dView> leading,
    const SuppliedConformer& supplied, std::span<const Conformer3dView> trailing,
    std::span<const types::CoordinateDimension> source_order,
    std::optional<types::CoordinateDimension> source_coordinate_dim) {
  // Widths are checked before anything is built; the first row without exactly three values is
  // reported with its index and width.
  for (std::uint64_t r = 0; r < supplied.rows.size(); ++r) {
    if (supplied.rows[r].size() != 3) {
      return fail(
          CoordinateViewError{CoordinateViewError::KernelCoordinateRowWidth{supplied.id, r, supplied.rows[r].size()}});
    }
  }
  CoordinateView view;
  view.conformers_2d.assign(conformers_2d.begin(), conformers_2d.end());
  view.conformers_3d.assign(leading.begin(), leading.end());
  // The supplied conformer takes its place between `leading` and `trailing`, which fixes its
  // position among the 3D conformers.
  view.conformers_3d.push_back({supplied.rows, supplied.props, supplied.id, supplied.is_3d});
  view.conformers_3d.insert(view.conformers_3d.end(), trailing.begin(), trailing.end());
  // The order is set even when `source_order` is empty, so here it is never absent.
  view.source_conformer_order = std::vector<types::CoordinateDimension>(source_order.begin(), source_order.end());
  view.source_coordinate_dim = source_coordinate_dim;
  return view;
}

}  // namespace quillmere::core
