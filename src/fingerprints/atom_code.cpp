// Atom-pair atom codes and the atom-pair atom invariants built from them.
#include "quillmere/fingerprints/atom_code.hpp"

#include <string_view>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/stereo/cip_labels.hpp"

namespace quillmere::fingerprints {
namespace {

using types::BondOrder;

// Packs an atom's branch count, pi electrons and element type into one small integer, with an
// optional chirality label above them. atom_pair_atom_code builds the code, explain_atom_code
// takes it apart again, and atom_pair_atom_invariants runs the first over all atoms. When labels
// must be computed, they go into a labelled copy that travels back with the result, and the
// invariants loop uses that copy for the atoms that follow. Failed preconditions come back as
// errors.
std::unexpected<AtomCodeError> code_precondition(const char* what) {
  return fail(AtomCodeError{AtomCodeError::Precondition{what}});
}

// The search leaves out the last slot, which stands for every element not listed. With 16 types
// such an element gets index 15, shown as "*".
std::uint32_t element_type(std::uint8_t atomic_number) {
  for (std::uint32_t i = 0; i + 1 < k_atom_pair_atom_types.size(); ++i) {
    if (k_atom_pair_atom_types[i] == atomic_number) return i;
  }
  return static_cast<std::uint32_t>(k_atom_pair_atom_types.size() - 1);
}

// Whether the bond counts toward `atom`'s valence; an order that has no defined share fails.
Result<bool, AtomCodeError> bond_counts_for(const model::Bond& bond, std::uint64_t atom) {
  const auto code = static_cast<std::uint8_t>(bond.order);
  if (code >= 1 && code <= 12) return true;
  switch (bond.order) {
    case BondOrder::Unspecified:
    case BondOrder::Ionic:
    case BondOrder::Hydrogen:
    case BondOrder::Zero:
      return false;
    case BondOrder::DativeOne:
    case BondOrder::Dative:
      return index(bond.end) == atom;  // a dative bond gives its electrons to its end atom
    default:
      return code_precondition("unsupported bond order in atom code pi-electron count");
  }
}

Result<std::uint32_t, AtomCodeError> pi_electrons(const model::Topology& topology, const model::Atom& atom,
                                                  std::optional<std::int32_t> explicit_valence) {
  // Aromatic and SP3 atoms are answered before the valence is looked at, so it may be missing for
  // them.
  if (atom.properties.is_aromatic) return 1u;
  if (atom.properties.hybridization == types::Hybridization::Sp3) return 0u;
  if (!explicit_valence || *explicit_valence < 0)
    return code_precondition("atom code requires the explicit valence of a non-aromatic, non-SP3 atom");
  const std::uint64_t a = index(atom.id);
  const auto row = topology.neighbors(atom.id);
  // Checks the whole neighbour row first, so the counting loop below can look up each bond without
  // testing its index.
  for (const model::AdjacencyEntry& e : row) {
    if (index(e.neighbor) >= topology.atom_count()) return code_precondition("atom code neighbour is out of range");
    if (index(e.bond) >= topology.bond_count()) return code_precondition("atom code bond is out of range");
    const model::Bond& b = topology.bond(e.bond);
    const bool fits = (index(b.begin) == a && b.end == e.neighbor) || (index(b.end) == a && b.begin == e.neighbor);
    if (!fits) return code_precondition("atom code adjacency entry does not match its bond");
  }
  std::int64_t counted = atom.properties.explicit_hydrogens;  // they are part of the explicit valence
  for (const model::AdjacencyEntry& e : row) {
    QM_TRY(bool counts, bond_counts_for(topology.bond(e.bond), a));
    counted += counts ? 1 : 0;
  }
  // Guards the subtraction below, which would otherwise go negative.
  if (*explicit_valence < counted) return code_precondition("explicit valence is below the atom's counted bonds");
  // What the valence holds beyond one per counted bond. Valence 2 with one bond gives 1, valence 3
  // with one bond gives 2, and a surplus of 3 wraps to 0, so the result fits two bits.
  return static_cast<std::uint32_t>((*explicit_valence - counted) % 3);
}

// 1 for a stored label "R", 2 for "S", 0 for anything else or none.
Result<std::uint32_t, AtomCodeError> chirality_of(const model::Atom& atom) {
  const model::PropertyValue* label = atom.properties.props.get(model::keys::k_cip_code);
  if (label == nullptr) return 0u;
  std::string text;
  // Integer labels are accepted as text but can never equal "R" or "S", so they end as 0. Other
  // kinds of value are an error.
  if (const auto* s = label->as_string()) {
    text = std::string(s->view());
  } else if (const auto* i = label->as_int()) {
    text = std::to_string(*i);
  } else if (const auto* u = label->as_uint()) {
    text = std::to_string(*u);
  } else {
    return fail(AtomCodeError::PropertyString{errors::PropertyStringError::UnsupportedKind{label->kind()}});
  }
  if (text == "R") return 1u;
  if (text == "S") return 2u;
  return 0u;
}

constexpr std::array<std::string_view, 16> k_atom_type_symbols{"B",  "C",  "N",  "O",  "F",  "Si", "P", "S",
                                                               "Cl", "As", "Se", "Br", "Sb", "Te", "I", "*"};
// A type index is used for both tables, so they must keep the same length and order.
static_assert(k_atom_type_symbols.size() == k_atom_pair_atom_types.size());

}  // namespace

// The mask keeps any index inside the 16 entries; 17 reads entry 1, "C".
std::string_view atom_type_symbol(std::uint32_t type_index) noexcept { return k_atom_type_symbols[type_index & 15u]; }

// The fixed shifts must match the packing in atom_pair_atom_code. Code 41 is 32 + 8 + 1, which
// gives type 1 "C", one pi electron and one branch.
Result<AtomCodeExplanation, std::uint32_t> explain_atom_code(std::uint64_t code, bool include_chirality) {
  AtomCodeExplanation e;
  e.symbol = std::string(atom_type_symbol(static_cast<std::uint32_t>(code >> 5) & 15u));
  e.branch_count = static_cast<std::uint32_t>(code & 7u);
  e.pi_electrons = static_cast<std::uint32_t>(code >> 3) & 3u;
  if (include_chirality) {
    const auto label = static_cast<std::uint32_t>(code >> 9) & 3u;
    // Two bits can hold 3, but only 0 to 2 are labels, so 3 is returned as the error. Label 0
    // gives an empty text, whereas without chirality the field stays unset.
    if (label == 3) return fail(label);
    e.chirality.emplace(label == 1 ? std::string_view{"R"} : label == 2 ? std::string_view{"S"} : std::string_view{});
  }
  return e;
}

Result<AtomCodeResult, AtomCodeError> atom_pair_atom_code(const model::Topology& topology,
                                                          const model::PropertyStore& properties, std::uint64_t atom,
                                                          std::optional<std::int32_t> explicit_valence,
                                                          const AtomCodeOptions& options) {
  if (atom >= topology.atom_count()) return code_precondition("atom index is out of range for the atom code");
  const model::Atom& row = topology.atom(AtomId{atom});
  const auto degree = static_cast<std::uint32_t>(topology.neighbors(row.id).size());
  // The comparison keeps the unsigned subtraction from wrapping. Degree 3 less 1 gives 2, and a
  // difference of 7 becomes 0 to fit three bits.
  const std::uint32_t branches = degree > options.branch_subtract ? (degree - options.branch_subtract) % 7 : 0;
  QM_TRY(std::uint32_t pi, pi_electrons(topology, row, explicit_valence));
  // Two branches, one pi electron and type index 1 give 2 + 8 + 32 = 42.
  std::uint32_t code = branches | (pi % 3) << k_num_branch_bits |
                       element_type(row.element.atomic_number()) << (k_num_branch_bits + k_num_pi_bits);
  AtomCodeResult result;
  if (options.include_chirality) {
    const model::Atom* labelled_atom = &row;
    // Labels are computed only for an atom with a chiral tag, outside legacy mode, and when the
    // properties do not already record them as computed.
    if (!options.use_legacy_stereo_perception && row.properties.chiral_tag != types::ChiralTag::Unspecified &&
        properties.get(model::keys::k_cip_computed) == nullptr) {
      auto labels = stereo::assign_cip_labels(topology, properties, stereo::CipLabelOptions{});
      if (!labels) return fail(AtomCodeError::Cip{errors::Box<errors::CipLabelerError>(std::move(labels).error())});
      // The labeller may return no topology of its own; a clone then fills the copy.
      LabelledMolecule copy{labels->topology ? *std::move(labels->topology) : topology.clone(),
                            std::move(labels->properties)};
      result.labelled = std::move(copy);
      // Points into result.labelled, so it is taken only after the copy has been moved there.
      labelled_atom = &result.labelled->topology.atom(AtomId{atom});
    }
    QM_TRY(std::uint32_t chirality, chirality_of(*labelled_atom));
    code |= chirality << k_code_size;
  }
  const std::uint32_t limit = 1u << (options.include_chirality ? k_code_size + k_num_chiral_bits : k_code_size);
  if (code >= limit) return fail(AtomCodeError::Postcondition{"code exceeds number of bits", code});
  result.code = code;
  return result;
}

Result<std::vector<std::uint32_t>, FingerprintComputeError> atom_pair_atom_invariants(
    const core::MoleculeRef& molecule, bool include_chirality, bool topological_torsion_correction,
    bool use_legacy_stereo_perception) {
  const model::Topology* topology = &molecule.topology;
  const model::PropertyStore* properties = &molecule.properties;
  std::optional<LabelledMolecule> labelled;  // the first labelled copy serves every later atom
  const AtomCodeOptions options{0, include_chirality, use_legacy_stereo_perception};
  std::vector<std::uint32_t> invariants;
  invariants.reserve(topology->atom_count());
  for (std::uint64_t a = 0; a < topology->atom_count(); ++a) {
    std::optional<std::int32_t> valence;
    // A missing valence row is passed on as absent, which fails only for atoms that need it.
    if (a < molecule.explicit_valence().size()) valence = molecule.explicit_valence()[a];
    auto code = atom_pair_atom_code(*topology, *properties, a, valence, options);
    if (!code) return fail(FingerprintComputeError::AtomCode{std::move(code).error()});
    if (code->labelled) {
      // The copy is stored before the pointers are set, since they point into it. The caller's
      // molecule is not changed.
      labelled = std::move(code->labelled);
      topology = &labelled->topology;
      properties = &labelled->properties;
    }
    // The correction takes 2 off the lowest field, the branch count: 42 becomes 40.
    invariants.push_back(topological_torsion_correction ? code->code - 2u : code->code);
  }
  return invariants;
}

}  // namespace quillmere::fingerprints
