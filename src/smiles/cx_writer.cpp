// CX number and coordinate text. Numbers go through std::to_chars, whose general format with a
// precision is printf's "%g" without the locale.
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/cx_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/rings/ring_graph_view.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;

// Appends in place, so a record grows in one string. Zero snapping and the test for non-finite
// values are left to the caller: passed straight in, -0.0 comes out as "-0".
void append_cx_number(std::string& out, double value) {
  // "-d.ddddde-308" is 13 characters; room for any finite or non-finite text.
  std::array<char, 32> buf;
  // The error code is not looked at, which relies on the buffer holding the longest text six
  // significant digits can give; a higher precision means working out the buffer size again.
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 6);
  out.append(buf.data(), r.ptr);
}

// Tiny values (and -0.0) would otherwise print as noise such as "1e-05" or "-0".
double snap_coordinate(double v) noexcept { return std::fabs(v) < 1e-4 ? 0.0 : v; }

// Shared body of both coordinate writers. `append_tail` runs after the second comma, so a point
// with nothing to add ends in that comma: (1.5, 0) and (0.00002, -2) give "1.5,0,;0,-2,". An atom
// listed twice is written at both places.
template <class Point, class AppendTail>
Result<std::string, SmilesWriteError> write_points(const std::vector<Point>& points,
                                                   std::span<const types::AtomId> atom_order, AppendTail append_tail) {
  std::string out;
  for (std::size_t k = 0; k < atom_order.size(); ++k) {
    const std::uint64_t atom = types::index(atom_order[k]);
    if (atom >= points.size()) {
      return fail(SmilesWriteError::CxCoordinateAtomOutOfRange{atom_order[k], points.size()});
    }
    if (k != 0) out += ';';
    const Point& p = points[atom];
    // "nan" or "inf" would be a coordinate no reader takes back.
    bool finite = std::isfinite(p.x) && std::isfinite(p.y);
    // Compiled only for a point type with a `z` member, which lets one template serve 2D and 3D
    // points. A z that is not finite fails the record even when the tail would leave z out.
    if constexpr (requires { p.z; }) finite = finite && std::isfinite(p.z);
    if (!finite)
      return fail(SmilesWriteError::Cx{"the coordinate of atom " + std::to_string(atom) + " is not a finite number"});
    // The limit itself is not snapped: 0.00009 is written "0", but 0.0001 stays "0.0001".
    append_cx_number(out, snap_coordinate(p.x));
    out += ',';
    append_cx_number(out, snap_coordinate(p.y));
    out += ',';
    append_tail(out, p);
  }
  return out;
}

// These two overloads let the record templates read either row type the same way. Both return a
// reference into the caller's row, so the result must not outlive it.
const model::Bond& bond_row(const model::Bond& b) noexcept { return b; }
const model::Bond& bond_row(const model::QueryBond& b) noexcept { return b.bond; }

// The largest 64-bit value has 20 digits, so 24 characters are enough and the error code is left
// unread.
void append_index(std::string& out, std::uint64_t v) {
  std::array<char, 24> buf;
  out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

// What is written is the place in the output, not the row. With rows {Single, Zero, Zero} and
// `bond_order` {2, 0, 1}, positions 0 and 2 match and the text is "Z:0,2".
template <class Row>
Result<std::string, SmilesWriteError> zero_bond_record(std::span<const Row> bonds,
                                                       std::span<const types::BondId> bond_order,
                                                       std::span<const std::uint64_t> bond_numbers) {
  std::string out;
  for (std::size_t k = 0; k < bond_order.size(); ++k) {
    const std::uint64_t b = types::index(bond_order[k]);
    if (b >= bonds.size()) return fail(SmilesWriteError::CxZeroBondOutOfRange{bond_order[k], bonds.size()});
    if (bond_row(bonds[b]).order != types::BondOrder::Zero) continue;
    // The text itself tells whether a match came before: while it is empty the prefix is due,
    // afterwards a comma.
    out += out.empty() ? "Z:" : ",";
    append_index(out, cx_bond_number(bond_numbers, k));
  }
  return out;
}

// The atom half of each pair comes from the row's `begin`, so swapping the ends of a bond changes
// the record. With atom order {4, 2}, bond order {7} and row 7 beginning at atom 2, prefix 'C'
// gives "C:1.0".
template <class Row>
Result<std::string, SmilesWriteError> typed_bond_record(std::span<const Row> bonds,
                                                        std::span<const types::AtomId> atom_order,
                                                        std::span<const types::BondId> bond_order,
                                                        types::BondOrder order, char prefix,
                                                        std::span<const std::uint64_t> bond_numbers) {
  std::string out;
  // Output position per atom index, built on the first matching bond; the first listing of an
  // atom counts. Atoms not in the order map to the order's length.
  std::vector<std::uint64_t> position;
  for (std::size_t k = 0; k < bond_order.size(); ++k) {
    const std::uint64_t b = types::index(bond_order[k]);
    if (b >= bonds.size()) return fail(SmilesWriteError::CxTypedBondOutOfRange{bond_order[k], bonds.size()});
    const model::Bond& bond = bond_row(bonds[b]);
    if (bond.order != order) continue;
    if (position.empty()) {
      std::uint64_t rows = 0;
      // No atom count is passed in, so the highest listed index sets the table size. Atom order
      // {4, 2} gives five entries, {2, 2, 1, 2, 0}, where 2, the order's length, marks the atoms
      // that are not listed.
      for (types::AtomId a : atom_order) rows = std::max(rows, types::index(a) + 1);
      position.assign(rows, atom_order.size());
      // Runs from the back so that an earlier listing overwrites a later one. The test comes
      // before the decrement, so the unsigned counter reaches 0 in the body without wrapping
      // there.
      for (std::size_t p = atom_order.size(); p-- > 0;) position[types::index(atom_order[p])] = p;
    }
    const std::uint64_t begin = types::index(bond.begin);
    // An atom above the highest listed index lies outside the table and gets the same value as an
    // unlisted one inside it.
    const std::uint64_t p = begin < position.size() ? position[begin] : atom_order.size();
    if (out.empty()) {
      out += prefix;
      out += ':';
    } else {
      out += ',';
    }
    append_index(out, p);
    out += '.';
    append_index(out, cx_bond_number(bond_numbers, k));
  }
  return out;
}

}  // namespace

std::string format_cx_number(double value) {
  std::string out;
  append_cx_number(out, value);
  return out;
}

// Takes the same snap and text format as the record instead of rounding by arithmetic, so geometry
// worked out from the result matches what a reader of the text sees. 1.23456789 gives 1.23457 and
// -0.00003 gives 0. A change to the written format has to be made here too.
double cx_coordinate_as_read(double value) noexcept {
  std::array<char, 32> buf;
  const double v = snap_coordinate(value);
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 6);
  double back = v;  // "nan" and "inf" come back as they went out
  std::from_chars(buf.data(), r.ptr, back);
  return back;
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

Result<std::string, SmilesWriteError> write_cx_index_list(std::span<const model::Bond> bonds,
                                                          std::span<const types::BondId> bond_order,
                                                          std::span<const std::uint64_t> bond_numbers) {
  return zero_bond_record(bonds, bond_order, bond_numbers);
}

Result<std::string, SmilesWriteError> write_cx_index_list(std::span<const model::QueryBond> bonds,
                                                          std::span<const types::BondId> bond_order,
                                                          std::span<const std::uint64_t> bond_numbers) {
  return zero_bond_record(bonds, bond_order, bond_numbers);
}

Result<std::string, SmilesWriteError> write_cx_keyed_index_lists(std::span<const model::Bond> bonds,
                                                                 std::span<const types::AtomId> atom_order,
                                                                 std::span<const types::BondId> bond_order,
                                                                 types::BondOrder order, char prefix,
                                                                 std::span<const std::uint64_t> bond_numbers) {
  return typed_bond_record(bonds, atom_order, bond_order, order, prefix, bond_numbers);
}

Result<std::string, SmilesWriteError> write_cx_keyed_index_lists(std::span<const model::QueryBond> bonds,
                                                                 std::span<const types::AtomId> atom_order,
                                                                 std::span<const types::BondId> bond_order,
                                                                 types::BondOrder order, char prefix,
                                                                 std::span<const std::uint64_t> bond_numbers) {
  return typed_bond_record(bonds, atom_order, bond_order, order, prefix, bond_numbers);
}

namespace {

// Unlike the sanitizer's clean-up, a reduced group keeps the number it is written under: the CX
// block should still name it as the source did.
Result<void, SmilesWriteError> prune_stereo_groups(model::Topology& topology) {
  if (topology.stereo_groups().empty()) return {};  // nothing to prune, and no groups' block to make
  // A copy, because the loop moves whole groups out of it while it still reads atoms and bonds
  // from the topology.
  std::vector<model::StereoGroup> groups(topology.stereo_groups().begin(), topology.stereo_groups().end());
  std::vector<model::StereoGroup> kept;
  kept.reserve(groups.size());
  for (model::StereoGroup& g : groups) {
    model::StereoGroup next{.id = 0, .write_id = g.write_id, .kind = g.kind, .atoms = {}, .bonds = {}};
    for (AtomId a : g.atoms) {
      // The range test must come first, as it guards the row lookup; a member that names no row is
      // dropped like one without a chiral tag.
      if (index(a) < topology.atom_count() && topology.atom(a).properties.chiral_tag != types::ChiralTag::Unspecified) {
        next.atoms.push_back(a);
      }
    }
    for (BondId b : g.bonds) {
      if (index(b) < topology.bond_count() && types::is_atropisomer(topology.bond(b).stereo)) next.bonds.push_back(b);
    }
    // `next` is filtered from `g`, so equal counts mean that no member was lost, and the group
    // goes on untouched with its read id. If atom 4 of {1, 4, 6} has lost its tag, {1, 6} goes on
    // with id 0 and the old write id.
    if (next.atoms.size() == g.atoms.size() && next.bonds.size() == g.bonds.size()) {
      kept.push_back(std::move(g));
    } else if (!next.atoms.empty()) {
      kept.push_back(std::move(next));
    }
  }
  if (auto set = topology.set_stereo_groups(std::move(kept)); !set)
    return fail(SmilesWriteError::Model{set.error().message()});
  return {};
}

}  // namespace

// The steps change both arguments in turn and are not undone on failure, so the caller should drop
// both after an error.
Result<void, SmilesWriteError> prepare_cx_stereo(model::Topology& topology, model::PropertyStore& properties,
                                                 const core::ValenceRows& valence) {
  constexpr std::string_view k_done = model::keys::k_stereochem_done;
  if (properties.get(k_done) == nullptr) {
    if (auto removed = properties.remove(model::keys::k_needs_detect_bond_stereo); !removed) {
      return fail(SmilesWriteError::MoleculeProperty{std::move(removed).error()});
    }
    // The rings have to be taken before the next step, which moves the graph out of `topology`.
    auto rings = core::compute_ring_info_for_graph(core::RingGraphView::of(topology));
    if (!rings) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(rings).error())});
    auto perceived = core::assign_stereochemistry_with_flags(std::exchange(topology, model::Topology{}), valence,
                                                             *rings, true, false);
    if (!perceived) {
      return fail(SmilesWriteError::WriterLegacyStereo{
          errors::Box<errors::StereoPerceptionError>(std::move(perceived).error())});
    }
    topology = *std::move(perceived);
    // Marked only once perception has succeeded, so a failed run is not recorded as done.
    if (auto marked = properties.mark_computed(k_done); !marked) {
      return fail(SmilesWriteError::Model{marked.error().message()});
    }
    if (auto stored = properties.insert(types::PropertyText(k_done), model::PropertyValue::of_int(1)); !stored) {
      return fail(SmilesWriteError::Model{stored.error().message()});
    }
  }
  // Comes last because members are judged by their chiral tags and bond stereo, which perception
  // may have just changed.
  QM_TRY_VOID(prune_stereo_groups(topology));
  return {};
}

// Two passes, since the kept numbers must be known before new ones are handed out; otherwise an
// early unnumbered group could take a number that a later group carries. OR groups with write ids
// {0, 2, 2, 0} end as {1, 2, 3, 4}: the second 2 is cleared with a warning, and the counter later
// steps over the kept 2.
void assign_stereo_group_write_ids(std::span<model::StereoGroup> groups) {
  using model::StereoGroupKind;
  const auto numbered = [](StereoGroupKind k) { return k == StereoGroupKind::Or || k == StereoGroupKind::And; };
  std::set<std::uint32_t> taken_or;
  std::set<std::uint32_t> taken_and;
  // Any kind other than OR lands in the AND set, so both loops test `numbered` before they call
  // this.
  const auto taken_of = [&](StereoGroupKind k) -> std::set<std::uint32_t>& {
    return k == StereoGroupKind::Or ? taken_or : taken_and;
  };
  for (model::StereoGroup& g : groups) {
    if (!numbered(g.kind) || g.write_id == 0) continue;
    if (!taken_of(g.kind).insert(g.write_id).second) {
      std::string line = "StereoGroup ID ";
      append_index(line, g.write_id);
      line += " is used by more than one group, and will be reassined";
      platform::warn(line);
      g.write_id = 0;
    }
  }
  std::uint32_t next_or = 0;
  std::uint32_t next_and = 0;
  for (model::StereoGroup& g : groups) {
    if (!numbered(g.kind) || g.write_id != 0) continue;
    std::uint32_t& next = g.kind == StereoGroupKind::Or ? next_or : next_and;
    const std::set<std::uint32_t>& taken = taken_of(g.kind);
    // The counter lives on between groups, so it has already passed the numbers it gave out and
    // `taken` need not record them.
    do {
      ++next;
    } while (taken.contains(next));
    g.write_id = next;
  }
}

}  // namespace quillmere::smiles
