// Conjugation: candidate atoms and the rule that flags conjugated bonds.
#include "quillmere/core/aromaticity/conjugation.hpp"

#include <limits>
#include <span>
#include <vector>

#include "graph/checked_int.hpp"
#include "graph/perception_rows.hpp"
#include "quillmere/core/aromaticity/aromatic_donors.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace {

using errors::ConjugationError;
using errors::ValenceError;
using model::Topology;
using types::BondOrder;

// Conjugation takes every order from Double through Aromatic as multiple, wider than the donor
// scans do.
enum class ConjugationOrder : std::uint8_t { Multiple, Ignored, Unsupported };

[[nodiscard]] constexpr ConjugationOrder conjugation_order(BondOrder o) noexcept {
  const auto code = static_cast<std::uint8_t>(o);
  if (code >= static_cast<std::uint8_t>(BondOrder::Double) && code <= static_cast<std::uint8_t>(BondOrder::Aromatic)) {
    return ConjugationOrder::Multiple;
  }
  return order_group(o) == OrderGroup::Unsupported ? ConjugationOrder::Unsupported : ConjugationOrder::Ignored;
}

[[nodiscard]] Result<void, ConjugationError> check_inputs(const Topology& topology, const ValenceRows& rows,
                                                          bool /*validated*/, bool rows_checked) {
  // A topology is valid by construction: only the valence rows may still need their check.
  if (rows_checked) return {};
  if (auto issue = check_valence_rows(rows, topology.atom_count(), false)) {
    return fail(row_issue_error<ConjugationError>(*issue));
  }
  return {};
}

// The rule's per-atom caches, kept per thread: the rule runs for every molecule read.
struct ConjugationTables {
  std::vector<std::int8_t> verdict;
  std::vector<std::uint32_t> counted;
};

// `rows_fit`: the rows were checked to hold one value per atom, so an atom in range reads its own.
[[nodiscard]] Result<bool, ConjugationError> candidate_test(const Topology& topology, const ValenceRows& rows,
                                                            AtomId atom, std::span<const std::int32_t> pi_electrons,
                                                            bool rows_fit);

constexpr std::uint32_t k_unknown_count = std::numeric_limits<std::uint32_t>::max();

// `degree_plus_total_hydrogens` of an atom in range where it cannot fail, for rows checked to
// hold one value per atom, with the atom's row length `degree`: unknown where the checked count
// would fail (an implicit count beyond one byte, a degree past 16 bits).
[[nodiscard]] std::uint32_t quick_connections(const model::Atom& a, std::int32_t implicit_row_value,
                                              std::size_t degree) noexcept {
  const std::int32_t implicit = a.properties.no_implicit ? 0 : implicit_row_value;
  if (implicit < 0 || implicit > 127 || degree > (std::size_t{1} << 16)) return k_unknown_count;
  return static_cast<std::uint32_t>(degree) + a.properties.explicit_hydrogens + static_cast<std::uint32_t>(implicit);
}

// `candidate_test` of an atom in range by the same steps, for rows that fit and with the atom's
// connection count `connections` (or unknown): 1 or 0, or -1 where a step could fail or the pi
// electrons were not handed on, which the checked test then settles and reports.
[[nodiscard]] std::int8_t quick_candidate(const Topology& topology, const ValenceRows& rows, const PeriodicTable& table,
                                          const model::Atom& a, std::uint64_t i, std::uint32_t connections,
                                          std::span<const std::int32_t> pi_electrons) noexcept {
  const std::uint8_t z = a.element.atomic_number();
  const ElementRow* element = table.find(z);
  if (element == nullptr) return -1;
  const std::int32_t dv = element->valences.front();
  if (dv >= 0 && a.properties.formal_charge == 0) {
    const std::int64_t tv = std::int64_t{rows.explicit_valence[i]} + rows.implicit_hydrogens[i];
    if (tv > std::numeric_limits<std::int32_t>::max() || tv < std::numeric_limits<std::int32_t>::min()) return -1;
    if (tv > dv) return 0;
  }
  if (z > 10) {
    if (element->outer_electrons == 5) return 0;
    if (element->outer_electrons == 6) {
      if (connections == k_unknown_count) return -1;
      if (connections > 1) return 0;
    }
  }
  if (i < pi_electrons.size() && pi_electrons[i] != k_pi_not_counted) return pi_electrons[i] > 0 ? 1 : 0;
  // `available_pi_electrons` without a query, its sums taken exactly in 64 bits: each one the
  // checked count would refuse lies outside 32 bits.
  const std::int64_t dv64 = dv;
  if (dv64 < 2) return 0;
  const std::span<const model::AdjacencyEntry> row = topology.neighbors(AtomId{i});
  if (row.size() > (std::size_t{1} << 16)) return -1;
  const auto fits = [](std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
  };
  const auto degree = static_cast<std::int64_t>(row.size());
  std::int64_t t = degree + a.properties.explicit_hydrogens;
  t += rows.implicit_hydrogens[i];
  if (!fits(t)) return -1;
  std::int64_t outside_valence = 0;
  for (const model::AdjacencyEntry& e : row) {
    if (index(e.bond) >= topology.bond_count()) return -1;
    const model::Bond& b = topology.bond(e.bond);
    if (order_group(b.order) == OrderGroup::Unsupported) return -1;
    const bool is_end = b.begin == AtomId{i} || b.end == AtomId{i};
    const auto code = static_cast<std::uint8_t>(b.order);
    const bool counts = is_end && ((code >= static_cast<std::uint8_t>(BondOrder::Single) &&
                                    code <= static_cast<std::uint8_t>(BondOrder::Aromatic)) ||
                                   (is_end_counted_dative(b.order) && b.end == AtomId{i}));
    if (counts) continue;
    ++outside_valence;
    if (!fits(--t)) return -1;
  }
  if (t > 3) return 0;
  const std::int64_t unshared = std::int64_t{element->outer_electrons} - dv64 - a.properties.formal_charge;
  std::int64_t p = dv64 - t;
  if (!fits(p)) return -1;
  p += std::max<std::int64_t>(0, unshared);
  if (!fits(p)) return -1;
  p -= a.properties.radical_electrons;
  if (!fits(unshared) || !fits(p)) return -1;
  if (p >= 2 && std::int64_t{rows.explicit_valence[i]} - degree + outside_valence >= 2) return 1;
  return p > 0 ? 1 : 0;
}

// The rule over validated inputs, adding to `flags` (which start from the aromatic flags).
// Candidate verdicts are cached: they depend on the atom alone, so the first error met is the same.
// Those that cannot fail are settled for every atom first; only the rest take the checked test,
// when first asked, so an error is still the one the first asked of them gives.
[[nodiscard]] Result<void, ConjugationError> apply_rule(const Topology& topology, const ValenceRows& rows,
                                                        ConjugatedFlags& flags,
                                                        std::span<const std::int32_t> pi_electrons) {
  const std::uint64_t atom_count = topology.atom_count();
  const platform::ThreadScratch<ConjugationTables> tables(atom_count > platform::k_kept_atoms);
  // So are the connection counts, asked for each neighbour of every conjugation start.
  std::vector<std::uint32_t>& counted = tables->counted;
  counted.resize(atom_count);
  std::vector<std::int8_t>& verdict = tables->verdict;
  verdict.resize(atom_count);
  // Both settled in one pass over the atoms, each atom's verdict from its own count. The rows are
  // read through locals: a byte store may alias anything in this build, so through the vectors each
  // store would make the loop load their addresses again.
  std::uint32_t* const counts = counted.data();
  std::int8_t* const verdicts = verdict.data();
  const std::span<const model::Atom> atoms = topology.atoms();
  const std::int32_t* const implicit = rows.implicit_hydrogens.data();
  const PeriodicTable& table = periodic_table();
  // The row lengths from the table's row starts: a valid topology's table has one per atom and one
  // past the last.
  const std::span<const std::uint32_t> row_starts = topology.adjacency().offsets();
  const bool starts_per_atom = row_starts.size() == atom_count + 1;
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    const std::size_t degree =
        starts_per_atom ? row_starts[i + 1] - row_starts[i] : topology.neighbors(AtomId{i}).size();
    const std::uint32_t c = quick_connections(atoms[i], implicit[i], degree);
    counts[i] = c;
    verdicts[i] = quick_candidate(topology, rows, table, atoms[i], i, c, pi_electrons);
  }
  const auto candidate = [&](AtomId a) -> Result<bool, ConjugationError> {
    if (index(a) < atom_count && verdicts[index(a)] >= 0) return verdicts[index(a)] != 0;
    QM_TRY(const bool c, candidate_test(topology, rows, a, pi_electrons, true));
    verdicts[index(a)] = c ? 1 : 0;
    return c;
  };
  const auto connections_of = [&](AtomId a) -> Result<std::uint32_t, ConjugationError> {
    if (index(a) < atom_count && counts[index(a)] != k_unknown_count) return counts[index(a)];
    QM_TRY(const std::uint32_t c, degree_plus_total_hydrogens(topology, rows.implicit_hydrogens, a));
    if (index(a) < atom_count) counts[index(a)] = c;
    return c;
  };
  // The settled verdict of an atom in range, without the checked test's call.
  const auto settled = [&](AtomId a) noexcept -> std::int8_t {
    return index(a) < atom_count ? verdicts[index(a)] : std::int8_t{-1};
  };

  std::uint8_t* const flag = flags.data();
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    const AtomId a{i};
    std::int8_t starts = verdicts[i];
    if (starts < 0) {
      QM_TRY(const bool c, candidate(a));
      starts = c ? 1 : 0;
    }
    if (starts == 0) continue;
    std::uint32_t connections = counts[i];
    if (connections == k_unknown_count) {
      QM_TRY(connections, connections_of(a));
    }
    if (connections != 2 && connections != 3) continue;
    // A topology's rows are the build of its bonds, in range by construction: each entry names a
    // bond and a neighbour of the topology, and the bond ends at the row's atom.
    const std::span<const model::AdjacencyEntry> row = topology.neighbors(a);
    for (const model::AdjacencyEntry& e : row) {
      const model::Bond& bond = topology.bond(e.bond);
      if (bond.order == BondOrder::Hydrogen) continue;
      if (is_end_counted_dative(bond.order) && bond.begin == a) continue;
      const ConjugationOrder kind = conjugation_order(bond.order);
      if (kind == ConjugationOrder::Unsupported) {
        return fail(stage_valence_error<ConjugationError>(ValenceError::BadBondType{bond.id, bond.order}));
      }
      if (kind == ConjugationOrder::Ignored) continue;
      std::int8_t partner = settled(e.neighbor);
      if (partner < 0) {
        QM_TRY(const bool c, candidate(e.neighbor));
        partner = c ? 1 : 0;
      }
      if (partner == 0) continue;
      for (const model::AdjacencyEntry& other : row) {
        if (other.bond == e.bond) continue;
        // A count settled before is read without the checked count's `Result`.
        std::uint32_t c_connections = counts[index(other.neighbor)];
        if (c_connections == k_unknown_count) {
          QM_TRY(c_connections, connections_of(other.neighbor));
        }
        if (c_connections > 3) continue;
        std::int8_t c_candidate = settled(other.neighbor);
        if (c_candidate < 0) {
          QM_TRY(const bool c, candidate(other.neighbor));
          c_candidate = c ? 1 : 0;
        }
        if (c_candidate == 0) continue;
        flag[index(e.bond)] = 1;
        flag[index(other.bond)] = 1;
      }
    }
  }
  return {};
}

// The flags into `flags`, which is resized to one per bond; its storage is the caller's to keep.
[[nodiscard]] Result<void, ConjugationError> fill_conjugated_flags(const Topology& topology, const ValenceRows& rows,
                                                                   bool validated,
                                                                   std::span<const std::int32_t> pi_electrons,
                                                                   ConjugatedFlags& flags, bool rows_checked = false) {
  QM_TRY_VOID(check_inputs(topology, rows, validated, rows_checked));
  flags.resize(topology.bond_count());
  std::uint8_t* const flag = flags.data();
  for (const model::Bond& b : topology.bonds()) flag[index(b.id)] = b.is_aromatic ? 1 : 0;
  return apply_rule(topology, rows, flags, pi_electrons);
}

[[nodiscard]] Result<ConjugatedFlags, ConjugationError> conjugated_flags(const Topology& topology,
                                                                         const ValenceRows& rows) {
  ConjugatedFlags flags;
  QM_TRY_VOID(fill_conjugated_flags(topology, rows, false, {}, flags));
  return flags;
}

}  // namespace

namespace {

// `is_conjugation_candidate`, with the counts the aromaticity handed on (one per atom, or none).
Result<bool, ConjugationError> candidate_test(const Topology& topology, const ValenceRows& rows, AtomId atom,
                                              std::span<const std::int32_t> pi_electrons, bool rows_fit) {
  if (index(atom) >= topology.atom_count()) {
    return fail(ConjugationError::AtomOutOfRange{atom, topology.atom_count()});
  }
  const model::Atom& a = topology.atom(atom);
  const std::uint8_t z = a.element.atomic_number();
  // One row gives the default valence and the outer electrons.
  const ElementRow* element = periodic_table().find(z);
  if (element == nullptr) {
    return fail(stage_valence_error<ConjugationError>(ValenceError::PeriodicTableLookup{z, "valences"}));
  }
  const std::int32_t dv = element->valences.front();
  if (dv >= 0 && a.properties.formal_charge == 0) {
    std::int32_t explicit_valence = 0;
    std::int32_t implicit_hydrogens = 0;
    if (rows_fit) {
      explicit_valence = rows.explicit_valence[index(atom)];
      implicit_hydrogens = rows.implicit_hydrogens[index(atom)];
    } else {
      QM_TRY(explicit_valence, stage_row_value<ConjugationError>(rows, ValenceRow::Explicit, atom));
      QM_TRY(implicit_hydrogens, stage_row_value<ConjugationError>(rows, ValenceRow::Implicit, atom));
    }
    const auto tv = checked_add(explicit_valence, implicit_hydrogens);
    if (!tv) return fail(ConjugationError::IntegerOverflow{"total valence"});
    if (*tv > dv) return false;
  }
  if (z > 10) {
    if (element->outer_electrons == 5) return false;
    if (element->outer_electrons == 6) {
      QM_TRY(const std::uint32_t connections, degree_plus_total_hydrogens(topology, rows.implicit_hydrogens, atom));
      if (connections > 1) return false;
    }
  }
  if (index(atom) < pi_electrons.size() && pi_electrons[index(atom)] != k_pi_not_counted) {
    return pi_electrons[index(atom)] > 0;
  }
  auto p = available_pi_electrons(topology, rows, atom);
  if (!p) return fail(ConjugationError::Aromaticity{std::move(p).error()});
  return *p > 0;
}

}  // namespace

Result<bool, ConjugationError> is_conjugation_candidate(const Topology& topology, const ValenceRows& rows,
                                                        AtomId atom) {
  return candidate_test(topology, rows, atom, {}, false);
}

Result<std::uint32_t, ConjugationError> degree_plus_total_hydrogens(const Topology& topology,
                                                                    std::span<const std::int32_t> implicit_hydrogens,
                                                                    AtomId atom) {
  if (index(atom) >= topology.atom_count()) {
    return fail(ConjugationError::AtomOutOfRange{atom, topology.atom_count()});
  }
  const model::Atom& a = topology.atom(atom);
  const std::optional<std::int32_t> implicit = implicit_hydrogen_count(a, implicit_hydrogens, atom);
  if (!implicit)
    return fail(stage_valence_error<ConjugationError>(ValenceError::ImplicitValenceCacheNotInitialized{atom}));
  auto sum = checked_cast<std::uint32_t>(topology.neighbors(atom).size());
  if (sum) sum = checked_add<std::uint32_t>(*sum, a.properties.explicit_hydrogens);
  if (sum) sum = checked_add<std::uint32_t>(*sum, static_cast<std::uint32_t>(*implicit));
  if (!sum) return fail(ConjugationError::IntegerOverflow{"degree plus total hydrogens"});
  return *sum;
}

Result<ConjugatedFlags, ConjugationError> assign_conjugation(const Topology& topology, const ValenceRows& rows) {
  return conjugated_flags(topology, rows);
}

Result<void, ConjugationError> assign_conjugation_of_valid(const Topology& topology, const ValenceRows& rows,
                                                           std::span<const std::int32_t> pi_electrons,
                                                           ConjugatedFlags& flags, bool rows_checked) {
  return fill_conjugated_flags(topology, rows, true, pi_electrons, flags, rows_checked);
}

Result<Topology, ConjugationError> set_conjugation_in_topology(const Topology& topology, const ValenceRows& rows) {
  // The rule reads nothing it writes, so the flags are found on the input and then copied over.
  QM_TRY(const ConjugatedFlags flags, conjugated_flags(topology, rows));
  Topology work = copy_topology(topology);
  for (std::uint64_t b = 0; b < work.bond_count(); ++b)
    work.mutable_bond_field(BondId{b}, &model::Bond::is_conjugated) = flags[b] != 0;
  return work;
}

bool has_conjugated_bond(const Topology& topology, AtomId atom) noexcept {
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (index(e.bond) < topology.bond_count() && topology.bond(e.bond).is_conjugated) return true;
  }
  return false;
}

}  // namespace quillmere::core
