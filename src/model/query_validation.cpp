// Query graph validation, the query-state check against a topology and the remap of query rows.
#include <algorithm>
#include <type_traits>
#include <variant>

#include "quillmere/model/query.hpp"

namespace quillmere::model {
namespace {

using errors::CoordinatesError;
using errors::EntityIdentityError;
using errors::ModelValidationError;

// The last branch takes whatever alternative is left, at present the parent error. A new
// alternative in the issue variant needs its own branch above it.
ModelValidationError to_validation_error(const SubstanceGroupIssue& issue) {
  return std::visit(
      [](const auto& i) -> ModelValidationError {
        using I = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<I, SubstanceGroupIssue::IdMismatch>) {
          return ModelValidationError::SubstanceGroupIdMismatch{.position = i.position, .id = i.id};
        } else if constexpr (std::is_same_v<I, SubstanceGroupIssue::AtomOutOfRange>) {
          return ModelValidationError::SubstanceGroupAtomOutOfRange{
              .sgroup = i.group, .atom = i.atom, .atom_count = i.atom_count};
        } else if constexpr (std::is_same_v<I, SubstanceGroupIssue::BondOutOfRange>) {
          return ModelValidationError::SubstanceGroupBondOutOfRange{
              .sgroup = i.group, .bond = i.bond, .bond_count = i.bond_count};
        } else {
          return ModelValidationError::SubstanceGroupParentOutOfRange{.sgroup = i.group, .parent = i.parent};
        }
      },
      issue.issue);
}

// Every conformer needs exactly one coordinate row per atom. 2D conformers are checked before 3D
// ones, and the first mismatch is the one reported.
Result<void, CoordinatesError> validate_coordinates(const QueryGraph& g) {
  const std::uint64_t n = g.atoms.size();
  for (const Conformer2D& c : g.conformers_2d)
    if (c.coords.size() != n)
      return fail(
          CoordinatesError::RowCount{.dimension = "2D", .conformer = c.id, .rows = c.coords.size(), .atom_count = n});
  for (const Conformer3D& c : g.conformers_3d)
    if (c.coords.size() != n)
      return fail(
          CoordinatesError::RowCount{.dimension = "3D", .conformer = c.id, .rows = c.coords.size(), .atom_count = n});
  // The order is optional. When present, its markers must match the stored conformers in number
  // per dimension; how they interleave is not judged.
  if (g.source_conformer_order) {
    const auto& order = *g.source_conformer_order;
    const std::uint64_t t2 = static_cast<std::uint64_t>(std::ranges::count(order, CoordinateDimension::TwoD));
    const std::uint64_t t3 = order.size() - t2;
    if (t2 != g.conformers_2d.size() || t3 != g.conformers_3d.size())
      return fail(CoordinatesError::SourceConformerOrder{.two_d = t2,
                                                         .three_d = t3,
                                                         .expected_two_d = g.conformers_2d.size(),
                                                         .expected_three_d = g.conformers_3d.size()});
  }
  return {};
}

// Compares the stored lists with the rebuilt ones without materialising the rebuild: entry k of
// atom a's list must be the k-th bond touching a in bond order, seen from a.
bool adjacency_matches(const QueryGraph& g) {
  const std::uint64_t n = g.atoms.size();
  if (g.adjacency.size() != n) return false;
  // seen[a] is the position in atom a's list that the next bond touching a must fill.
  std::vector<std::uint64_t> seen(n, 0);
  for (std::uint64_t j = 0; j < g.bonds.size(); ++j) {
    const std::uint64_t b = index(g.bonds[j].bond.begin);
    const std::uint64_t e = index(g.bonds[j].bond.end);
    // Each bond is viewed from both ends, begin first, in the same sequence as
    // build_query_adjacency appends. With bonds 0-1 and 1-2, atom 1 must list (0, 0) and then (2,
    // 1); the same entries swapped do not match.
    for (auto [at, other] : {std::pair{b, e}, std::pair{e, b}}) {
      // The endpoint indexes the lists without a range check, so bond endpoints must have been
      // validated before this function runs.
      const auto& list = g.adjacency[at];
      if (seen[at] >= list.size() || list[seen[at]] != QueryNeighbor{other, j}) return false;
      ++seen[at];
    }
  }
  // The loop above finds missing or wrong entries; this one finds extra entries left at the end of
  // a list.
  for (std::uint64_t a = 0; a < n; ++a)
    if (seen[a] != g.adjacency[a].size()) return false;
  return true;
}

}  // namespace

// Checks stop at the first failure, and their order matters: adjacency comes last because it
// indexes by bond endpoints, which the bond loop has to prove in range first.
Result<void, ModelValidationError> validate_query_graph(const QueryGraph& g) {
  const std::uint64_t n = g.atoms.size();
  const std::uint64_t m = g.bonds.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const QueryAtom& a = g.atoms[i];
    // An atom's id must equal its position, since ids are used directly as indices throughout the
    // graph. Bonds follow the same rule below.
    if (index(a.id) != i) return fail(ModelValidationError::AtomIdMismatch{.position = i, .id = a.id});
    // The attachment order is optional, so a null pointer just skips the check. Entries are tested
    // for range only; a repeated target is not reported here.
    if (const TemplateAttachmentOrder* order = a.properties.template_attachment_order()) {
      const auto& entries = order->entries();
      for (std::uint64_t p = 0; p < entries.size(); ++p)
        if (index(entries[p].target) >= n)
          return fail(ModelValidationError::TemplateAttachmentOrder{
              .atom = AtomId{i},
              .source = errors::TemplateAttachmentOrderError::TargetOutOfRange{
                  .position = p, .target = entries[p].target, .atom_count = n}});
    }
  }
  for (std::uint64_t j = 0; j < m; ++j) {
    const Bond& b = g.bonds[j].bond;
    if (index(b.id) != j) return fail(ModelValidationError::BondIdMismatch{.position = j, .id = b.id});
    // With n atoms the valid ends are 0 to n - 1, so an empty graph cannot hold a bond.
    if (index(b.begin) >= n || index(b.end) >= n) return fail(ModelValidationError::InvalidBondEndpoint{j});
    // Only a stereo pair is checked; lists of other lengths are the producers' business.
    if (b.stereo_atoms().size() == 2 && (index(b.stereo_atoms()[0]) >= n || index(b.stereo_atoms()[1]) >= n))
      return fail(ModelValidationError::StereoAtomOutOfRange{
          .bond = BondId{j}, .begin = b.stereo_atoms()[0], .end = b.stereo_atoms()[1], .atom_count = n});
  }
  if (auto r = validate_coordinates(g); !r)
    return fail(ModelValidationError::CoordinateValidation{std::move(r).error()});
  // Takes the atom and bond counts so that member references can be range-checked, then turns the
  // issue into this module's error type.
  if (auto r = check_substance_groups(g.substance_groups, n, m); !r) return fail(to_validation_error(r.error()));
  for (const StereoGroup& group : g.stereo_groups) {
    for (AtomId a : group.atoms)
      if (index(a) >= n) return fail(ModelValidationError::StereoGroupAtomOutOfRange{.atom = a, .atom_count = n});
    for (BondId b : group.bonds)
      if (index(b) >= m) return fail(ModelValidationError::StereoGroupBondOutOfRange{.bond = b, .bond_count = m});
  }
  if (!adjacency_matches(g)) return fail(ModelValidationError::AdjacencyMismatch{});
  return {};
}

Result<void, ModelValidationError> QueryGraph::set_substance_groups(std::vector<SubstanceGroup> groups) {
  // The new groups are checked against the current atoms and bonds before they replace the old
  // ones, so a failure leaves the graph untouched.
  if (auto r = check_substance_groups(groups, atoms.size(), bonds.size()); !r)
    return fail(to_validation_error(r.error()));
  substance_groups = std::move(groups);
  return {};
}

Result<void, ModelValidationError> QueryGraph::append_substance_group(SubstanceGroup group) {
  // The group is added first so that the check sees it at its final position among the others; its
  // index is passed along as the last argument.
  substance_groups.push_back(std::move(group));
  const std::uint64_t last = substance_groups.size() - 1;
  if (auto r = check_substance_groups(substance_groups, atoms.size(), bonds.size(), last); !r) {
    // Removing the group again restores the list to its state before the call.
    substance_groups.pop_back();
    return fail(to_validation_error(r.error()));
  }
  return {};
}

Result<CheckedQueryState, EntityIdentityError> checked_query_state(std::span<const QueryAtom> atoms,
                                                                   std::span<const QueryBond> bonds,
                                                                   const Topology& topology) {
  // Equal counts are established first because the loops below index the topology's rows with the
  // query's positions.
  if (atoms.size() != topology.atom_count())
    return fail(EntityIdentityError::AtomCount{.actual = atoms.size(), .expected = topology.atom_count()});
  if (bonds.size() != topology.bond_count())
    return fail(EntityIdentityError::BondCount{.actual = bonds.size(), .expected = topology.bond_count()});
  // This pass covers all atoms before any id is compared, so a non-element at position 5 is
  // reported ahead of an id mismatch at position 0.
  for (std::uint64_t i = 0; i < atoms.size(); ++i)
    if (!atoms[i].identity.is_element())
      return fail(EntityIdentityError::NonElementAtomIdentity{
          .position = i, .atom = atoms[i].id, .atomic_number = atoms[i].identity.atomic_number()});
  const std::span<const Atom> topo_atoms = topology.atoms();
  for (std::uint64_t i = 0; i < atoms.size(); ++i)
    if (atoms[i].id != topo_atoms[i].id)
      return fail(EntityIdentityError::AtomId{.position = i, .actual = atoms[i].id, .expected = topo_atoms[i].id});
  const std::span<const Bond> topo_bonds = topology.bonds();
  for (std::uint64_t j = 0; j < bonds.size(); ++j) {
    const Bond& q = bonds[j].bond;
    const Bond& t = topo_bonds[j];
    if (q.id != t.id) return fail(EntityIdentityError::BondId{.position = j, .actual = q.id, .expected = t.id});
    // Direction counts: a query bond 2-3 does not match a topology bond 3-2.
    if (q.begin != t.begin || q.end != t.end)
      return fail(
          EntityIdentityError::BondEndpoints{.position = j, .actual = {q.begin, q.end}, .expected = {t.begin, t.end}});
  }
  // The state is given the topology's address, so the topology must outlive it.
  return CheckedQueryState{atoms, bonds, &topology};
}

Result<void, EntityIdentityError> check_query_state(std::span<const QueryAtom> atoms, std::span<const QueryBond> bonds,
                                                    const Topology& topology) {
  // Runs the full check and discards the resulting state, passing on only a failure.
  QM_TRY_VOID(checked_query_state(atoms, bonds, topology));
  return {};
}

// Builds rows in the order of the new topology. Identity, properties and bonds come from the
// topology, while predicates and their origins come from the old row a position maps to, or from
// the next appended row when it maps to none.
Result<QueryGraph::Rows, EntityIdentityError> QueryGraph::remap(std::span<const QueryAtom> atoms,
                                                                std::span<const QueryBond> bonds,
                                                                const Topology& topology, const IndexRemap& remap,
                                                                std::span<const QueryAtom> appended_atoms,
                                                                std::span<const QueryBond> appended_bonds) {
  if (auto r = validate_index_remap(remap, atoms.size(), topology.atom_count(), bonds.size(), topology.bond_count());
      !r)
    return fail(EntityIdentityError::Mapping{std::move(r).error()});

  Rows out;
  // Taking the smaller count keeps both the mapping and the topology in range inside the loop.
  const std::uint64_t new_atoms = std::min<std::uint64_t>(remap.atom_new_to_old.size(), topology.atom_count());
  out.atoms.reserve(new_atoms);
  // Counts the appended rows used so far; they are consumed strictly in order.
  std::uint64_t taken = 0;
  for (std::uint64_t k = 0; k < new_atoms; ++k) {
    const Atom& t = topology.atoms()[k];
    const QueryAtom* source = nullptr;
    // For a mapping of 2, none, 0 and one appended atom, new atom 0 takes the predicate of old
    // atom 2, new atom 1 uses appended row 0, and new atom 2 takes that of old atom 0.
    if (const std::optional<std::uint64_t> old = remap.atom_new_to_old[k]) {
      QM_ASSERT(*old < atoms.size());  // ruled out by the remap validation above
      source = &atoms[*old];
    } else {
      if (taken == appended_atoms.size())
        return fail(EntityIdentityError::AppendedRow{.entity = "atom", .position = k});
      source = &appended_atoms[taken++];
      // Appended rows must already carry their id in the new topology; they are matched by
      // position and not renumbered.
      if (source->id != t.id)
        return fail(EntityIdentityError::AtomId{.position = k, .actual = source->id, .expected = t.id});
      if (!source->identity.is_element())
        return fail(EntityIdentityError::NonElementAtomIdentity{
            .position = k, .atom = source->id, .atomic_number = source->identity.atomic_number()});
    }
    // Properties of the old or appended row are not used, so the result reflects the topology's
    // current values.
    out.atoms.push_back(QueryAtom{.id = t.id,
                                  .identity = AtomIdentity::element(t.element),
                                  .properties = t.properties,
                                  .predicate = source->predicate,
                                  .predicate_origin = source->predicate_origin});
  }
  // Each appended row must fill a gap. Two appended atoms for a single unmapped position give
  // actual 2 and expected 1.
  if (taken != appended_atoms.size())
    return fail(
        EntityIdentityError::AppendedRowCount{.entity = "atom", .actual = appended_atoms.size(), .expected = taken});

  const std::uint64_t new_bonds = std::min<std::uint64_t>(remap.bond_new_to_old.size(), topology.bond_count());
  out.bonds.reserve(new_bonds);
  // The counter restarts because appended bonds form their own sequence.
  taken = 0;
  for (std::uint64_t k = 0; k < new_bonds; ++k) {
    const Bond& u = topology.bonds()[k];
    const QueryBond* source = nullptr;
    if (const std::optional<std::uint64_t> old = remap.bond_new_to_old[k]) {
      QM_ASSERT(*old < bonds.size());
      source = &bonds[*old];
    } else {
      if (taken == appended_bonds.size())
        return fail(EntityIdentityError::AppendedRow{.entity = "bond", .position = k});
      source = &appended_bonds[taken++];
      const Bond& s = source->bond;
      if (s.id != u.id) return fail(EntityIdentityError::BondId{.position = k, .actual = s.id, .expected = u.id});
      // An appended bond must name the same ends in the same direction as the topology's bond,
      // using new atom ids.
      if (s.begin != u.begin || s.end != u.end)
        return fail(EntityIdentityError::BondEndpoints{
            .position = k, .actual = {s.begin, s.end}, .expected = {u.begin, u.end}});
    }
    QueryBond row{.bond = u, .predicate = source->predicate, .predicate_origin = source->predicate_origin};
    // The row's predicate carries the query, so the copied bond's own query is reset to empty.
    row.bond.set_query({});
    out.bonds.push_back(std::move(row));
  }
  if (taken != appended_bonds.size())
    return fail(
        EntityIdentityError::AppendedRowCount{.entity = "bond", .actual = appended_bonds.size(), .expected = taken});

  // Confirms that the finished rows fit the topology as a whole. If a mapping were shorter than
  // the topology, the smaller count above would yield too few rows and the count check would
  // report it here.
  QM_TRY_VOID(check_query_state(out.atoms, out.bonds, topology));
  return out;
}

}  // namespace quillmere::model
