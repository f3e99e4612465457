// Query graphs: copies, the checked mutators, recursive queries and the row conversions.
#include "quillmere/model/query.hpp"

#include <algorithm>

namespace quillmere::model {
namespace {

using errors::CoordinatesError;

// std::ranges::count returns a signed difference, hence the cast. Callers get the 3D count by
// subtracting this from the length.
std::uint64_t count_two_d(std::span<const CoordinateDimension> order) {
  return static_cast<std::uint64_t>(std::ranges::count(order, CoordinateDimension::TwoD));
}

}  // namespace

RecursiveStructureQuery RecursiveStructureQuery::create(QueryGraph graph, std::uint32_t serial_number) {
  RecursiveStructureQuery q;
  q.query_graph = Box<QueryGraph>(std::move(graph));
  q.serial_number = serial_number;
  return q;
}

// The graph is held through a box, so a copy needs its own clone. The clone is stripped: the
// copied query graph keeps atoms, bonds and groups but loses its conformers and properties. An
// empty box stays empty.
RecursiveStructureQuery::RecursiveStructureQuery(const RecursiveStructureQuery& other)
    : query_graph(other.query_graph ? Box<QueryGraph>(other.query_graph->clone(true)) : Box<QueryGraph>()),
      source_smarts(other.source_smarts),
      atom_indices(other.atom_indices),
      serial_number(other.serial_number) {}

RecursiveStructureQuery& RecursiveStructureQuery::operator=(const RecursiveStructureQuery& other) {
  // The full copy is built first and then move-assigned, so a throw while copying leaves this
  // object unchanged. This relies on a move assignment accepting the temporary; without one the
  // line would call itself.
  if (this != &other) *this = RecursiveStructureQuery(other);
  return *this;
}

QueryGraph::QueryGraph() = default;
QueryGraph::QueryGraph(const QueryGraph& other) = default;
QueryGraph::QueryGraph(QueryGraph&& other) noexcept = default;
QueryGraph& QueryGraph::operator=(const QueryGraph& other) = default;
QueryGraph& QueryGraph::operator=(QueryGraph&& other) noexcept = default;
QueryGraph::~QueryGraph() = default;

QueryGraph QueryGraph::clone(bool stripped) const {
  QueryGraph out;
  out.atoms = atoms;
  out.bonds = bonds;
  out.adjacency = adjacency;
  out.stereo_groups = stereo_groups;
  out.substance_groups = substance_groups;
  out.source_ring_info = source_ring_info;
  // A stripped clone stops here, without conformers, their source order or the original
  // properties.
  if (stripped) {
    // A fresh store that still carries the (empty) computed-property list, as every new store of a
    // graph does, so computed keys set later are tracked.
    static_cast<void>(out.props.insert(PropertyText(k_computed_props_key), PropertyValue::of_string_vector({})));
    return out;
  }
  out.props = props;
  out.conformers_2d = conformers_2d;
  out.conformers_3d = conformers_3d;
  // The walk rejects surplus markers only. With one 2D and two 3D conformers, the order 3D, 2D, 3D
  // passes, while a second 2D marker fails on 1 < 1.
  if (source_conformer_order) {
    // Every mutator keeps one marker per stored conformer; a marker without its conformer would be
    // a corrupt graph, never input.
    std::uint64_t twod = 0;
    std::uint64_t threed = 0;
    for (CoordinateDimension d : *source_conformer_order) {
      if (d == CoordinateDimension::TwoD) {
        QM_ASSERT(twod++ < conformers_2d.size());
      } else {
        QM_ASSERT(threed++ < conformers_3d.size());
      }
    }
    out.source_conformer_order = source_conformer_order;
  }
  return out;
}

Result<void, CoordinatesError> QueryGraph::add_conformer_3d(Conformer3D conformer) {
  // Checked before anything is changed, so a rejected conformer leaves both the collections and
  // the order as they were.
  if (conformer.coords.size() != atoms.size())
    return fail(CoordinatesError::RowCount{
        .dimension = "3D", .conformer = conformer.id, .rows = conformer.coords.size(), .atom_count = atoms.size()});
  if (source_conformer_order) {
    // An existing order only needs the new marker at its end, which keeps marker counts equal to
    // conformer counts.
    source_conformer_order->push_back(CoordinateDimension::ThreeD);
  } else if (conformers_2d.empty() || conformers_3d.empty()) {
    // The order of what is stored is known while at most one collection is non-empty.
    std::vector<CoordinateDimension> order;
    order.reserve(conformers_2d.size() + conformers_3d.size() + 1);
    // With two 2D conformers, no 3D ones and no order yet, this builds 2D, 2D and then the marker
    // for the new 3D conformer. If both collections already hold entries, their interleaving is
    // unknown and the order stays unset.
    order.assign(conformers_2d.size(), CoordinateDimension::TwoD);
    order.insert(order.end(), conformers_3d.size(), CoordinateDimension::ThreeD);
    order.push_back(CoordinateDimension::ThreeD);
    source_conformer_order = std::move(order);
  }
  conformers_3d.push_back(std::move(conformer));
  return {};
}

Result<void, CoordinatesError> QueryGraph::set_source_conformer_order(
    std::optional<std::vector<CoordinateDimension>> order) {
  // An empty optional skips the check and clears the order. Otherwise only the counts per
  // dimension must match, and a mismatch keeps the old order.
  if (order) {
    const std::uint64_t t2 = count_two_d(*order);
    const std::uint64_t t3 = order->size() - t2;
    if (t2 != conformers_2d.size() || t3 != conformers_3d.size())
      return fail(CoordinatesError::SourceConformerOrder{.two_d = t2,
                                                         .three_d = t3,
                                                         .expected_two_d = conformers_2d.size(),
                                                         .expected_three_d = conformers_3d.size()});
  }
  source_conformer_order = std::move(order);
  return {};
}

// Lists fill in bond order, which adjacency_matches later expects. Bonds 0-1 and 1-2 give atom 1
// the entries (0, 0) and (2, 1), each a neighbour index and a bond index.
std::vector<QueryNeighborList> build_query_adjacency(std::uint64_t atom_count, std::span<const QueryBond> bonds) {
  std::vector<QueryNeighborList> lists(atom_count);
  for (std::uint64_t j = 0; j < bonds.size(); ++j) {
    const std::uint64_t b = index(bonds[j].bond.begin);
    const std::uint64_t e = index(bonds[j].bond.end);
    // Endpoints are used as list indices just below, so callers must pass bonds whose ends lie
    // within the atom count.
    QM_ASSERT(b < atom_count && e < atom_count);
    lists[b].emplace_back(e, j);
    lists[e].emplace_back(b, j);
  }
  return lists;
}

// Only id, element and properties carry over; the predicate is dropped. An identity that is not an
// element gives an error.
Result<Atom, errors::NonElementAtomicNumber> QueryAtom::to_atom() const {
  std::optional<Element> element = identity.as_element();
  if (!element) return fail(errors::NonElementAtomicNumber{.atom = id, .atomic_number = identity.atomic_number()});
  return Atom{id, *element, properties};
}

QueryBond QueryBond::from_bond(Bond bond, BondPredicateTree default_predicate) {
  QueryBond row;
  // The query is taken out before the bond is moved into the row below. A bond with its own query
  // ignores the default predicate, and the origin records which of the two was used.
  if (Box<BondQuery> query = bond.take_query()) {
    row.predicate = std::move(query->predicate);
    row.predicate_origin = PredicateOrigin::Explicit;
  } else {
    row.predicate = std::move(default_predicate);
    row.predicate_origin = PredicateOrigin::CarrierDerived;
  }
  row.bond = std::move(bond);
  return row;
}

}  // namespace quillmere::model
