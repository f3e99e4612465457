// CIP configurations: building them from stored stereo, the centre, double-bond and atropisomer
// labellers, the accepted results, auxiliary descriptors and the two labelling passes.
#include "quillmere/stereo/cip_configuration.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "cip_branch_ranks.hpp"
#include "cip_memo.hpp"

#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"

namespace quillmere::stereo {
namespace {

using types::BondStereo;
using types::ChiralTag;

Result<bool, CipLabelerError> read_neighbor_cip_ranks(const model::Topology& t, std::uint32_t atom,
                                                      std::uint32_t excluded, std::vector<std::uint32_t>& ranks) {
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{atom})) {
    const std::uint64_t n = index(e.neighbor);
    if (n == excluded) continue;
    const model::PropertyValue* value = t.atoms()[n].properties.props.get(model::keys::k_cip_rank);
    if (!value) return false;
    const types::PropertyValueKind kind = value->kind();
    if (kind != types::PropertyValueKind::UInt && kind != types::PropertyValueKind::Int &&
        kind != types::PropertyValueKind::String) {
      return fail(CipLabelerError::InvalidPropertyKind{n, model::keys::k_cip_rank, kind});
    }
    auto rank = model::property_value_to_u32(*value);
    if (!rank) return fail(CipLabelerError::UnsignedPropertyRead{n, model::keys::k_cip_rank, std::move(rank).error()});
    ranks[n] = *rank;
  }
  return true;
}

errors::AtropisomerError as_atropisomer_error(errors::StereoGroupOpError e) {
  if (auto* invalid = e.get_if<errors::StereoGroupOpError::InvalidTopology>()) {
    return errors::AtropisomerError::InvalidTopology{invalid->inner};
  }
  return errors::AtropisomerError::SourcePrecondition{"bad index"};
}

bool is_tetrahedral(ChiralTag tag) { return tag == ChiralTag::TetrahedralCw || tag == ChiralTag::TetrahedralCcw; }

Result<CipConfiguration, CipLabelerError> tetrahedral_config(CipMolecule& molecule, std::uint32_t atom) {
  QM_TRY(CipDigraph g, CipDigraph::make(molecule, atom, false));
  std::vector<std::uint32_t> carriers;
  for (const model::AdjacencyEntry& e : molecule.topology().neighbors(AtomId{atom})) {
    carriers.push_back(static_cast<std::uint32_t>(index(e.neighbor)));
  }
  if (carriers.size() == 3) {
    carriers.push_back(atom);
  } else if (carriers.size() == 2) {
    carriers.push_back(atom);
    carriers.push_back(k_no_index);
  } else if (carriers.size() != 4) {
    return fail(CipLabelerError::TetrahedralConfigurationMustHave4Carriers{});
  }
  return CipConfiguration{
      .kind = CipConfigKind::Tetrahedral, .foci = {atom}, .carriers = std::move(carriers), .digraph = std::move(g)};
}

// Zeroes the ranks of the neighbours of a double bond's atoms when it goes.
class RankWipe {
 public:
  RankWipe(const model::Topology& t, std::vector<std::uint32_t>& ranks, std::array<std::uint32_t, 2> atoms) noexcept
      : t_(t), ranks_(ranks), atoms_(atoms) {}
  RankWipe(const RankWipe&) = delete;
  RankWipe& operator=(const RankWipe&) = delete;
  ~RankWipe() {
    for (std::uint32_t atom : atoms_) {
      for (const model::AdjacencyEntry& e : t_.neighbors(AtomId{atom})) ranks_[index(e.neighbor)] = 0;
    }
  }

 private:
  const model::Topology& t_;
  std::vector<std::uint32_t>& ranks_;
  std::array<std::uint32_t, 2> atoms_;
};

Result<CipConfiguration, CipLabelerError> sp2_config(CipMolecule& molecule, std::uint32_t bond_id) {
  const model::Topology& t = molecule.topology();
  const model::Bond& bond = t.bonds()[bond_id];
  const BondStereo stored =
      bond.stereo == BondStereo::Z || bond.stereo == BondStereo::Cis ? BondStereo::Cis : BondStereo::Trans;
  const auto begin = static_cast<std::uint32_t>(index(bond.begin));
  const auto end = static_cast<std::uint32_t>(index(bond.end));
  QM_TRY(CipDigraph g, CipDigraph::make(molecule, begin, false));
  if (bond.order != types::BondOrder::Double) return fail(CipLabelerError::BadSp2BondFoci{});

  // The call's row of ranks: zero but for the neighbours read here, which are zeroed on the way out.
  std::vector<std::uint32_t>& ranks = molecule.atom_ranks();
  const RankWipe wipe(t, ranks, {begin, end});
  if (bond.stereo_atoms().size() != 2) {
    QM_TRY(bool begin_ranked, read_neighbor_cip_ranks(t, begin, end, ranks));
    if (!begin_ranked) return fail(CipLabelerError::IncorrectNumberOfStereoAtoms{});
    QM_TRY(bool end_ranked, read_neighbor_cip_ranks(t, end, begin, ranks));
    if (!end_ranked) return fail(CipLabelerError::IncorrectNumberOfStereoAtoms{});
  }
  auto controlling = core::double_bond_controlling_atoms(t, BondId{bond_id}, ranks);
  if (!controlling) return fail(CipLabelerError::DoubleStereo{std::move(controlling).error()});
  if (!controlling->found) return fail(CipLabelerError::IncorrectNumberOfStereoAtoms{});
  for (AtomId a : {controlling->begin_atom, controlling->end_atom}) {
    if (index(a) >= t.atom_count()) return fail(CipLabelerError::AtomIndexOutOfRange{index(a), t.atom_count()});
  }
  return CipConfiguration{.kind = CipConfigKind::Sp2Bond,
                          .foci = {begin, end},
                          .carriers = {static_cast<std::uint32_t>(index(controlling->begin_atom)),
                                       static_cast<std::uint32_t>(index(controlling->end_atom))},
                          .bond = bond_id,
                          .stored = stored,
                          .digraph = std::move(g)};
}

Result<CipConfiguration, CipLabelerError> atropisomer_config(CipMolecule& molecule, std::uint32_t bond_id) {
  const model::Topology& t = molecule.topology();
  const model::Bond& bond = t.bonds()[bond_id];
  const auto begin = static_cast<std::uint32_t>(index(bond.begin));
  const auto end = static_cast<std::uint32_t>(index(bond.end));
  QM_TRY(CipDigraph g, CipDigraph::make(molecule, begin, true));
  auto sides = core::bond_atropisomer_atoms_and_bonds(t, BondId{bond_id});
  if (!sides) return fail(CipLabelerError::Atropisomer{as_atropisomer_error(std::move(sides).error())});
  std::vector<std::uint32_t> carriers;
  if (*sides) {
    for (const core::AtropisomerSide* side : {&(*sides)->first, &(*sides)->second}) {
      if (side->bonds.empty()) return fail(CipLabelerError::BadAtropisomerBondFoci{});
      const model::Bond& first = t.bonds()[index(side->bonds.front())];
      if (first.begin != side->atom && first.end != side->atom) {
        return fail(CipLabelerError::BondNotIncident{index(first.id), index(side->atom)});
      }
      carriers.push_back(static_cast<std::uint32_t>(index(first.other_atom(side->atom))));
    }
  }
  return CipConfiguration{.kind = CipConfigKind::AtropisomerBond,
                          .foci = {begin, end},
                          .carriers = std::move(carriers),
                          .bond = bond_id,
                          .stored = bond.stereo,
                          .digraph = std::move(g)};
}

// ---- Labellers -----------------------------------------------------------------------------------

std::uint32_t end_atom(const CipDigraph& g, std::uint32_t edge) { return node_atom_index(g.node(g.edge(edge).end)); }

Result<CipLabel, CipLabelerError> finish_tetrahedral(const CipDigraph& g, std::uint32_t centre,
                                                     std::span<const std::uint32_t> carriers,
                                                     const std::vector<std::uint32_t>& sorted, CipPriority priority) {
  std::vector<std::uint32_t> ordered;
  CipLabel label;
  for (std::uint32_t e : sorted) {
    const CipNode& n = g.node(g.edge(e).end);
    if ((n.flags & (k_node_bond_duplicate | k_node_implicit_hydrogen)) != 0) continue;
    ordered.push_back(n.atom);
    if (n.has_atom()) label.order.push_back(n.atom);
  }
  if (ordered.size() < 4) ordered.push_back(centre);
  while (ordered.size() < 4) ordered.push_back(k_no_index);
  if (carriers.size() != 4 || ordered.size() != 4) return fail(CipLabelerError::ParityVectorsMustHaveSize4{});
  QM_TRY(int parity, carrier_parity(carriers, ordered));
  if (parity == 0) return fail(CipLabelerError::CarrierMismatch{});
  const ChiralTag tag = g.topology().atoms()[centre].properties.chiral_tag;
  const bool even = parity == 2;
  if (tag == ChiralTag::TetrahedralCw) {
    label.descriptor = even ? CipDescriptor::R : CipDescriptor::S;
  } else if (tag == ChiralTag::TetrahedralCcw) {
    label.descriptor = even ? CipDescriptor::S : CipDescriptor::R;
  } else {
    label.descriptor = CipDescriptor::UNKNOWN;
    return label;
  }
  if (priority.is_pseudo_asymmetric) {
    label.descriptor = label.descriptor == CipDescriptor::R ? CipDescriptor::r : CipDescriptor::s;
  }
  return label;
}

CipLabel unknown() { return CipLabel{CipDescriptor::UNKNOWN, {}}; }

// Whether a centre is pseudo-asymmetric, settled on its sorted ligands rather than on the
// comparisons the sort happened to make. Reflection swaps every R-led ligand with its S-led
// counterpart; the descriptor survives it (r, s) when that is an odd permutation of the ligands. A
// tie class of k R-led and k S-led ligands holds k * k pairs decided R-led against S-led, as odd as
// k: counted over all pairs, as the ligands of a spiro atom joining two rings alike need (two
// counterpart pairs, a true chirality centre), which the sort counts one or three times depending on
// the order the atoms came in.
Result<CipPriority, CipLabelerError> settle_pseudo_asymmetry(CipDigraph& g, CipBudget& budget, std::uint32_t node,
                                                             const std::vector<std::uint32_t>& sorted,
                                                             const CipRuleSet& rules, CipPriority priority) {
  if (!priority.is_unique || priority.enantiomorphic_comparisons == 0) return priority;
  std::uint32_t pairs = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      QM_TRY(int c, compare_by_rules(g, budget, rules.as_single_rule_list(), node, sorted[i], sorted[j], true));
      if (c >= 2 || c <= -2) ++pairs;
    }
  }
  priority.is_pseudo_asymmetric = pairs % 2 == 1;
  return priority;
}

Result<CipLabel, CipLabelerError> label_tetrahedral(CipDigraph& g, std::uint32_t node, std::uint32_t centre,
                                                    std::span<const std::uint32_t> carriers, const CipRuleSet& rules,
                                                    CipBudget& budget) {
  QM_TRY(std::vector<std::uint32_t> edges, g.node_edges(node));
  if (edges.size() <= 2) return CipLabel{CipDescriptor::ns, {}};
  QM_TRY(CipPriority priority, rules.prioritise(g, budget, node, edges));
  if (priority.is_unique) {
    QM_TRY(priority, settle_pseudo_asymmetry(g, budget, node, edges, rules, priority));
    return finish_tetrahedral(g, centre, carriers, edges, priority);
  }
  if (edges.size() != 4 || rules.size() == 3) return unknown();

  QM_TRY(auto groups, get_groups(g, budget, rules.as_single_rule_list(), edges));
  const auto reference_of = [&](std::uint32_t edge) -> std::optional<std::uint32_t> {
    const std::uint32_t atom = end_atom(g, edge);
    if (atom == k_no_index) return std::nullopt;
    return atom;
  };
  if (groups.size() == 1) {
    QM_TRY_VOID(g.set_rule6_reference(reference_of(edges[0])));
    QM_TRY_VOID(rules.prioritise(g, budget, node, edges));
    const std::vector<std::uint32_t> order_a = edges;
    QM_TRY_VOID(g.set_rule6_reference(reference_of(order_a[1])));
    QM_TRY(CipPriority b_priority, rules.prioritise(g, budget, node, edges));
    QM_TRY(b_priority, settle_pseudo_asymmetry(g, budget, node, edges, rules, b_priority));
    QM_TRY_VOID(g.set_rule6_reference(std::nullopt));
    QM_TRY(int parity, carrier_parity(order_a, edges));
    if (parity == 1) return unknown();
    if (!b_priority.is_unique) return unknown();
    return finish_tetrahedral(g, centre, carriers, edges, b_priority);
  }
  if (groups.size() == 2) {
    QM_TRY_VOID(g.set_rule6_reference(reference_of(edges[1])));
    QM_TRY(CipPriority again, rules.prioritise(g, budget, node, edges));
    QM_TRY(again, settle_pseudo_asymmetry(g, budget, node, edges, rules, again));
    QM_TRY_VOID(g.set_rule6_reference(std::nullopt));
    if (!again.is_unique) return unknown();
    return finish_tetrahedral(g, centre, carriers, edges, again);
  }
  return unknown();
}

// Shared by the double-bond and the atropisomer labeller; they differ in which substituents count,
// which ranked substituent is tested against the carrier, and the letters.
Result<CipLabel, CipLabelerError> label_bond(CipDigraph& g, std::uint32_t node, std::span<const std::uint32_t> foci,
                                             std::span<const std::uint32_t> carriers, BondStereo stored,
                                             const CipRuleSet& rules, CipBudget& budget, bool atropisomer) {
  const std::uint32_t f0 = foci[0], f1 = foci[1];
  QM_TRY(std::vector<std::uint32_t> edges, g.node_edges(node));
  const auto bond_edge = g.find_bond_edge(edges, f0, f1);
  if (!bond_edge) return unknown();
  const CipEdge& be = g.edge(*bond_edge);
  if (be.begin != node && be.end != node) return fail(CipLabelerError::EdgeEndpointMismatch{*bond_edge, node});
  const std::uint32_t other = be.begin == node ? be.end : be.begin;

  QM_TRY(std::vector<std::uint32_t> near, g.node_edges(node));
  QM_TRY(std::vector<std::uint32_t> far, g.node_edges(other));
  g.remove_bond_edges(near, f0, f1);
  g.remove_bond_edges(far, f0, f1);
  if (atropisomer) {
    g.remove_duplicate_and_hydrogen_edges(near);
    g.remove_duplicate_and_hydrogen_edges(far);
  }
  if (near.empty() || far.empty()) return unknown();

  std::uint32_t k0 = carriers.size() > 0 ? carriers[0] : k_no_index;
  std::uint32_t k1 = carriers.size() > 1 ? carriers[1] : k_no_index;
  if (g.node(node).atom == f1) std::swap(k0, k1);

  const BondStereo first = atropisomer ? BondStereo::AtropCw : BondStereo::Cis;
  const BondStereo second = atropisomer ? BondStereo::AtropCcw : BondStereo::Trans;
  BondStereo value = stored;
  const auto flip = [&] { value = value == first ? second : first; };
  const auto ranked_side = [&](std::uint32_t at, std::vector<std::uint32_t>& list,
                               std::uint32_t carrier) -> Result<std::optional<CipPriority>, CipLabelerError> {
    QM_TRY_VOID(g.change_root(at));
    QM_TRY(CipPriority p, rules.prioritise(g, budget, at, list));
    if (!p.is_unique) return std::optional<CipPriority>{};
    if (atropisomer) {
      if (list.size() > 1 && end_atom(g, list[1]) == carrier) flip();
    } else if (list.size() > 1 && end_atom(g, list[0]) != carrier) {
      flip();
    }
    return std::optional<CipPriority>{p};
  };
  QM_TRY(auto near_priority, ranked_side(node, near, k0));
  if (!near_priority) return unknown();
  QM_TRY(auto far_priority, ranked_side(other, far, k1));
  if (!far_priority) return unknown();

  CipLabel label;
  const std::uint32_t near_atom = end_atom(g, near[0]);
  const std::uint32_t far_atom = end_atom(g, far[0]);
  if (g.node(node).atom == f0) {
    label.order = {near_atom, far_atom};
  } else {
    label.order = {far_atom, near_atom};
  }
  const bool same = near_priority->is_pseudo_asymmetric == far_priority->is_pseudo_asymmetric;
  const bool any = near_priority->is_pseudo_asymmetric || far_priority->is_pseudo_asymmetric;
  using enum CipDescriptor;
  if (atropisomer) {
    label.descriptor = value == BondStereo::AtropCw ? (any ? p : P) : (any ? m : M);
  } else {
    label.descriptor = value == BondStereo::Trans ? (same ? E : SeqTrans) : (same ? Z : SeqCis);
  }
  return label;
}

Result<CipLabel, CipLabelerError> label_at(const CipConfiguration& x, CipDigraph& g, std::uint32_t node,
                                           const CipRuleSet& rules, CipBudget& budget) {
  switch (x.kind) {
    case CipConfigKind::Tetrahedral:
      return label_tetrahedral(g, node, x.foci[0], x.carriers, rules, budget);
    case CipConfigKind::Sp2Bond:
      return label_bond(g, node, x.foci, x.carriers, x.stored, rules, budget, false);
    case CipConfigKind::AtropisomerBond:
      if (x.carriers.empty()) return unknown();
      return label_bond(g, node, x.foci, x.carriers, x.stored, rules, budget, true);
  }
  return unknown();
}

// Lends a digraph the walks shared between copies of a branch for as long as it lives.
class SharedWalks {
 public:
  SharedWalks(CipMemo& memo, CipWalkShare* share) noexcept : memo_(memo) { memo_.share_walks(share); }
  SharedWalks(const SharedWalks&) = delete;
  SharedWalks& operator=(const SharedWalks&) = delete;
  ~SharedWalks() { memo_.share_walks(nullptr); }

 private:
  CipMemo& memo_;
};

bool focus_has_code(const CipConfiguration& c) {
  const model::Topology& t = c.digraph.topology();
  if (c.kind == CipConfigKind::Tetrahedral)
    return t.atoms()[c.foci[0]].properties.props.get(model::keys::k_cip_code) != nullptr;
  return t.bonds()[c.bond].properties().get(model::keys::k_cip_code) != nullptr;
}

}  // namespace

Result<std::vector<CipConfiguration>, CipLabelerError> build_configurations(
    CipMolecule& molecule, std::span<const std::uint8_t> atom_selected, std::span<const std::uint8_t> bond_selected) {
  const model::Topology& t = molecule.topology();
  std::vector<CipConfiguration> configs;
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (a >= atom_selected.size() || !atom_selected[a] || !is_tetrahedral(t.atoms()[a].properties.chiral_tag)) continue;
    QM_TRY(CipConfiguration c, tetrahedral_config(molecule, static_cast<std::uint32_t>(a)));
    configs.push_back(std::move(c));
  }
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    if (b >= bond_selected.size() || !bond_selected[b]) continue;
    const BondStereo s = t.bonds()[b].stereo;
    if (s == BondStereo::Z || s == BondStereo::E || s == BondStereo::Cis || s == BondStereo::Trans) {
      QM_TRY(CipConfiguration c, sp2_config(molecule, static_cast<std::uint32_t>(b)));
      configs.push_back(std::move(c));
    } else if (s == BondStereo::AtropCw || s == BondStereo::AtropCcw) {
      QM_TRY(CipConfiguration c, atropisomer_config(molecule, static_cast<std::uint32_t>(b)));
      configs.push_back(std::move(c));
    }
  }
  return configs;
}

Result<CipLabel, CipLabelerError> label_configuration(CipConfiguration& config, const CipRuleSet& rules,
                                                      CipBudget& budget) {
  if (config.digraph.current_root() != 0) QM_TRY_VOID(config.digraph.change_root(0));
  // A pass that ran out of budget mid-way may have left a rule-6 reference behind.
  QM_TRY_VOID(config.digraph.set_rule6_reference(std::nullopt));
  return label_at(config, config.digraph, 0, rules, budget);
}

Result<void, CipLabelerError> set_result(CipConfiguration& config, CipLabel label) {
  using enum CipDescriptor;
  const CipDescriptor d = label.descriptor;
  const bool invalid = d == NONE || d == ns;
  switch (config.kind) {
    case CipConfigKind::Tetrahedral:
      if (invalid) return fail(CipLabelerError::InvalidAtomDescriptor{});
      if (d != R && d != S && d != r && d != s) return fail(CipLabelerError::DescriptorNotSupportedForAtoms{});
      break;
    case CipConfigKind::Sp2Bond:
      if (invalid) return fail(CipLabelerError::InvalidBondDescriptor{});
      if (d != SeqTrans && d != SeqCis && d != E && d != Z)
        return fail(CipLabelerError::DescriptorNotSupportedForDoubleBonds{});
      if (config.carriers.size() != 2 || config.carriers[0] == k_no_index || config.carriers[1] == k_no_index) {
        return fail(CipLabelerError::IncorrectNumberOfStereoAtoms{});
      }
      break;
    case CipConfigKind::AtropisomerBond:
      if (invalid) return fail(CipLabelerError::InvalidBondDescriptor{});
      if (d != M && d != P && d != m && d != p)
        return fail(CipLabelerError::DescriptorNotSupportedForAtropisomerBonds{});
      break;
  }
  config.result = std::move(label);
  return {};
}

Result<void, CipLabelerError> assign_auxiliary_descriptors(std::vector<CipConfiguration>& configs, std::size_t at,
                                                           const CipRuleSet& rules, CipBudget& budget,
                                                           CipWalkShare* share) {
  CipDigraph& g = configs[at].digraph;
  struct Found {
    std::uint32_t node;
    std::size_t config;
    std::int32_t distance;
  };
  std::vector<Found> found;
  // One breadth-first walk serves every other configuration: its non-duplicate nodes by atom, each
  // atom's in walk order, looked up per configuration in list order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_atom;  // (atom, node)
  if (configs.size() > 1) {
    std::vector<std::uint32_t> queue{g.current_root()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const std::uint32_t n = queue[i];
      QM_TRY(std::vector<std::uint32_t> edges, g.node_edges(n));
      for (std::uint32_t e : edges) {
        if (g.edge(e).begin == n) queue.push_back(g.edge(e).end);
      }
      if (!g.node(n).is_duplicate()) by_atom.emplace_back(g.node(n).atom, n);
    }
    std::ranges::stable_sort(by_atom, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  }
  for (std::size_t x = 0; x < configs.size(); ++x) {
    if (x == at) continue;
    const CipConfiguration& other = configs[x];
    const auto first =
        std::ranges::lower_bound(by_atom, other.foci[0], {}, &std::pair<std::uint32_t, std::uint32_t>::first);
    for (auto it = first; it != by_atom.end() && it->first == other.foci[0]; ++it) {
      const std::uint32_t n = it->second;
      const CipNode& node = g.node(n);
      if (other.foci.size() == 1) {
        found.push_back({n, x, node.distance});
        continue;
      }
      for (std::uint32_t e : node.edges) {
        const CipEdge& edge = g.edge(e);
        if (edge.begin != n && edge.end != n) return fail(CipLabelerError::EdgeEndpointMismatch{e, n});
        const std::uint32_t o = edge.begin == n ? edge.end : edge.begin;
        const CipNode& on = g.node(o);
        if (on.is_duplicate() || on.atom != other.foci[1]) continue;
        const std::uint32_t nearer = on.distance < node.distance ? o : n;
        found.push_back({nearer, x, g.node(nearer).distance});
      }
    }
  }
  // Farthest first; equal distances keep the order they were found in, whatever their number.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.distance > b.distance; });

  // The walk above expanded the digraph throughout, so the copies of a branch below it can share
  // their walks for descriptor pairs from here on.
  std::optional<CipWalkShare> own;
  if (!share && configs.size() > 1) share = &own.emplace();
  if (configs.size() <= 1) share = nullptr;
  if (share) {
    share->begin(g);
    share->by_content(g, budget <= 0);
  }
  const SharedWalks shared(cip_memo(g), share);

  std::vector<std::pair<std::uint32_t, CipDescriptor>> pending;
  const auto flush = [&] {
    g.set_aux_descriptors(pending);
    pending.clear();
  };
  std::int32_t sphere = found.empty() ? 0 : found.front().distance;
  for (const Found& f : found) {
    if (f.distance < sphere) {
      flush();
      sphere = f.distance;
    }
    QM_TRY_VOID(g.change_root(f.node));
    if (share) share->set_sphere(f.distance);
    QM_TRY(CipLabel label, label_at(configs[f.config], g, f.node, rules, budget));
    const bool seen = std::ranges::any_of(pending, [&](const auto& p) { return p.first == f.node; });
    if (!seen) pending.emplace_back(f.node, label.descriptor);
  }
  flush();
  return {};
}

Result<void, CipLabelerError> label_configurations(std::vector<CipConfiguration>& configs,
                                                   std::uint32_t max_recursive_iterations) {
  // Without a budget, what a comparison spends and how far it grows a digraph decide nothing the
  // caller sees: tree-like branches compare by their ranks, shared by every configuration, instead
  // of sphere by sphere in each (cip_branch_ranks.hpp). A budget counts each walk's comparisons.
  if (max_recursive_iterations == 0 && !configs.empty()) {
    CipMolecule& molecule = configs.front().digraph.molecule();
    if (!molecule.call_cache()) molecule.call_cache() = std::make_unique<CipBranchRanks>(molecule);
  }
  const CipRuleSet constitutional = constitutional_rule_set();
  // The first pass of one configuration: the constitutional rules under a small budget, which
  // leaves the configuration undecided when it runs out. It reads nothing but the configuration's
  // own digraph and the molecule, so made again on a fresh digraph it leaves that digraph as it
  // left the first.
  const auto first_pass = [&](CipConfiguration& c) -> Result<std::optional<CipLabel>, CipLabelerError> {
    CipBudget budget = 2000;
    auto label = label_configuration(c, constitutional, budget);
    if (!label) {
      if (label.error().get_if<CipLabelerError::MaxIterationsExceeded>()) return std::optional<CipLabel>{};
      return fail(std::move(label).error());
    }
    return std::optional<CipLabel>{*std::move(label)};
  };
  for (CipConfiguration& c : configs) {
    c.result.reset();
    QM_TRY(std::optional<CipLabel> label, first_pass(c));
    if (label && label->descriptor != CipDescriptor::UNKNOWN) QM_TRY_VOID(set_result(c, *std::move(label)));
    // No digraph stays open between the passes: a decided configuration's is read by nobody again
    // (the auxiliary step labels other configurations on its own digraph), and an undecided one's is
    // made again at its turn. Held open, one digraph per centre of a long molecule outgrew memory.
    c.digraph.release();
  }

  const CipRuleSet second_constitutional = constitutional_rule_set();
  const CipRuleSet full = full_rule_set();
  CipBudget budget = max_recursive_iterations == 0 ? CipBudget{-1} : CipBudget{max_recursive_iterations};
  // The digraphs of one molecule hold alike branches too: the walks made in one serve the others.
  CipWalkShare share;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    CipConfiguration& c = configs[i];
    if (c.result || focus_has_code(c)) continue;
    // The second pass goes on from the digraph the first pass left: its nodes decide where the
    // node limit stops the labelling.
    QM_TRY_VOID(c.digraph.rebuild());
    QM_TRY_VOID(first_pass(c));
    QM_TRY(CipLabel label, label_configuration(c, second_constitutional, budget));
    if (label.descriptor != CipDescriptor::UNKNOWN) {
      QM_TRY_VOID(set_result(c, std::move(label)));
      c.digraph.release();
      continue;
    }
    QM_TRY_VOID(assign_auxiliary_descriptors(configs, i, full, budget, &share));
    auto labelled = [&] {
      // The auxiliary step expanded the digraph throughout (when it found others to label) and left
      // every descriptor final, so the walks from the root may be shared as well.
      if (configs.size() <= 1) return label_configuration(c, full, budget);
      share.set_sphere(-1);
      share.by_content(c.digraph, budget <= 0);
      const SharedWalks shared(cip_memo(c.digraph), &share);
      auto made = label_configuration(c, full, budget);
      share.by_content(c.digraph, false);
      return made;
    }();
    QM_TRY(CipLabel full_label, std::move(labelled));
    if (full_label.descriptor != CipDescriptor::UNKNOWN) QM_TRY_VOID(set_result(c, std::move(full_label)));
    // Labelled or not, this pass is the configuration's last use of its digraph.
    c.digraph.release();
  }
  return {};
}

}  // namespace quillmere::stereo
