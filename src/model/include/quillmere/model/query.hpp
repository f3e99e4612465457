// Query graphs: substructure queries held as molecule-shaped graphs whose atom and bond rows carry
// predicates, with their validation, copying and the carrying of rows across a topology edit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query_neighbor_list.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::model {

/// Where a row's predicate came from.
enum class PredicateOrigin : std::uint8_t {
  Explicit = 0,        // the source stated it (e.g. a query stored on the bond)
  CarrierDerived = 1,  // a default derived from the row's own atom or bond data
};

[[nodiscard]] constexpr std::string_view name(PredicateOrigin o) noexcept {
  return o == PredicateOrigin::Explicit ? "Explicit" : "CarrierDerived";
}

/// The element of a query atom, or a bare atomic number not tied to the element table.
class AtomIdentity {
 public:
  /// The dummy element "*".
  constexpr AtomIdentity() noexcept = default;
  [[nodiscard]] static constexpr AtomIdentity element(Element e) noexcept { return {true, e.atomic_number()}; }
  [[nodiscard]] static constexpr AtomIdentity atomic_number(std::uint8_t z) noexcept { return {false, z}; }

  [[nodiscard]] constexpr bool is_element() const noexcept { return is_element_; }
  /// The element of an `Element` identity, else none.
  [[nodiscard]] constexpr std::optional<Element> as_element() const noexcept {
    return is_element_ ? Element::from_atomic_number(z_) : std::nullopt;
  }
  /// The atomic number of either variant.
  [[nodiscard]] constexpr std::uint8_t atomic_number() const noexcept { return z_; }

  friend constexpr bool operator==(const AtomIdentity&, const AtomIdentity&) = default;

 private:
  constexpr AtomIdentity(bool is_element, std::uint8_t z) noexcept : is_element_(is_element), z_(z) {}
  bool is_element_ = true;
  std::uint8_t z_ = 0;
};

/// One atom row of a query graph.
struct QueryAtom {
  AtomId id{};  // equals the row position
  AtomIdentity identity{};
  AtomProperties properties{};
  AtomPredicateTree predicate{};  // always present
  PredicateOrigin predicate_origin = PredicateOrigin::Explicit;

  /// The plain atom of the row (id, element, a copy of the properties; not the predicate). A bare
  /// atomic number fails with `NonElementAtomicNumber`.
  [[nodiscard]] Result<Atom, errors::NonElementAtomicNumber> to_atom() const;

  friend bool operator==(const QueryAtom&, const QueryAtom&) = default;
};

/// One bond row of a query graph; its id is the id of its bond record.
struct QueryBond {
  Bond bond{};
  BondPredicateTree predicate{};  // always present; separate from the stored `bond.query`
  PredicateOrigin predicate_origin = PredicateOrigin::Explicit;

  /// The query row of a plain bond. A query stored on the bond becomes the predicate (origin
  /// `Explicit`, and the bond's query is emptied); otherwise `default_predicate` is used (origin
  /// `CarrierDerived`).
  [[nodiscard]] static QueryBond from_bond(Bond bond, BondPredicateTree default_predicate);

  friend bool operator==(const QueryBond&, const QueryBond&) = default;
};

/// The ring state a query graph carries over from its source, copied with the graph and otherwise
/// left alone. `find_type` is the source's own code.
struct SourceRingInfo {
  bool initialized = false;
  std::uint32_t find_type = 0;
  std::vector<std::vector<std::uint64_t>> atom_members{};
  std::vector<std::vector<std::uint64_t>> bond_members{};
  std::vector<std::vector<AtomId>> atom_rings{};
  std::vector<std::vector<BondId>> bond_rings{};
  std::vector<std::vector<AtomId>> atom_ring_families{};
  std::vector<std::vector<BondId>> bond_ring_families{};
  std::optional<std::uint64_t> relevant_cycle_count{};
  std::vector<std::vector<bool>> fused_rings{};
  std::vector<std::uint64_t> num_fused_bonds{};

  friend bool operator==(const SourceRingInfo&, const SourceRingInfo&) = default;
};

/// A substructure query. Row i of `atoms` has id i, and so has the bond of row i of `bonds`.
/// Unlike a `Topology`, each atom keeps its own neighbour list, in bond order. The graph owns
/// everything it holds, and a copy is deep (`clone(false)`).
struct QueryGraph {
  std::vector<QueryAtom> atoms{};
  std::vector<QueryBond> bonds{};
  std::vector<QueryNeighborList> adjacency{};  // one list per atom row
  PropertyStore props{};
  std::vector<Conformer2D> conformers_2d{};
  std::vector<Conformer3D> conformers_3d{};
  std::optional<std::vector<CoordinateDimension>> source_conformer_order{};
  std::vector<StereoGroup> stereo_groups{};
  std::vector<SubstanceGroup> substance_groups{};
  SourceRingInfo source_ring_info{};

  QueryGraph();
  QueryGraph(const QueryGraph& other);
  QueryGraph(QueryGraph&& other) noexcept;
  QueryGraph& operator=(const QueryGraph& other);
  QueryGraph& operator=(QueryGraph&& other) noexcept;
  ~QueryGraph();

  /// A deep copy. `stripped` gives a copy whose property store holds only an empty computed-property
  /// list, with no conformers and no source order (the form nested in recursive queries).
  [[nodiscard]] QueryGraph clone(bool stripped) const;

  /// Installs the groups after checking them against the row counts; on failure the graph is
  /// unchanged and the groups are dropped.
  [[nodiscard]] Result<void, errors::ModelValidationError> set_substance_groups(std::vector<SubstanceGroup> groups);
  /// Appends one group after checking it alone against the row counts and the groups before it, so
  /// that groups added one by one cost their own size: the groups the graph holds are taken as
  /// checked. On failure the graph is unchanged and the group is dropped.
  [[nodiscard]] Result<void, errors::ModelValidationError> append_substance_group(SubstanceGroup group);
  /// Appends a 3D conformer with one point per atom row (else `RowCount`, graph unchanged) and
  /// records it in the source order as far as that order is known.
  [[nodiscard]] Result<void, errors::CoordinatesError> add_conformer_3d(Conformer3D conformer);
  /// Replaces the source order; a given order must name exactly the stored conformers of each
  /// dimension (else `SourceConformerOrder`, graph unchanged). Absent is always accepted.
  [[nodiscard]] Result<void, errors::CoordinatesError> set_source_conformer_order(
      std::optional<std::vector<CoordinateDimension>> order);

  /// Query rows realigned with an edited topology.
  struct Rows {
    std::vector<QueryAtom> atoms;
    std::vector<QueryBond> bonds;
  };
  /// Carries the query rows across an edit described by `remap`: each new row takes its predicate
  /// and predicate origin from the old row it maps to, or from the next appended row when it is
  /// unmapped; id, identity, properties and bond data always come from `topology`. Every appended
  /// row must be used. The result is checked with `check_query_state`.
  [[nodiscard]] static Result<Rows, errors::EntityIdentityError> remap(
      std::span<const QueryAtom> atoms, std::span<const QueryBond> bonds, const Topology& topology,
      const IndexRemap& remap, std::span<const QueryAtom> appended_atoms, std::span<const QueryBond> appended_bonds);

  friend bool operator==(const QueryGraph&, const QueryGraph&) = default;
};

/// The neighbour lists that `validate_query_graph` expects: for each bond row in order, (end, j) on
/// the list of `begin`, then (begin, j) on the list of `end`. Every endpoint must be below
/// `atom_count` (callers check it).
[[nodiscard]] std::vector<QueryNeighborList> build_query_adjacency(std::uint64_t atom_count,
                                                                   std::span<const QueryBond> bonds);

/// Checks the invariants of a query graph in order and reports the first failure: atom rows (ids,
/// template attachment targets), bond rows (ids, endpoints, a stereo pair), coordinates, substance
/// groups, stereo groups, and last the adjacency. Changes nothing.
[[nodiscard]] Result<void, errors::ModelValidationError> validate_query_graph(const QueryGraph& graph);

/// Query rows known to mirror a topology row for row.
struct CheckedQueryState {
  std::span<const QueryAtom> atoms;
  std::span<const QueryBond> bonds;
  const Topology* topology;
};

/// Checks that the rows mirror the topology: counts, then every identity is an element, then atom
/// ids, then bond ids and endpoints in row order. The first difference is reported.
[[nodiscard]] Result<CheckedQueryState, errors::EntityIdentityError> checked_query_state(
    std::span<const QueryAtom> atoms, std::span<const QueryBond> bonds, const Topology& topology);
[[nodiscard]] Result<void, errors::EntityIdentityError> check_query_state(std::span<const QueryAtom> atoms,
                                                                          std::span<const QueryBond> bonds,
                                                                          const Topology& topology);

}  // namespace quillmere::model
