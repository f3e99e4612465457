// Conformer appends and row filtering.
#include "quillmere/model/conformer_append.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace quillmere::model {
namespace {

using errors::CoordinatesError;

// Checks one conformer's points against the keep list; the kept count must be `expected_rows`.
template <class Conformer>
Result<void, CoordinatesError> check_rows(const Conformer& c, const char* dimension, RowTableView keep,
                                          std::uint64_t expected_rows) {
  // A conformer may have fewer points than the keep list has entries, but not more. This test also
  // bounds the iterator range below and the keep[i] reads in filter_rows.
  if (c.coords.size() > keep.size())
    return fail(CoordinatesError::RowCount{
        .dimension = dimension, .conformer = c.id, .rows = c.coords.size(), .atom_count = keep.size()});
  // Entries of keep past the last point are not counted: keep {0, none, 1} gives 2 for three
  // points but 1 for two.
  const auto kept = static_cast<std::uint64_t>(
      std::count_if(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(c.coords.size()),
                    [](const std::optional<std::uint64_t>& e) { return e.has_value(); }));
  if (kept != expected_rows)
    return fail(CoordinatesError::RowCount{
        .dimension = dimension, .conformer = c.id, .rows = kept, .atom_count = expected_rows});
  return {};
}

// Compacts in place: out never passes i, so a point is read before its slot is written over. Only
// the presence of an entry matters, not its value. Points a, b, c with keep {0, none, 1} become a,
// c.
template <class Conformer>
void filter_rows(Conformer& c, RowTableView keep) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < c.coords.size(); ++i)
    if (keep[i]) c.coords[out++] = c.coords[i];
  c.coords.resize(out);
}

}  // namespace

void append_3d_conformers(CoordinateBlock& block, bool replace_existing, std::vector<Conformer3D> conformers) {
  if (replace_existing) {
    block.conformers_3d.clear();
    // The 3D markers leave with their conformers, or the order would count conformers the block no
    // longer holds.
    if (block.source_conformer_order) std::erase(*block.source_conformer_order, CoordinateDimension::ThreeD);
  }
  block.conformers_3d.reserve(block.conformers_3d.size() + conformers.size());
  for (Conformer3D& c : conformers) {
    // The marker goes in before the conformer. An absent order is built from the conformers
    // already present, so the reverse order would count the first new one twice.
    block.push_source_order(CoordinateDimension::ThreeD);
    block.conformers_3d.push_back(std::move(c));
  }
}

Result<void, CoordinatesError> keep_atom_rows(CoordinateBlock& block, RowTableView keep, std::uint64_t expected_rows) {
  const std::size_t n2 = block.conformers_2d.size();
  const std::size_t n3 = block.conformers_3d.size();
  std::vector<CoordinateDimension> implied;
  std::span<const CoordinateDimension> markers;
  if (block.source_conformer_order) {
    markers = *block.source_conformer_order;
  } else {
    // With both dimensions present the interleaving cannot be worked out. With one, the marker is
    // simply repeated, so three 3D conformers imply three ThreeD markers.
    if (n2 != 0 && n3 != 0) return fail(CoordinatesError::MissingSourceConformerOrder{});
    if (n2 == 0 && n3 == 0) return {};
    implied.assign(n2 != 0 ? n2 : n3, n2 != 0 ? CoordinateDimension::TwoD : CoordinateDimension::ThreeD);
    markers = implied;
  }

  // Each conformer is filtered as its marker is reached, with no copy to undo: a caller that meets
  // a failure throws the block away.
  std::size_t i2 = 0;
  std::size_t i3 = 0;
  for (CoordinateDimension d : markers) {
    if (d == CoordinateDimension::TwoD) {
      if (i2 == n2) return fail(CoordinatesError::MissingSourceConformerOrder{});
      Conformer2D& c = block.conformers_2d[i2++];
      QM_TRY_VOID(check_rows(c, "2D", keep, expected_rows));
      filter_rows(c, keep);
    } else {
      if (i3 == n3) return fail(CoordinatesError::MissingSourceConformerOrder{});
      Conformer3D& c = block.conformers_3d[i3++];
      QM_TRY_VOID(check_rows(c, "3D", keep, expected_rows));
      filter_rows(c, keep);
    }
  }
  // Too many markers fail inside the loop; too few leave conformers unfiltered and fail here.
  if (i2 != n2 || i3 != n3) return fail(CoordinatesError::MissingSourceConformerOrder{});
  return {};
}

}  // namespace quillmere::model
