// Derived cache: invalidation and the shape check against a topology's counts.
#include "quillmere/facade/value/derived_cache.hpp"

#include <algorithm>
#include <string_view>

#include "quillmere/core/graph/valence.hpp"

namespace quillmere::facade {

void DerivedCache::invalidate(DerivedState states) noexcept {
  validity_bit = validity_bit & ~states;
  if (states.intersects(k_state_valence)) valence.reset();
  if (states.intersects(k_state_rings)) rings.reset();
  if (states.intersects(k_state_ring_families)) ring_families.reset();
}

namespace {

using errors::OperationError;

OperationError stale(std::string_view state, std::string_view field, std::uint64_t actual, std::uint64_t expected) {
  return OperationError::InvalidDerivedCache{.state = state, .field = field, .actual = actual, .expected = expected};
}

// Presence must agree with the validity bit; nullptr means the part is absent with its bit clear.
template <class Part, template <class> class Holder>
Result<const Part*, OperationError> present_part(const Holder<Part>& part, bool valid, std::string_view state) {
  if (!part && valid) return fail(stale(state, "assignment", 0, 1));
  if (part && !valid) return fail(stale(state, "validity_bit", 0, 1));
  return part ? &*part : nullptr;
}

// The first index not below `limit`, walking every row in stored order.
template <class Index>
std::optional<std::uint64_t> first_out_of_range(const core::BasicIndexRows<Index>& rows, std::uint64_t limit) {
  const auto entries = rows.entries();
  // Every index is in range nearly always: the largest is found without a way out of the loop
  // first, and the walk for the first one out is made only when there is one.
  std::uint64_t largest = 0;
  for (const std::uint64_t v : entries) largest = std::max(largest, v);
  if (entries.empty() || largest < limit) return std::nullopt;
  for (std::uint64_t v : entries) {
    if (v >= limit) return v;
  }
  return std::nullopt;
}

Result<void, OperationError> check_rings(const RingState& r, std::uint64_t atoms, std::uint64_t bonds) {
  constexpr std::string_view s = "rings";
  if (!r.initialized()) return fail(stale(s, "initialized", 0, 1));
  const core::CompactIndexRows& atom_rings = r.atom_rings();
  const core::CompactIndexRows& bond_rings = r.bond_rings();
  if (bond_rings.row_count() != atom_rings.row_count())
    return fail(stale(s, "ring_rows", bond_rings.row_count(), atom_rings.row_count()));
  if (r.relevant_cycle_count() || !r.atom_ring_families().empty() || !r.bond_ring_families().empty())
    return fail(stale(s, "ring_families", 1, 0));
  // Rows of equal sizes have equal offsets; only tables whose offsets differ are walked for the first
  // row that differs.
  if (!std::ranges::equal(atom_rings.offsets(), bond_rings.offsets())) {
    for (std::uint64_t i = 0; i < atom_rings.row_count(); ++i) {
      const std::uint64_t a = atom_rings.row(i).size();
      const std::uint64_t b = bond_rings.row(i).size();
      if (a != b) return fail(stale(s, "ring_size", b, a));
    }
  }
  // The member rows are built from the entries and have a row for every atom and bond a ring names,
  // so with no more rows than the counts every entry is in range; only a state with more is walked.
  if (r.atom_members().row_count() > atoms) {
    if (auto bad = first_out_of_range(atom_rings, atoms)) return fail(stale(s, "atom_id", *bad, atoms));
  }
  if (r.bond_members().row_count() > bonds) {
    if (auto bad = first_out_of_range(bond_rings, bonds)) return fail(stale(s, "bond_id", *bad, bonds));
  }
  return {};
}

Result<void, OperationError> check_ring_families(const RingState& r, std::uint64_t atoms, std::uint64_t bonds) {
  constexpr std::string_view s = "ring_families";
  if (!r.relevant_cycle_count() || !r.initialized()) return fail(stale(s, "initialized", 0, 1));
  const auto find_type = static_cast<std::uint64_t>(r.find_type());
  if (find_type != 0) return fail(stale(s, "find_type", find_type, 0));
  if (!r.atom_rings().empty() || !r.bond_rings().empty())
    return fail(stale(s, "ordinary_rings", r.atom_rings().row_count() + r.bond_rings().row_count(), 0));
  const core::IndexRows& atom_families = r.atom_ring_families();
  const core::IndexRows& bond_families = r.bond_ring_families();
  if (bond_families.row_count() != atom_families.row_count())
    return fail(stale(s, "family_rows", bond_families.row_count(), atom_families.row_count()));
  if (auto bad = first_out_of_range(atom_families, atoms)) return fail(stale(s, "atom_id", *bad, atoms));
  if (auto bad = first_out_of_range(bond_families, bonds)) return fail(stale(s, "bond_id", *bad, bonds));
  return {};
}

}  // namespace

Result<void, OperationError> validate_derived_cache(const DerivedCache& cache, std::uint64_t atom_count,
                                                    std::uint64_t bond_count) {
  const DerivedState valid = cache.validity_bit;

  QM_TRY(const ValenceAssignment* valence, present_part(cache.valence, valid.contains(k_state_valence), "valence"));
  if (valence) {
    if (valence->explicit_valence().size() != atom_count)
      return fail(stale("valence", "explicit_valence", valence->explicit_valence().size(), atom_count));
    if (valence->implicit_hydrogens().size() != atom_count)
      return fail(stale("valence", "implicit_hydrogens", valence->implicit_hydrogens().size(), atom_count));
  }

  QM_TRY(const RingState* rings, present_part(cache.rings, valid.contains(k_state_rings), "rings"));
  if (rings) QM_TRY_VOID(check_rings(*rings, atom_count, bond_count));

  QM_TRY(const RingState* families,
         present_part(cache.ring_families, valid.contains(k_state_ring_families), "ring_families"));
  if (families) QM_TRY_VOID(check_ring_families(*families, atom_count, bond_count));
  return {};
}

}  // namespace quillmere::facade
