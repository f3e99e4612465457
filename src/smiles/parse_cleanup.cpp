// Parse clean-up: bookkeeping properties, attachment-point labels, the non-tetrahedral switch.
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/parse_cleanup.hpp"

#include <string_view>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::smiles {
namespace {

using errors::MoleculePropertyError;
using errors::SmilesWriteError;
using model::PropertyValue;
using types::ChiralTag;
using types::PropertyText;

SmilesWriteError atom_failure(MoleculePropertyError e) {
  return SmilesWriteError::ParserCarrier{
      errors::PropertyAccessError::AtomProperty{model::to_atom_property_error(std::move(e))}};
}

// ComputedListKind is the only kind that keeps its payload here. Every other property error comes
// back as EmptyPropertyKey, so a kind that must stay distinguishable for bonds needs its own
// branch.
SmilesWriteError bond_failure(MoleculePropertyError e) {
  if (auto* kind = e.get_if<MoleculePropertyError::ComputedListKind>())
    return SmilesWriteError::BondProperty{errors::BondPropertyError::ComputedListKind{kind->inner}};
  return SmilesWriteError::BondProperty{errors::BondPropertyError::EmptyPropertyKey{}};
}

// Only the exact value "0" disallows; unset, empty and every other value allow.
bool nontetrahedral_disallowed() {
  const auto value = platform::env(k_nontetrahedral_switch);
  return value && *value == "0";
}

}  // namespace

// Atoms, bonds and substance groups are cleaned on every call, and the last pass over the atoms
// runs only on request. The first error returns at once without undoing anything, so edits already
// made to earlier atoms or bonds remain in the topology.
Result<void, SmilesWriteError> clean_up_after_parsing(model::Topology& topology, bool check_nontetrahedral) {
  for (const model::Atom& atom : topology.atoms()) {
    if (atom.properties.props.empty()) continue;  // nearly every parsed atom: nothing to remove or read
    auto& props = topology.mutable_atom_field(atom.id, &model::AtomProperties::props);
    for (std::string_view key : {model::keys::k_ring_closures, model::keys::k_smiles_start})
      if (auto r = props.remove(key); !r) return fail(atom_failure(std::move(r).error()));
    // The bookkeeping keys go from every atom, but labels are read on dummy atoms only, so "_AP1"
    // on a real element sets nothing.
    if (!atom.element.is_dummy()) continue;
    const PropertyValue* label = props.get(model::keys::k_atom_label);
    if (!label) continue;
    const std::string text = core::format_property_value(*label);
    // The match is exact: "_AP1" gives 1, "_AP2" gives 2, and any other text, such as "_AP3",
    // gives 0, which means no attachment point. The label itself stays on the atom; only the
    // number is added beside it.
    const std::int32_t point = text == "_AP1" ? 1 : text == "_AP2" ? 2 : 0;
    if (point == 0) continue;
    if (auto r = props.insert(PropertyText(model::keys::k_from_attachment_point), PropertyValue::of_int(point)); !r)
      return fail(atom_failure(std::move(r).error()));
  }
  for (const model::Bond& bond : topology.bonds()) {
    if (bond.properties().empty()) continue;
    for (std::string_view key : {model::keys::k_unspecified_order, model::keys::k_cxsmiles_bond_index}) {
      auto r = topology.edit_bond_properties(bond.id, [&](model::PropertyStore& props) { return props.remove(key); });
      if (!r) return fail(bond_failure(std::move(r).error()));
    }
  }
  // Groups are replaced only where there are some: an empty list makes no block.
  if (!topology.substance_groups().empty()) {
    // The edit works on a copy that is handed back whole, so a failed removal returns before the
    // topology's groups have been replaced.
    std::vector<model::SubstanceGroup> groups(topology.substance_groups().begin(), topology.substance_groups().end());
    for (model::SubstanceGroup& group : groups)
      if (auto r = group.props.remove(model::keys::k_cxsmiles_index); !r)
        return fail(SmilesWriteError::MoleculeProperty{std::move(r).error()});
    if (auto set = topology.set_substance_groups(std::move(groups)); !set)
      return fail(SmilesWriteError::Model{set.error().message()});
  }

  // The environment is read last, only when the caller asked for the check and there is at least
  // one atom.
  if (!check_nontetrahedral || topology.atom_count() == 0 || !nontetrahedral_disallowed()) return {};
  bool warn = false;
  for (const model::Atom& atom : topology.atoms()) {
    const auto& p = atom.properties;
    // A permutation can sit in the property store, in the typed field, or in both. Finding either
    // clears both, so neither is left to contradict the other.
    if (p.props.get(model::keys::k_chiral_permutation) || p.chiral_permutation()) {
      if (auto r = topology.mutable_atom_field(atom.id, &model::AtomProperties::props)
                       .remove(model::keys::k_chiral_permutation);
          !r)
        return fail(atom_failure(std::move(r).error()));
      if (auto r = topology.edit_atom(atom.id,
                                      [](model::Atom& row) { row.properties.set_chiral_permutation(std::nullopt); });
          !r)
        return fail(SmilesWriteError::Model{r.error().message()});
      warn = true;
    }
    // This relies on the order of the ChiralTag enumerators: tags up to and including Other are
    // kept, and everything declared after it is reset. A tag added after Other would be reset too.
    if (static_cast<unsigned>(p.chiral_tag) > static_cast<unsigned>(ChiralTag::Other)) {
      topology.mutable_atom_field(atom.id, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
      warn = true;
    }
  }
  // One warning covers the whole molecule, however many atoms were changed.
  if (warn)
    platform::warn("ignoring non-tetrahedral stereo specification since setAllowNontetrahedralChirality() is false.");
  return {};
}

}  // namespace quillmere::smiles
