// Query hydrogen merging: explicit hydrogen atoms of a query become hydrogen-count terms of their
// neighbours, and the graph is rebuilt without them.
#include <algorithm>
#include <deque>
#include <string>

#include "smarts_parser.hpp"

namespace quillmere::search {
namespace detail {
namespace {

using errors::SmartsParseError;
using model::AtomPredicate;
using model::AtomPredicateTree;
using model::QueryGraph;
using model::RowTable;

// Folds hydrogens into their neighbours by classifying every atom, recording which rows disappear,
// and building a new graph from the rows that stay. Only Mergeable atoms can be removed; Other and
// UnderAlternative are treated alike by the merge and stay as atoms. merge_hydrogens_at and
// merge_recursive call each other, so queries nested inside atom predicates get the same
// treatment, with a depth count that stops runaway nesting. QueryRowEdit carries the removal flags
// and index tables between the steps: the flags are set first, complete_row_edit derives the
// tables, and the prune functions then read both.
enum class HydrogenClass : std::uint8_t { Other = 0, UnderAlternative = 1, Mergeable = 2 };

// Two leaf forms can name hydrogen: a plain atomic number and an atom type that carries one. Any
// other leaf is not hydrogen.
bool is_hydrogen_leaf(const AtomPredicate& leaf) noexcept {
  if (const auto* n = leaf.get_if<AtomPredicate::AtomicNumber>()) return n->value == 1;
  if (const auto* t = leaf.get_if<AtomPredicate::AtomType>()) return t->atomic_number == 1;
  return false;
}

// Whether a direct member of the node, or of an Or member (searched alike), is a hydrogen leaf,
// and whether the first one found in member order was found through an Or. And, Xor and Not
// members are not searched.
struct HydrogenSearch {
  bool found = false;
  // Meaningful only when found is true; after a failed search it merely tells whether the root was
  // an Or.
  bool through_or = false;
};
// Returns null for a leaf, Not or Xor, which is how the search stays out of them when one is the
// root.
const std::vector<AtomPredicateTree>* logic_members(const AtomPredicateTree& t) noexcept {
  if (const auto* a = std::get_if<AtomPredicateTree::And>(&t.node())) return &a->operands;
  if (const auto* o = std::get_if<AtomPredicateTree::Or>(&t.node())) return &o->operands;
  return nullptr;
}
// Depth-first walk with an explicit stack, where each frame remembers the next member to look at.
// For And(x, Or(H, y)) the hydrogen is met with two frames on the stack, so through_or is true;
// for And(H, x) there is one frame and an And root, so it is false.
HydrogenSearch is_hydrogen_query(const AtomPredicateTree& node) {
  const bool root_or = std::holds_alternative<AtomPredicateTree::Or>(node.node());
  struct Frame {
    const std::vector<AtomPredicateTree>* members;
    std::size_t next;
  };
  std::vector<Frame> stack;
  if (const auto* members = logic_members(node)) stack.push_back({members, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.members->size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before anything is pushed, because push_back may reallocate the
    // stack and leave f dangling. The member itself lives in the tree and is not affected.
    const AtomPredicateTree& m = (*f.members)[f.next++];
    if (const AtomPredicate* leaf = m.leaf(); leaf && is_hydrogen_leaf(*leaf))
      return {true, root_or || stack.size() > 1};
    if (std::holds_alternative<AtomPredicateTree::Or>(m.node())) stack.push_back({logic_members(m), 0});
  }
  return {false, root_or};
}

// A single leaf must be an atomic number, and the atom's identity must be hydrogen as well; an
// atom type leaf alone gives Other. The number of neighbours is checked only for And and Or
// predicates.
HydrogenClass classify(const QueryGraph& g, std::size_t a) {
  const model::QueryAtom& atom = g.atoms[a];
  if (const AtomPredicate* leaf = atom.predicate.leaf()) {
    if (leaf->get_if<AtomPredicate::AtomicNumber>() && atom.identity.atomic_number() == 1)
      return HydrogenClass::Mergeable;
    return HydrogenClass::Other;
  }
  const bool logic = std::holds_alternative<AtomPredicateTree::And>(atom.predicate.node()) ||
                     std::holds_alternative<AtomPredicateTree::Or>(atom.predicate.node());
  // A compound hydrogen query with two or more neighbours stays an atom.
  if (!logic || g.adjacency[a].size() > 1) return HydrogenClass::Other;
  const HydrogenSearch s = is_hydrogen_query(atom.predicate);
  if (!s.found) return HydrogenClass::Other;
  // An Or means the atom might match something other than hydrogen, so turning it into a hydrogen
  // count would change what the query accepts.
  return s.through_or ? HydrogenClass::UnderAlternative : HydrogenClass::Mergeable;
}

SmartsParseError parse_error(std::string text) { return SmartsParseError::Parse{std::move(text)}; }

using Edit = QueryRowEdit;

// Merges the hydrogens of every recursive SMARTS in the tree, one nesting level deeper.
Result<void, SmartsParseError> merge_recursive(AtomPredicateTree& root, std::size_t depth) {
  // The queue holds pointers into the tree. They stay valid because member lists are never resized
  // and only leaves, which have no children to queue, are replaced.
  std::deque<AtomPredicateTree*> queue{&root};
  while (!queue.empty()) {
    AtomPredicateTree* t = queue.front();
    queue.pop_front();
    auto& node = t->node();
    if (auto* n = std::get_if<AtomPredicateTree::Not>(&node)) {
      queue.push_back(n->operand.get());
      continue;
    }
    std::vector<AtomPredicateTree>* members = nullptr;
    if (auto* a = std::get_if<AtomPredicateTree::And>(&node)) members = &a->operands;
    if (auto* o = std::get_if<AtomPredicateTree::Or>(&node)) members = &o->operands;
    if (auto* x = std::get_if<AtomPredicateTree::Xor>(&node)) members = &x->operands;
    if (members) {
      for (AtomPredicateTree& m : *members) queue.push_back(&m);
      continue;
    }
    // Whatever is not Not, And, Or or Xor is taken to be a leaf; std::get would throw for any
    // other kind.
    const auto* recursive = std::get<AtomPredicate>(node).get_if<AtomPredicate::RecursiveSmarts>();
    if (!recursive) continue;
    const model::RecursiveStructureQuery& old = recursive->value;
    if (!old.query_graph) return fail(SmartsParseError::MissingRecursiveQueryGraph{});
    // The nested graph is reached through a const reference, so a clone is merged and the leaf is
    // replaced only after that succeeds.
    QueryGraph inner = old.query_graph->clone(false);
    QM_TRY_VOID(merge_hydrogens_at(inner, depth + 1));
    model::RecursiveStructureQuery merged;
    merged.query_graph = model::Box<QueryGraph>(std::move(inner));
    // The source text and indices are carried over unchanged, so the text still spells the
    // hydrogens that the merged graph may no longer hold as atoms.
    merged.source_smarts = old.source_smarts;
    merged.atom_indices = old.atom_indices;
    merged.serial_number = old.serial_number;
    // This assignment destroys the value that old refers to, so everything needed from it must
    // have been copied by now.
    node = AtomPredicate(AtomPredicate::RecursiveSmarts{std::move(merged)});
  }
  return {};
}

// Keeps the points of retained atoms in ascending source order, which is the order
// complete_row_edit numbers them in. With flags 0,1,0 the points p0, p1, p2 become p0, p2. A
// conformer with fewer points than atoms yields only the points it has.
template <class Conformer>
std::vector<Conformer> select_conformer_points(const std::vector<Conformer>& conformers, const Edit& edit) {
  std::vector<Conformer> out;
  out.reserve(conformers.size());
  for (const Conformer& c : conformers) {
    Conformer copy = c;
    copy.coords.clear();
    for (std::size_t a = 0; a < edit.atom_removed.size() && a < c.coords.size(); ++a)
      if (!edit.atom_removed[a]) copy.coords.push_back(c.coords[a]);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

// A group is dropped whole as soon as one atom, parent atom, bond, attachment point, leaving atom
// or cstate bond it names is removed. Dropping a group also drops all its descendants, so no kept
// group points to a missing parent.
Result<std::vector<model::SubstanceGroup>, SmartsParseError> prune_query_substance_groups(const QueryGraph& g,
                                                                                          const Edit& edit) {
  const std::size_t n = g.substance_groups.size();
  const auto atom_gone = [&](AtomId a) { return index(a) < edit.atom_removed.size() && edit.atom_removed[index(a)]; };
  const auto bond_gone = [&](BondId b) { return index(b) < edit.bond_removed.size() && edit.bond_removed[index(b)]; };
  std::vector<std::uint8_t> marked(n, 0);
  std::vector<std::vector<std::size_t>> children(n);
  for (std::size_t i = 0; i < n; ++i) {
    const model::SubstanceGroup& s = g.substance_groups[i];
    bool hit = std::any_of(s.atoms.begin(), s.atoms.end(), atom_gone) ||
               std::any_of(s.parent_atoms.begin(), s.parent_atoms.end(), atom_gone) ||
               std::any_of(s.bonds.begin(), s.bonds.end(), bond_gone);
    for (const model::SGroupAttachPoint& ap : s.attach_points)
      hit = hit || atom_gone(ap.atom) || (ap.leaving_atom && atom_gone(*ap.leaving_atom));
    for (const model::SGroupCState& cs : s.cstates) hit = hit || bond_gone(cs.bond);
    marked[i] = hit ? 1 : 0;
    if (s.parent && index(*s.parent) < n) children[index(*s.parent)].push_back(i);
  }
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < n; ++i)
    if (marked[i]) stack.push_back(i);
  // Groups are marked before they are pushed, so each is handled once and even a parent cycle
  // ends. If group 0 loses an atom, 1 has parent 0 and 2 has parent 1, all three go.
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (std::size_t c : children[i]) {
      if (marked[c]) continue;
      marked[c] = 1;
      stack.push_back(c);
    }
  }
  // Dropped groups keep an empty entry and the others are numbered without gaps: with group 1 of
  // three dropped, 0 maps to 0 and 2 maps to 1.
  RowTable group_table(n);
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!marked[i]) group_table[i] = next++;
  std::vector<model::SubstanceGroup> kept;
  kept.reserve(next);
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    auto group = model::remap_index_lists(g.substance_groups[i], SubstanceGroupId{*group_table[i]},
                                          edit.remap.atom_old_to_new, edit.remap.bond_old_to_new, group_table);
    if (!group)
      return fail(parse_error("query SGroup " + std::to_string(i) + " retains a reference to a removed graph row"));
    kept.push_back(*std::move(group));
  }
  return kept;
}

// Unlike substance groups, a stereo group is trimmed: it loses its removed members and disappears
// only when neither atoms nor bonds remain. The work is done on a clone, so the source graph keeps
// its groups.
Result<std::vector<model::StereoGroup>, SmartsParseError> prune_query_stereo_groups(const QueryGraph& g,
                                                                                    const Edit& edit) {
  std::vector<model::StereoGroup> groups = model::StereoGroup::clone_all(g.stereo_groups);
  const auto drop_empty = [&] {
    std::erase_if(groups, [](const model::StereoGroup& s) { return s.atoms.empty() && s.bonds.empty(); });
  };
  for (std::size_t b = edit.bond_removed.size(); b-- > 0;) {
    if (!edit.bond_removed[b]) continue;
    // Only the first match in each group is erased. A second entry for the same removed row would
    // remain and make the renumbering below fail.
    for (model::StereoGroup& s : groups)
      if (auto it = std::find(s.bonds.begin(), s.bonds.end(), BondId{b}); it != s.bonds.end()) s.bonds.erase(it);
  }
  drop_empty();
  for (std::size_t k = edit.removed_atoms.size(); k-- > 0;) {
    const AtomId a{edit.removed_atoms[k]};
    for (model::StereoGroup& s : groups)
      if (auto it = std::find(s.atoms.begin(), s.atoms.end(), a); it != s.atoms.end()) s.atoms.erase(it);
  }
  drop_empty();
  // Renumbering comes last because the removal passes above compare source numbers.
  for (model::StereoGroup& s : groups) {
    for (AtomId& a : s.atoms) {
      const auto m = model::mapped_row(edit.remap.atom_old_to_new, index(a));
      if (!m)
        return fail(
            parse_error("stereo group retains removed atom " + std::to_string(index(a)) + " after source removal"));
      a = AtomId{*m};
    }
    for (BondId& b : s.bonds) {
      const auto m = model::mapped_row(edit.remap.bond_old_to_new, index(b));
      if (!m)
        return fail(
            parse_error("stereo group retains removed bond " + std::to_string(index(b)) + " after source removal"));
      b = BondId{*m};
    }
  }
  return groups;
}

// Expects atom_removed to hold one flag per atom and the rest of the mapping to be empty, since
// new rows are appended without clearing. With atoms flagged 0,1,0 and bonds 0-1 and 0-2, atom 2
// becomes 1, bond 0 is removed and bond 1 becomes 0.
Result<void, errors::RowMappingError> complete_row_edit(const QueryGraph& g, QueryRowEdit& edit) {
  const std::size_t n_atoms = g.atoms.size();
  const std::size_t n_bonds = g.bonds.size();
  model::IndexRemap& remap = edit.remap;
  remap.atom_old_to_new.assign(n_atoms, std::nullopt);
  for (std::size_t a = 0; a < n_atoms; ++a) {
    if (edit.atom_removed[a]) continue;
    // The new number is the count of rows kept so far, so it must be read before the row is
    // appended.
    remap.atom_old_to_new[a] = remap.atom_new_to_old.size();
    remap.atom_new_to_old.emplace_back(a);
  }
  edit.bond_removed.assign(n_bonds, 0);
  remap.bond_old_to_new.assign(n_bonds, std::nullopt);
  for (std::size_t b = 0; b < n_bonds; ++b) {
    const model::Bond& bond = g.bonds[b].bond;
    // An endpoint beyond the atom table counts as removed, which drops the bond rather than
    // indexing out of range.
    const auto gone = [&](AtomId x) { return index(x) >= n_atoms || edit.atom_removed[index(x)]; };
    if (gone(bond.begin) || gone(bond.end)) {
      edit.bond_removed[b] = 1;
      continue;
    }
    remap.bond_old_to_new[b] = remap.bond_new_to_old.size();
    remap.bond_new_to_old.emplace_back(b);
    edit.retained_bonds.push_back(b);
  }
  return model::validate_index_remap(remap, n_atoms, remap.atom_new_to_old.size(), n_bonds,
                                     remap.bond_new_to_old.size());
}

Result<void, SmartsParseError> merge_hydrogens_at(QueryGraph& g, std::size_t depth) {
  // The check comes before any work, and a depth equal to the limit is still accepted.
  if (depth > k_smarts_nesting_limit) return fail(nesting_error(std::nullopt));
  const std::size_t n_atoms = g.atoms.size();
  std::vector<HydrogenClass> classes(n_atoms);
  for (std::size_t a = 0; a < n_atoms; ++a) classes[a] = classify(g, a);

  Edit edit;
  std::vector<std::uint32_t> merged(n_atoms, 0);
  for (std::size_t a = 0; a < n_atoms; ++a) {
    // Only atoms that are not mergeable take up hydrogens. Two hydrogens bonded just to each
    // other, or one with no neighbours, therefore stay in the graph.
    if (classes[a] == HydrogenClass::Mergeable) continue;
    for (const model::QueryNeighbor& nb : g.adjacency[a]) {
      const std::uint64_t h = nb.first;
      if (classes[h] != HydrogenClass::Mergeable) continue;
      const auto& isotope = g.atoms[h].properties.isotope;
      // A hydrogen with a non-zero isotope stays an atom, because a plain hydrogen count could not
      // express the isotope.
      if (isotope && *isotope != 0) continue;
      edit.removed_atoms.push_back(h);
      ++merged[a];
    }
  }
  // A hydrogen between two receiving atoms is recorded twice and counted for both, so the list is
  // sorted and made unique before use.
  std::sort(edit.removed_atoms.begin(), edit.removed_atoms.end());
  edit.removed_atoms.erase(std::unique(edit.removed_atoms.begin(), edit.removed_atoms.end()), edit.removed_atoms.end());

  edit.atom_removed.assign(n_atoms, 0);
  for (std::uint64_t h : edit.removed_atoms) edit.atom_removed[h] = 1;
  if (auto valid = complete_row_edit(g, edit); !valid)
    return fail(parse_error("query-H removal produced invalid mapping: " + valid.error().message()));
  const model::IndexRemap& remap = edit.remap;

  // The rebuild runs even when no hydrogen was removed, since nested queries still have to be
  // merged and origins set.
  QueryGraph out;
  out.atoms.reserve(remap.atom_new_to_old.size());
  for (std::size_t a = 0; a < n_atoms; ++a) {
    if (edit.atom_removed[a]) continue;
    model::QueryAtom atom = g.atoms[a];
    atom.id = AtomId{out.atoms.size()};
    // Adds one negated count for each number below merged[a]. Two merged hydrogens give not 0 and
    // not 1, which together mean at least two, so an atom with more hydrogens can still match.
    for (std::uint32_t k = 0; k < merged[a]; ++k)
      atom.predicate = combine_atom_predicates(
          std::move(atom.predicate),
          AtomPredicateTree::negate(AtomPredicate(AtomPredicate::HydrogenCount{static_cast<std::int32_t>(k)})), false);
    atom.predicate_origin = model::PredicateOrigin::Explicit;
    // Hydrogens that were mergeable but stayed are not searched for nested queries. The depth is
    // passed as it is because merge_recursive adds the one for the nested level.
    if (classes[a] != HydrogenClass::Mergeable) QM_TRY_VOID(merge_recursive(atom.predicate, depth));
    if (auto r = model::remap_template_attachment_order(atom.properties, remap.atom_old_to_new); !r)
      return fail(SmartsParseError::TemplateAttachmentRemap{a, std::move(r).error()});
    out.atoms.push_back(std::move(atom));
  }
  out.bonds.reserve(edit.retained_bonds.size());
  for (std::uint64_t b : edit.retained_bonds) {
    const model::QueryBond& old = g.bonds[b];
    const auto begin = model::mapped_row(remap.atom_old_to_new, index(old.bond.begin));
    const auto end = model::mapped_row(remap.atom_old_to_new, index(old.bond.end));
    if (!begin) return fail(parse_error("retained query bond " + std::to_string(b) + " has removed begin atom"));
    if (!end) return fail(parse_error("retained query bond " + std::to_string(b) + " has removed end atom"));
    model::QueryBond row = old;
    row.bond.id = BondId{out.bonds.size()};
    row.bond.begin = AtomId{*begin};
    row.bond.end = AtomId{*end};
    std::vector<AtomId> stereo_atoms;
    // If a stereo atom was a hydrogen that has been merged away, the pair is incomplete and both
    // entries are cleared.
    if (old.bond.stereo_atoms().size() == 2) {
      const auto s0 = model::mapped_row(remap.atom_old_to_new, index(old.bond.stereo_atoms()[0]));
      const auto s1 = model::mapped_row(remap.atom_old_to_new, index(old.bond.stereo_atoms()[1]));
      if (s0 && s1) stereo_atoms = {AtomId{*s0}, AtomId{*s1}};
    }
    row.bond.set_stereo_atoms(std::move(stereo_atoms));
    row.bond.set_query({});
    row.predicate_origin = model::PredicateOrigin::Explicit;
    out.bonds.push_back(std::move(row));
  }
  // Both prune calls read g in its source numbering, so they must run before g is replaced.
  QM_TRY(std::vector<model::SubstanceGroup> groups, prune_query_substance_groups(g, edit));
  QM_TRY(out.stereo_groups, prune_query_stereo_groups(g, edit));
  out.conformers_2d = select_conformer_points(g.conformers_2d, edit);
  out.conformers_3d = select_conformer_points(g.conformers_3d, edit);
  out.adjacency = model::build_query_adjacency(out.atoms.size(), out.bonds);
  out.props = g.props;
  if (auto valid = model::validate_query_graph(out); !valid) return fail(parse_error(valid.error().message()));
  if (auto r = out.set_source_conformer_order(g.source_conformer_order); !r)
    return fail(parse_error(r.error().message()));
  if (auto r = out.set_substance_groups(std::move(groups)); !r) return fail(parse_error(r.error().message()));
  // The caller's graph is assigned only here, after every step that can fail.
  g = std::move(out);
  return {};
}

}  // namespace detail

// The outermost query is level 0, and each enclosing recursive SMARTS adds one.
Result<void, errors::SmartsParseError> merge_query_hydrogens(model::QueryGraph& graph) {
  return detail::merge_hydrogens_at(graph, 0);
}

}  // namespace quillmere::search
