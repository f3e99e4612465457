// Double-bond candidates: candidate rings, fused systems, fully fused rings and the per-atom
// valence decision of whether an atom still wants a double bond.
#include "aromaticity/kekule_candidates.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"

namespace quillmere::core::detail {
namespace {

using errors::RingError;
using errors::ValenceError;
using types::BondOrder;

// Elements whose formal charge enters the target valence with the opposite sign: a cation of these
// has fewer bonds to give, like boron in a borate anion has more.
constexpr auto k_early_elements = [] {
  std::array<bool, 119> t{};
  const auto span = [&](int a, int b) {
    for (int z = a; z <= b; ++z) t[static_cast<std::size_t>(z)] = true;
  };
  span(3, 5);
  span(11, 13);
  span(19, 22);
  span(30, 32);
  span(37, 41);
  span(48, 51);
  span(55, 61);
  span(72, 73);
  span(80, 83);
  span(87, 93);
  span(104, 118);
  return t;
}();

// Whole-bond valence contribution to `atom`; aromatic and one-and-a-half count 2 here. nullopt for
// the orders valence cannot count.
[[nodiscard]] std::optional<std::int32_t> order_contribution(const model::Bond& b, AtomId atom) noexcept {
  switch (b.order) {
    case BondOrder::Unspecified:
    case BondOrder::Ionic:
    case BondOrder::Hydrogen:
    case BondOrder::Zero:
      return 0;
    case BondOrder::Single:
      return 1;
    case BondOrder::DativeOne:
    case BondOrder::Dative:
      return b.end == atom ? 1 : 0;
    case BondOrder::Double:
    case BondOrder::OneAndHalf:
    case BondOrder::Aromatic:
      return 2;
    case BondOrder::Triple:
    case BondOrder::TwoAndHalf:
      return 3;
    case BondOrder::Quadruple:
    case BondOrder::ThreeAndHalf:
      return 4;
    case BondOrder::Quintuple:
    case BondOrder::FourAndHalf:
      return 5;
    case BondOrder::Hextuple:
    case BondOrder::FiveAndHalf:
      return 6;
    case BondOrder::ThreeCenter:
    case BondOrder::DativeLeft:
    case BondOrder::DativeRight:
    case BondOrder::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

// Checked signed 32-bit arithmetic: an overflow names the quantity and the atom.
struct Checked {
  AtomId atom;
  [[nodiscard]] Result<std::int32_t, KekulizeError> add(std::int64_t a, std::int64_t b, std::string_view field) const {
    const std::int64_t s = a + b;
    if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max()) {
      return fail(KekulizeError::IntegerOverflow{.atom = atom, .field = field});
    }
    return static_cast<std::int32_t>(s);
  }
};

[[nodiscard]] std::int8_t row_byte(std::span<const std::int32_t> row, std::uint64_t i) noexcept {
  return i < row.size() ? static_cast<std::int8_t>(row[i]) : std::int8_t{-1};
}

}  // namespace

bool aromatic_like(const model::Topology& t, AtomId a) noexcept {
  if (t.atom(a).properties.is_aromatic) return true;
  for (const auto& e : t.neighbors(a)) {
    const auto& b = t.bond(e.bond);
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  }
  return false;
}

Result<IndexRows, KekulizeError> candidate_systems(const model::Topology& t,
                                                   std::span<const std::uint8_t> atom_selection,
                                                   std::span<const std::uint8_t> bond_selection,
                                                   std::span<const std::uint8_t> wedge_start,
                                                   const SourceRingInfo& rings) {
  const auto& atom_rings = rings.atom_rings();
  IndexRows ring_atoms;  // candidate rings, rotated
  IndexRows ring_bonds;
  std::vector<std::uint64_t> atoms;
  std::vector<std::uint64_t> bonds;
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto ring = atom_rings.row(r);
    if (ring.empty()) continue;
    bool all_selected = true;
    bool real_atom = false;
    for (std::uint64_t a : ring) {
      all_selected = all_selected && atom_selection[a] != 0;
      real_atom = real_atom || !t.atom(AtomId{a}).element.is_dummy();
    }
    if (!all_selected || !real_atom) continue;
    // A ring starts at its first wedge-start atom, so the search meets wedged bonds in a fixed place.
    std::size_t start = 0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      if (wedge_start[ring[k]]) {
        start = k;
        break;
      }
    }
    atoms.clear();
    for (std::size_t k = 0; k < ring.size(); ++k) atoms.push_back(ring[(start + k) % ring.size()]);
    bonds.clear();
    bool bonds_selected = true;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      const AtomId u{atoms[k]};
      const AtomId v{atoms[(k + 1) % atoms.size()]};
      std::optional<BondId> found;
      for (const auto& e : t.neighbors(u)) {
        if (e.neighbor == v) {
          found = e.bond;
          break;
        }
      }
      if (!found) return fail(KekulizeError::RingFinding{RingError::ExpectedBondNotFound{.begin = u, .end = v}});
      bonds.push_back(index(*found));
      bonds_selected = bonds_selected && bond_selection[index(*found)] != 0;
    }
    if (!bonds_selected) continue;
    ring_atoms.push_row(atoms);
    ring_bonds.push_row(bonds);
  }

  // Rings are neighbours when they share a bond. The depth-first walk takes, at each step, the
  // lowest-numbered unvisited neighbour of the ring on top of its stack; that ring is the lowest
  // unvisited entry among the ring lists of its bonds. Each bond keeps a cursor past its visited
  // rings, which only moves forward, so the walk costs the size of the ring state: rings that all
  // share a bond (the equal rings around one macrocycle) would give neighbour lists of every pair.
  const std::uint64_t nr = ring_atoms.row_count();
  std::vector<std::uint64_t> per_bond_count(t.bond_count() + 1, 0);
  for (std::uint64_t r = 0; r < nr; ++r) {
    for (std::uint64_t b : ring_bonds.row(r)) ++per_bond_count[b + 1];
  }
  for (std::size_t k = 1; k < per_bond_count.size(); ++k) per_bond_count[k] += per_bond_count[k - 1];
  std::vector<std::uint64_t> rings_of_bond(per_bond_count.back());  // ascending within each bond
  std::vector<std::uint64_t> cursor(per_bond_count.begin(), per_bond_count.end() - 1);
  {
    std::vector<std::uint64_t> fill = cursor;
    for (std::uint64_t r = 0; r < nr; ++r) {
      for (std::uint64_t b : ring_bonds.row(r)) rings_of_bond[fill[b]++] = r;
    }
  }
  std::vector<std::uint8_t> ring_visited(nr, 0);
  const auto next_neighbour = [&](std::uint64_t ring) {
    std::uint64_t best = nr;
    for (std::uint64_t b : ring_bonds.row(ring)) {
      std::uint64_t& k = cursor[b];
      while (k < per_bond_count[b + 1] && ring_visited[rings_of_bond[k]]) ++k;
      if (k < per_bond_count[b + 1]) best = std::min(best, rings_of_bond[k]);
    }
    return best;
  };

  IndexRows systems;
  std::vector<std::uint8_t> atom_seen(t.atom_count(), 0);
  std::vector<std::uint64_t> stack;
  std::vector<std::uint64_t> system_rings;
  for (std::uint64_t start = 0; start < nr; ++start) {
    if (ring_visited[start]) continue;
    system_rings.assign(1, start);
    ring_visited[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::uint64_t next = next_neighbour(stack.back());
      if (next == nr) {
        stack.pop_back();
        continue;
      }
      ring_visited[next] = 1;
      system_rings.push_back(next);
      stack.push_back(next);
    }
    atoms.clear();
    for (std::uint64_t r : system_rings) {
      for (std::uint64_t a : ring_atoms.row(r)) {
        if (!atom_seen[a]) {
          atom_seen[a] = 1;
          atoms.push_back(a);
        }
      }
    }
    for (std::uint64_t a : atoms) atom_seen[a] = 0;
    systems.push_row(atoms);
  }
  return systems;
}

std::vector<std::uint8_t> fully_fused_rings(const model::Topology& t, const SourceRingInfo& rings) {
  const auto& atom_rings = rings.atom_rings();
  const auto& members = rings.atom_members();
  std::vector<std::uint8_t> flags(atom_rings.row_count(), 1);
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    for (std::uint64_t a : atom_rings.row(r)) {
      const std::uint64_t in = a < members.row_count() ? members.row(a).size() : 0;
      if (in == 1 && aromatic_like(t, AtomId{a})) {
        flags[r] = 0;
        break;
      }
    }
  }
  return flags;
}

Result<SystemAnalysis, KekulizeError> analyse_system(
    model::Topology& working, std::span<const std::uint64_t> system, const ValenceRows& valence,
    const SourceRingInfo& rings, std::span<const std::uint8_t> fully_fused, std::span<const std::uint8_t> settled,
    std::span<const std::uint8_t> shared, std::span<std::uint8_t> candidates, std::span<std::uint8_t> visited) {
  SystemAnalysis out;
  // The marks are the caller's, kept across its systems so that a molecule of many small systems
  // does not clear a row of every atom for each; only this system's atoms are marked, and every
  // way out clears them.
  struct ClearMarks {
    std::span<const std::uint64_t> system;
    std::span<std::uint8_t> marks;
    ~ClearMarks() {
      for (std::uint64_t a : system) marks[a] = 0;
    }
  } const clear_marks{system, visited};
  std::vector<BondId> candidate_bonds;
  const auto& members = rings.atom_members();

  for (std::uint64_t ai : system) {
    const AtomId a{ai};
    const model::Atom& atom = working.atom(a);
    visited[ai] = 1;
    const bool dummy = atom.element.is_dummy();
    if (!dummy && !aromatic_like(working, a)) {
      out.done.push_back(static_cast<std::uint32_t>(ai));
      continue;
    }
    // A spiro atom whose aromatic bonds all lie in a later system takes its double bond there.
    if (!dummy && ai < shared.size() && shared[ai] != 0) {
      bool inside = false;
      for (const auto& e : working.neighbors(a)) {
        const model::Bond& b = working.bond(e.bond);
        const bool placed = index(b.id) < settled.size() && settled[index(b.id)] != 0;
        if (!placed && b.is_aromatic && std::find(system.begin(), system.end(), index(e.neighbor)) != system.end())
          inside = true;
      }
      if (!inside) {
        out.done.push_back(static_cast<std::uint32_t>(ai));
        continue;
      }
    }
    const Checked ck{a};
    std::int32_t visited_neighbours = 0;
    std::int32_t candidate_sum = 0;
    std::int32_t ignored = 0;
    for (const auto& e : working.neighbors(a)) {
      const model::Atom& n = working.atom(e.neighbor);
      if (!n.element.is_dummy() && !n.properties.is_aromatic && visited[index(e.neighbor)]) ++visited_neighbours;
      const model::Bond& b = working.bond(e.bond);
      // A spiro atom shared with an earlier system already holds the double bond that system
      // gave it; clearing that bond here would leave the earlier ring one double bond short.
      const bool placed = index(b.id) < settled.size() && settled[index(b.id)] != 0;
      if (!placed && b.is_aromatic &&
          (b.order == BondOrder::Single || b.order == BondOrder::Double || b.order == BondOrder::Aromatic)) {
        QM_TRY(candidate_sum, ck.add(candidate_sum, 1, "candidate bond-order sum"));
        candidate_bonds.push_back(b.id);
        continue;
      }
      const auto contribution = order_contribution(b, a);
      if (!contribution) {
        return fail(KekulizeError::Valence{ValenceError::BadBondType{.bond = b.id, .order = b.order}});
      }
      if (*contribution == 0) {
        QM_TRY(ignored, ck.add(ignored, 1, "ignored-neighbor count"));
      } else {
        QM_TRY(candidate_sum, ck.add(candidate_sum, *contribution, "candidate bond-order sum"));
      }
    }

    std::int32_t ring_count = 0;
    std::int32_t fused = 0;
    if (ai < members.row_count()) {
      for (std::uint64_t r : members.row(ai)) {
        ++ring_count;
        if (r < fully_fused.size() && fully_fused[r]) ++fused;
      }
    }
    if (dummy && visited_neighbours < ring_count && fused < ring_count) {
      candidates[ai] = 1;
      out.questions.push_back(static_cast<std::uint32_t>(ai));
      continue;
    }

    const auto& p = atom.properties;
    const std::int8_t implicit_row = row_byte(valence.implicit_hydrogens, ai);
    QM_TRY(const std::int32_t h, ck.add(p.explicit_hydrogens, implicit_row, "total hydrogen count"));
    QM_TRY(const std::int32_t e, ck.add(candidate_sum, h, "candidate bond-order and hydrogen sum"));
    const std::uint8_t z = atom.element.atomic_number();
    std::int32_t c = p.formal_charge;
    if (k_early_elements[z]) c = -c;
    if (z == 6 && c > 0) c = -c;
    auto list_r = element_valence_list(z);
    if (!list_r) return fail(KekulizeError::Valence{std::move(list_r).error()});
    const auto list = *list_r;
    QM_TRY(std::int32_t target, ck.add(list[0], c, "charged default valence"));
    // A charge that leaves an atom fewer than four outer electrons leaves it bonding with each of
    // them, as boron does ([N+2] and [P+2] take three bonds, not five): aromaticity counts it so,
    // and a target past that gave its ring no Kekule form. A carbon cation is the case above.
    if (!k_early_elements[z] && p.formal_charge > 0) {
      const std::int32_t left = periodic_table().row(atom.element).outer_electrons - p.formal_charge;
      if (left >= 0 && left < 4) target = left;
    }

    const std::int8_t ev = row_byte(valence.explicit_valence, ai);
    if (ev < 0) return fail(KekulizeError::Valence{ValenceError::ExplicitValenceCacheNotInitialized{.atom = a}});
    if (!p.no_implicit && implicit_row < 0) {
      return fail(KekulizeError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{.atom = a}});
    }
    const std::int32_t v = ev + (p.no_implicit ? 0 : implicit_row);
    const std::int32_t radicals = p.radical_electrons;
    const std::uint64_t deg = working.neighbors(a).size();
    if (deg > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return fail(KekulizeError::IntegerOverflow{.atom = a, .field = "atom degree"});
    }
    QM_TRY(const std::int32_t g0, ck.add(static_cast<std::int64_t>(deg), implicit_row, "total degree"));
    QM_TRY(const std::int32_t g, ck.add(g0, -std::int64_t{ignored}, "total degree"));

    if (v > target) {
      for (std::size_t k = 1; k < list.size() && list[k] > 0; ++k) {
        QM_TRY(target, ck.add(list[k], c, "charged alternate valence"));
        if (v <= target) break;
      }
    }
    // Group 15 atoms with a double bond out of the ring (nitro-like N, P and As) take five bonds.
    if (v == 5 && e == 4 && target == 3 && radicals == 0 && g == 3 && c == 0 && h == 0 &&
        (z == 7 || z == 15 || z == 33)) {
      target = 5;
    }
    if (g + radicals >= target) continue;
    if (target == radicals + e + 1 || (radicals == 0 && p.no_implicit && target == e + 2)) candidates[ai] = 1;
  }
  for (BondId b : candidate_bonds) working.mutable_bond_field(b, &model::Bond::order) = BondOrder::Single;
  return out;
}

}  // namespace quillmere::core::detail
