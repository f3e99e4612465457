// CIP label assignment: checks, clearing of old labels, the configurations' two passes, and
// writing descriptors and neighbour orders back as properties.
#include "quillmere/stereo/cip_labels.hpp"

#include <utility>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/stereo/cip_configuration.hpp"

namespace quillmere::stereo {
namespace {

using types::BondStereo;
using types::ChiralTag;

// Pending results hold the focus atom and the bond as 32-bit indices, so a count of 2^32 or more
// is refused before any index is narrowed.
constexpr std::uint64_t k_u32_limit = std::uint64_t{1} << 32;

// A selected bond whose stereo value is not in this list keeps the code it already has, because
// the clearing loop skips it.
bool clears_bond_code(BondStereo s) {
  return s == BondStereo::Z || s == BondStereo::E || s == BondStereo::Cis || s == BondStereo::Trans ||
         s == BondStereo::AtropCw || s == BondStereo::AtropCcw;
}

model::PropertyValue text_value(std::string_view text) {
  return model::PropertyValue::of_string(model::PropertyText(text));
}

// Shared by atoms and bonds. The descriptor goes in first, and if that insert fails the function
// returns before the neighbour order is written.
Result<void, errors::MoleculePropertyError> write_label(model::PropertyStore& props, const CipLabel& label) {
  QM_TRY_VOID(
      props.insert(model::PropertyText(model::keys::k_cip_code), text_value(cip_descriptor_text(label.descriptor))));
  return props.set_computed(model::PropertyText(model::keys::k_cip_neighbor_order),
                            text_value(format_neighbor_order(label.order)));
}

}  // namespace

// The order {3, 0, 7} becomes "[3,0,7]" and an empty order becomes "[]". The sequence is kept as
// given, without sorting.
std::string format_neighbor_order(std::span<const std::uint32_t> order) {
  std::string out = "[";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(order[i]);
  }
  out += ']';
  return out;
}

// Works on a clone, so the caller's topology and properties are left alone and an error returns no
// half-labelled result. The order is fixed: check the ids, clear old codes, build and label the
// configurations, copy their results out, and then write. The configurations are built from the
// cleared clone, not from the input topology.
Result<CipLabelOutput, CipLabelerError> assign_cip_labels(const model::Topology& topology,
                                                          const model::PropertyStore& properties,
                                                          const CipLabelOptions& options) {
  const std::uint64_t atoms = topology.atom_count();
  const std::uint64_t bonds = topology.bond_count();
  if (atoms >= k_u32_limit) return fail(CipLabelerError::SourceIndexWidthExceeded{"atom count", atoms});
  if (bonds >= k_u32_limit) return fail(CipLabelerError::SourceIndexWidthExceeded{"bond count", bonds});
  const std::vector<std::uint64_t> none;
  // An absent list is read as an empty one, so passing an empty list means the same as passing
  // none.
  const std::vector<std::uint64_t>& atom_ids = options.atoms ? *options.atoms : none;
  const std::vector<std::uint64_t>& bond_ids = options.bonds ? *options.bonds : none;
  // Every id is checked before it subscripts the selection vectors below; with 5 atoms the valid
  // ids are 0 to 4, and 5 is refused.
  for (std::uint64_t a : atom_ids) {
    if (a >= atoms) return fail(CipLabelerError::AtomIndexOutOfRange{a, atoms});
  }
  for (std::uint64_t b : bond_ids) {
    if (b >= bonds) return fail(CipLabelerError::BondIndexOutOfRange{b, bonds});
  }
  // The selection is total only when both lists are empty. With atoms {2} and no bond list, atom 2
  // is selected and no bond is. Repeated ids just set the same mark again.
  const bool everything = atom_ids.empty() && bond_ids.empty();
  std::vector<std::uint8_t> atom_selected(atoms, everything ? 1 : 0);
  std::vector<std::uint8_t> bond_selected(bonds, everything ? 1 : 0);
  for (std::uint64_t a : atom_ids) atom_selected[a] = 1;
  for (std::uint64_t b : bond_ids) bond_selected[b] = 1;

  CipLabelOutput out{std::nullopt, properties};
  if (auto removed = out.properties.remove(model::keys::k_cip_computed); !removed) {
    return fail(CipLabelerError::MoleculeProperty{std::move(removed).error()});
  }

  // Old labels of the candidates go first, so an element that ends unlabelled keeps no stale code.
  model::Topology working = topology.clone();
  // Tracks whether the clone differs from the input; if it stays false, the output's topology is
  // left empty.
  bool written = false;
  for (std::uint64_t a = 0; a < atoms; ++a) {
    const model::Atom& atom = working.atom(AtomId{a});
    const ChiralTag tag = atom.properties.chiral_tag;
    if (!atom_selected[a] || (tag != ChiralTag::TetrahedralCw && tag != ChiralTag::TetrahedralCcw)) continue;
    // Looking first through the const view avoids asking for mutable access, and avoids setting
    // `written`, where there is no old code to remove.
    if (!atom.properties.props.get(model::keys::k_cip_code)) continue;
    if (auto removed =
            working.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).remove(model::keys::k_cip_code);
        !removed) {
      return fail(CipLabelerError::AtomProperty{a, model::to_atom_property_error(std::move(removed).error())});
    }
    written = true;
  }
  for (std::uint64_t b = 0; b < bonds; ++b) {
    const model::Bond& bond = working.bond(BondId{b});
    if (!bond_selected[b] || !clears_bond_code(bond.stereo) || !bond.properties().get(model::keys::k_cip_code))
      continue;
    auto removed = working.edit_bond_properties(
        BondId{b}, [](model::PropertyStore& props) { return props.remove(model::keys::k_cip_code); });
    if (!removed) {
      return fail(CipLabelerError::BondValue{b, model::to_bond_property_error(removed.error())});
    }
    written = true;
  }

  std::vector<CipConfiguration> configs;
  {
    // The molecule is built over `working`, so this block ends its life before `working` is moved
    // into the output.
    CipMolecule molecule(working);
    QM_TRY(configs, build_configurations(molecule, atom_selected, bond_selected));
    QM_TRY_VOID(label_configurations(configs, options.max_recursive_iterations));

    // The results are gathered before anything is written: the digraphs read `working`.
    struct Pending {
      CipConfigKind kind;
      std::uint32_t focus;
      std::uint32_t bond;
      BondStereo stored;
      std::vector<std::uint32_t> carriers;
      CipLabel label;
    };
    std::vector<Pending> results;
    for (CipConfiguration& c : configs) {
      // A configuration without a result gets no label; its old code, if it was a candidate, has
      // already been cleared above.
      if (!c.result) continue;
      results.push_back({c.kind, c.foci[0], c.bond, c.stored, c.carriers, std::move(*c.result)});
    }
    // Only `results` is needed from here on. It owns copies of the carriers and the moved labels,
    // so the configurations can go before the first write.
    configs.clear();
    for (Pending& r : results) {
      written = true;
      if (r.kind == CipConfigKind::Tetrahedral) {
        if (auto w = write_label(working.mutable_atom_field(AtomId{r.focus}, &model::AtomProperties::props), r.label);
            !w) {
          return fail(CipLabelerError::AtomProperty{r.focus, model::to_atom_property_error(std::move(w).error())});
        }
        continue;
      }
      // Only this kind also rewrites the bond's stereo value, with the first two carriers as its
      // reference atoms, so it needs at least two carriers. The other bond kinds go straight to
      // the label.
      if (r.kind == CipConfigKind::Sp2Bond) {
        const AtomId pair[] = {AtomId{r.carriers[0]}, AtomId{r.carriers[1]}};
        if (auto set = working.set_bond_stereo(BondId{r.bond}, r.stored, pair); !set)
          return fail(CipLabelerError::InvalidTopology{std::move(set).error()});
      }
      if (auto w = working.edit_bond_properties(
              BondId{r.bond}, [&](model::PropertyStore& props) { return write_label(props, r.label); });
          !w) {
        return fail(CipLabelerError::BondValue{r.bond, model::to_bond_property_error(w.error())});
      }
    }
  }

  // The flag is set even when no element received a label: it records that the assignment ran to
  // its end, not that it found something.
  if (auto set = out.properties.set_computed(model::PropertyText(model::keys::k_cip_computed),
                                             model::PropertyValue::of_bool(true));
      !set) {
    return fail(CipLabelerError::MoleculeProperty{std::move(set).error()});
  }
  if (written) out.topology = std::move(working);
  return out;
}

}  // namespace quillmere::stereo
