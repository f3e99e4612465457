// Closing stages of SMARTS reading: cis/trans from directional bonds, and the clean-up of the
// parser's working properties.
#include <algorithm>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::search {
namespace {

using errors::MoleculePropertyError;
using errors::SmartsParseError;
using model::PropertyValue;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using types::PropertyText;

SmartsParseError adjacency_error() {
  return SmartsParseError::QueryGraph{errors::ModelValidationError::AdjacencyMismatch{}};
}

SmartsParseError atom_failure(MoleculePropertyError e) {
  return SmartsParseError::ParserCarrier{
      errors::PropertyAccessError::AtomProperty{model::to_atom_property_error(std::move(e))}};
}

bool directional(BondDirection d) noexcept {
  return d == BondDirection::EndUpRight || d == BondDirection::EndDownRight;
}

BondDirection opposite_direction(BondDirection d) noexcept {
  return d == BondDirection::EndUpRight ? BondDirection::EndDownRight : BondDirection::EndUpRight;
}

struct Side {
  std::uint64_t other_atom;
  BondDirection direction;  // as seen from the double bond
};

// The first directional non-double bond of `atom` in storage order.
Result<std::optional<Side>, SmartsParseError> directional_side(const model::QueryGraph& g, std::uint64_t atom,
                                                               bool begin_side) {
  if (atom >= g.adjacency.size()) return fail(adjacency_error());
  for (const model::QueryNeighbor& n : g.adjacency[atom]) {
    if (n.second >= g.bonds.size()) return fail(adjacency_error());
    const model::Bond& b = g.bonds[n.second].bond;
    if (b.order == BondOrder::Double || !directional(b.direction)) continue;
    if (index(b.begin) != atom && index(b.end) != atom) return fail(adjacency_error());
    // A slash reads the other way when the double-bond atom sits at the near end of the bond: at
    // its begin for the first side, at its end for the second.
    const bool reversed = begin_side ? index(b.begin) == atom : index(b.end) == atom;
    const BondDirection seen = reversed ? opposite_direction(b.direction) : b.direction;
    return std::optional<Side>(Side{index(b.other_atom(AtomId{atom})), seen});
  }
  return std::optional<Side>{};
}

// Whether the bond closes a ring of fewer than eight atoms in the graph: a path of at most six bonds
// joins its atoms without it. Such a double bond holds no cis/trans stereo in any molecule read, so
// slashes beside it (written for the double bonds next to it) ask for none.
bool in_small_ring(const model::QueryGraph& g, std::uint64_t bond) {
  constexpr std::uint64_t k_longest_path = 6;
  const model::Bond& b = g.bonds[bond].bond;
  const std::uint64_t from = index(b.begin), to = index(b.end);
  std::vector<std::uint64_t> depth(g.atoms.size(), ~std::uint64_t{0});
  std::vector<std::uint64_t> queue{from};
  depth[from] = 0;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const std::uint64_t a = queue[i];
    if (depth[a] == k_longest_path || a >= g.adjacency.size()) continue;
    for (const model::QueryNeighbor& n : g.adjacency[a]) {
      if (n.second == bond || n.first >= depth.size() || depth[n.first] != ~std::uint64_t{0}) continue;
      if (n.first == to) return true;
      depth[n.first] = depth[a] + 1;
      queue.push_back(n.first);
    }
  }
  return false;
}

}  // namespace

Result<void, SmartsParseError> detect_query_bond_stereo(model::QueryGraph& g) {
  if (auto r = g.props.remove(model::keys::k_needs_detect_bond_stereo); !r)
    return fail(SmartsParseError::MoleculeProperty{std::move(r).error()});
  for (model::QueryBond& row : g.bonds) {
    model::Bond& bond = row.bond;
    if (bond.order != BondOrder::Double || bond.stereo == BondStereo::Any) continue;
    QM_TRY(const std::optional<Side> first, directional_side(g, index(bond.begin), true));
    QM_TRY(const std::optional<Side> second, directional_side(g, index(bond.end), false));
    if (!first || !second) continue;
    if (in_small_ring(g, static_cast<std::uint64_t>(&row - g.bonds.data()))) continue;
    const AtomId stereo_atoms[] = {AtomId{first->other_atom}, AtomId{second->other_atom}};
    bond.set_stereo_atoms(stereo_atoms);
    if (bond.stereo_atoms().size() != 2)
      return fail(SmartsParseError::BondProperty{errors::BondPropertyError::StereoAtomsRequired{}});
    bond.stereo = first->direction == second->direction ? BondStereo::Trans : BondStereo::Cis;
  }
  return {};
}

Result<void, SmartsParseError> cleanup_smarts_parse_properties(model::QueryGraph& g) {
  // Whether some atom's stereo the switch below would change: asked on the pass that cleans the atoms,
  // whose removals and marks touch neither the tags nor "_chiralPermutation".
  const auto affected = [](const model::QueryAtom& atom) {
    const model::AtomProperties& p = atom.properties;
    return static_cast<unsigned>(p.chiral_tag) > static_cast<unsigned>(ChiralTag::Other) || p.chiral_permutation() ||
           (!p.props.empty() && p.props.get(model::keys::k_chiral_permutation));
  };
  bool any_affected = false;
  for (model::QueryAtom& atom : g.atoms) {
    any_affected = any_affected || affected(atom);
    model::PropertyStore& props = atom.properties.props;
    if (props.empty()) continue;
    for (std::string_view key : {model::keys::k_ring_closures, model::keys::k_smiles_start})
      if (auto r = props.remove(key); !r) return fail(atom_failure(std::move(r).error()));
    if (atom.identity.atomic_number() != 0) continue;
    const PropertyValue* label = props.get(model::keys::k_atom_label);
    if (!label) continue;
    const std::string text = core::format_property_value(*label);
    const std::int32_t point = text == "_AP1" ? 1 : text == "_AP2" ? 2 : 0;
    if (point == 0) continue;
    if (auto r = props.insert(PropertyText(model::keys::k_from_attachment_point), PropertyValue::of_int(point)); !r)
      return fail(atom_failure(std::move(r).error()));
  }
  for (model::QueryBond& row : g.bonds) {
    if (row.bond.properties().empty()) continue;
    for (std::string_view key : {model::keys::k_unspecified_order, model::keys::k_cxsmiles_bond_index})
      if (auto r = row.bond.edit_properties([&](model::PropertyStore& props) { return props.remove(key); }); !r)
        return fail(SmartsParseError::BondProperty{model::to_bond_property_error(r.error())});
  }
  for (model::SubstanceGroup& group : g.substance_groups)
    if (auto r = group.props.remove(model::keys::k_cxsmiles_index); !r)
      return fail(SmartsParseError::MoleculeProperty{std::move(r).error()});

  // The switch is read from the environment only when some atom would be affected.
  if (!any_affected || core::nontetrahedral_stereo_enabled()) return {};
  bool changed = false;
  for (model::QueryAtom& atom : g.atoms) {
    model::AtomProperties& p = atom.properties;
    if (p.props.get(model::keys::k_chiral_permutation) || p.chiral_permutation()) {
      if (auto r = p.props.remove(model::keys::k_chiral_permutation); !r)
        return fail(atom_failure(std::move(r).error()));
      p.set_chiral_permutation(std::nullopt);
      changed = true;
    }
    if (static_cast<unsigned>(p.chiral_tag) > static_cast<unsigned>(ChiralTag::Other)) {
      p.chiral_tag = ChiralTag::Unspecified;
      changed = true;
    }
  }
  if (changed)
    platform::warn("ignoring non-tetrahedral stereo specification since setAllowNontetrahedralChirality() is false.");
  return {};
}

}  // namespace quillmere::search
