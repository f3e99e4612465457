// CX lowering of bond records: typed bonds, zero-order bonds, wedges, double-bond configuration and
// variable attachments, each naming its bond by the number the SMARTS text gave it.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "cx_lowering.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::search::detail {
namespace {

using model::PropertyValue;
using model::QueryGraph;
using types::BondOrder;
using types::PropertyText;

// The row of the bond whose "_cxsmilesBondIdx" is `cx_bond`; bonds without the property are skipped.
Result<std::optional<std::size_t>, CxLoweringError> find_cx_bond(const QueryGraph& graph, std::uint64_t cx_bond) {
  // The parser numbers bonds in row order, so the bond's own row is tried first; the numbers are
  // unique, so this finds the same bond as the scan and keeps a block of many items linear.
  if (cx_bond < graph.bonds.size()) {
    const PropertyValue* v = graph.bonds[cx_bond].bond.properties().get(model::keys::k_cxsmiles_bond_index);
    if (v != nullptr) {
      if (auto n = model::property_value_to_u32(*v); n && *n == cx_bond) return std::optional<std::size_t>{cx_bond};
    }
  }
  for (std::size_t row = 0; row < graph.bonds.size(); ++row) {
    const PropertyValue* v = graph.bonds[row].bond.properties().get(model::keys::k_cxsmiles_bond_index);
    if (v == nullptr) continue;
    auto n = model::property_value_to_u32(*v);
    if (!n) return fail(CxLoweringError::Numeric{std::move(n).error()});
    if (*n == cx_bond) return row;
  }
  return std::optional<std::size_t>{};
}

// The row a record's bond number names, or none when the number is beyond the graph (nothing to
// do). A recursive SMARTS numbers its bonds with the outer ones, so an outer bond after it may carry
// a number at or past the bond count ("N-[$(*~C)] |C:0.1|"); a number no bond carries is beyond the
// graph only from the bond count on, below it the record names a bond that is missing. Numbers
// past every bond's are not looked for, so a block of them stays linear.
Result<std::optional<std::size_t>, CxLoweringError> find_named_bond(const QueryGraph& graph, std::uint64_t numbered,
                                                                    std::uint64_t cx_bond, bool& beyond) {
  beyond = cx_bond >= std::max<std::uint64_t>(numbered, graph.bonds.size());
  if (beyond) return std::optional<std::size_t>{};
  QM_TRY(const std::optional<std::size_t> row, find_cx_bond(graph, cx_bond));
  beyond = !row && cx_bond >= graph.bonds.size();
  return row;
}

CxLoweringError warn_bond_index(const std::string& line, std::uint64_t bond) {
  platform::warn(line);
  return CxLoweringError::BondIndex{bond};
}

CxLoweringError bond_property(const errors::MoleculePropertyError&) {
  return CxLoweringError::BondProperty{errors::BondPropertyError::EmptyPropertyKey{}};
}

LoweringResult set_flag(QueryGraph& graph, std::string_view key) {
  if (auto r = graph.props.insert(PropertyText(key), PropertyValue::of_int(1)); !r)
    return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  return {};
}

// The lowest neighbour of `atom` other than `other`.
std::optional<std::uint64_t> lowest_other_neighbour(const QueryGraph& graph, std::uint64_t atom, std::uint64_t other) {
  std::optional<std::uint64_t> best;
  for (const auto& [nbr, bond] : graph.adjacency[atom]) {
    if (nbr == other) continue;
    if (!best || nbr < *best) best = nbr;
  }
  return best;
}

}  // namespace

std::uint64_t cx_bond_numbers_end(const QueryGraph& graph) {
  std::uint64_t end = graph.bonds.size();
  for (const model::QueryBond& b : graph.bonds) {
    const PropertyValue* v = b.bond.properties().get(model::keys::k_cxsmiles_bond_index);
    if (v == nullptr) continue;
    // An unreadable number is reported by the look-up that meets it.
    if (auto n = model::property_value_to_u32(*v); n) end = std::max<std::uint64_t>(end, std::uint64_t{*n} + 1);
  }
  return end;
}

LoweringResult lower_cx_coordinate_bond(QueryGraph& graph, std::uint64_t numbered, std::uint64_t atom,
                                        std::uint64_t cx_bond, std::uint8_t selector) {
  if (atom >= graph.atoms.size()) return {};
  bool beyond = false;
  QM_TRY(const std::optional<std::size_t> row, find_named_bond(graph, numbered, cx_bond, beyond));
  if (beyond) return {};
  const std::string line = "BOND NOT FOUND! " + std::to_string(cx_bond) + " involving atom " + std::to_string(atom);
  if (!row) return fail(warn_bond_index(line, cx_bond));
  model::Bond& b = graph.bonds[*row].bond;
  const BondOrder order = selector == 1 ? BondOrder::Hydrogen : BondOrder::Dative;
  if (index(b.begin) == atom) {
    b.order = order;
  } else if (index(b.end) == atom) {
    std::swap(b.begin, b.end);
    b.order = order;
  } else {
    platform::warn(line);
    return fail(CxLoweringError::BondAtomMismatch{atom, cx_bond});
  }
  return {};
}

LoweringResult lower_cx_zero_bond(QueryGraph& graph, std::uint64_t numbered, std::uint64_t cx_bond) {
  bool beyond = false;
  QM_TRY(const std::optional<std::size_t> row, find_named_bond(graph, numbered, cx_bond, beyond));
  if (beyond) return {};
  if (!row)
    return fail(
        warn_bond_index("bond " + std::to_string(cx_bond) + " not found, cannot mark as zero order bond.", cx_bond));
  graph.bonds[*row].bond.order = BondOrder::Zero;
  return {};
}

LoweringResult lower_cx_wedge(QueryGraph& graph, std::uint64_t numbered, std::uint64_t atom, std::uint64_t cx_bond,
                              std::uint8_t marker) {
  if (atom >= graph.atoms.size()) return {};
  bool beyond = false;
  QM_TRY(const std::optional<std::size_t> row, find_named_bond(graph, numbered, cx_bond, beyond));
  if (beyond) return {};
  if (!row)
    return fail(warn_bond_index("bond " + std::to_string(cx_bond) + " not found, wedge from atom " +
                                    std::to_string(atom) + " cannot be applied.",
                                cx_bond));
  model::Bond& b = graph.bonds[*row].bond;
  if (b.properties().get(model::keys::k_mol_file_bond_cfg) != nullptr) {
    const std::string line =
        "w block attempts to set wedging on bond " + std::to_string(index(b.id)) + " more than once.";
    platform::warn(line);
    return fail(invalid_graph(line));
  }
  if (index(b.end) == atom) {
    std::swap(b.begin, b.end);
  } else if (index(b.begin) != atom) {
    platform::warn("atom " + std::to_string(atom) + " is not associated with bond " + std::to_string(cx_bond) + "(" +
                   std::to_string(index(b.begin)) + "-" + std::to_string(index(b.end)) + ") in w block");
    return fail(CxLoweringError::WedgeAtomMismatch{atom, cx_bond});
  }
  const std::uint32_t cfg = marker == 1 ? 1 : marker == 2 ? 3 : 2;
  auto r = b.edit_properties([&](model::PropertyStore& props) {
    return props.insert(PropertyText(model::keys::k_mol_file_bond_cfg), PropertyValue::of_uint(cfg));
  });
  if (!r) return fail(bond_property(r.error()));
  b.direction = marker == 1   ? types::BondDirection::BeginWedge
                : marker == 2 ? types::BondDirection::BeginDash
                              : types::BondDirection::Unknown;
  if (b.order != BondOrder::Single && b.order != BondOrder::Aromatic) return {};
  if (marker == 0) {
    graph.atoms[atom].properties.chiral_tag = types::ChiralTag::Unspecified;
    return set_flag(graph, model::keys::k_needs_detect_bond_stereo);
  }
  return set_flag(graph, model::keys::k_needs_detect_atom_stereo);
}

LoweringResult lower_cx_double_bond_stereo(QueryGraph& graph, std::uint64_t numbered, std::uint64_t cx_bond,
                                           std::uint8_t selector) {
  bool beyond = false;
  QM_TRY(const std::optional<std::size_t> row, find_named_bond(graph, numbered, cx_bond, beyond));
  if (beyond) return {};
  if (!row)
    return fail(
        warn_bond_index("bond " + std::to_string(cx_bond) + " not found, cannot mark as stereo double bond.", cx_bond));
  model::Bond& b = graph.bonds[*row].bond;
  const std::uint64_t begin = index(b.begin), end = index(b.end);
  if (graph.adjacency[begin].size() <= 1 || graph.adjacency[end].size() <= 1) return {};
  const std::optional<std::uint64_t> begin_ref = lowest_other_neighbour(graph, begin, end);
  const std::optional<std::uint64_t> end_ref = lowest_other_neighbour(graph, end, begin);
  if (!begin_ref || !end_ref) {
    // Only a bond doubled between the same two atoms leaves a side without another neighbour.
    return fail(invalid_graph("bond " + std::to_string(index(b.id)) + (begin_ref ? " end" : " begin") + " reference " +
                              std::to_string(begin_ref ? end : begin) + " is not an endpoint neighbor"));
  }
  const std::array<types::AtomId, 2> refs{types::AtomId{*begin_ref}, types::AtomId{*end_ref}};
  b.set_stereo_atoms(refs);
  b.stereo = selector == 1 ? types::BondStereo::Cis : selector == 2 ? types::BondStereo::Trans : types::BondStereo::Any;
  return set_flag(graph, model::keys::k_needs_detect_bond_stereo);
}

LoweringResult check_cx_attachment_atom(const QueryGraph& graph, std::uint64_t atom) {
  if (atom >= graph.atoms.size()) return {};
  if (atom >= graph.adjacency.size()) return fail(CxLoweringError::AtomIndex{atom});
  if (graph.adjacency[atom].size() != 1) {
    constexpr std::string_view k_line = "position variation bond to atom with more than one bond";
    platform::warn(k_line);
    return fail(invalid_graph(std::string(k_line)));
  }
  return {};
}

LoweringResult lower_cx_variable_attachment(QueryGraph& graph, const cx::CxAttachmentGroup& row) {
  const std::uint64_t atom = row.centre;
  if (atom >= graph.atoms.size()) return {};
  std::string kept;
  std::size_t count = 0;
  for (std::uint64_t e : row.attachments) {
    if (e >= graph.atoms.size()) continue;
    if (e > std::numeric_limits<std::uint32_t>::max())
      return fail(invalid_graph("CX variable-attachment endpoint exceeds the source unsigned-int domain"));
    kept += ' ';
    kept += std::to_string(e + 1);
    ++count;
  }
  const std::string text = "(" + std::to_string(count) + kept + ")";
  if (atom >= graph.adjacency.size()) return {};
  for (const auto& [nbr, bond] : graph.adjacency[atom]) {
    if (bond >= graph.bonds.size()) return fail(CxLoweringError::BondIndex{bond});
    auto r = graph.bonds[bond].bond.edit_properties([&](model::PropertyStore& props) {
      auto put = props.insert(PropertyText(model::keys::k_mol_file_bond_end_points),
                              PropertyValue::of_string(PropertyText(text)));
      if (!put) return put;
      return props.insert(PropertyText(model::keys::k_mol_file_bond_attach),
                          PropertyValue::of_string(PropertyText("ANY")));
    });
    if (!r) return fail(bond_property(r.error()));
  }
  return {};
}

}  // namespace quillmere::search::detail
