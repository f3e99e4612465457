// SMARTS writer: the working copy, the carrier molecule the shared traversal walks, the start atom of
// each fragment, and the walk over the traversal stack that puts the tokens together.
#include "quillmere/search/smarts_write.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/cx_write.hpp"
#include "quillmere/smiles/traversal.hpp"
#include "smarts_write_detail.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using errors::SmilesWriteError;
using types::ChiralTag;

SmartsWriteError traversal_error(SmilesWriteError e) {
  return SmartsWriteError::CanonicalTraversal{errors::Box<SmilesWriteError>(std::move(e))};
}

// Ring-closure labels as the SMILES writer gives them: the lowest free label when a ring opens,
// freed once the atom after its closing digit is written.
class RingLabels {
 public:
  std::uint32_t label_for(std::uint32_t ring) {
    for (const auto& [r, label] : open_) {
      if (r == ring) {
        release_.push_back(ring);
        return label;
      }
    }
    std::uint32_t label = 1;
    while (std::any_of(open_.begin(), open_.end(), [&](const auto& l) { return l.second == label; })) ++label;
    open_.emplace_back(ring, label);
    return label;
  }
  void atom_written() {
    for (std::uint32_t r : release_) std::erase_if(open_, [r](const auto& l) { return l.first == r; });
    release_.clear();
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open_;
  std::vector<std::uint32_t> release_;
};

// One or two digits as themselves after "%"; three or more in parentheses, since the reader takes
// exactly two digits after a bare "%" ("%100" would read as ring 10 and ring 0).
void append_ring_label(std::string& out, std::uint32_t label) {
  if (label < 10) {
    out += static_cast<char>('0' + label);
  } else if (label < 100) {
    out += '%';
    out += std::to_string(label);
  } else {
    out += "%(";
    out += std::to_string(label);
    out += ')';
  }
}

// The first fragment starts at the root; others at the first unwritten atom without a tetrahedral
// tag, else at the first unwritten atom.
std::optional<std::uint64_t> next_start(const model::QueryGraph& graph, std::span<const std::uint8_t> colors,
                                        const SmartsWriteParams& params, std::uint64_t& scan) {
  if (params.rooted_at_atom && colors[*params.rooted_at_atom] == 0) return *params.rooted_at_atom;
  while (scan < colors.size() && colors[scan] != 0) ++scan;
  if (scan == colors.size()) return std::nullopt;
  for (std::uint64_t a = scan; a < colors.size(); ++a) {
    if (colors[a] != 0) continue;
    const ChiralTag tag = graph.atoms[a].properties.chiral_tag;
    if (tag != ChiralTag::TetrahedralCw && tag != ChiralTag::TetrahedralCcw) return a;
  }
  return scan;
}

// The traversal reads the carrier's valences only to place the implicit hydrogens of chiral atoms.
// A query atom may state what no molecule has ([CH255], a hundred and thirty bonds), for which no
// valence can be computed: its row then holds none and no implicit hydrogen, and the text is written.
core::ValenceRows carrier_valences(const model::Topology& carrier) {
  const core::ValenceGraph graph(carrier);
  if (auto rows = core::assign_valences(graph, false)) return *std::move(rows);
  const std::uint64_t n = carrier.atom_count();
  core::ValenceRows rows;
  rows.explicit_valence.assign(n, 0);
  rows.implicit_hydrogens.assign(n, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    core::AtomValence slot;
    if (auto v = core::compute_atom_valence(graph, AtomId{a}, slot, false)) {
      rows.explicit_valence[a] = v->explicit_valence;
      rows.implicit_hydrogens[a] = v->implicit_hydrogens;
    }
  }
  return rows;
}

}  // namespace

namespace smarts_write {

// The plain molecule the traversal walks: one atom per query atom, one bond per query bond. An
// atomic number beyond the element table (the reader takes "#119" to "#255") walks as a dummy atom;
// the token is its test's text, and a molecule's atom, which has none, is refused by its token.
Result<model::Topology, SmartsWriteError> carrier_of(const model::QueryGraph& graph, bool with_stereo_groups) {
  std::vector<model::Atom> atoms;
  atoms.reserve(graph.atoms.size());
  for (const model::QueryAtom& q : graph.atoms) {
    const types::Element element = q.identity.as_element().value_or(types::Element{});
    atoms.push_back(model::Atom{q.id, element, q.properties});
  }
  std::vector<model::Bond> bonds;
  bonds.reserve(graph.bonds.size());
  for (const model::QueryBond& q : graph.bonds) bonds.push_back(q.bond);
  std::vector<model::StereoGroup> stereo;
  if (with_stereo_groups) stereo = graph.stereo_groups;
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, std::move(stereo));
  if (!t) return fail(SmartsWriteError::InvalidGraph{t.error().message()});
  return *std::move(t);
}

}  // namespace smarts_write

namespace {

// One writing of the graph with the traversal's `ranks` (one per atom).
Result<SmartsWriteOutput, SmartsWriteError> write_ranked(const model::QueryGraph& graph,
                                                         const SmartsWriteParams& params,
                                                         const SmartsWriteParams& bond_params,
                                                         std::span<const std::uint32_t> ranks) {
  const std::uint64_t n = graph.atoms.size();
  SmartsWriteOutput output;
  model::QueryGraph copy = graph.clone(false);
  if (params.do_isomeric_smiles) {
    if (auto r = copy.props.insert(types::PropertyText(model::keys::k_do_iso_smiles), model::PropertyValue::of_int(1));
        !r) {
      return fail(SmartsWriteError::MoleculePropertyWrite{std::move(r).error()});
    }
  }
  const bool isomeric = copy.props.get(model::keys::k_do_iso_smiles) != nullptr;

  QM_TRY(model::Topology carrier, smarts_write::carrier_of(copy, false));
  const core::ValenceRows rows = carrier_valences(carrier);
  // The traversal sees no perceived rings: the written order follows the ranks alone.
  const core::SourceRingInfo no_rings =
      core::SourceRingInfo::new_empty(core::RingFindType::Unknown, n, carrier.bond_count());
  const std::vector<std::uint8_t> ring_flags = smiles::ring_bond_flags(carrier);
  const smiles::TraversalInputs in{.ranks = ranks, .ring_flags = ring_flags};
  smiles::TraversalState state;
  state.reset(carrier);
  std::vector<std::uint8_t> first_pass_colors = state.colors;
  smiles::TraversalStereo stereo(carrier);

  // Atoms that hold a double bond: bond stereo is read from directions beside them.
  std::vector<std::uint8_t> holds_double(n, 0);
  for (const model::QueryBond& b : copy.bonds) {
    if (b.bond.order != types::BondOrder::Double) continue;
    holds_double[index(b.bond.begin)] = 1;
    holds_double[index(b.bond.end)] = 1;
  }
  output.atom_output_order.reserve(n);
  output.bond_output_order.reserve(copy.bonds.size());
  output.cx_bond_numbers.reserve(copy.bonds.size());
  // The reader numbers a chain bond once the atom after it is read, recursive SMARTS and all; a
  // ring bond at its closing digit, after its atom. The bond waiting for its atom is numbered then.
  std::uint64_t& taken = output.cx_bond_count;
  constexpr std::size_t k_no_bond = std::numeric_limits<std::size_t>::max();
  std::size_t chain_bond = k_no_bond;
  // Rows as read back: chain bonds in text order, then ring bonds by label, each label's in turn.
  std::uint64_t chain_rows = 0;
  std::size_t ring_bond = k_no_bond;
  std::vector<std::pair<std::uint32_t, std::size_t>> ring_bonds;  // (label, output position)
  std::uint64_t scan = 0;
  bool first_fragment = true;
  while (auto start = next_start(copy, state.colors, params, scan)) {
    if (!first_fragment) output.text += '.';
    first_fragment = false;
    const AtomId root{*start};
    if (auto r = smiles::find_ring_closures(carrier, in, root, first_pass_colors, state.ring_closures); !r) {
      return fail(traversal_error(std::move(r).error()));
    }
    const std::size_t stack_begin = state.stack.size();
    if (auto r = smiles::build_traversal_stack(carrier, in, root, state); !r) {
      return fail(traversal_error(std::move(r).error()));
    }
    const auto stack = std::span<const smiles::TraversalStackEntry>(state.stack).subspan(stack_begin);
    if (auto r = stereo.adjust(carrier, rows, &no_rings, state, stack, params.do_isomeric_smiles); !r) {
      return fail(traversal_error(std::move(r).error()));
    }
    // The traversal's chiral tags, broken-chirality marks and bond directions reach the tokens.
    for (const smiles::TraversalStackEntry& e : stack) {
      if (e.kind == smiles::TraversalEntryKind::Atom) {
        copy.atoms[index(e.atom)].properties = carrier.atom(e.atom).properties;
      } else if (e.kind == smiles::TraversalEntryKind::Bond) {
        copy.bonds[index(e.bond)].bond = carrier.bond(e.bond);
      }
    }
    RingLabels labels;
    for (std::size_t k = 0; k < stack.size(); ++k) {
      const smiles::TraversalStackEntry& e = stack[k];
      switch (e.kind) {
        case smiles::TraversalEntryKind::Atom: {
          labels.atom_written();
          const std::uint64_t a = index(e.atom);
          if (a >= n) return fail(SmartsWriteError::FragmentAtomOutOfRange{a});
          model::QueryAtom& atom = copy.atoms[a];
          bool stereo_written = false;
          QM_TRY(std::string token, smarts_write::write_atom_token(atom, params, isomeric, stereo_written, taken));
          // After a ring bond "@" a bare S and a P after it would read as the mark "@SP".
          if (token == "S" && output.text.ends_with('@')) token = "[S]";
          output.text += token;
          if (chain_bond != k_no_bond) {
            output.cx_bond_numbers[chain_bond] = taken++;
            chain_bond = k_no_bond;
          }
          if (stereo_written) {
            if (auto r = atom.properties.props.insert(types::PropertyText(model::keys::k_qatom_has_stereo_set),
                                                      model::PropertyValue::of_int(1));
                !r) {
              return fail(SmartsWriteError::AtomPropertyWrite{a, std::move(r).error()});
            }
          }
          output.atom_output_order.push_back(a);
          break;
        }
        case smiles::TraversalEntryKind::Bond: {
          const std::uint64_t b = index(e.bond);
          if (b >= copy.bonds.size()) return fail(SmartsWriteError::FragmentBondOutOfRange{b});
          const bool ring_closure =
              k + 1 < stack.size() && stack[k + 1].kind == smiles::TraversalEntryKind::RingClosure;
          const model::Bond& record = copy.bonds[b].bond;
          const bool aromatic_ends = copy.atoms[index(record.begin)].properties.is_aromatic &&
                                     copy.atoms[index(record.end)].properties.is_aromatic;
          const smarts_write::BondPlace place{
              .ring_closure = ring_closure,
              .beside_double = holds_double[index(record.begin)] != 0 || holds_double[index(record.end)] != 0,
              .default_order = aromatic_ends ? types::BondOrder::Aromatic : types::BondOrder::Single};
          QM_TRY(std::string token, smarts_write::write_bond_token(copy.bonds[b], index(e.atom), bond_params, place));
          output.text += token;
          output.bond_output_order.push_back(b);
          output.cx_bond_numbers.push_back(taken);
          if (ring_closure) {
            ++taken;
            ring_bond = output.read_bond_rows.size();
            output.read_bond_rows.push_back(0);
          } else {
            chain_bond = output.cx_bond_numbers.size() - 1;
            output.read_bond_rows.push_back(chain_rows++);
          }
          break;
        }
        case smiles::TraversalEntryKind::RingClosure: {
          const std::uint32_t label = labels.label_for(e.number);
          append_ring_label(output.text, label);
          if (ring_bond != k_no_bond) ring_bonds.emplace_back(label, ring_bond);
          ring_bond = k_no_bond;
          break;
        }
        case smiles::TraversalEntryKind::BranchOpen:
          output.text += '(';
          break;
        case smiles::TraversalEntryKind::BranchClose:
          output.text += ')';
          break;
      }
    }
  }

  std::stable_sort(ring_bonds.begin(), ring_bonds.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [label, position] : ring_bonds) output.read_bond_rows[position] = chain_rows++;

  model::PropertyStore state_props = graph.props;
  for (std::string_view key : {model::keys::k_smiles_atom_output_order, model::keys::k_smiles_bond_output_order}) {
    if (auto r = state_props.mark_computed(key); !r) {
      return fail(SmartsWriteError::MoleculePropertyWrite{std::move(r).error()});
    }
  }
  output.output_state = std::move(state_props);
  return output;
}

// `plain_datives` writes the graph's own dative bonds "-", for a CX block whose "C:" record carries
// them; a recursive SMARTS, whose bonds no record names, writes them as `params` asks.
Result<SmartsWriteOutput, SmartsWriteError> write_graph_smarts(const model::QueryGraph& graph,
                                                               const SmartsWriteParams& params, bool plain_datives) {
  SmartsWriteParams bond_params = params;
  if (plain_datives) bond_params.include_dative_bonds = false;
  const std::uint64_t n = graph.atoms.size();
  if (params.rooted_at_atom && *params.rooted_at_atom >= n) {
    return fail(SmartsWriteError::RootedAtomOutOfRange{*params.rooted_at_atom});
  }
  if (n == 0) return SmartsWriteOutput{};
  if (n > std::numeric_limits<std::uint32_t>::max()) return fail(SmartsWriteError::SourceAtomCount{n});
  // Ranked by their ids the atoms are written in the order they are given as far as the
  // traversal's rules allow. Where that order is another (a chiral first atom, a ring entered by
  // its higher bond), the text reads back with its atoms in the written order, and an atom that
  // closes several rings closes them in the order of those atoms, not of the ids: the graph is
  // written once more ranked by the written order, which the reader's graph writes again.
  std::vector<std::uint32_t> ranks(n);
  for (std::uint64_t a = 0; a < n; ++a) ranks[a] = static_cast<std::uint32_t>(a);
  constexpr int k_most_writings = 3;
  for (int writing = 1;; ++writing) {
    QM_TRY(SmartsWriteOutput output, write_ranked(graph, params, bond_params, ranks));
    bool settled = true;
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t a = output.atom_output_order[k];
      if (ranks[a] != k) settled = false;
      ranks[a] = static_cast<std::uint32_t>(k);
    }
    if (settled || writing == k_most_writings) return output;
  }
}

}  // namespace

Result<SmartsWriteOutput, SmartsWriteError> write_query_graph_smarts(const model::QueryGraph& graph,
                                                                     const SmartsWriteParams& params) {
  return write_graph_smarts(graph, params, false);
}

Result<std::string, SmartsWriteError> query_graph_to_smarts(const model::QueryGraph& graph,
                                                            const SmartsWriteParams& params) {
  QM_TRY(SmartsWriteOutput out, write_query_graph_smarts(graph, params));
  return std::move(out.text);
}

Result<model::QueryGraph, SmartsWriteError> query_graph_from_topology(const model::Topology& topology,
                                                                      const model::CoordinateBlock* coordinates,
                                                                      const model::PropertyStore& properties) {
  model::QueryGraph graph;
  graph.atoms.reserve(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) {
    graph.atoms.push_back(
        model::QueryAtom{.id = atom.id,
                         .identity = model::AtomIdentity::element(atom.element),
                         .properties = atom.properties,
                         .predicate = model::AtomPredicate::AtomicNumber{atom.element.atomic_number()},
                         .predicate_origin = model::PredicateOrigin::CarrierDerived});
  }
  graph.bonds.reserve(topology.bond_count());
  for (const model::Bond& bond : topology.bonds()) {
    graph.bonds.push_back(model::QueryBond::from_bond(bond, model::BondPredicate::Order{bond.order}));
  }
  graph.adjacency = model::build_query_adjacency(graph.atoms.size(), graph.bonds);
  graph.props = properties;
  graph.stereo_groups = model::StereoGroup::clone_all(topology.stereo_groups());
  if (coordinates != nullptr) {
    graph.conformers_2d = coordinates->conformers_2d;
    graph.conformers_3d = coordinates->conformers_3d;
    if (const auto& order = coordinates->source_conformer_order) {
      if (auto r = graph.set_source_conformer_order(order); !r) {
        return fail(SmartsWriteError::CxComposition{
            errors::ModelValidationError(errors::ModelValidationError::CoordinateValidation{std::move(r).error()})});
      }
    }
  }
  if (auto valid = model::validate_query_graph(graph); !valid) {
    return fail(SmartsWriteError::CxComposition{std::move(valid).error()});
  }
  if (auto set = graph.set_substance_groups(
          std::vector<model::SubstanceGroup>(topology.substance_groups().begin(), topology.substance_groups().end()));
      !set) {
    return fail(SmartsWriteError::CxComposition{std::move(set).error()});
  }
  return graph;
}

Result<std::string, SmartsWriteError> molecule_to_smarts(const core::MoleculeRef& molecule,
                                                         const SmartsWriteParams& params, bool cx) {
  const model::Topology& topology = molecule.topology;
  const model::PropertyStore& properties = molecule.properties;
  const std::uint64_t n = topology.atom_count();
  if (n == 0) return std::string{};
  if (params.rooted_at_atom && *params.rooted_at_atom >= n) {
    return fail(SmartsWriteError::RootedAtomOutOfRange{*params.rooted_at_atom});
  }
  QM_TRY(const model::QueryGraph graph, query_graph_from_topology(topology, nullptr, properties));
  SmartsWriteParams own = params;
  if (cx) own.include_dative_bonds = false;
  auto written = write_query_graph_smarts(graph, own);
  if (!written) {
    if (auto* m = written.error().get_if<SmartsWriteError::AtomMapInt>()) {
      return fail(SmartsWriteError::CxAtomPropertyInt{m->atom, std::string(model::keys::k_mol_atom_map_number),
                                                      std::move(m->source)});
    }
    return fail(std::move(written).error());
  }
  if (!cx || written->text.empty()) return std::move(written->text);
  QM_TRY(model::QueryGraph with_coordinates, query_graph_from_topology(topology, &molecule.coordinates, properties));
  QM_TRY(const std::string block,
         write_query_cx_extensions(with_coordinates, written->atom_output_order, written->bond_output_order,
                                   smiles::cx_fields::k_all, written->cx_bond_numbers, written->read_bond_rows));
  if (block.empty()) return std::move(written->text);
  return written->text + " " + block;
}

Result<std::string, SmartsWriteError> query_graph_to_cx_smarts(const model::QueryGraph& graph,
                                                               const SmartsWriteParams& params) {
  QM_TRY(SmartsWriteOutput written, write_graph_smarts(graph, params, true));
  if (written.text.empty()) return std::move(written.text);
  model::QueryGraph copy = graph.clone(false);
  // The CX block reads the graph as the writer left it, output orders listed among its properties.
  if (written.output_state) copy.props = *std::move(written.output_state);
  QM_TRY(const std::string block,
         write_query_cx_extensions(copy, written.atom_output_order, written.bond_output_order, smiles::cx_fields::k_all,
                                   written.cx_bond_numbers, written.read_bond_rows));
  if (block.empty()) return std::move(written.text);
  return written.text + " " + block;
}

}  // namespace quillmere::search
