// Query predicate evaluation: the 60 atom and 18 bond leaves with their preconditions, ranges,
// recursive leaves, query-against-query comparison and named-property comparison.
#include "quillmere/search/query_evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "match_internal.hpp"

namespace quillmere::search {

using errors::PreparedTargetError;
using errors::SubstructMatchError;
using model::AtomPredicate;
using model::BondPredicate;
using types::BondOrder;

// Builds the key under which a recursive query's cached results are stored and looked up. A
// nonzero serial number identifies the query, together with its source text when there is one, so
// two queries sharing serial 5 but differing in text get different keys.
RecursiveQueryKey RecursiveQueryKey::of(const model::RecursiveStructureQuery& q) {
  if (q.serial_number != 0 && q.source_smarts)
    return {false, q.serial_number, std::string(q.source_smarts->view()), nullptr};
  if (q.serial_number != 0) return {false, q.serial_number, {}, nullptr};
  // Without a serial number the object's address is its identity. A copy of the query gets another
  // key, so the object that filled the cache must stay in place until the lookup, or its entry is
  // not found.
  return {true, 0, {}, &q};
}

namespace {

// Labels of the accessors that need prepared data, written into precondition errors.
constexpr std::string_view k_implicit_getter = "implicit_hydrogen_count";
constexpr std::string_view k_explicit_getter = "explicit_valence";
constexpr std::string_view k_atom_ring_count_getter = "atom_ring_count";
constexpr std::string_view k_atom_ring_size_member_getter = "is_atom_in_ring_of_size";
constexpr std::string_view k_atom_ring_sizes_getter = "atom_ring_sizes";
constexpr std::string_view k_min_atom_ring_getter = "min_atom_ring_size";
// Also used by AtomContext::ring_bond_count, whose error therefore carries a bond id and no atom
// id.
constexpr std::string_view k_bond_ring_count_getter = "bond_ring_count";
constexpr std::string_view k_bond_ring_size_member_getter = "is_bond_in_ring_of_size";
constexpr std::string_view k_min_bond_ring_getter = "min_bond_ring_size";

using Eval = Result<bool, SubstructMatchError>;
using Count = Result<std::int32_t, SubstructMatchError>;

// Wraps a missing-ring-data error in the query context. Callers fill in either the atom or the
// bond and leave the other empty.
SubstructMatchError ring_precondition(std::string_view getter, std::optional<std::uint64_t> atom,
                                      std::optional<std::uint64_t> bond) {
  return SubstructMatchError::QueryContext{PreparedTargetError::RingPrecondition{getter, atom, bond}};
}

// Tells the two chirality leaves when to leave the decision to the later neighbour-order check
// instead of comparing tags here.
bool tetrahedral_mark(types::ChiralTag t) noexcept {
  return t == types::ChiralTag::TetrahedralCw || t == types::ChiralTag::TetrahedralCcw ||
         t == types::ChiralTag::Tetrahedral;
}

// One atom under evaluation and the quantities the leaves read, computed on demand.
struct AtomContext {
  // The context only borrows: its references and pointers must outlive it. It is built for one
  // tree evaluation and dropped at the end of that call.
  const model::Atom& atom;
  std::uint64_t id;
  const MatchTarget& target;
  const PreparedTarget& prepared;
  bool use_chirality;
  // Precomputed rows for recursive queries, keyed by RecursiveQueryKey. May be null, and is
  // consulted only after the lazy source has given no answer.
  const RecursiveMatchCache* cache;
  detail::LazyRecursion* lazy;

  // An override replaces the stored element for this target. The override list may be empty or
  // shorter than the atom list, so the bound is tested before the entry. Every neighbour count
  // below goes through this, so overriding atom 3 to 1 makes it count as a hydrogen for its
  // neighbours.
  [[nodiscard]] std::uint8_t effective_z(std::uint64_t a) const {
    if (a < target.atomic_number_override.size() && target.atomic_number_override[a])
      return *target.atomic_number_override[a];
    return target.topology->atoms()[a].element.atomic_number();
  }
  [[nodiscard]] std::span<const model::AdjacencyEntry> row() const { return prepared.adjacency().neighbors(id); }
  // Counts graph neighbours only: a hydrogen held as an atom of its own is included, one held as a
  // number on this atom is not.
  [[nodiscard]] std::int32_t degree() const { return static_cast<std::int32_t>(row().size()); }
  [[nodiscard]] std::int32_t explicit_h() const { return atom.properties.explicit_hydrogens; }

  // Reads one prepared valence figure for this atom. Absent rows, a row too short for the id and a
  // negative entry all become the same precondition error, so callers never compute with a
  // negative count.
  [[nodiscard]] Count valence_row(bool implicit) const {
    const auto rows = prepared.valence_rows();
    const std::span<const std::int32_t> r =
        rows ? (implicit ? rows->implicit_hydrogens : rows->explicit_valence) : std::span<const std::int32_t>{};
    // The size test must come before the read of r[id]; the operands are evaluated left to right.
    if (!rows || id >= r.size() || r[id] < 0)
      return fail(SubstructMatchError::QueryContext{PreparedTargetError::ValencePrecondition{
          id, implicit ? "implicit_hydrogens" : "explicit_valence", implicit ? k_implicit_getter : k_explicit_getter}});
    return r[id];
  }
  [[nodiscard]] Count implicit_h() const {
    // An atom flagged this way has zero implicit hydrogens by definition, so it is answered before
    // the prepared rows are touched and cannot raise a valence error here.
    if (atom.properties.no_implicit) return 0;
    return valence_row(true);
  }
  [[nodiscard]] Count explicit_valence() const { return valence_row(false); }
  // Sums the hydrogens stored as numbers on the atom. Hydrogens that are separate graph atoms are
  // left out; the HydrogenCount leaf adds them through h_neighbors.
  [[nodiscard]] Count total_h_on_atom() const {
    QM_TRY(std::int32_t h, implicit_h());
    return h + explicit_h();
  }
  // Graph neighbours plus stored hydrogens: an atom with 2 neighbours, 1 implicit and 1 explicit
  // hydrogen gives 4.
  [[nodiscard]] Count total_degree() const {
    QM_TRY(std::int32_t h, total_h_on_atom());
    return degree() + h;
  }
  // Explicit hydrogens are not added here because the explicit valence figure already covers them,
  // which is also why the ExplicitValence leaf subtracts them. The valence row is needed even when
  // no_implicit makes the hydrogen part zero.
  [[nodiscard]] Count total_valence() const {
    QM_TRY(std::int32_t h, implicit_h());
    QM_TRY(std::int32_t v, explicit_valence());
    return v + h;
  }

  // Calls the predicate with the neighbour's atom index, once per adjacency entry. The neighbour
  // counts below differ only in the predicate they pass.
  template <class Pred>
  [[nodiscard]] std::int32_t count_neighbors(Pred pred) const {
    std::int32_t n = 0;
    for (const auto& e : row())
      if (pred(index(e.neighbor))) ++n;
    return n;
  }
  [[nodiscard]] std::int32_t h_neighbors() const {
    return count_neighbors([&](std::uint64_t a) { return effective_z(a) == 1; });
  }
  // A hydrogen neighbour still counts here if its isotope is above 1; an unset isotope or isotope
  // 1 does not. For neighbours with atomic numbers 0, 1 (isotope 2) and 6 this returns 3, while
  // heavy_neighbors returns 1.
  [[nodiscard]] std::int32_t non_h_neighbors() const {
    return count_neighbors([&](std::uint64_t a) {
      if (effective_z(a) != 1) return true;
      const auto iso = target.topology->atoms()[a].properties.isotope;
      return iso.has_value() && *iso > 1;
    });
  }
  // Strictly above 1, so atomic number 0 and every hydrogen isotope are excluded, unlike in
  // non_h_neighbors.
  [[nodiscard]] std::int32_t heavy_neighbors() const {
    return count_neighbors([&](std::uint64_t a) { return effective_z(a) > 1; });
  }
  // Everything but hydrogen and carbon counts, including atomic number 0. The aromatic flag tested
  // is the neighbour's own, not that of the atom under evaluation.
  [[nodiscard]] std::int32_t hetero_neighbors(bool aliphatic_only) const {
    return count_neighbors([&](std::uint64_t a) {
      const std::uint8_t z = effective_z(a);
      if (z == 1 || z == 6) return false;
      return !aliphatic_only || !target.topology->atoms()[a].properties.is_aromatic;
    });
  }

  // Single gate to the ring data for the atom leaves. A null pointer and an uninitialized object
  // are both errors, so "not computed" is never mistaken for "not in a ring". The getter label
  // only feeds the error.
  [[nodiscard]] Result<const core::SourceRingInfo*, SubstructMatchError> rings(std::string_view getter) const {
    const core::SourceRingInfo* r = prepared.ring_info();
    if (r == nullptr || !r->initialized()) return fail(ring_precondition(getter, id, std::nullopt));
    return r;
  }
  [[nodiscard]] Count atom_ring_count(std::string_view getter) const {
    QM_TRY(const core::SourceRingInfo* r, rings(getter));
    // An id past the membership table belongs to no ring, which is an answer and not an error.
    if (id >= r->atom_members().row_count()) return 0;
    return static_cast<std::int32_t>(r->atom_members().row(id).size());
  }
  // Yields one size per ring the atom belongs to, duplicates kept: an atom shared by two
  // six-membered rings gives {6, 6}. An atom outside all rings gives an empty list.
  [[nodiscard]] Result<std::vector<std::int32_t>, SubstructMatchError> ring_sizes(std::string_view getter) const {
    QM_TRY(const core::SourceRingInfo* r, rings(getter));
    std::vector<std::int32_t> sizes;
    if (id < r->atom_members().row_count())
      for (std::uint64_t ring : r->atom_members().row(id))
        sizes.push_back(static_cast<std::int32_t>(r->atom_rings().row(ring).size()));
    return sizes;
  }
  [[nodiscard]] Count smallest_ring() const {
    QM_TRY(const core::SourceRingInfo* r, rings(k_min_atom_ring_getter));
    return static_cast<std::int32_t>(r->min_atom_ring_size(id));
  }
  // Counts the atom's bonds that lie in at least one ring. A bond shared by two rings counts once,
  // so a fusion atom whose three bonds are all ring bonds gives 3.
  [[nodiscard]] Count ring_bond_count() const {
    const auto adj = row();
    const core::SourceRingInfo* r = prepared.ring_info();
    if (r == nullptr || !r->initialized()) {
      // An atom without bonds has zero ring bonds whatever the rings are, so it needs no ring
      // data. This also guarantees that front() below has an entry to name in the error.
      if (adj.empty()) return 0;
      return fail(ring_precondition(k_bond_ring_count_getter, std::nullopt, index(adj.front().bond)));
    }
    std::int32_t n = 0;
    for (const auto& e : adj) {
      const std::uint64_t b = index(e.bond);
      if (b < r->bond_members().row_count() && !r->bond_members().row(b).empty()) ++n;
    }
    return n;
  }

  // Reduces the function of a Range leaf to one number, which the leaf then tests against its
  // bounds. Errors from missing valence or ring data pass through unchanged.
  [[nodiscard]] Count range_value(const model::AtomRangeFunction& f) const {
    using F = model::AtomRangeFunction;
    return std::visit(
        [&](const auto& fn) -> Count {
          using T = std::decay_t<decltype(fn)>;
          // ImplicitHydrogenCount measures implicit plus explicit hydrogens, as the leaf of the
          // same name does. The negated charge is widened before the sign change, so a charge of
          // -2 measures as 2.
          if constexpr (std::is_same_v<T, F::ExplicitDegree>)
            return degree();
          else if constexpr (std::is_same_v<T, F::NonHydrogenDegree>)
            return non_h_neighbors();
          else if constexpr (std::is_same_v<T, F::TotalDegree>)
            return total_degree();
          else if constexpr (std::is_same_v<T, F::TotalValence>)
            return total_valence();
          else if constexpr (std::is_same_v<T, F::NumAtomRings>)
            return atom_ring_count(k_atom_ring_count_getter);
          else if constexpr (std::is_same_v<T, F::NumHeteroatomNeighbors>)
            return hetero_neighbors(false);
          else if constexpr (std::is_same_v<T, F::NumAliphaticHeteroatomNeighbors>)
            return hetero_neighbors(true);
          else if constexpr (std::is_same_v<T, F::MinRingSize>)
            return smallest_ring();
          else if constexpr (std::is_same_v<T, F::RingBondCount>)
            return ring_bond_count();
          else if constexpr (std::is_same_v<T, F::ImplicitHydrogenCount>)
            return total_h_on_atom();
          else if constexpr (std::is_same_v<T, F::FormalCharge>)
            return std::int32_t{atom.properties.formal_charge};
          else if constexpr (std::is_same_v<T, F::NegativeFormalCharge>)
            return -std::int32_t{atom.properties.formal_charge};
          else {
            // Ring size is the last kind left. A function kind added to the variant without a
            // branch above stops the build here instead of being measured as a ring size.
            static_assert(std::is_same_v<T, F::AtomRingSize>);
            QM_TRY(std::vector<std::int32_t> sizes, ring_sizes(k_atom_ring_sizes_getter));
            // An atom can lie in several rings, so the first size that fits the function's own
            // limits stands for it. A negative upper means no upper limit. With sizes {7, 6} and
            // closed limits 5 to 6, 7 is skipped and 6 is returned.
            for (std::int32_t s : sizes) {
              const bool above = fn.lower_open ? s > fn.lower : s >= fn.lower;
              const bool below = fn.upper < 0 || (fn.upper_open ? s < fn.upper : s <= fn.upper);
              if (above && below) return s;
            }
            // No ring fits, so the result must fall outside the limits. With lower 5 it is -1,
            // below the range; with lower -1 and upper 6 it is the largest integer, above the
            // range.
            if (fn.lower >= 0) return -1;
            if (fn.upper < 0) return 0;
            return std::numeric_limits<std::int32_t>::max();
          }
        },
        f.value);
  }

  // Gives the mass in thousandths, so that it can be compared as an integer: 12.011 becomes 12011.
  // It reads the atom's own element, not the override. If the table has no mass, the isotope
  // number stands in for a real element, and otherwise the mass stays 0.
  [[nodiscard]] std::int32_t scaled_mass() const {
    const std::uint8_t z = atom.element.atomic_number();
    const auto iso = atom.properties.isotope;
    double mass = 0.0;
    if (auto m = core::atomic_mass(atom.element, iso))
      mass = *m;
    else if (iso && z != 0)
      mass = *iso;
    // Rounded, not truncated, because the product can land just below the intended integer in
    // floating point.
    const double scaled = std::round(mass * 1000.0);
    // NaN fails both range comparisons below and would reach the cast, and converting NaN or an
    // out-of-range double to an integer is undefined. All three tests must stay ahead of the cast.
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (scaled <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(scaled);
  }
};

// Compares as text: the stored value is formatted first, whatever its type. A missing property is
// false even when the wanted value is an empty string.
Eval property_value_equals(const model::PropertyStore& store, const std::string& name, const std::string& value) {
  const model::PropertyValue* v = store.get(name);
  if (v == nullptr) return false;
  return core::format_property_value(*v) == value;
}

// Bounded leaves read "value, comparison, quantity": `...LessEqual(v)` holds when v <= quantity
// (at least v), `...GreaterEqual(v)` when v >= quantity (at most v).
bool at_least(std::int32_t v, std::int32_t quantity) { return v <= quantity; }
// In both helpers the leaf's value comes first and the measured quantity second; swapping them
// reverses the test. at_most(4, 3) is true because 3 does not exceed 4.
bool at_most(std::int32_t v, std::int32_t quantity) { return v >= quantity; }

// Decides one atom leaf. Leaves that need valence or ring data fetch it with QM_TRY, so a missing
// precondition leaves this function as an error and not as false.
Eval atom_leaf(const AtomPredicate& leaf, const AtomContext& c) {
  using P = AtomPredicate;
  const model::AtomProperties& props = c.atom.properties;
  return std::visit(
      [&](const auto& l) -> Eval {
        using T = std::decay_t<decltype(l)>;
        // Element tests use the override-aware number, while charge, aromaticity, isotope and
        // chirality come from the stored atom. MissingChiralTag needs both an unspecified tag and
        // the presence of the property; the property's value is not read. An unset isotope
        // compares as 0.
        if constexpr (std::is_same_v<T, P::Any>)
          return true;
        else if constexpr (std::is_same_v<T, P::AtomicNumber>)
          return c.effective_z(c.id) == l.value;
        else if constexpr (std::is_same_v<T, P::AtomType>)
          return c.effective_z(c.id) == l.atomic_number && props.is_aromatic == l.aromatic;
        else if constexpr (std::is_same_v<T, P::AtomicNumberIn>)
          return std::ranges::find(l.value, c.effective_z(c.id)) != l.value.end();
        else if constexpr (std::is_same_v<T, P::AtomicNumberNotIn>)
          return std::ranges::find(l.value, c.effective_z(c.id)) == l.value.end();
        else if constexpr (std::is_same_v<T, P::FormalCharge>)
          return std::int32_t{props.formal_charge} == l.value;
        else if constexpr (std::is_same_v<T, P::NegativeFormalCharge>)
          return std::int32_t{props.formal_charge} == -std::int64_t{l.value};
        else if constexpr (std::is_same_v<T, P::NumRadicalElectrons>)
          return props.radical_electrons == l.value;
        else if constexpr (std::is_same_v<T, P::HasChiralTag>)
          return props.chiral_tag != types::ChiralTag::Unspecified;
        else if constexpr (std::is_same_v<T, P::MissingChiralTag>)
          return props.chiral_tag == types::ChiralTag::Unspecified && props.props.get("_ChiralityPossible") != nullptr;
        else if constexpr (std::is_same_v<T, P::Isotope>)
          return std::int32_t{props.isotope.value_or(0)} == l.value;
        else if constexpr (std::is_same_v<T, P::HydrogenCount>) {
          // Stored hydrogens and hydrogen neighbours are added: 2 stored plus 1 hydrogen atom in
          // the graph match a value of 3.
          QM_TRY(std::int32_t h, c.total_h_on_atom());
          return h + c.h_neighbors() == l.value;
        } else if constexpr (std::is_same_v<T, P::HasImplicitHydrogen>) {
          // Tests the stored count, explicit hydrogens included; hydrogen atoms in the graph do
          // not make it true.
          QM_TRY(std::int32_t h, c.total_h_on_atom());
          return h > 0;
        } else if constexpr (std::is_same_v<T, P::ImplicitHydrogenCount>) {
          QM_TRY(std::int32_t h, c.total_h_on_atom());
          return h == l.value;
        } else if constexpr (std::is_same_v<T, P::ImplicitHydrogenCountLessEqual>) {
          QM_TRY(std::int32_t h, c.total_h_on_atom());
          return at_least(l.value, h);
        } else if constexpr (std::is_same_v<T, P::ImplicitValence>) {
          // Only the implicit part is compared here, unlike in ImplicitHydrogenCount above.
          QM_TRY(std::int32_t h, c.implicit_h());
          return h == l.value;
        } else if constexpr (std::is_same_v<T, P::ExplicitValence>) {
          // Takes the explicit hydrogens back out before comparing: an explicit valence of 4 on an
          // atom with 1 explicit hydrogen is matched by 3.
          QM_TRY(std::int32_t v, c.explicit_valence());
          return v - c.explicit_h() == l.value;
        } else if constexpr (std::is_same_v<T, P::ExplicitDegree>)
          return l.value >= 0 && c.degree() == l.value;
        else if constexpr (std::is_same_v<T, P::ExplicitDegreeLessEqual>)
          return at_least(l.value, c.degree());
        else if constexpr (std::is_same_v<T, P::NonHydrogenDegree>)
          return std::uint32_t(c.non_h_neighbors()) == l.value;
        else if constexpr (std::is_same_v<T, P::NonHydrogenDegreeLessEqual>)
          return std::int64_t{l.value} <= c.non_h_neighbors();
        else if constexpr (std::is_same_v<T, P::NonHydrogenDegreeGreaterEqual>)
          return std::int64_t{l.value} >= c.non_h_neighbors();
        else if constexpr (std::is_same_v<T, P::HeavyAtomDegree>)
          return std::uint32_t(c.heavy_neighbors()) == l.value;
        else if constexpr (std::is_same_v<T, P::NumHeteroatomNeighbors>)
          return c.hetero_neighbors(false) == l.value;
        else if constexpr (std::is_same_v<T, P::HasHeteroatomNeighbors>)
          return c.hetero_neighbors(false) > 0;
        else if constexpr (std::is_same_v<T, P::NumAliphaticHeteroatomNeighbors>)
          return c.hetero_neighbors(true) == l.value;
        else if constexpr (std::is_same_v<T, P::HasAliphaticHeteroatomNeighbors>)
          return c.hetero_neighbors(true) > 0;
        else if constexpr (std::is_same_v<T, P::RingBondCount>) {
          // A negative value asks for at least one ring bond instead of an exact number.
          // NumAtomRings below follows the same convention for rings.
          QM_TRY(std::int32_t n, c.ring_bond_count());
          return l.value < 0 ? n > 0 : n == l.value;
        } else if constexpr (std::is_same_v<T, P::RingBondCountLessEqual>) {
          QM_TRY(std::int32_t n, c.ring_bond_count());
          return at_least(l.value, n);
        } else if constexpr (std::is_same_v<T, P::HasRingBond>) {
          QM_TRY(std::int32_t n, c.ring_bond_count());
          return n > 0;
        } else if constexpr (std::is_same_v<T, P::IsBridgehead>) {
          // Missing ring data makes this leaf false; the other ring leaves report a precondition
          // error instead.
          const core::SourceRingInfo* r = c.prepared.ring_info();
          return r != nullptr && r->initialized() && core::is_bridgehead_atom(*c.target.topology, AtomId{c.id}, *r);
        } else if constexpr (std::is_same_v<T, P::IsAromatic>)
          return props.is_aromatic == l.value;
        else if constexpr (std::is_same_v<T, P::IsUnsaturated>) {
          // Holds when the valence exceeds the number of attached atoms. A carbon with 1
          // neighbour, 2 implicit hydrogens and explicit valence 2 gives 1 + 2 + 0 < 2 + 2, true;
          // with 3 implicit hydrogens and explicit valence 1 it gives 4 < 4, false. The implicit
          // count cancels out, yet reading it still enforces its precondition.
          QM_TRY(std::int32_t h, c.implicit_h());
          QM_TRY(std::int32_t v, c.explicit_valence());
          return c.degree() + h + c.explicit_h() < v + h;
        } else if constexpr (std::is_same_v<T, P::RecursiveSmarts>) {
          // Recursive results are looked up in a fixed order: the lazy source, then the cache,
          // then the atom list carried by the query. An empty optional from the lazy source means
          // no answer and moves on, while an error ends the evaluation.
          if (c.lazy != nullptr) {
            QM_TRY(std::optional<bool> holds, detail::lazy_root_holds(*c.lazy, l.value, c.id));
            if (holds) return *holds;
          }
          if (c.cache != nullptr) {
            // A cached row is final: an atom beyond its end is false and the query's own list is
            // not consulted. Only a missing key falls through.
            if (auto it = c.cache->find(RecursiveQueryKey::of(l.value)); it != c.cache->end())
              return c.id < it->second.size() && it->second[c.id];
          }
          // The query's list holds 32-bit indices, so the range test must precede the cast; a
          // larger id would otherwise be narrowed to an unrelated index.
          return c.id <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) &&
                 l.value.atom_indices.contains(static_cast<std::int32_t>(c.id));
        } else if constexpr (std::is_same_v<T, P::HasProperty>)
          return props.props.get(l.value) != nullptr;
        else if constexpr (std::is_same_v<T, P::PropertyValue>)
          return property_value_equals(props.props, l.name, l.value);
        else if constexpr (std::is_same_v<T, P::RGroupLabel> || std::is_same_v<T, P::MolFileAlias> ||
                           std::is_same_v<T, P::UnsupportedFeature>)
          return false;
        else if constexpr (std::is_same_v<T, P::HybridizationMatch>)
          return props.hybridization == l.value;
        else if constexpr (std::is_same_v<T, P::TotalDegree>) {
          QM_TRY(std::int32_t d, c.total_degree());
          return d == l.value;
        } else if constexpr (std::is_same_v<T, P::TotalDegreeLessEqual>) {
          // The bounded leaves keep the reversed reading described above: with value 3, a measured
          // total degree of 4 satisfies LessEqual because 3 <= 4.
          QM_TRY(std::int32_t d, c.total_degree());
          return at_least(l.value, d);
        } else if constexpr (std::is_same_v<T, P::TotalDegreeGreaterEqual>) {
          QM_TRY(std::int32_t d, c.total_degree());
          return at_most(l.value, d);
        } else if constexpr (std::is_same_v<T, P::TotalValence>) {
          QM_TRY(std::int32_t v, c.total_valence());
          return v == l.value;
        } else if constexpr (std::is_same_v<T, P::TotalValenceLessEqual>) {
          QM_TRY(std::int32_t v, c.total_valence());
          return at_least(l.value, v);
        } else if constexpr (std::is_same_v<T, P::TotalValenceGreaterEqual>) {
          QM_TRY(std::int32_t v, c.total_valence());
          return at_most(l.value, v);
        } else if constexpr (std::is_same_v<T, P::InRing>) {
          QM_TRY(std::int32_t n, c.atom_ring_count(k_atom_ring_count_getter));
          return n > 0;
        } else if constexpr (std::is_same_v<T, P::NumAtomRings>) {
          QM_TRY(std::int32_t n, c.atom_ring_count(k_atom_ring_count_getter));
          return l.value < 0 ? n > 0 : n == l.value;
        } else if constexpr (std::is_same_v<T, P::InRingOfSize>) {
          // Ring data is demanded first, so even sizes 0 and below raise the precondition error
          // when it is absent.
          QM_TRY(const core::SourceRingInfo* r, c.rings(k_atom_ring_size_member_getter));
          // Size 0 accepts any atom, in a ring or not. Negative sizes are refused before the
          // conversion to unsigned, where -1 would become a huge size.
          if (l.value == 0) return true;
          if (l.value < 0) return false;
          return r->is_atom_in_ring_of_size(c.id, std::uint64_t(l.value));
        } else if constexpr (std::is_same_v<T, P::InRingOfSizeLessEqual> ||
                             std::is_same_v<T, P::InRingOfSizeGreaterEqual>) {
          // One fitting ring is enough, so an atom outside all rings is false for both directions.
          // For sizes {5, 7}, LessEqual(6) holds through 7 and GreaterEqual(6) holds through 5.
          QM_TRY(std::vector<std::int32_t> sizes, c.ring_sizes(k_atom_ring_sizes_getter));
          return std::ranges::any_of(sizes, [&](std::int32_t s) {
            return std::is_same_v<T, P::InRingOfSizeLessEqual> ? at_least(l.value, s) : at_most(l.value, s);
          });
        } else if constexpr (std::is_same_v<T, P::SmallestRingSize>) {
          QM_TRY(std::int32_t s, c.smallest_ring());
          return s == l.value;
        } else if constexpr (std::is_same_v<T, P::SmallestRingSizeLessEqual>) {
          QM_TRY(std::int32_t s, c.smallest_ring());
          return at_least(l.value, s);
        } else if constexpr (std::is_same_v<T, P::SmallestRingSizeGreaterEqual>) {
          QM_TRY(std::int32_t s, c.smallest_ring());
          return at_most(l.value, s);
        } else if constexpr (std::is_same_v<T, P::Mass>)
          return std::int64_t{c.scaled_mass()} == std::int64_t{l.value} * 1000;
        // A tetrahedral mark names an order of the query's own neighbours, not the target's: the
        // final check compares the two through the matched neighbours, so here it says nothing.
        else if constexpr (std::is_same_v<T, P::ChiralTagMatch>)
          return !c.use_chirality || tetrahedral_mark(l.value) || props.chiral_tag == l.value;
        else if constexpr (std::is_same_v<T, P::ChiralPermutationMatch>)
          return !c.use_chirality || tetrahedral_mark(props.chiral_tag) ||
                 props.chiral_permutation().value_or(0) == l.value;
        else if constexpr (std::is_same_v<T, P::DegreeLessEqual>)
          return at_least(l.value, c.degree());
        else if constexpr (std::is_same_v<T, P::DegreeGreaterEqual>)
          return at_most(l.value, c.degree());
        else {
          // Range is the only kind left. A new leaf kind without its own branch fails to compile
          // here, so it cannot be evaluated as a range by accident.
          static_assert(std::is_same_v<T, P::Range>);
          // The quantity is measured once, before the bounds are looked at, so a missing
          // precondition is reported whichever kind of bound is used.
          QM_TRY(std::int32_t measured, c.range_value(l.value.data_function));
          return std::visit(
              [&](const auto& b) -> bool {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, model::AtomRangeBounds::GreaterEqual>)
                  return measured >= b.value;
                else if constexpr (std::is_same_v<B, model::AtomRangeBounds::LessEqual>)
                  return measured <= b.value;
                else {
                  // The closed lower end is tested first and the open one last, where only
                  // equality remains to be excluded. For limits 2 to 4 with an open lower end, 2
                  // passes the first test and is refused by the last, while 4 is accepted unless
                  // the upper end is open.
                  if (measured < b.lower) return false;
                  if (b.upper_open ? measured >= b.upper : measured > b.upper) return false;
                  return !(b.lower_open && measured == b.lower);
                }
              },
              l.value.bounds.value);
        }
      },
      leaf.value());
}

// Decides one bond leaf. Only the ring leaves need prepared data; the others read the bond itself
// and cannot fail.
Eval bond_leaf(const BondPredicate& leaf, const model::Bond& bond, const PreparedTarget& prepared) {
  using P = BondPredicate;
  const std::uint64_t id = index(bond.id);
  // Counterpart of AtomContext::rings whose error names the bond instead of an atom.
  const auto rings = [&](std::string_view getter) -> Result<const core::SourceRingInfo*, SubstructMatchError> {
    const core::SourceRingInfo* r = prepared.ring_info();
    if (r == nullptr || !r->initialized()) return fail(ring_precondition(getter, std::nullopt, id));
    return r;
  };
  // Number of rings holding the bond. An id past the membership table gives 0, while absent ring
  // data is an error.
  const auto ring_count = [&]() -> Count {
    QM_TRY(const core::SourceRingInfo* r, rings(k_bond_ring_count_getter));
    if (id >= r->bond_members().row_count()) return 0;
    return static_cast<std::int32_t>(r->bond_members().row(id).size());
  };
  return std::visit(
      [&](const auto& l) -> Eval {
        using T = std::decay_t<decltype(l)>;
        // Order and aromaticity are separate fields: an Order leaf does not look at the aromatic
        // flag, nor IsAromatic at the order.
        if constexpr (std::is_same_v<T, P::Any>)
          return true;
        else if constexpr (std::is_same_v<T, P::Order>)
          return bond.order == l.value;
        else if constexpr (std::is_same_v<T, P::OrderIn>)
          return std::ranges::find(l.value, bond.order) != l.value.end();
        else if constexpr (std::is_same_v<T, P::IsAromatic>)
          return bond.is_aromatic == l.value;
        else if constexpr (std::is_same_v<T, P::IsInRing>) {
          // The leaf's flag picks the side: with false it matches bonds outside every ring, so a
          // count of 0 gives true.
          QM_TRY(std::int32_t n, ring_count());
          return (n > 0) == l.value;
        } else if constexpr (std::is_same_v<T, P::Direction>)
          return bond.direction == l.value;
        else if constexpr (std::is_same_v<T, P::Stereo>)
          return bond.stereo == l.value;
        else if constexpr (std::is_same_v<T, P::HasStereo>)
          return bond.stereo != types::BondStereo::None;
        else if constexpr (std::is_same_v<T, P::IsConjugated>)
          return bond.is_conjugated;
        else if constexpr (std::is_same_v<T, P::NumRingBonds>) {
          // An exact comparison: a negative value never matches here, unlike in the atom leaf
          // NumAtomRings.
          QM_TRY(std::int32_t n, ring_count());
          return n == l.value;
        } else if constexpr (std::is_same_v<T, P::InRingOfSize>) {
          // Same conventions as the atom leaf: ring data is required first, size 0 accepts every
          // bond, and negative sizes are refused before the unsigned conversion.
          QM_TRY(const core::SourceRingInfo* r, rings(k_bond_ring_size_member_getter));
          if (l.value == 0) return true;
          if (l.value < 0) return false;
          return r->is_bond_in_ring_of_size(id, std::uint64_t(l.value));
        } else if constexpr (std::is_same_v<T, P::MinRingSize>) {
          QM_TRY(const core::SourceRingInfo* r, rings(k_min_bond_ring_getter));
          return std::int64_t(r->min_bond_ring_size(id)) == l.value;
        } else if constexpr (std::is_same_v<T, P::NumRingBondsGreaterEqual>) {
          QM_TRY(std::int32_t n, ring_count());
          return at_most(l.value, n);
        } else if constexpr (std::is_same_v<T, P::NumRingBondsLessEqual>) {
          QM_TRY(std::int32_t n, ring_count());
          return at_least(l.value, n);
        } else if constexpr (std::is_same_v<T, P::MolFileQueryCode> || std::is_same_v<T, P::UnsupportedFeature>)
          return false;
        else if constexpr (std::is_same_v<T, P::HasProperty>)
          return bond.properties().get(l.value) != nullptr;
        else {
          // Keeps the branch list complete: an unhandled bond leaf kind fails to compile instead
          // of being read as a property comparison.
          static_assert(std::is_same_v<T, P::PropertyValue>);
          return property_value_equals(bond.properties(), l.name, l.value);
        }
      },
      leaf.value());
}

// And, Or, Xor and Not over any leaf test; the first error ends the walk.
template <class Leaf, class LeafEval>
Eval evaluate_tree(const model::Predicate<Leaf>& tree, const LeafEval& leaf_eval) {
  using Tree = model::Predicate<Leaf>;
  // Operands are evaluated in order and the walk stops once the result is settled. The order
  // matters for errors as well: an operand with a missing precondition is not reached when an
  // earlier one already decides.
  return std::visit(
      [&](const auto& node) -> Eval {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, Leaf>)
          return leaf_eval(node);
        else if constexpr (std::is_same_v<N, typename Tree::And>) {
          // An And without operands is true, and an Or without operands, below, is false.
          for (const Tree& child : node.operands) {
            QM_TRY(bool v, evaluate_tree(child, leaf_eval));
            if (!v) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<N, typename Tree::Or>) {
          for (const Tree& child : node.operands) {
            QM_TRY(bool v, evaluate_tree(child, leaf_eval));
            if (v) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<N, typename Tree::Xor>) {
          // True when exactly one operand holds, which is not parity: three true operands give
          // false. The second true operand ends the walk, and an empty list gives false.
          bool seen = false;
          for (const Tree& child : node.operands) {
            QM_TRY(bool v, evaluate_tree(child, leaf_eval));
            if (v && seen) return false;
            seen = seen || v;
          }
          return seen;
        } else {
          // Only a value is negated. An error from the operand is returned as it is, so missing
          // data never turns into a match.
          QM_TRY(bool v, evaluate_tree(*node.operand, leaf_eval));
          return !v;
        }
      },
      tree.node());
}

// Query-against-query comparison, shared by atom and bond trees; `leaves_equal` compares two leaves
// (nullopt when the kinds do not take part).
template <class Leaf, class LeafCompare>
bool compatible(const model::Predicate<Leaf>& query, const model::Predicate<Leaf>& target, const LeafCompare& same,
                const Leaf& any) {
  using Tree = model::Predicate<Leaf>;
  // Nested Nots are peeled off both sides and only their parity is kept, so a double Not is the
  // same as none. The pointers stay inside the two caller-owned trees.
  const Tree* q = &query;
  const Tree* t = &target;
  bool q_odd = false;
  bool t_odd = false;
  while (const auto* n = std::get_if<typename Tree::Not>(&q->node())) {
    q = n->operand.get();
    q_odd = !q_odd;
  }
  while (const auto* n = std::get_if<typename Tree::Not>(&t->node())) {
    t = n->operand.get();
    t_odd = !t_odd;
  }
  // A wildcard leaf on either side settles the question at once, so it is tested before the shapes
  // of the trees are compared.
  if ((q->leaf() && *q->leaf() == any) || (t->leaf() && *t->leaf() == any)) return true;
  const auto rec = [&](const Tree& a, const Tree& b) { return compatible(a, b, same, any); };
  if (const auto* qa = std::get_if<typename Tree::And>(&q->node())) {
    if (const auto* ta = std::get_if<typename Tree::And>(&t->node())) {
      // Each query operand needs some compatible target operand. Order and surplus target operands
      // do not matter: a query of A and B is met by a target of C, B and A. One target operand may
      // serve several query operands.
      for (const Tree& qc : qa->operands)
        if (!std::ranges::any_of(ta->operands, [&](const Tree& tc) { return rec(qc, tc); })) return false;
      return true;
    }
    // The target is not an And here, so every query operand is compared with the whole of it.
    return std::ranges::all_of(qa->operands, [&](const Tree& qc) { return rec(qc, *t); });
  }
  if (const auto* qo = std::get_if<typename Tree::Or>(&q->node())) {
    // For two Ors a single compatible pair is enough; the alternatives need not match one by one.
    if (const auto* to = std::get_if<typename Tree::Or>(&t->node()))
      return std::ranges::any_of(qo->operands, [&](const Tree& qc) {
        return std::ranges::any_of(to->operands, [&](const Tree& tc) { return rec(qc, tc); });
      });
    return std::ranges::any_of(qo->operands, [&](const Tree& qc) { return rec(qc, *t); });
  }
  // From here on the query is neither an And nor an Or, so only the target is taken apart: all
  // operands of an And, any operand of an Or.
  if (const auto* ta = std::get_if<typename Tree::And>(&t->node()))
    return std::ranges::all_of(ta->operands, [&](const Tree& tc) { return rec(*q, tc); });
  if (const auto* to = std::get_if<typename Tree::Or>(&t->node()))
    return std::ranges::any_of(to->operands, [&](const Tree& tc) { return rec(*q, tc); });
  // An Xor on either side ends up here, having no leaf to compare, and counts as incompatible.
  if (!q->leaf() || !t->leaf()) return false;
  const std::optional<bool> equal = same(*q->leaf(), *t->leaf());
  // Leaves that cannot be compared are incompatible whatever the parity. This must come before the
  // parity step, or a single Not would turn "not comparable" into a match.
  if (!equal) return false;
  // With equal parity the values must agree, with unequal parity they must differ. Not(charge 1)
  // against charge 2 is compatible; Not(charge 1) against charge 1 is not.
  return q_odd == t_odd ? *equal : !*equal;
}

// Compares two leaves by value if they are of the same kind and that kind is listed in Kinds. An
// empty result means the pair does not take part, which the caller keeps apart from false.
template <class... Kinds, class Leaf>
std::optional<bool> same_kind_values(const Leaf& a, const Leaf& b) {
  // Equal indices mean both leaves hold the same kind, which is what allows b to be dereferenced
  // below after testing only a. A kind missing from the list leaves the result empty.
  if (a.index() != b.index()) return std::nullopt;
  std::optional<bool> out;
  ((a.template get_if<Kinds>() ? (out = *a.template get_if<Kinds>() == *b.template get_if<Kinds>(), 0) : 0), ...);
  return out;
}

}  // namespace

// Entry point without a lazy source: recursive leaves use the cache if there is one, and otherwise
// the atom list in the query.
Result<bool, SubstructMatchError> evaluate_atom_predicate(const model::AtomPredicateTree& tree, std::uint64_t atom,
                                                          const MatchTarget& target, bool use_chirality,
                                                          const RecursiveMatchCache* cache,
                                                          const PreparedTarget& prepared) {
  return detail::evaluate_atom_tree(tree, atom, target, use_chirality, {cache, nullptr}, prepared);
}

Result<bool, SubstructMatchError> detail::evaluate_atom_tree(const model::AtomPredicateTree& tree, std::uint64_t atom,
                                                             const MatchTarget& target, bool use_chirality,
                                                             RecursionRows rows, const PreparedTarget& prepared) {
  // The atom index is used unchecked, so it must be valid for the target's topology. The context
  // refers to the arguments and lives only for this call.
  const AtomContext c{target.topology->atoms()[atom], atom, target, prepared, use_chirality, rows.cache, rows.lazy};
  return evaluate_tree(tree, [&](const AtomPredicate& leaf) { return atom_leaf(leaf, c); });
}

Result<bool, SubstructMatchError> evaluate_bond_predicate(const model::BondPredicateTree& tree, const model::Bond& bond,
                                                          const PreparedTarget& prepared) {
  return evaluate_tree(tree, [&](const BondPredicate& leaf) { return bond_leaf(leaf, bond, prepared); });
}

bool atom_predicates_compatible(const model::AtomPredicateTree& query, const model::AtomPredicateTree& target) {
  using P = AtomPredicate;
  // Unequal aromatic flags yield an empty result, so Not(aromatic) against "not aromatic" is
  // incompatible, although the parity rule alone would have accepted it.
  const auto same = [](const P& a, const P& b) {
    // Two IsAromatic leaves take part only with the same value; the parity rule then applies.
    if (a.get_if<P::IsAromatic>() && b.get_if<P::IsAromatic>() &&
        a.get_if<P::IsAromatic>()->value != b.get_if<P::IsAromatic>()->value)
      return std::optional<bool>{};
    // This list decides which kinds can be compared. A leaf of a kind not listed, such as Isotope,
    // is incompatible even with an equal one, unless the other side is the wildcard.
    return same_kind_values<P::AtomicNumber, P::AtomType, P::FormalCharge, P::NegativeFormalCharge, P::HydrogenCount,
                            P::ImplicitValence, P::ExplicitValence, P::ExplicitDegree, P::RingBondCount, P::IsAromatic,
                            P::IsUnsaturated, P::HybridizationMatch, P::TotalDegree, P::TotalValence, P::InRing,
                            P::NumAtomRings, P::InRingOfSize, P::SmallestRingSize, P::Mass>(a, b);
  };
  return compatible(query, target, same, P(P::Any{}));
}

bool bond_predicates_compatible(const model::BondPredicateTree& query, const model::BondPredicateTree& target) {
  using P = BondPredicate;
  // The same rule for bonds with its own list: OrderIn and IsAromatic, for example, are not in it
  // and yield an empty result.
  const auto same = [](const P& a, const P& b) {
    return same_kind_values<P::Order, P::IsInRing, P::Direction, P::NumRingBonds, P::InRingOfSize, P::MinRingSize>(a,
                                                                                                                   b);
  };
  return compatible(query, target, same, P(P::Any{}));
}

// Checks the named properties only and ignores all others; an empty list of names therefore
// matches.
bool properties_match(const model::PropertyStore& query, const model::PropertyStore& target,
                      std::span<const std::string> names) {
  for (const std::string& name : names) {
    const model::PropertyValue* q = query.get(name);
    const model::PropertyValue* t = target.get(name);
    // Absent on both sides counts as agreement, and present on only one side as a mismatch. After
    // these two tests both pointers can be dereferenced.
    if (q == nullptr && t == nullptr) continue;
    if (q == nullptr || t == nullptr) return false;
    // The formatted texts are compared, so values of different stored types agree when they format
    // alike.
    if (core::format_property_value(*q) != core::format_property_value(*t)) return false;
  }
  return true;
}

// Reports whether the tree goes beyond an And of simple leaves. saw_element is only ever set to
// true, never cleared, so the caller must initialize it and can accumulate over several calls.
bool atom_predicate_is_complex(const model::AtomPredicateTree& tree, bool& saw_element) {
  using Tree = model::AtomPredicateTree;
  if (const AtomPredicate* leaf = tree.leaf()) {
    // Element lists count as complex and do not set saw_element; a leaf naming a single element
    // sets it and stays simple.
    if (leaf->get_if<AtomPredicate::AtomicNumberIn>() || leaf->get_if<AtomPredicate::AtomicNumberNotIn>()) return true;
    if (leaf->get_if<AtomPredicate::AtomicNumber>() || leaf->get_if<AtomPredicate::AtomType>()) saw_element = true;
    return false;
  }
  if (const auto* a = std::get_if<Tree::And>(&tree.node())) {
    bool any = false;
    // The recursive call stands left of the || so that every child is visited. With the operands
    // swapped, And(AtomicNumberNotIn, AtomicNumber) would stop after the first child and leave
    // saw_element unset.
    for (const Tree& child : a->operands) any = atom_predicate_is_complex(child, saw_element) || any;
    return any;
  }
  // Or, Xor and Not are complex without a look inside, so an element leaf beneath them does not
  // set saw_element.
  return true;
}

// Searches the whole tree for a recursive leaf and stops at the first one. Structure alone counts:
// a leaf under a Not, or in a branch that evaluation might skip, is found too.
bool reads_recursive_queries(const model::AtomPredicateTree& tree) {
  // An explicit stack replaces recursion, so the depth of the tree does not consume call stack.
  // The entries point into the caller's tree and own nothing.
  std::vector<const model::AtomPredicateTree*> stack{&tree};
  while (!stack.empty()) {
    const model::AtomPredicateTree* t = stack.back();
    stack.pop_back();
    if (const model::AtomPredicate* leaf = t->leaf()) {
      if (leaf->get_if<model::AtomPredicate::RecursiveSmarts>() != nullptr) return true;
    } else if (const auto* negated = std::get_if<model::AtomPredicateTree::Not>(&t->node())) {
      // A Not holds one operand behind a pointer and has no operand list, so it is handled apart
      // from the other nodes.
      stack.push_back(&*negated->operand);
    } else {
      std::visit(
          [&](const auto& node) {
            using N = std::decay_t<decltype(node)>;
            // The visitor is instantiated for every node type, leaf and Not included. Those two
            // lack an operands member, so this compile-time test is needed for the loop to build.
            if constexpr (!std::is_same_v<N, model::AtomPredicate> && !std::is_same_v<N, model::AtomPredicateTree::Not>)
              for (const model::AtomPredicateTree& child : node.operands) stack.push_back(&child);
          },
          t->node());
    }
  }
  return false;
}

}  // namespace quillmere::search
