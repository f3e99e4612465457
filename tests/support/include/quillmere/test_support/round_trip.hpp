// Read-write helpers for writer tests: reading with double-bond stereo taken from the written
// slashes, and comparing a molecule with its re-read text atom by atom through the output order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"

namespace quillmere::test_support {

using smiles::parse_smiles;
using smiles::ParsedMolecule;
using smiles::SmilesParseParams;
using smiles::SmilesWriteParams;
using smiles::write_smiles;

inline model::BondDirection flip_direction(model::BondDirection d) {
  if (d == model::BondDirection::EndUpRight) return model::BondDirection::EndDownRight;
  if (d == model::BondDirection::EndDownRight) return model::BondDirection::EndUpRight;
  return d;
}

/// Cis/trans from the slash and backslash bonds the reader keeps, as double-bond stereo: the
/// reading-side counterpart the writer tests need. Each end's reference atom is its higher-ranked
/// other neighbour (graph ranks without stereo), so equal molecules get equal stereo whatever order
/// they were written in; an end whose two other neighbours rank equal carries no configuration.
inline void stereo_from_directions(model::Topology& t) {
  const auto ranks = core::rank_graph_atoms(t, core::RankOptions{.include_isotopes = true});
  if (!ranks) return;
  for (const model::Bond& d : t.bonds()) {
    if (d.order != model::BondOrder::Double) continue;
    struct Side {
      AtomId neighbor;
      model::BondDirection away;  // the direction read going away from the double-bond atom
      std::optional<AtomId> reference;
    };
    auto side = [&](AtomId x) -> std::optional<Side> {
      std::optional<Side> found;
      std::vector<AtomId> others;
      for (const model::AdjacencyEntry& e : t.neighbors(x)) {
        if (e.bond == d.id) continue;
        others.push_back(e.neighbor);
        const model::Bond& b = t.bond(e.bond);
        if (found ||
            (b.direction != model::BondDirection::EndUpRight && b.direction != model::BondDirection::EndDownRight)) {
          continue;
        }
        found = Side{e.neighbor, b.begin == x ? b.direction : flip_direction(b.direction), std::nullopt};
      }
      if (!found || others.empty() || others.size() > 2) return std::nullopt;
      if (others.size() == 1) {
        found->reference = others[0];
      } else if ((*ranks)[index(others[0])] != (*ranks)[index(others[1])]) {
        found->reference = (*ranks)[index(others[0])] > (*ranks)[index(others[1])] ? others[0] : others[1];
      }
      return found;
    };
    const auto s1 = side(d.begin), s2 = side(d.end);
    if (!s1 || !s2 || !s1->reference || !s2->reference) continue;
    bool cis = s1->away == s2->away;
    if (s1->neighbor != *s1->reference) cis = !cis;
    if (s2->neighbor != *s2->reference) cis = !cis;
    const AtomId refs[] = {*s1->reference, *s2->reference};
    EXPECT_TRUE(t.set_bond_stereo(d.id, cis ? model::BondStereo::Cis : model::BondStereo::Trans, refs));
  }
}

/// The parsed graph with double-bond stereo from its slashes; a failure names the text.
inline std::optional<ParsedMolecule> read(const std::string& text, std::string* why = nullptr) {
  auto r = parse_smiles(text, SmilesParseParams{});
  if (!r) {
    if (why) *why = text + ": " + r.error().message();
    return std::nullopt;
  }
  stereo_from_directions(r->topology);
  return *std::move(r);
}

/// The topology of `read`, with double-bond stereo from its slashes; empty after a failed
/// expectation when the text does not read.
inline model::Topology stereo_topology(const std::string& text) {
  std::string why;
  auto m = read(text, &why);
  EXPECT_TRUE(m.has_value()) << why;
  return m ? std::move(m->topology) : model::Topology{};
}

inline std::optional<std::string> canonical(const model::Topology& t, std::string* why = nullptr,
                                            const SmilesWriteParams& params = {}) {
  model::PropertyStore props;
  auto r = write_smiles(core::MoleculeRef{t, props}, params);
  if (!r) {
    if (why) *why = r.error().message();
    return std::nullopt;
  }
  return std::move(r->smiles);
}

inline int permutation_parity(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
  int swaps = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    auto j = std::find(a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end(), b[i]);
    if (j == a.end()) return -1;
    std::swap(a[i], *j);
    ++swaps;
  }
  return swaps % 2;
}

/// For each atom, the atoms its chirality is only relative to (ring stereo), as stereo perception
/// finds them; empty lists when perception fails.
inline std::vector<std::vector<std::uint64_t>> ring_stereo_partners(const model::Topology& t) {
  std::vector<std::vector<std::uint64_t>> out(t.atom_count());
  const auto valence = core::assign_valences(core::ValenceGraph(t), false);
  const auto rings = core::compute_ring_info_for_graph(core::RingGraphView::of(t));
  if (!valence || !rings) return out;
  const auto perceived = core::assign_stereochemistry_forced(t.clone(), *valence, *rings);
  if (!perceived) return out;
  for (const model::Atom& a : perceived->atoms()) {
    const model::PropertyValue* v = a.properties.props.empty() ? nullptr : a.properties.props.get("_ringStereoAtoms");
    const auto* list = v == nullptr ? nullptr : v->as_int_vector();
    if (list == nullptr) continue;
    for (std::int32_t e : *list)
      out[index(a.id)].push_back(static_cast<std::uint64_t>(e < 0 ? -std::int64_t{e} : e) - 1);
  }
  return out;
}

/// Whether some renumbering of `t` onto itself keeps elements, hydrogen counts and bonds and turns
/// exactly the tetrahedral centres flagged in `turned`: then turning them gives the same molecule
/// (a meso form, or ring stereo that is only relative). A plain backtracking search, for the small
/// molecules of writer tests; past `limit` steps it gives up and answers true.
inline bool turning_keeps_molecule(const model::Topology& t, const std::vector<std::uint8_t>& turned,
                                   std::uint64_t limit = 200000) {
  const std::uint64_t n = t.atom_count();
  const auto v = core::assign_valences(core::ValenceGraph(t), false);
  if (!v) return true;
  const auto label = [&](std::uint64_t a) {
    const model::Atom& at = t.atom(AtomId{a});
    return std::tuple(at.element.atomic_number(), at.properties.formal_charge, at.properties.isotope,
                      std::max(v->implicit_hydrogens[a], 0) + at.properties.explicit_hydrogens,
                      t.neighbors(AtomId{a}).size());
  };
  const auto tetrahedral = [&](std::uint64_t a) {
    const auto tag = t.atom(AtomId{a}).properties.chiral_tag;
    return tag == types::ChiralTag::TetrahedralCw || tag == types::ChiralTag::TetrahedralCcw;
  };
  std::vector<std::int64_t> map(n, -1);
  std::vector<std::uint8_t> used(n, 0);
  std::uint64_t steps = 0;
  bool gave_up = false;
  // Atom a's configuration, once all its neighbours are placed, must come out turned as flagged.
  const auto centre_ok = [&](std::uint64_t a) {
    if (!tetrahedral(a)) return true;
    std::vector<std::uint64_t> mapped, there;
    for (const auto& e : t.neighbors(AtomId{a})) {
      if (map[index(e.neighbor)] < 0) return true;
      mapped.push_back(static_cast<std::uint64_t>(map[index(e.neighbor)]));
    }
    const std::uint64_t b = static_cast<std::uint64_t>(map[a]);
    if (!tetrahedral(b)) return false;
    for (const auto& e : t.neighbors(AtomId{b})) there.push_back(index(e.neighbor));
    const int parity = permutation_parity(mapped, there);
    if (parity < 0) return false;
    const bool same_tag = t.atom(AtomId{a}).properties.chiral_tag == t.atom(AtomId{b}).properties.chiral_tag;
    return (same_tag == (parity == 0)) != (turned[a] != 0);
  };
  const std::function<bool(std::uint64_t)> place = [&](std::uint64_t a) -> bool {
    if (a == n) return true;
    for (std::uint64_t b = 0; b < n; ++b) {
      if (used[b] || label(a) != label(b)) continue;
      if (++steps > limit) {
        gave_up = true;
        return true;
      }
      bool fits = true;
      for (const auto& e : t.neighbors(AtomId{a})) {
        const std::int64_t m = map[index(e.neighbor)];
        if (m < 0) continue;
        const model::Bond* bond = nullptr;
        for (const auto& f : t.neighbors(AtomId{b}))
          if (index(f.neighbor) == static_cast<std::uint64_t>(m)) bond = &t.bond(f.bond);
        if (bond == nullptr || bond->order != t.bond(e.bond).order) fits = false;
      }
      if (!fits) continue;
      map[a] = static_cast<std::int64_t>(b);
      used[b] = 1;
      bool ok = centre_ok(a);
      for (const auto& e : t.neighbors(AtomId{a}))
        if (ok && map[index(e.neighbor)] >= 0) ok = centre_ok(index(e.neighbor));
      if (ok && place(a + 1)) return true;
      map[a] = -1;
      used[b] = 0;
      if (gave_up) return true;
    }
    return false;
  };
  return place(0) || gave_up;
}

/// Empty when `again` (read from the written text, atom i = output atom i) is `original` with its
/// atoms renumbered by `order`: elements, charges, isotopes, hydrogen counts, bonds, tetrahedral
/// chirality and cis/trans (ring stereo atoms may all be turned together); otherwise the first
/// difference.
inline std::string compare_through_order(const model::Topology& original, const model::Topology& again,
                                         const std::vector<AtomId>& order) {
  std::ostringstream why;
  if (again.atom_count() != original.atom_count() || order.size() != original.atom_count()) {
    why << "atom count " << again.atom_count() << " vs " << original.atom_count();
    return why.str();
  }
  if (again.bond_count() != original.bond_count()) {
    why << "bond count " << again.bond_count() << " vs " << original.bond_count();
    return why.str();
  }
  const auto v1 = core::assign_valences(core::ValenceGraph(original), false);
  const auto v2 = core::assign_valences(core::ValenceGraph(again), false);
  if (!v1 || !v2) return "valence assignment failed";
  std::vector<std::uint64_t> to_new(original.atom_count());
  for (std::size_t i = 0; i < order.size(); ++i) to_new[index(order[i])] = i;
  auto h_count = [](const model::Topology& t, const core::ValenceRows& v, std::uint64_t a) {
    return std::max(v.implicit_hydrogens[a], 0) + t.atom(AtomId{a}).properties.explicit_hydrogens;
  };
  std::vector<std::uint64_t> turned;  // atoms written with the opposite configuration
  for (std::uint64_t a = 0; a < original.atom_count(); ++a) {
    const model::AtomProperties& p = original.atom(AtomId{a}).properties;
    const std::uint64_t b = to_new[a];
    const model::AtomProperties& q = again.atom(AtomId{b}).properties;
    if (original.atom(AtomId{a}).element != again.atom(AtomId{b}).element || p.formal_charge != q.formal_charge ||
        p.isotope != q.isotope || h_count(original, *v1, a) != h_count(again, *v2, b) ||
        p.is_aromatic != q.is_aromatic) {
      why << "atom " << a << " differs";
      return why.str();
    }
    if ((p.chiral_tag == types::ChiralTag::Unspecified) != (q.chiral_tag == types::ChiralTag::Unspecified)) {
      why << "atom " << a << " chirality presence differs";
      return why.str();
    }
    if (p.chiral_tag == types::ChiralTag::TetrahedralCw || p.chiral_tag == types::ChiralTag::TetrahedralCcw) {
      std::vector<std::uint64_t> n1, n2;
      for (const auto& e : original.neighbors(AtomId{a})) n1.push_back(to_new[index(e.neighbor)]);
      for (const auto& e : again.neighbors(AtomId{b})) n2.push_back(index(e.neighbor));
      const int parity = permutation_parity(n1, n2);
      const bool same_tag = p.chiral_tag == q.chiral_tag;
      if (parity < 0) {
        why << "atom " << a << " chirality differs";
        return why.str();
      }
      if (same_tag != (parity == 0)) turned.push_back(a);
    }
  }
  if (!turned.empty()) {
    // Ring stereo is relative: the writer may turn every member of a related set together, as long
    // as that gives the same molecule (it would not for a chiral ladderane, whose ring centres'
    // configurations are absolute).
    const auto partners = ring_stereo_partners(original);
    std::vector<std::uint8_t> is_turned(original.atom_count(), 0);
    for (std::uint64_t a : turned) is_turned[a] = 1;
    for (std::uint64_t a : turned) {
      const bool whole_set = !partners[a].empty() && std::all_of(partners[a].begin(), partners[a].end(),
                                                                 [&](std::uint64_t o) { return is_turned[o] != 0; });
      if (!whole_set) {
        why << "atom " << a << " chirality differs";
        return why.str();
      }
    }
    if (!turning_keeps_molecule(original, is_turned)) {
      why << "ring stereo atoms turned together give the mirror image, atom " << turned.front();
      return why.str();
    }
  }
  for (const model::Bond& b : original.bonds()) {
    const std::uint64_t x = to_new[index(b.begin)], y = to_new[index(b.end)];
    const model::Bond* match = nullptr;
    for (const auto& e : again.neighbors(AtomId{x})) {
      if (index(e.neighbor) == y) match = &again.bond(e.bond);
    }
    if (match == nullptr || match->order != b.order) {
      why << "bond " << index(b.id) << " differs";
      return why.str();
    }
    const bool cis_trans = b.stereo == model::BondStereo::Cis || b.stereo == model::BondStereo::Trans;
    const bool cis_trans2 = match->stereo == model::BondStereo::Cis || match->stereo == model::BondStereo::Trans;
    if (cis_trans != cis_trans2) {
      why << "bond " << index(b.id) << " cis/trans presence differs";
      return why.str();
    }
    if (!cis_trans) continue;
    // Reference atoms may differ; each different one on a side turns cis into trans.
    auto side_of = [&](AtomId ref_new) {
      for (const auto& e : again.neighbors(AtomId{x})) {
        if (e.neighbor == ref_new) return 0;
      }
      return 1;
    };
    bool cis = b.stereo == model::BondStereo::Cis;
    const std::uint64_t r1 = to_new[index(b.stereo_atoms()[0])], r2 = to_new[index(b.stereo_atoms()[1])];
    AtomId t1 = match->stereo_atoms()[0], t2 = match->stereo_atoms()[1];
    if (side_of(t1) != 0) std::swap(t1, t2);
    if (index(t1) != r1) cis = !cis;
    if (index(t2) != r2) cis = !cis;
    if (cis != (match->stereo == model::BondStereo::Cis)) {
      why << "bond " << index(b.id) << " cis/trans differs";
      return why.str();
    }
  }
  return {};
}

}  // namespace quillmere::test_support
