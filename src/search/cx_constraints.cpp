// CX lowering of query constraints (unsaturation, ring-bond and substitution counts), link nodes
// and enhanced stereo groups.
#include <algorithm>
#include <limits>
#include <string>

#include "cx_lowering.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/search/query_placeholders.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "smarts_parser.hpp"

namespace quillmere::search::detail {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::PropertyValue;
using model::QueryGraph;
using types::PropertyText;

// Joins the checked content of three kinds of CX record to a query graph. A query-constraint item
// becomes one predicate leaf, which is And-ed onto the predicate its atom already has; an atom
// whose predicate was derived from its fields first gets that predicate spelled out. Link nodes
// are resolved against the adjacency rows and written as one text property on the graph. Stereo
// records extend or append groups through a tracker that the caller keeps between calls and that
// runs parallel to the graph's groups. A constraint atom, link-node centre or stereo atom outside
// the graph is skipped, while a bad item index is an error.
struct Constraint {
  AtomPredicate leaf;
  std::uint64_t atom = 0;
  bool as_drawn = false;
};

// Tests which of the three constraint records is held and checks the item index before reading, so
// a bad index comes back as an error rather than an out-of-range access.
Result<Constraint, CxLoweringError> pick_constraint(const cx::CxRecord& record, std::uint64_t item) {
  if (const auto* u = std::get_if<cx::CxUnsaturation>(&record)) {
    if (item >= u->atoms.size()) return fail(invalid_graph("CX progress item references a missing unsaturation index"));
    return Constraint{AtomPredicate::IsUnsaturated{}, u->atoms[item], false};
  }
  // Stands in for a count to be taken from the drawn structure. Kind 2 entries carry it in their
  // leaf and set `as_drawn`, which makes the caller mark the graph as needing a scan.
  const auto placeholder = k_drawn_count_placeholder;
  if (const auto* rb = std::get_if<cx::CxRingBondCounts>(&record)) {
    if (item >= rb->entries.size())
      return fail(invalid_graph("CX progress item references a missing ring-bond constraint"));
    const cx::CxQueryCount& e = rb->entries[item];
    if (e.kind == 2)
      return Constraint{AtomPredicate::RingBondCount{static_cast<std::int32_t>(placeholder)}, e.atom, true};
    // Kind 1 is "four or more": the bounded leaf holds when its value is at most the atom's count.
    if (e.kind == 1)
      return Constraint{AtomPredicate::RingBondCountLessEqual{static_cast<std::uint8_t>(e.value)}, e.atom, false};
    // Kinds other than 1 and 2 end here as an exact count: an entry with value 3 yields a
    // RingBondCount of 3.
    return Constraint{AtomPredicate::RingBondCount{static_cast<std::int32_t>(e.value)}, e.atom, false};
  }
  if (const auto* s = std::get_if<cx::CxSubstitutionCounts>(&record)) {
    if (item >= s->entries.size())
      return fail(invalid_graph("CX progress item references a missing substitution constraint"));
    const cx::CxQueryCount& e = s->entries[item];
    if (e.kind == 2) return Constraint{AtomPredicate::NonHydrogenDegree{placeholder}, e.atom, true};
    if (e.kind == 1) return Constraint{AtomPredicate::NonHydrogenDegreeLessEqual{e.value}, e.atom, false};
    return Constraint{AtomPredicate::NonHydrogenDegree{e.value}, e.atom, false};
  }
  return fail(invalid_graph("CX progress item references a non-query-constraint record"));
}

// The predicate a carrier-derived atom stands for, built from its fields.
Result<AtomPredicateTree, CxLoweringError> explicit_predicate(const model::QueryAtom& a) {
  // The atomic number is the base leaf and is present whatever the other fields hold; the fields
  // below add a leaf just when they differ from their default.
  const std::uint8_t z = a.identity.atomic_number();
  AtomPredicateTree tree(AtomPredicate::AtomicNumber{z});
  const auto add = [&](AtomPredicate leaf) {
    tree = combine_atom_predicates(std::move(tree), AtomPredicateTree(std::move(leaf)), false);
  };
  // A missing isotope and a stored 0 are treated alike: neither adds an isotope leaf.
  const std::uint16_t isotope = a.properties.isotope.value_or(0);
  if (isotope != 0) add(AtomPredicate::Isotope{isotope});
  if (a.properties.formal_charge != 0) add(AtomPredicate::FormalCharge{a.properties.formal_charge});
  if (a.properties.radical_electrons != 0) add(AtomPredicate::NumRadicalElectrons{a.properties.radical_electrons});
  if (a.properties.props.get("_hasMassQuery") != nullptr) {
    // The mass leaf needs a real element to look up, so an atom carrying the mass-query property
    // whose identity is no element fails the whole conversion.
    const std::optional<types::Element> element = a.identity.as_element();
    if (!element) return fail(invalid_graph("source mass lookup: Atomic number not found (" + std::to_string(z) + ")"));
    double mass = 0.0;
    if (auto m = core::atomic_mass(*element, a.properties.isotope)) {
      mass = *m;
    } else if (z != 0 && isotope != 0) {
      // Without a tabulated mass the isotope number itself serves: isotope 300 gives mass 300.
      // With no isotope, or atomic number 0, the mass stays 0.
      mass = isotope;
    }
    // Clamped before the cast because converting a double outside the 16-bit range is undefined.
    // The cast then drops the fraction, so 34.97 becomes 34.
    mass = std::clamp(mass, 0.0, 65535.0);
    add(AtomPredicate::Mass{static_cast<std::uint16_t>(mass)});
  }
  return tree;
}

LoweringResult put_graph(QueryGraph& graph, std::string_view key, PropertyValue value) {
  if (auto r = graph.props.insert(PropertyText(key), std::move(value)); !r)
    return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  return {};
}

}  // namespace

LoweringResult lower_cx_query_constraint(QueryGraph& graph, const cx::CxRecord& record, std::uint64_t item) {
  // The item is resolved before its atom is looked at, so a missing item index fails even where
  // the atom would be skipped.
  QM_TRY(Constraint c, pick_constraint(record, item));
  if (c.atom >= graph.atoms.size()) return {};
  // The mark goes on the graph, not on the atom, and is set after the range test: a skipped atom
  // does not ask for a scan.
  if (c.as_drawn) {
    if (auto r = graph.props.insert(PropertyText(model::keys::k_needs_query_scan), PropertyValue::of_int(1)); !r)
      return fail(invalid_graph("property key must not be empty"));
  }
  model::QueryAtom& atom = graph.atoms[c.atom];
  // A carrier-derived atom gets its predicate rebuilt from its fields first, so that the
  // constraint narrows what the atom stands for instead of taking its place.
  if (atom.predicate_origin == model::PredicateOrigin::CarrierDerived) {
    QM_TRY(AtomPredicateTree tree, explicit_predicate(atom));
    // The copy already holds the atom's own properties, which is why the replacement is asked to
    // carry nothing over (`keep` is false).
    model::QueryAtom copy = atom;
    copy.predicate = std::move(tree);
    copy.predicate_origin = model::PredicateOrigin::Explicit;
    QM_TRY_VOID(replace_query_atom(graph, c.atom, std::move(copy), false));
  }
  // Looked up again by index, so the steps below work on the element that the replacement left in
  // the graph.
  model::QueryAtom& target = graph.atoms[c.atom];
  // Each constraint nests the atom's tree one level deeper; copying, comparing and matching walk
  // it recursively, so the depth stays bounded however many items a block repeats.
  std::size_t depth = 0;
  // Following the first operand is enough to measure what this function has built, because the old
  // tree is placed first below. Carbon with constraints p and q is And(And(C, p), q), which counts
  // as depth 2.
  for (const AtomPredicateTree* t = &target.predicate;;) {
    const auto* all = std::get_if<AtomPredicateTree::And>(&t->node());
    if (all == nullptr || all->operands.empty()) break;
    // Tested before the predicate is moved out, so a refused constraint leaves the atom's tree
    // whole. With a limit of L, a tree of depth L - 1 may still take one more level.
    if (++depth >= k_smarts_nesting_limit)
      return fail(invalid_graph("CX query constraints on atom " + std::to_string(c.atom) + " nest deeper than " +
                                std::to_string(k_smarts_nesting_limit) + " levels"));
    t = &all->operands.front();
  }
  target.predicate_origin = model::PredicateOrigin::Explicit;
  // Filled by push and emplace rather than from an initializer list, whose elements can only be
  // copied; the existing tree is moved in instead.
  std::vector<AtomPredicateTree> both;
  both.reserve(2);
  both.push_back(std::move(target.predicate));
  both.emplace_back(std::move(c.leaf));
  target.predicate = AtomPredicateTree::all_of(std::move(both));
  return {};
}

// An empty optional means the centre lies outside the graph and the node is to be skipped; errors
// are kept for nodes that are present but malformed. The replay calls this once to check an item
// and lower_cx_link_nodes calls it again to build the text.
Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>, CxLoweringError> link_node_outer_atoms(
    const QueryGraph& graph, const cx::CxLinkNode& node) {
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  if (node.atom >= graph.atoms.size()) return std::optional<Pair>{};
  if (node.atom >= graph.adjacency.size()) return fail(invalid_graph("CX link-node center has no adjacency row"));
  const auto& row = graph.adjacency[node.atom];
  const std::string centre = "CX link-node atom " + std::to_string(node.atom);
  // What the link-node writer would drop is refused, as the SMILES reader refuses it: counts that
  // repeat nothing, and outer atoms that are not two distinct neighbours of the atom.
  if (node.minimum == 0 || node.minimum > node.maximum)
    return fail(invalid_graph(centre + " repeats " + std::to_string(node.minimum) + " to " +
                              std::to_string(node.maximum) + " times"));
  // With the outer atoms left out, the two neighbours are taken in adjacency-row order. Any degree
  // but two would leave the choice open and is refused.
  if (!node.outer_atoms) {
    if (row.size() != 2)
      return fail(invalid_graph(centre + " has degree " + std::to_string(row.size()) +
                                ", expected two when outer atoms are omitted"));
    return std::optional<Pair>{Pair{row[0].first, row[1].first}};
  }
  const auto [o1, o2] = *node.outer_atoms;
  for (std::uint64_t outer : {o1, o2}) {
    if (outer >= graph.atoms.size())
      return fail(invalid_graph(centre + " names outer atom " + std::to_string(outer) + " of " +
                                std::to_string(graph.atoms.size()) + " atoms"));
    if (std::ranges::none_of(row, [&](const auto& entry) { return entry.first == outer; }))
      return fail(invalid_graph(centre + " names outer atom " + std::to_string(outer) + ", which is not bonded to it"));
  }
  // The loop above accepts the same neighbour named twice, since each mention is bonded to the
  // centre, so equality needs its own test.
  if (o1 == o2) return fail(invalid_graph(centre + " names outer atom " + std::to_string(o1) + " twice"));
  return node.outer_atoms;
}

// Covers the first `count` nodes, or all of them if there are fewer. The text is gathered whole
// and stored at the end, so an error in a later node leaves the property unwritten.
LoweringResult lower_cx_link_nodes(QueryGraph& graph, std::span<const cx::CxLinkNode> nodes, std::uint64_t count) {
  if (count == 0) return {};
  std::string text;
  constexpr std::uint64_t k_u32 = std::numeric_limits<std::uint32_t>::max();
  for (std::uint64_t i = 0; i < count && i < nodes.size(); ++i) {
    const cx::CxLinkNode& node = nodes[i];
    QM_TRY(const auto outer, link_node_outer_atoms(graph, node));
    if (!outer) continue;
    for (std::uint64_t v : {node.atom, outer->first, outer->second, node.minimum, node.maximum})
      if (v > k_u32) return fail(invalid_graph("CX link-node integer exceeds the source unsigned range"));
    // The separator depends on the text so far and not on `i`, so a skipped node leaves no empty
    // piece behind.
    if (!text.empty()) text += '|';
    const std::string centre = std::to_string(node.atom + 1);
    // Atom indices become 1-based here. Centre 2 with outer atoms 1 and 3, repeated 1 to 3 times,
    // gives "1 3 2 3 2 3 4": the range, a fixed 2, then the centre paired with either outer atom.
    text += std::to_string(node.minimum) + ' ' + std::to_string(node.maximum) + " 2 " + centre + ' ' +
            std::to_string(outer->first + 1) + ' ' + centre + ' ' + std::to_string(outer->second + 1);
  }
  if (text.empty()) return {};
  return put_graph(graph, model::keys::k_mol_link_nodes, PropertyValue::of_string(PropertyText(text)));
}

LoweringResult lower_cx_enhanced_stereo(QueryGraph& graph, std::vector<std::int32_t>& tracker,
                                        const cx::CxStereoGroup& record) {
  std::vector<types::AtomId> atoms;
  for (std::uint64_t a : record.atoms)
    if (a < graph.atoms.size()) atoms.push_back(types::AtomId{a});
  // A record whose atoms all lie outside the graph creates no group and adds no tracker key.
  if (atoms.empty()) return {};
  if (const PropertyValue* stored = graph.props.get(model::keys::k_sg_tracker))
    return fail(CxLoweringError::StereoGroupMerge{errors::SGroupTrackerError::TrackerPropertyType{stored->kind()}});
  // Work is done on a copy, so the graph keeps its old groups if a check further down fails.
  std::vector<model::StereoGroup> groups = graph.stereo_groups;
  // A key's position in the tracker is used as the index of its group, so both lists must have the
  // same length. A graph that brings groups of its own to an empty tracker is refused here.
  if (groups.size() != tracker.size())
    return fail(
        CxLoweringError::StereoGroupMerge{errors::SGroupTrackerError::TrackerCount{groups.size(), tracker.size()}});
  // Kind fills the last decimal digit and number the digits above it: kind 2 with number 3 gives
  // 32. Records with an equal key share one group.
  const std::int32_t key = static_cast<std::int32_t>(record.kind + 10u * record.number);
  const auto found = std::ranges::find(tracker, key);
  if (found != tracker.end()) {
    model::StereoGroup& g = groups[static_cast<std::size_t>(found - tracker.begin())];
    // Atoms are appended as they come, with no test for ones the group already holds.
    g.atoms.insert(g.atoms.end(), atoms.begin(), atoms.end());
    g.bonds.clear();
    g.id = record.number;
    g.write_id = 0;
  } else {
    groups.push_back(model::StereoGroup{.id = record.number,
                                        .write_id = 0,
                                        .kind = static_cast<model::StereoGroupKind>(record.kind),
                                        .atoms = std::move(atoms),
                                        .bonds = {}});
    // Pushed together with the new group to keep both lists in step.
    tracker.push_back(key);
  }
  // Checks the groups that were there before as well as the one just touched, before anything is
  // stored in the graph.
  for (const model::StereoGroup& g : groups) {
    for (types::AtomId a : g.atoms)
      if (index(a) >= graph.atoms.size())
        return fail(invalid_graph("query stereo group references atom " + std::to_string(index(a)) + " outside " +
                                  std::to_string(graph.atoms.size()) + " atoms"));
    for (types::BondId b : g.bonds)
      if (index(b) >= graph.bonds.size())
        return fail(invalid_graph("query stereo group references bond " + std::to_string(index(b)) + " outside " +
                                  std::to_string(graph.bonds.size()) + " bonds"));
  }
  graph.stereo_groups = model::merge_absolute_stereo_groups(std::move(groups));
  return {};
}

}  // namespace quillmere::search::detail
