// The product's coordinates: the selected conformer of each reactant, carried to the atoms its
// atoms became.
#include <string>

#include "product_build.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::reaction::detail {

namespace {

// The text goes into the error for a selection that matches no conformer. A TwoD selection with id
// 3 gives "TwoD { id: 3 }". A kind other than TwoD and ThreeD is written as "Auto" and its id is
// left out.
std::string selection_text(const ReactionCoordinateSelection& s) {
  if (s.kind == ReactionCoordinateSelection::Kind::TwoD) return "TwoD { id: " + std::to_string(s.id) + " }";
  if (s.kind == ReactionCoordinateSelection::Kind::ThreeD) return "ThreeD { id: " + std::to_string(s.id) + " }";
  return "Auto";
}

}  // namespace

// Works in two steps: pick one source conformer, then write its points into acc.points at the
// product rows the mapping names. The accumulator is shared by the reactants of one product, so
// each call fills in its own rows and leaves the others as they were.
Result<void, PE> generate_product_conformers(ConformerAccumulator& acc, const model::Topology& reactant,
                                             const model::CoordinateBlock* coordinates,
                                             const ReactantProductMapping& mapping,
                                             const ReactionCoordinateSelection& selection) {
  // This comes before the selection is looked at, so a reactant with no conformers is accepted
  // even when an explicit id was asked for.
  if (coordinates == nullptr || (coordinates->conformers_2d.empty() && coordinates->conformers_3d.empty())) return {};
  const model::Conformer2D* two_d = nullptr;
  const model::Conformer3D* three_d = nullptr;
  using Kind = ReactionCoordinateSelection::Kind;
  auto missing = [&] {
    return PE::CoordinateSelection{errors::Box<errors::SmilesWriteError>(
        errors::SmilesWriteError::MissingCoordinateSelection{.selection = selection_text(selection)})};
  };
  if (selection.kind == Kind::TwoD) {
    for (const auto& c : coordinates->conformers_2d) {
      if (c.id == selection.id) {
        two_d = &c;
        break;
      }
    }
    if (two_d == nullptr) return fail(missing());
  } else if (selection.kind == Kind::ThreeD) {
    for (const auto& c : coordinates->conformers_3d) {
      if (c.id == selection.id) {
        three_d = &c;
        break;
      }
    }
    if (three_d == nullptr) return fail(missing());
  } else if (coordinates->source_conformer_order) {
    // In automatic mode the first recorded dimension decides. If that dimension has no conformers,
    // nothing is written. There is no fallback to the other dimension.
    const auto& order = *coordinates->source_conformer_order;
    if (order.empty()) return {};
    if (order.front() == types::CoordinateDimension::TwoD) {
      if (coordinates->conformers_2d.empty()) return {};
      two_d = &coordinates->conformers_2d.front();
    } else {
      if (coordinates->conformers_3d.empty()) return {};
      three_d = &coordinates->conformers_3d.front();
    }
  } else if (coordinates->conformers_3d.empty()) {
    two_d = &coordinates->conformers_2d.front();
  } else if (coordinates->conformers_2d.empty()) {
    three_d = &coordinates->conformers_3d.front();
  } else {
    // Both dimensions are filled and no order was recorded, so there is no basis for choosing and
    // the call fails.
    return fail(PE::Coordinate{errors::CoordinatesError::MissingSourceConformerOrder{}});
  }
  // The flag is only ever raised here, so one 3D reactant marks the whole product as 3D even if
  // the others gave 2D points.
  if (three_d != nullptr && three_d->is_3d) acc.is_3d = true;
  // Exactly one of the two pointers is set by now, which is why testing two_d is enough to
  // dereference three_d in the other case.
  const std::uint64_t rows = two_d != nullptr ? two_d->coords.size() : three_d->coords.size();
  const std::uint64_t atom_count = reactant.atom_count();
  for (const auto& [r, products] : mapping.reactant_to_product) {
    if (products.empty()) continue;
    if (products.size() >= 2) {
      platform::warn("reactant atom match more than one product atom, coordinates need to be revised");
    }
    if (r >= k_u32_limit) return fail(PE::RowOverflow{.kind = "reactant coordinate atom", .index = r});
    for (std::uint64_t p : products) {
      // Tested inside the loop, so a wrong row count is reported only once some atom really needs
      // a point.
      if (rows != atom_count) {
        return fail(
            PE::Coordinate{errors::CoordinatesError::RowCount{.dimension = two_d != nullptr ? "2D" : "3D",
                                                              .conformer = two_d != nullptr ? two_d->id : three_d->id,
                                                              .rows = rows,
                                                              .atom_count = atom_count}});
      }
      if (r >= atom_count) {
        return fail(invariant("generateProductConformers", "reactant conformer atom out of range", r));
      }
      if (p > 4294967294ULL) return fail(PE::Coordinate{errors::CoordinatesError::AtomIndexOverflow{.atom = p}});
      // The list grows to reach row p: with 5 points and p = 7 it becomes 8 long.
      if (acc.points.size() < p + 1) acc.points.resize(p + 1);
      // 2D points are lifted to z = 0. A reactant atom with several product rows gives each of
      // them the same point, hence the warning above.
      acc.points[p] =
          two_d != nullptr ? model::Point3D{two_d->coords[r].x, two_d->coords[r].y, 0.0} : three_d->coords[r];
    }
  }
  return {};
}

}  // namespace quillmere::reaction::detail
