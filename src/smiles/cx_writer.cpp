// CX number and coordinate text. Numbers go through std::to_chars, whose general format with a
// precision is printf's "%g" without the locale.
#include "quillmere/smiles/cx_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;

void append_cx_number(std::string& out, double value) {
  // "-d.ddddde-308" is 13 characters; room for any finite or non-finite text.
  std::array<char, 32> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 6);
  out.append(buf.data(), r.ptr);
}

// Tiny values (and -0.0) would otherwise print as noise such as "1e-05" or "-0".
double snap_coordinate(double v) noexcept { return std::fabs(v) < 1e-4 ? 0.0 : v; }

template <class Point, class AppendTail>
Result<std::string, SmilesWriteError> write_points(const std::vector<Point>& points,
                                                   std::span<const types::AtomId> atom_order,
                                                   AppendTail append_tail) {
  std::string out;
  for (std::size_t k = 0; k < atom_order.size(); ++k) {
    const std::uint64_t atom = types::index(atom_order[k]);
    if (atom >= points.size()) {
      return fail(SmilesWriteError::CxCoordinateAtomOutOfRange{atom_order[k], points.size()});
    }
    if (k != 0) out += ';';
    const Point& p = points[atom];
    append_cx_number(out, snap_coordinate(p.x));
    out += ',';
    append_cx_number(out, snap_coordinate(p.y));
    out += ',';
    append_tail(out, p);
  }
  return out;
}

}  // namespace

std::string format_cx_number(double value) {
  std::string out;
  append_cx_number(out, value);
  return out;
}

Result<std::string, SmilesWriteError> write_cx_atom_values(const model::Conformer2D& conformer,
                                                           std::span<const types::AtomId> atom_order) {
  return write_points(conformer.coords, atom_order, [](std::string&, const model::Point2D&) {});
}

Result<std::string, SmilesWriteError> write_cx_atom_values(const model::Conformer3D& conformer,
                                                           std::span<const types::AtomId> atom_order) {
  const bool with_z = conformer.is_3d;
  return write_points(conformer.coords, atom_order, [with_z](std::string& out, const model::Point3D& p) {
    if (!with_z) return;
    const double z = snap_coordinate(p.z);
    // A zero depth is left out, so flat atoms of a 3D set read like 2D ones.
    if (z != 0.0) append_cx_number(out, z);
  });
}

}  // namespace quillmere::smiles
