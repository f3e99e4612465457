// Coordinates: conformer row selection, validation, source-order bookkeeping, equality and input.
#include "quillmere/model/coordinates.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere::model {
namespace {

using errors::CoordinateInputError;
using errors::CoordinatesError;

// Builds a new list in the order of the selection, so rows may reorder and repeat points: rows {2,
// 0, 2} over a, b, c give c, a, c.
template <class Point>
std::vector<Point> select_rows(const std::vector<Point>& coords, std::span<const std::uint64_t> rows) {
  std::vector<Point> out;
  out.reserve(rows.size());
  for (std::uint64_t r : rows) {
    QM_ASSERT(r < coords.size());  // a selection past the rows is a caller's bug, never a read past the end
    out.push_back(coords[r]);
  }
  return out;
}

std::uint64_t count_two_d(std::span<const CoordinateDimension> order) {
  return static_cast<std::uint64_t>(std::ranges::count(order, CoordinateDimension::TwoD));
}

// Whether a present order equals what an absent one implies for these conformer counts.
bool matches_implied_order(std::span<const CoordinateDimension> order, std::size_t n2, std::size_t n3) {
  // An absent order stands for conformers of a single dimension, so nothing matches when both
  // counts are non-zero. Counts 2 and 0 match only {TwoD, TwoD}; counts 0 and 0 match only an
  // empty order.
  if (n2 != 0) {
    return n3 == 0 && order.size() == n2 &&
           std::ranges::all_of(order, [](auto d) { return d == CoordinateDimension::TwoD; });
  }
  return order.size() == n3 && std::ranges::all_of(order, [](auto d) { return d == CoordinateDimension::ThreeD; });
}

// Folds only A to Z, whatever the locale; other bytes must be equal as they stand.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The checks shared by 2D and 3D input, each over all rows before the next: row count, row
// lengths, finite values, values within the coordinate limit.
Result<void, CoordinateInputError> check_rows(const std::vector<std::vector<double>>& rows, std::uint64_t atom_count,
                                              const char* dimension, const char* expected_shape,
                                              bool (*length_ok)(std::size_t)) {
  if (rows.size() != atom_count)
    return fail(CoordinateInputError::RowCount{.dimension = dimension, .expected = atom_count, .actual = rows.size()});
  // Lengths are settled for all rows before a value is read, so a short last row is reported ahead
  // of a NaN in the first.
  for (std::uint64_t r = 0; r < rows.size(); ++r)
    if (!length_ok(rows[r].size()))
      return fail(CoordinateInputError::Shape{
          .dimension = dimension, .row = r, .columns = rows[r].size(), .expected = expected_shape});
  // Finiteness comes before the limit, so a NaN or an infinity is reported as NonFinite and the
  // range test below sees only finite numbers.
  for (std::uint64_t r = 0; r < rows.size(); ++r)
    for (std::uint64_t c = 0; c < rows[r].size(); ++c)
      if (!std::isfinite(rows[r][c]))
        return fail(
            CoordinateInputError::NonFinite{.dimension = dimension, .row = r, .column = c, .value = rows[r][c]});
  for (std::uint64_t r = 0; r < rows.size(); ++r)
    for (std::uint64_t c = 0; c < rows[r].size(); ++c)
      if (!coordinate_in_range(rows[r][c]))
        return fail(
            CoordinateInputError::OutOfRange{.dimension = dimension, .row = r, .column = c, .value = rows[r][c]});
  return {};
}

}  // namespace

// Applies one selection to each conformer, which keeps their rows aligned with the same atoms. The
// number of conformers does not change, so the source order needs no update.
void CoordinateBlock::select_atoms(std::span<const std::uint64_t> rows) {
  for (Conformer2D& c : conformers_2d) c.coords = select_rows(c.coords, rows);
  for (Conformer3D& c : conformers_3d) c.coords = select_rows(c.coords, rows);
}

// Returns the first mismatch found: 2D rows, then 3D rows, then the source order. An absent order
// is accepted here even when both dimensions are present.
Result<void, CoordinatesError> CoordinateBlock::validate(std::uint64_t atom_count) const {
  for (const Conformer2D& c : conformers_2d)
    if (c.coords.size() != atom_count)
      return fail(CoordinatesError::RowCount{
          .dimension = "2D", .conformer = c.id, .rows = c.coords.size(), .atom_count = atom_count});
  for (const Conformer3D& c : conformers_3d)
    if (c.coords.size() != atom_count)
      return fail(CoordinatesError::RowCount{
          .dimension = "3D", .conformer = c.id, .rows = c.coords.size(), .atom_count = atom_count});
  if (source_conformer_order) {
    // Only the counts are compared, since any interleaving is valid. An order of TwoD, ThreeD,
    // TwoD gives t2 = 2 and t3 = 1, and so needs two 2D conformers and one 3D conformer.
    const std::uint64_t t2 = count_two_d(*source_conformer_order);
    const std::uint64_t t3 = source_conformer_order->size() - t2;
    if (t2 != conformers_2d.size() || t3 != conformers_3d.size())
      return fail(CoordinatesError::SourceConformerOrder{.two_d = t2,
                                                         .three_d = t3,
                                                         .expected_two_d = conformers_2d.size(),
                                                         .expected_three_d = conformers_3d.size()});
  }
  return {};
}

// An order that is present stays present, even if erasing the 2D markers leaves it empty.
void CoordinateBlock::clear_2d() noexcept {
  conformers_2d.clear();
  if (source_conformer_order) std::erase(*source_conformer_order, CoordinateDimension::TwoD);
}

// Must be called before the new conformer is added to its list, because an absent order is first
// filled in from the conformers already there. With two 2D conformers and no order, pushing ThreeD
// yields TwoD, TwoD, ThreeD.
void CoordinateBlock::push_source_order(CoordinateDimension dim) {
  if (!source_conformer_order) {
    if (!conformers_2d.empty() && !conformers_3d.empty()) return;  // the interleaving is unknown
    if (!conformers_2d.empty()) {
      source_conformer_order.emplace(conformers_2d.size(), CoordinateDimension::TwoD);
    } else {
      // Also reached when the block has no conformers; the order then starts empty and gets its
      // first marker below.
      source_conformer_order.emplace(conformers_3d.size(), CoordinateDimension::ThreeD);
    }
  }
  source_conformer_order->push_back(dim);
}

bool operator==(const CoordinateBlock& a, const CoordinateBlock& b) {
  // Point equality is IEEE comparison: a NaN never equals anything and 0.0 equals -0.0.
  if (a.conformers_2d != b.conformers_2d || a.conformers_3d != b.conformers_3d) return false;
  if (a.source_coordinate_dim != b.source_coordinate_dim) return false;
  const auto& oa = a.source_conformer_order;
  const auto& ob = b.source_conformer_order;
  // Two present orders must agree entry by entry. When only one is present, it must spell out what
  // the absent one implies, so {TwoD, TwoD} equals no order for two 2D conformers.
  if (oa && ob) return *oa == *ob;
  if (!oa && !ob) return true;
  // The conformer lists are equal here, so either block's counts serve.
  return matches_implied_order(oa ? *oa : *ob, a.conformers_2d.size(), a.conformers_3d.size());
}

// Names match without regard to ASCII case, so "Require_Zero" is accepted. Any other name comes
// back in the error as it was given.
Result<CoordinateZPolicy, CoordinateInputError> coordinate_z_policy_from_name(std::string_view name) {
  if (ascii_iequals(name, "ignore")) return CoordinateZPolicy::Ignore;
  if (ascii_iequals(name, "require_zero")) return CoordinateZPolicy::RequireZero;
  if (ascii_iequals(name, "error")) return CoordinateZPolicy::Error;
  return fail(CoordinateInputError::UnknownZPolicy{.value = std::string(name)});
}

Result<std::vector<Point3D>, CoordinateInputError> read_coordinate_input(std::vector<std::vector<double>> rows,
                                                                         std::uint64_t atom_count) {
  // The row length is checked here, so the reads of r[0] to r[2] below stay in bounds.
  QM_TRY_VOID(check_rows(rows, atom_count, "3D", "3", [](std::size_t len) { return len == 3; }));
  std::vector<Point3D> points;
  points.reserve(rows.size());
  for (const auto& r : rows) points.push_back({r[0], r[1], r[2]});
  return points;
}

Result<std::vector<Point2D>, CoordinateInputError> read_coordinate_input_2d(std::vector<std::vector<double>> rows,
                                                                            std::uint64_t atom_count,
                                                                            CoordinateZPolicy z_policy) {
  // Rows of two and three columns may be mixed in one input; the policy below is applied row by
  // row.
  QM_TRY_VOID(check_rows(rows, atom_count, "2D", "2 or 3", [](std::size_t len) { return len == 2 || len == 3; }));
  std::vector<Point2D> points;
  points.reserve(rows.size());
  for (std::uint64_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // The policy matters only for rows that have a third column, so input made of two-column rows
    // passes even under Error.
    if (row.size() == 3) {
      switch (z_policy) {
        case CoordinateZPolicy::Ignore:
          break;
        case CoordinateZPolicy::RequireZero:
          // A tiny z counts as zero and is dropped: 5e-13 passes, while 1e-6 or -1e-6 fails. A NaN
          // would slip through this comparison, but check_rows has already refused it.
          if (std::fabs(row[2]) > 1e-12) return fail(CoordinateInputError::NonZeroZ{.row = r, .z = row[2]});
          break;
        case CoordinateZPolicy::Error:
          return fail(CoordinateInputError::ThreeColumnsForbidden{});
      }
    }
    points.push_back({row[0], row[1]});
  }
  return points;
}

}  // namespace quillmere::model
