// Charge-separation, organometallic and chirality clean-up on working copies.
#include "quillmere/core/sanitize/cleanup.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "graph/valence_orders.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/model/property_keys.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace {

using errors::RankingError;
using errors::StereoError;
using errors::ValenceError;
using model::Topology;
using types::BondOrder;
using types::ChiralTag;

constexpr std::uint8_t k_n = 7, k_o = 8, k_c = 6, k_p = 15;

[[nodiscard]] std::uint8_t z_of(const Topology& t, AtomId a) noexcept { return t.atom(a).element.atomic_number(); }

[[nodiscard]] Result<std::int32_t, ValenceError> lenient_valence(const Topology& t, AtomId a) {
  const ValenceGraph graph(t);
  return compute_explicit_valence(graph, a, k_lenient);
}

// Whether `lenient_valence` may come to `at_least` or more, from the bond orders alone. The
// explicit valence is the bond shares and hydrogens (an aromatic atom's rounded down), taken to the
// next whole number from a half, so below `at_least` - 0.5 it stays under; counting every share at
// both ends only raises the bound. A bond that gives no valence answers yes: the count then runs
// and reports it. For the topologies the clean-up is given, which are valid.
[[nodiscard]] bool may_reach_valence(const Topology& t, AtomId a, std::uint32_t at_least) noexcept {
  std::uint64_t halves = 2 * std::uint64_t{t.atom(a).properties.explicit_hydrogens};
  for (const model::AdjacencyEntry& e : t.neighbors(a)) {
    const BondOrder order = t.bond(e.bond).order;
    if (!bond_order_gives_valence(order)) return true;
    halves += bond_order_share_halves(order);
  }
  return halves + 1 >= 2 * std::uint64_t{at_least};
}

// Noble gases, H and F never take a dative bond to a metal here.
[[nodiscard]] bool takes_no_dative(std::uint8_t z) noexcept { return z == 1 || z == 2 || z == 9 || z == 10; }

using types::is_dative;

void separate_charges(Topology& w, AtomId centre, BondId bond, AtomId partner, BondOrder to) {
  w.mutable_bond_field(bond, &model::Bond::order) = to;
  w.mutable_atom_field(centre, &model::AtomProperties::formal_charge) =
      static_cast<std::int8_t>(w.atom(centre).properties.formal_charge + 1);
  w.mutable_atom_field(partner, &model::AtomProperties::formal_charge) =
      static_cast<std::int8_t>(w.atom(partner).properties.formal_charge - 1);
}

// Every write goes through `separate_charges` or the halogen oxides' loop, each of which notes it.
[[nodiscard]] Result<void, ValenceError> cleanup_charge_separation(Topology& w, bool& changed) {
  const std::uint64_t n = w.atom_count();
  const auto separate = [&](AtomId centre, BondId bond, AtomId partner, BondOrder to) {
    separate_charges(w, centre, bond, partner, to);
    changed = true;
  };
  // Made at the first five-valent nitrogen: most molecules have none.
  std::vector<std::uint8_t> five_valent_n;

  // N(=O)=O and similar: one N=O becomes [N+]-[O-].
  for (std::uint64_t i = 0; i < n; ++i) {
    const AtomId k{i};
    if (z_of(w, k) != k_n || w.atom(k).properties.formal_charge != 0 || !may_reach_valence(w, k, 5)) continue;
    QM_TRY(const std::int32_t ev, lenient_valence(w, k));
    if (ev != 5) continue;
    if (five_valent_n.empty()) five_valent_n.assign(n, 0);
    five_valent_n[i] = 1;
    for (const model::AdjacencyEntry& e : w.neighbors(k)) {
      if (z_of(w, e.neighbor) == k_o && w.atom(e.neighbor).properties.formal_charge == 0 &&
          w.bond(e.bond).order == BondOrder::Double) {
        separate(k, e.bond, e.neighbor, BondOrder::Single);
        break;
      }
    }
  }
  // Azides written N=N#N: the triple bond becomes N=[N+]=[N-].
  for (std::uint64_t i = 0; i < five_valent_n.size(); ++i) {
    if (!five_valent_n[i]) continue;
    const AtomId j{i};
    for (const model::AdjacencyEntry& e : w.neighbors(j)) {
      if (z_of(w, e.neighbor) == k_n && w.atom(e.neighbor).properties.formal_charge == 0 &&
          w.bond(e.bond).order == BondOrder::Triple) {
        separate(j, e.bond, e.neighbor, BondOrder::Double);
        break;
      }
    }
  }
  // Phosphorus ylide-like oxides and neutral halogen oxides.
  for (std::uint64_t i = 0; i < n; ++i) {
    const AtomId k{i};
    const std::uint8_t z = z_of(w, k);
    if (z == k_p) {
      if (w.atom(k).properties.formal_charge != 0 || !may_reach_valence(w, k, 5)) continue;
      QM_TRY(const std::int32_t ev, lenient_valence(w, k));
      if (ev != 5 || w.neighbors(k).size() != 3) continue;
      std::optional<model::AdjacencyEntry> oxygen;
      bool double_to_chain = false;
      for (const model::AdjacencyEntry& e : w.neighbors(k)) {
        const std::uint8_t nz = z_of(w, e.neighbor);
        const bool is_double = w.bond(e.bond).order == BondOrder::Double;
        if (nz == k_o && w.atom(e.neighbor).properties.formal_charge == 0 && is_double) oxygen = e;
        if ((nz == k_c || nz == k_n) && w.neighbors(e.neighbor).size() >= 2 && is_double) double_to_chain = true;
      }
      if (oxygen && double_to_chain) separate(k, oxygen->bond, oxygen->neighbor, BondOrder::Single);
    } else if (z == 17 || z == 35 || z == 53) {
      // Each of 3, 5 and 7 is at least 3.
      if (!may_reach_valence(w, k, 3)) continue;
      QM_TRY(const std::int32_t ev, lenient_valence(w, k));
      if (w.atom(k).properties.formal_charge != 0 || (ev != 3 && ev != 5 && ev != 7)) continue;
      const auto row = w.neighbors(k);
      if (!std::all_of(row.begin(), row.end(),
                       [&](const model::AdjacencyEntry& e) { return z_of(w, e.neighbor) == k_o; })) {
        continue;
      }
      std::int8_t separated = 0;
      for (const model::AdjacencyEntry& e : row) {
        if (w.bond(e.bond).order != BondOrder::Double) continue;
        w.mutable_bond_field(e.bond, &model::Bond::order) = BondOrder::Single;
        w.mutable_atom_field(e.neighbor, &model::AtomProperties::formal_charge) = -1;
        ++separated;
      }
      w.mutable_atom_field(k, &model::AtomProperties::formal_charge) = separated;
      // The charge was 0, so writing no separation back changes nothing.
      if (separated != 0) changed = true;
    }
  }
  return {};
}

// The hypervalence test comes first, so a structural valence failure is reported whatever the element.
[[nodiscard]] Result<bool, ValenceError> dative_candidate(const Topology& w, AtomId a) {
  QM_TRY(const bool hypervalent, is_hypervalent_nonmetal(w, a));
  return hypervalent && !takes_no_dative(z_of(w, a));
}

[[nodiscard]] std::uint64_t dative_bond_count(const Topology& w, AtomId metal) {
  std::uint64_t count = 0;
  for (const model::AdjacencyEntry& e : w.neighbors(metal)) count += is_dative(w.bond(e.bond).order) ? 1u : 0u;
  return count;
}

[[nodiscard]] bool has_single_bond_to_metal(const Topology& w, AtomId a) {
  for (const model::AdjacencyEntry& e : w.neighbors(a)) {
    if (w.bond(e.bond).order == BondOrder::Single && !is_nonmetal(z_of(w, e.neighbor))) return true;
  }
  return false;
}

// Without a metal no atom has a single bond to one, so nothing converts; the per-atom valence
// tests below are then needed only for the failures they report, which come from a bond order that
// gives no valence or a nonmetal charged past the periodic table.
[[nodiscard]] bool nothing_to_convert(const Topology& w) {
  for (const model::Atom& a : w.atoms()) {
    const std::uint8_t z = a.element.atomic_number();
    if (!is_nonmetal(z) || int{z} - int{a.properties.formal_charge} > 118) return false;
  }
  for (const model::Bond& b : w.bonds())
    if (!bond_order_gives_valence(b.order)) return false;
  return true;
}

// With `wrote`, sets it when a bond is made dative (its order and ends change).
[[nodiscard]] Result<void, RankingError> cleanup_organometallics(Topology& w, bool* wrote) {
  if (nothing_to_convert(w)) return {};
  const std::uint64_t n = w.atom_count();
  bool any = false;
  for (std::uint64_t i = 0; i < n && !any; ++i) {
    const AtomId a{i};
    auto candidate = dative_candidate(w, a);
    if (!candidate) return fail(RankingError::Valence{std::move(candidate).error()});
    any = *candidate && has_single_bond_to_metal(w, a);
  }
  if (!any) return {};  // no ranking needed when nothing can convert

  const RankOptions options{.break_ties = true,
                            .include_chirality = true,
                            .include_isotopes = true,
                            .include_atom_maps = true,
                            .include_chiral_presence = false,
                            .include_stereo_groups = true,
                            .chirality_refinement = true,
                            .gate_ring_stereo = true};
  auto ranked = rank_graph_atoms(w, options);
  if (!ranked) return fail(RankingError::CanonicalRank{std::move(ranked).error()});
  const AtomRanks& ranks = *ranked;

  std::vector<std::uint64_t> order(n);
  for (std::uint64_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t x, std::uint64_t y) { return ranks[x] < ranks[y]; });

  struct MetalChoice {
    AtomId metal;
    std::uint64_t datives;
    std::uint32_t rank;
  };
  std::vector<MetalChoice> metals;
  for (std::uint64_t i : order) {
    const AtomId a{i};
    auto candidate = dative_candidate(w, a);
    if (!candidate) return fail(RankingError::Valence{std::move(candidate).error()});
    if (!*candidate) continue;
    metals.clear();
    for (const model::AdjacencyEntry& e : w.neighbors(a)) {
      if (w.bond(e.bond).order == BondOrder::Single && !is_nonmetal(z_of(w, e.neighbor))) {
        metals.push_back({e.neighbor, dative_bond_count(w, e.neighbor), ranks[index(e.neighbor)]});
      }
    }
    if (metals.empty()) continue;
    std::stable_sort(metals.begin(), metals.end(), [](const MetalChoice& x, const MetalChoice& y) {
      if (x.datives != y.datives) return x.datives < y.datives;
      return x.rank > y.rank;
    });
    const AtomId m = metals.front().metal;
    for (const model::AdjacencyEntry& e : w.neighbors(a)) {
      if (e.neighbor != m) continue;
      // The dative bond points from the donor to the metal; only its ends trade places.
      auto turned = w.edit_bond(e.bond, [&](model::Bond& b) {
        b.order = BondOrder::Dative;
        b.begin = a;
        b.end = m;
      });
      if (!turned) return fail(RankingError::InvalidTopology{std::move(turned).error()});
      if (wrote != nullptr) *wrote = true;
      break;
    }
  }
  return {};
}

struct GeometryLimit {
  ChiralTag tag;
  std::uint64_t max_neighbors;
  std::uint32_t max_permutation;
};
constexpr std::array<GeometryLimit, 3> k_geometry_limits{{
    {ChiralTag::SquarePlanar, 4, 3},
    {ChiralTag::TrigonalBipyramidal, 5, 20},
    {ChiralTag::Octahedral, 6, 30},
}};
constexpr std::uint32_t k_tetrahedral_max_permutation = 2;

[[nodiscard]] Result<void, StereoError> reset_permutation(Topology& w, AtomId a) {
  auto set = w.edit_atom(a, [](model::Atom& atom) { atom.properties.set_chiral_permutation(0); });
  if (!set) return fail(StereoError::InvalidTopology{std::move(set).error()});
  if (auto put = w.mutable_atom_field(a, &model::AtomProperties::props)
                     .insert(types::PropertyText(model::keys::k_chiral_permutation),
                             model::PropertyValue::of_string(types::PropertyText("0")));
      !put) {
    return fail(StereoError::AtomProperty{model::to_atom_property_error(std::move(put).error())});
  }
  return {};
}

[[nodiscard]] bool permutation_above(const model::Atom& atom, std::uint32_t max) noexcept {
  return atom.properties.chiral_permutation() && *atom.properties.chiral_permutation() > max;
}

}  // namespace

Result<bool, ValenceError> is_hypervalent_nonmetal(const Topology& topology, AtomId atom) {
  if (index(atom) >= topology.atom_count()) {
    return fail(ValenceError::AtomOutOfRange{atom, topology.atom_count()});
  }
  const model::Atom& row = topology.atom(atom);
  if (!is_nonmetal(row.element.atomic_number())) return false;
  const ValenceGraph graph(topology);
  QM_TRY(const std::int32_t ev, compute_explicit_valence(graph, atom, k_lenient));
  const int effective = int{row.element.atomic_number()} - int{row.properties.formal_charge};
  if (effective <= 0) return false;
  if (effective > 118) {
    return fail(ValenceError::PeriodicTableLookup{static_cast<std::uint8_t>(std::min(effective, 255)), "valences"});
  }
  QM_TRY(const auto list, element_valence_list(static_cast<std::uint8_t>(effective)));
  if (list.empty()) return fail(ValenceError::PeriodicTableLookup{static_cast<std::uint8_t>(effective), "valences"});
  const std::int32_t max_valence = list.back();
  QM_TRY(const std::int32_t ih, compute_implicit_hydrogens(graph, atom, ev, k_lenient));
  if (max_valence <= 0) return false;
  if (ev > max_valence) return true;
  const std::uint64_t connections =
      topology.neighbors(atom).size() + row.properties.explicit_hydrogens + static_cast<std::uint64_t>(std::max(ih, 0));
  return ev == max_valence && connections == 4 && row.properties.is_aromatic;
}

Result<void, RankingError> cleanup_topology_in_place(Topology& w, bool cleanup, bool organometallics, bool* changed) {
  if (cleanup) {
    bool wrote = false;
    if (auto done = cleanup_charge_separation(w, wrote); !done)
      return fail(RankingError::Valence{std::move(done).error()});
    if (changed != nullptr && wrote) *changed = true;
  }
  if (organometallics) QM_TRY_VOID(cleanup_organometallics(w, changed));
  return {};
}

Result<Topology, RankingError> cleanup_topology(const Topology& topology, bool cleanup, bool organometallics) {
  Topology w = topology.clone();
  QM_TRY_VOID(cleanup_topology_in_place(w, cleanup, organometallics));
  return w;
}

namespace {

// A nitrogen with three neighbours held by a small bicycle keeps its pyramid even when its lone pair
// is conjugated (the nitrogens of Troger's base): its tag stands whatever hybridization was
// perceived. An aromatic or macrocyclic bridgehead is flat.
bool is_locked_nitrogen(const Topology& w, AtomId atom, const ValenceRows& rows, const SourceRingInfo* given,
                        std::optional<SourceRingInfo>& found) {
  const model::Atom& a = w.atom(atom);
  if (a.element.atomic_number() != 7 || w.neighbors(atom).size() != 3) return false;
  const std::int64_t h = std::int64_t{a.properties.explicit_hydrogens} +
                         (a.properties.no_implicit ? 0 : std::max(0, rows.implicit_hydrogens[index(atom)]));
  if (h != 0) return false;
  const SourceRingInfo* rings = given;
  if (rings == nullptr || !rings->initialized()) {
    if (!found) {
      auto computed = compute_ring_info_for_topology(w, false);
      // Without rings no atom can be shown to be a bridgehead; the tag goes as it would have.
      if (!computed) return false;
      found = *std::move(computed);
    }
    rings = &*found;
  }
  return is_small_bicycle_bridgehead(w, atom, *rings);
}

// A three-connected sulfur or selenium without hydrogens whose bonds leave it a lone pair (explicit
// valence 4, or 3 with a positive charge: a sulfoxide, a sulfonium) is pyramidal whatever
// hybridization its conjugated bonds gave it, as in the aromatic ring of `[O-][s+]1ccc2ccccc21`:
// its tag stands, as the stereo candidate tests take it.
bool is_pyramidal_chalcogen(const Topology& w, AtomId atom, const ValenceRows& rows) {
  const model::Atom& a = w.atom(atom);
  const unsigned z = a.element.atomic_number();
  if ((z != 16 && z != 34) || w.neighbors(atom).size() != 3 || a.properties.explicit_hydrogens != 0) return false;
  const std::uint64_t i = index(atom);
  if (!a.properties.no_implicit && rows.implicit_hydrogens[i] != 0) return false;
  const std::int32_t valence = rows.explicit_valence[i];
  return valence == 4 || (valence == 3 && a.properties.formal_charge == 1);
}

}  // namespace

Result<void, StereoError> cleanup_chirality_in_place(Topology& w, const ValenceRows& rows,
                                                     const SourceRingInfo* rings) {
  const std::uint64_t n = w.atom_count();
  if (rows.explicit_valence.size() != n) {
    return fail(StereoError::InvalidValence{"explicit_valence", rows.explicit_valence.size(), n});
  }
  if (rows.implicit_hydrogens.size() != n) {
    return fail(StereoError::InvalidValence{"implicit_hydrogens", rows.implicit_hydrogens.size(), n});
  }
  // One pass finds whether any value is negative; only then are the rows walked for the first.
  std::int32_t signs = 0;
  for (std::uint64_t i = 0; i < n; ++i) signs |= rows.explicit_valence[i] | rows.implicit_hydrogens[i];
  if (signs < 0) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (rows.explicit_valence[i] < 0) {
        return fail(StereoError::InvalidValenceValue{"explicit_valence", AtomId{i}, rows.explicit_valence[i]});
      }
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (rows.implicit_hydrogens[i] < 0) {
        return fail(StereoError::InvalidValenceValue{"implicit_hydrogens", AtomId{i}, rows.implicit_hydrogens[i]});
      }
    }
  }

  bool tetrahedral_removed = false;
  std::optional<SourceRingInfo> found_rings;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Read through the const row and written through the tag's own field, so a molecule whose
    // tags all stand keeps the validation mark.
    const model::Atom& atom = w.atom(AtomId{i});
    const auto& p = atom.properties;
    const auto clear_tag = [&] {
      w.mutable_atom_field(AtomId{i}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
    };
    switch (p.chiral_tag) {
      case ChiralTag::TetrahedralCw:
      case ChiralTag::TetrahedralCcw:
      case ChiralTag::Tetrahedral:
        if (p.hybridization != types::Hybridization::Sp3 && !is_pyramidal_chalcogen(w, AtomId{i}, rows) &&
            !is_locked_nitrogen(w, AtomId{i}, rows, rings, found_rings)) {
          clear_tag();
          tetrahedral_removed = true;
        } else if (p.chiral_tag == ChiralTag::Tetrahedral && permutation_above(atom, k_tetrahedral_max_permutation)) {
          QM_TRY_VOID(reset_permutation(w, AtomId{i}));
        }
        break;
      case ChiralTag::SquarePlanar:
      case ChiralTag::TrigonalBipyramidal:
      case ChiralTag::Octahedral: {
        const auto limit = std::find_if(k_geometry_limits.begin(), k_geometry_limits.end(),
                                        [&](const GeometryLimit& g) { return g.tag == p.chiral_tag; });
        const std::uint64_t around = w.neighbors(AtomId{i}).size() + p.explicit_hydrogens +
                                     (p.no_implicit ? 0u : static_cast<std::uint64_t>(rows.implicit_hydrogens[i]));
        if (around < 2 || around > limit->max_neighbors) {
          clear_tag();
        } else if (permutation_above(atom, limit->max_permutation)) {
          QM_TRY_VOID(reset_permutation(w, AtomId{i}));
        }
        break;
      }
      case ChiralTag::Unspecified:
      case ChiralTag::Other:
      case ChiralTag::Allene:
        break;
    }
  }
  if (tetrahedral_removed) {
    if (auto kept = cleanup_stereo_groups(w); !kept) return fail(StereoError::InvalidTopology{std::move(kept).error()});
  }
  return {};
}

Result<Topology, StereoError> cleanup_chirality(const Topology& topology, const ValenceRows& rows) {
  Topology w = topology.clone();
  QM_TRY_VOID(cleanup_chirality_in_place(w, rows));
  return w;
}

}  // namespace quillmere::core
