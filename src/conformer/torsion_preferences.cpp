// The torsion-preference tables, their process-wide cache, the matching precedence and the
// basic-knowledge records, with the environment-switched traces of the matching.
#include "quillmere/conformer/torsion_preferences.hpp"

#include <array>
#include <charconv>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numbers>

#include "generated/torsion_preference_texts.hpp"
#include "quillmere/core/stereo/tetrahedral_sense.hpp"
#include "quillmere/search/prepared_target.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::conformer {

namespace {

using E = TorsionPreferenceError;
using types::Hybridization;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<std::int32_t> read_sign(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc{} || end != token.data() + token.size() || token.empty()) return std::nullopt;
  return value;
}

std::optional<double> read_constant(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc{} || end != token.data() + token.size() || token.empty()) return std::nullopt;
  return value;
}

struct TableCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const TorsionPatternTable>, std::less<>> tables;
};
TableCache& table_cache() {
  static TableCache cache;
  return cache;
}

// ---- traces ----------------------------------------------------------------------------------

bool trace_on(const char* variable, std::uint64_t atoms, std::uint64_t wanted) {
  if (atoms != wanted) return false;
  const char* value = std::getenv(variable);
  return value != nullptr && std::string_view(value) == "1";
}

template <class T>
std::string list_text(const T& values) {
  std::string out = "[";
  bool first = true;
  for (const auto& v : values) {
    if (!first) out += ", ";
    first = false;
    if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>) {
      char buffer[32];
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
      out.append(buffer, r.ptr);
    } else {
      out += std::to_string(v);
    }
  }
  return out + "]";
}

void trace_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct AcceptedTrace {
  std::uint64_t bond;
  std::array<std::int32_t, 4> atoms;
  const TorsionPattern& pattern;
  bool excluded;
  bool done;
};

std::string match_fields(const AcceptedTrace& t, bool flags) {
  std::string out = " bond_idx=" + std::to_string(t.bond) + " atoms=" + list_text(t.atoms) +
                    " torsion_idx=" + std::to_string(t.pattern.index) + " smarts=" + t.pattern.smarts +
                    " signs=" + list_text(t.pattern.signs) + " force_constants=" + list_text(t.pattern.force_constants);
  if (flags) {
    out += std::string(" excluded=") + (t.excluded ? "true" : "false");
    out += std::string(" already_done=") + (t.done ? "true" : "false");
  }
  return out;
}

void trace_accepted(std::uint64_t atoms, const AcceptedTrace& t) {
  if (trace_on("QUILLMERE_ROW16_TORSION_TRACE", atoms, 4)) trace_line("row16_torsion_match" + match_fields(t, false));
  if (trace_on("RDKIT_ROW34_TRACE", atoms, 44)) trace_line("row34_torsion_match" + match_fields(t, true));
  if (trace_on("QUILLMERE_ROW20_TORSION_MATCH_TRACE", atoms, 13))
    trace_line("row20_torsion_match" + match_fields(t, true));
  if (trace_on("RDKIT_ROW57_TRACE", atoms, 27)) trace_line("row57_torsion_match" + match_fields(t, true));
  if (trace_on("RDKIT_ROW61_TRACE", atoms, 26)) trace_line("row61_torsion_match" + match_fields(t, true));
}

// ---- matching --------------------------------------------------------------------------------

std::optional<std::uint64_t> bond_between(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  for (const model::Bond& bond : t.bonds()) {
    const auto begin = types::index(bond.begin);
    const auto end = types::index(bond.end);
    if ((begin == a && end == b) || (begin == b && end == a)) return types::index(bond.id);
  }
  return std::nullopt;
}

bool fixed(const EmbedWorkspace& workspace, std::uint64_t atom) {
  return atom < workspace.fixed_atoms.size() && workspace.fixed_atoms[atom] != 0;
}

void excluded_bonds(const core::SourceRingInfo& rings, std::vector<std::uint8_t>& excluded) {
  const auto& bond_rings = rings.bond_rings();
  const std::uint64_t count = bond_rings.row_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    for (std::uint64_t j = i + 1; j < count; ++j) {
      const auto ring_i = bond_rings[i];
      const auto ring_j = bond_rings[j];
      if (ring_i.size() > 8 && ring_j.size() > 8) continue;
      std::uint64_t shared = 0;
      for (const std::uint64_t b : ring_j)
        for (const std::uint64_t c : ring_i)
          if (b == c) {
            ++shared;
            break;
          }
      if (shared < 2) continue;
      if (ring_i.size() <= 8)
        for (const std::uint64_t b : ring_i)
          if (b < excluded.size()) excluded[b] = 1;
      if (ring_j.size() <= 8)
        for (const std::uint64_t b : ring_j)
          if (b < excluded.size()) excluded[b] = 1;
    }
  }
}

// The number of rings holding `bond` and the number of those of at most `size` atoms.
std::pair<std::size_t, std::size_t> rings_at_bond(const core::SourceRingInfo& rings, std::uint64_t bond,
                                                  std::size_t size) {
  if (bond >= rings.bond_members().row_count()) return {0, 0};
  std::size_t all = 0, small = 0;
  for (const std::uint64_t r : rings.bond_members()[bond]) {
    ++all;
    if (r < rings.atom_rings().row_count() && rings.atom_rings()[r].size() <= size) ++small;
  }
  return {all, small};
}

// Whether a trigonal atom is bonded to the centre of a fenestrane (four bonds, each shared by two
// rings) across a bond that two rings of at most five atoms share. Flat, it would have the ring
// beside its double bond twist by some sixty degrees at that bond, which no five-membered ring does:
// at the force-field minimum of the [5.5.5.5]fenestrane tetraene the centre's four neighbours lie
// a third of an angstrom out of their neighbours' plane.
bool beside_fenestrane_centre(const model::Topology& topology, const core::SourceRingInfo& rings,
                              std::span<const model::AdjacencyEntry> neighbors) {
  for (const auto& entry : neighbors) {
    if (rings_at_bond(rings, types::index(entry.bond), 5).second < 2) continue;
    const auto around = topology.adjacency().neighbors(types::index(entry.neighbor));
    if (around.size() != 4) continue;
    if (std::ranges::all_of(around, [&](const model::AdjacencyEntry& e) {
          return rings_at_bond(rings, types::index(e.bond), 5).first >= 2;
        }))
      return true;
  }
  return false;
}

// Whether a torsion term is lowest only where its four atoms lie in one plane: at 0 or 180 degrees
// and higher everywhere else (the double-bond and flat-ring terms, a cis ester's onefold term).
bool holds_flat(const std::array<std::int32_t, 6>& signs, const std::array<double, 6>& constants) {
  const auto energy = [&](double degrees) {
    double e = 0.0;
    for (std::size_t k = 0; k < 6; ++k)
      e += constants[k] * (1.0 + signs[k] * std::cos(static_cast<double>(k + 1) * degrees * std::numbers::pi / 180.0));
    return e;
  };
  const double lowest = std::min(energy(0.0), energy(180.0));
  for (int degrees = 10; degrees <= 350; ++degrees)
    if (std::abs(degrees - 180) >= 10 && !(energy(degrees) > lowest + 1e-9)) return false;
  return true;
}

// Whether `atom` lies in a ring that holds `bond`.
bool in_ring_of_bond(const core::SourceRingInfo& rings, std::uint64_t bond, std::uint64_t atom) {
  if (bond >= rings.bond_members().row_count()) return false;
  for (const std::uint64_t r : rings.bond_members()[bond])
    if (r < rings.atom_rings().row_count() &&
        std::ranges::find(rings.atom_rings()[r], atom) != rings.atom_rings()[r].end())
      return true;
  return false;
}

// Whether a flat torsion over this match would hold a trigonal atom that cannot be flat in one plane
// with its neighbour off the central bond's ring: an end of the bond marked in `pyramidal` whose
// outer atom lies in no ring of the bond while another of its neighbours does. A match through that
// neighbour holds the ring flat and leaves the atom its pyramid.
bool holds_off_ring_neighbour(const model::Topology& topology, const core::SourceRingInfo& rings,
                              const std::vector<std::uint8_t>& pyramidal, const std::array<std::uint64_t, 4>& a,
                              std::uint64_t bond) {
  for (const auto& [end, other, outer] : {std::array{a[1], a[2], a[0]}, std::array{a[2], a[1], a[3]}}) {
    if (pyramidal[end] == 0 || in_ring_of_bond(rings, bond, outer)) continue;
    for (const auto& entry : topology.adjacency().neighbors(end)) {
      const std::uint64_t n = types::index(entry.neighbor);
      if (n != other && n != outer && in_ring_of_bond(rings, bond, n)) return true;
    }
  }
  return false;
}

Result<void, E> match_experimental(const model::Topology& topology, const core::SourceRingInfo& rings,
                                   const search::PreparedTarget& prepared, const TorsionPatternTable& table,
                                   EmbedWorkspace& workspace, std::vector<std::uint8_t>& excluded,
                                   std::vector<std::uint8_t>& done, const std::vector<std::uint8_t>& pyramidal,
                                   std::vector<TorsionMatchDetail>* details) {
  const bool any_pyramidal = std::ranges::any_of(pyramidal, [](std::uint8_t p) { return p != 0; });
  const std::uint64_t atoms = topology.atom_count();
  const search::MatchTarget target = search::MatchTarget::of(topology, &rings, prepared.valence_rows());
  search::SubstructMatchParams params;
  params.max_matches = 1000;
  params.uniquify = false;
  params.recursion_possible = true;
  params.max_recursive_matches = 1000;
  params.num_threads = 1;
  const bool timing =
      trace_on("QUILLMERE_ROW34_TORSION_TIMING", atoms, 44) || trace_on("RDKIT_ROW64_TRACE", atoms, 106);
  for (const TorsionPattern& pattern : table) {
    if (!pattern.query) return fail(E::QueryBuildFailed{pattern.smarts, pattern.query_error});
    const bool flat = any_pyramidal && holds_flat(pattern.signs, pattern.force_constants);
    const bool trace349 = pattern.index == 349 && trace_on("RDKIT_ROW61_TRACE", atoms, 26);
    if (trace349)
      trace_line("row61_torsion349_begin smarts=" + pattern.smarts +
                 " query_atoms=" + std::to_string(pattern.query->atoms.size()) +
                 " query_bonds=" + std::to_string(pattern.query->bonds.size()));
    const auto start = std::chrono::steady_clock::now();
    auto matches = search::find_substruct_matches(target, *pattern.query, params, prepared);
    if (!matches) return fail(E::Match{std::move(matches).error()});
    if (timing) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.6f", elapsed);
      const std::string fields =
          " smarts=" + pattern.smarts + " elapsed=" + buffer + " matches=" + std::to_string(matches->size());
      if (elapsed >= 0.01 && trace_on("QUILLMERE_ROW34_TORSION_TIMING", atoms, 44))
        trace_line("row34_torsion_timing" + fields);
      if (trace_on("RDKIT_ROW64_TRACE", atoms, 106)) trace_line("row64_torsion_timing" + fields);
    }
    if (trace349)
      for (std::size_t m = 0; m < matches->size(); ++m)
        trace_line("row61_torsion349_raw_match idx=" + std::to_string(m) +
                   " atom_mapping=" + list_text((*matches)[m].atom_mapping));
    for (const search::MatchResult& match : *matches) {
      std::array<std::uint64_t, 4> a{};
      for (std::size_t k = 0; k < 4; ++k) a[k] = match.atom_mapping[pattern.mapped_atoms[k]];
      const auto bond = bond_between(topology, a[1], a[2]);
      if (!bond) return fail(E::MissingCentralBond{pattern.smarts, a[1], a[2]});
      const std::uint64_t b = *bond;
      if (excluded[b] != 0 || rings.bond_members()[b].size() >= 4) done[b] = 1;
      if (done[b] != 0) continue;
      if (fixed(workspace, a[0]) && fixed(workspace, a[1]) && fixed(workspace, a[2]) && fixed(workspace, a[3]))
        continue;
      if (flat && holds_off_ring_neighbour(topology, rings, pyramidal, a, b)) continue;
      const std::array<std::int32_t, 4> quad{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
                                             static_cast<std::int32_t>(a[2]), static_cast<std::int32_t>(a[3])};
      trace_accepted(atoms, AcceptedTrace{b, quad, pattern, excluded[b] != 0, done[b] != 0});
      if (details)
        details->push_back(TorsionMatchDetail{a, b, *pattern.query, pattern.smarts, pattern.force_constants,
                                              pattern.signs, pattern.index, pattern.mapped_atoms});
      done[b] = 1;
      workspace.exp_torsion_atoms.insert(workspace.exp_torsion_atoms.end(), quad.begin(), quad.end());
      workspace.exp_torsion_signs.push_back(pattern.signs);
      workspace.exp_torsion_force_constants.push_back(pattern.force_constants);
    }
  }
  return {};
}

// A trigonal centre that cannot be flat: one the molecule marks as a tetrahedral centre, a
// bridgehead of a bridged system of small rings that is no aromatic atom (every bond of it in such
// a ring pair, as in 2-quinuclidone's amide nitrogen), or a neighbour of a small fenestrane's
// centre (flagged in `fenestrane`). A planarity term there fails every attempt's planarity test.
// An aromatic ring stays flat, even where a small ring bridges it.
bool held_pyramidal(const model::Atom& atom, std::span<const model::AdjacencyEntry> neighbors,
                    const std::vector<std::uint8_t>& excluded, const std::vector<std::uint8_t>& fenestrane) {
  const types::ChiralTag tag = atom.properties.chiral_tag;
  if (tag == types::ChiralTag::TetrahedralCw || tag == types::ChiralTag::TetrahedralCcw) return true;
  if (atom.properties.is_aromatic) return false;
  if (fenestrane[types::index(atom.id)] != 0) return true;
  for (const auto& entry : neighbors) {
    const std::uint64_t b = types::index(entry.bond);
    if (b >= excluded.size() || excluded[b] == 0) return false;
  }
  return true;
}

// The sign of the volume (p0 - p3) . ((p1 - p3) x (p2 - p3)) that the tag of a tetrahedral centre
// asks of its neighbours taken in this order, the centre standing for an implicit hydrogen; 0 when
// the centre is untagged or the four are not its ligands.
int tagged_volume_sign(const model::Topology& topology, std::uint64_t centre,
                       const std::array<std::uint64_t, 4>& order) {
  const std::array<types::AtomId, 4> ligands{types::AtomId{order[0]}, types::AtomId{order[1]}, types::AtomId{order[2]},
                                             types::AtomId{order[3]}};
  const std::optional<bool> clockwise = core::clockwise_for(topology, types::AtomId{centre}, ligands);
  if (!clockwise) return 0;
  return *clockwise ? -1 : 1;
}

// The one neighbour of `atom` other than the three given, or the atom itself when it has three.
std::uint64_t fourth_of(const model::Topology& topology, std::uint64_t atom, std::uint64_t x, std::uint64_t y,
                        std::uint64_t z) {
  for (const auto& entry : topology.adjacency().neighbors(atom)) {
    const std::uint64_t n = types::index(entry.neighbor);
    if (n != x && n != y && n != z) return n;
  }
  return atom;
}

// True when two tagged centres next to each other in ring `r` also lie next to each other in
// another ring whose atoms beside them the tags put on opposite faces: a trans fusion, across which
// ring `r` cannot lie flat.
bool fused_trans(const model::Topology& topology, const core::SourceRingInfo& rings, std::uint64_t r) {
  const auto& atom_rings = rings.atom_rings();
  const auto ring = atom_rings[r];
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t u = ring[i], v = ring[(i + 1) % n], a = ring[(i + n - 1) % n], c = ring[(i + 2) % n];
    const auto bond = bond_between(topology, u, v);
    if (!bond || *bond >= rings.bond_members().row_count()) continue;
    for (const std::uint64_t s : rings.bond_members()[*bond]) {
      if (s == r || s >= atom_rings.row_count()) continue;
      const auto other = atom_rings[s];
      const std::size_t m = other.size();
      for (std::size_t j = 0; j < m; ++j) {
        const bool forward = other[j] == u && other[(j + 1) % m] == v;
        const bool backward = other[j] == v && other[(j + 1) % m] == u;
        if (!forward && !backward) continue;
        const std::uint64_t before = other[(j + m - 1) % m], after = other[(j + 2) % m];
        const std::uint64_t b = forward ? before : after, d = forward ? after : before;
        if (b == a || d == c) continue;
        // Looking down the bond, the ends' substituents eclipse when the fusion is cis: the volumes
        // of (this ring's atom, the other ring's, the fourth, the far end) then differ in sign.
        const int su = tagged_volume_sign(topology, u, {a, b, fourth_of(topology, u, v, a, b), v});
        const int sv = tagged_volume_sign(topology, v, {c, d, fourth_of(topology, v, u, c, d), u});
        if (su != 0 && su == sv) return true;
      }
    }
  }
  return false;
}

void basic_knowledge(const model::Topology& topology, const core::SourceRingInfo& rings, EmbedWorkspace& workspace,
                     const std::vector<std::uint8_t>& excluded, const std::vector<std::uint8_t>& fenestrane,
                     std::vector<std::uint8_t>& done) {
  const auto atoms = topology.atoms();
  const auto hybridization = [&](std::uint64_t a) { return atoms[a].properties.hybridization; };
  for (const model::Atom& atom : atoms) {
    const std::uint8_t z = atom.element.atomic_number();
    const std::uint64_t centre = types::index(atom.id);
    const auto neighbors = topology.adjacency().neighbors(centre);
    if ((z != 6 && z != 7 && z != 8) || atom.properties.hybridization != Hybridization::Sp2 || neighbors.size() != 3)
      continue;
    if (held_pyramidal(atom, neighbors, excluded, fenestrane)) continue;
    bool carbonyl = false;
    if (z == 6)
      for (const auto& entry : neighbors) {
        const auto n = types::index(entry.neighbor);
        if (atoms[n].element.atomic_number() == 8 && hybridization(n) == Hybridization::Sp2) carbonyl = true;
      }
    workspace.improper_atoms.insert(
        workspace.improper_atoms.end(),
        {static_cast<std::int32_t>(types::index(neighbors[0].neighbor)), static_cast<std::int32_t>(centre),
         static_cast<std::int32_t>(types::index(neighbors[1].neighbor)),
         static_cast<std::int32_t>(types::index(neighbors[2].neighbor)), static_cast<std::int32_t>(z),
         carbonyl ? 1 : 0});
  }
  const auto& atom_rings = rings.atom_rings();
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto ring = atom_rings[r];
    const std::size_t n = ring.size();
    if (n < 4 || n > 6) continue;
    // A cyclohexadiene fused trans at its saturated bond twists its diene; held flat, the fused ring
    // would have to take a torsion no five-membered ring reaches, and no attempt passed.
    if (fused_trans(topology, rings, r)) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t a = ring[i], b = ring[(i + 1) % n], c = ring[(i + 2) % n], d = ring[(i + 3) % n];
      const auto bond = bond_between(topology, b, c);
      if (!bond || done[*bond] != 0) continue;
      if (hybridization(a) != Hybridization::Sp2 || hybridization(b) != Hybridization::Sp2 ||
          hybridization(c) != Hybridization::Sp2 || hybridization(d) != Hybridization::Sp2)
        continue;
      done[*bond] = 1;
      workspace.exp_torsion_atoms.insert(workspace.exp_torsion_atoms.end(),
                                         {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                                          static_cast<std::int32_t>(c), static_cast<std::int32_t>(d)});
      workspace.exp_torsion_signs.push_back({1, -1, 1, 1, 1, 1});
      workspace.exp_torsion_force_constants.push_back({0.0, 100.0, 0.0, 0.0, 0.0, 0.0});
    }
  }
}

using AtomSet = std::vector<std::uint64_t>;  // ascending

std::size_t shared_count(const AtomSet& a, const AtomSet& b) {
  return static_cast<std::size_t>(
      std::ranges::count_if(a, [&](std::uint64_t x) { return std::ranges::binary_search(b, x); }));
}

// The planes the terms hold, each an atom set: a flat torsion or an improper holds its four atoms in
// one plane, and two planes with three atoms in common are one.
class HeldPlanes {
 public:
  // The planes with `four` held too, the plane that took them last.
  std::vector<AtomSet> with(const AtomSet& four) const {
    std::vector<AtomSet> out = planes_;
    AtomSet joined = four;
    for (bool merged = true; merged;) {
      merged = false;
      for (std::size_t i = 0; i < out.size();) {
        if (shared_count(out[i], joined) < 3) {
          ++i;
          continue;
        }
        AtomSet wider;
        std::ranges::set_union(out[i], joined, std::back_inserter(wider));
        joined = std::move(wider);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
      }
    }
    out.push_back(std::move(joined));
    return out;
  }
  void take(std::vector<AtomSet> planes) { planes_ = std::move(planes); }

 private:
  std::vector<AtomSet> planes_;
};

// Whether the last plane of `planes` (the one a new term joined) holds a protected centre and three
// of its neighbours.
bool flattens(const model::Topology& topology, const std::vector<std::uint8_t>& protect,
              const std::vector<AtomSet>& planes) {
  const AtomSet& plane = planes.back();
  for (const std::uint64_t centre : plane) {
    if (protect[centre] == 0) continue;
    std::size_t held = 0;
    for (const auto& entry : topology.adjacency().neighbors(centre))
      if (std::ranges::binary_search(plane, types::index(entry.neighbor))) ++held;
    if (held >= 3) return true;
  }
  return false;
}

// Flat torsions and impropers together can hold a marked tetrahedral centre in one plane with three
// of its neighbours: two fused rings held flat that meet at the centre, or a pyramidal sulfur whose
// double bond is held flat on the side of its ring and of its other substituent. No refinement then
// keeps the centre's hand (it squeezes the centre's bonds until it lies flat), and every attempt
// fails the final chirality checks. The terms are taken one by one, the impropers first and the
// torsions through a marked centre last, and a flat term that would lay a marked centre flat with
// the terms taken before it is dropped. Where nothing does, every term stays.
void free_tetrahedral_centres(const model::Topology& topology, EmbedWorkspace& workspace,
                              std::vector<TorsionMatchDetail>* details) {
  std::vector<std::uint8_t> protect(topology.atom_count(), 0);
  bool any = false;
  for (const model::Atom& atom : topology.atoms()) {
    const types::ChiralTag tag = atom.properties.chiral_tag;
    if ((tag == types::ChiralTag::TetrahedralCw || tag == types::ChiralTag::TetrahedralCcw) &&
        topology.adjacency().neighbors(types::index(atom.id)).size() >= 3) {
      protect[types::index(atom.id)] = 1;
      any = true;
    }
  }
  if (!any) return;
  const std::size_t count = workspace.exp_torsion_signs.size();
  const auto four_of = [](std::span<const std::int32_t> atoms) {
    AtomSet four(atoms.begin(), atoms.begin() + 4);
    std::ranges::sort(four);
    return four;
  };
  // Through a linear atom three of a torsion's atoms lie on a line, which holds no plane. Most
  // torsions share a few sets of coefficients, each judged once.
  std::map<std::pair<std::array<std::int32_t, 6>, std::array<double, 6>>, bool> judged;
  const auto holds_plane = [&](std::size_t t) {
    for (std::size_t k = 0; k < 4; ++k)
      if (topology.atoms()[static_cast<std::uint64_t>(workspace.exp_torsion_atoms[4 * t + k])]
              .properties.hybridization == Hybridization::Sp)
        return false;
    const auto key = std::pair{workspace.exp_torsion_signs[t], workspace.exp_torsion_force_constants[t]};
    const auto found = judged.find(key);
    if (found != judged.end()) return found->second;
    return judged.emplace(key, holds_flat(key.first, key.second)).first->second;
  };
  std::vector<std::size_t> through;
  std::vector<std::size_t> other;
  for (std::size_t t = 0; t < count; ++t) {
    if (!holds_plane(t)) continue;
    const auto atoms = std::span(workspace.exp_torsion_atoms).subspan(4 * t, 4);
    (std::ranges::any_of(atoms, [&](std::int32_t a) { return protect[static_cast<std::uint64_t>(a)] != 0; }) ? through
                                                                                                             : other)
        .push_back(t);
  }
  if (through.empty() && other.empty()) return;
  HeldPlanes planes;
  const auto try_take = [&](const AtomSet& four) {
    auto next = planes.with(four);
    if (flattens(topology, protect, next)) return false;
    planes.take(std::move(next));
    return true;
  };
  std::vector<std::uint8_t> kept_improper(workspace.improper_atoms.size() / 6, 1);
  for (std::size_t r = 0; r < kept_improper.size(); ++r)
    kept_improper[r] = try_take(four_of(std::span(workspace.improper_atoms).subspan(6 * r, 4))) ? 1 : 0;
  std::vector<std::uint8_t> kept(count, 1);
  for (const auto* group : {&other, &through})
    for (const std::size_t t : *group)
      kept[t] = try_take(four_of(std::span(workspace.exp_torsion_atoms).subspan(4 * t, 4))) ? 1 : 0;

  if (std::ranges::find(kept_improper, 0) != kept_improper.end()) {
    std::vector<std::int32_t> impropers;
    for (std::size_t r = 0; r < kept_improper.size(); ++r)
      if (kept_improper[r] != 0)
        impropers.insert(impropers.end(), workspace.improper_atoms.begin() + static_cast<std::ptrdiff_t>(6 * r),
                         workspace.improper_atoms.begin() + static_cast<std::ptrdiff_t>(6 * r + 6));
    workspace.improper_atoms = std::move(impropers);
  }
  if (std::ranges::find(kept, 0) == kept.end()) return;
  // The experimental torsions come first, each with its detail; the flat-ring torsions after them.
  const std::size_t with_details = details != nullptr ? details->size() : 0;
  std::size_t out = 0;
  for (std::size_t t = 0; t < count; ++t) {
    if (kept[t] == 0) continue;
    for (std::size_t k = 0; k < 4; ++k)
      workspace.exp_torsion_atoms[4 * out + k] = workspace.exp_torsion_atoms[4 * t + k];
    workspace.exp_torsion_signs[out] = workspace.exp_torsion_signs[t];
    workspace.exp_torsion_force_constants[out] = workspace.exp_torsion_force_constants[t];
    if (t < with_details && out != t) (*details)[out] = std::move((*details)[t]);
    ++out;
  }
  if (details != nullptr) {
    std::size_t kept_details = 0;
    for (std::size_t t = 0; t < with_details; ++t) kept_details += kept[t];
    details->erase(details->begin() + static_cast<std::ptrdiff_t>(kept_details), details->end());
  }
  workspace.exp_torsion_atoms.resize(4 * out);
  workspace.exp_torsion_signs.resize(out);
  workspace.exp_torsion_force_constants.resize(out);
}

}  // namespace

Result<TorsionPatternTable, TorsionPreferenceError> compile_torsion_table(std::string_view text) {
  TorsionPatternTable table;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = end == std::string_view::npos ? text.substr(at) : text.substr(at, end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    const auto tokens = tokens_of(line);
    if (tokens.empty()) return fail(E::MissingSmartsPattern{std::string(line)});
    TorsionPattern pattern;
    pattern.smarts = std::string(tokens[0]);
    for (std::size_t k = 0; k < 6; ++k) {
      if (1 + 2 * k >= tokens.size()) return fail(E::IncompleteParameterLine{std::string(line)});
      const auto sign = read_sign(tokens[1 + 2 * k]);
      if (!sign) return fail(E::InvalidIntegerToken{std::string(tokens[1 + 2 * k]), std::string(line)});
      if (2 + 2 * k >= tokens.size()) return fail(E::IncompleteParameterLine{std::string(line)});
      const auto constant = read_constant(tokens[2 + 2 * k]);
      if (!constant) return fail(E::InvalidFloatToken{std::string(tokens[2 + 2 * k]), std::string(line)});
      pattern.signs[k] = *sign;
      pattern.force_constants[k] = *constant;
    }
    auto query = search::parse_smarts(pattern.smarts);
    if (query) {
      for (std::size_t q = 0; q < query->atoms.size(); ++q) {
        const auto map = query->atoms[q].properties.atom_map;
        if (map && *map >= 1 && *map <= 4) pattern.mapped_atoms[*map - 1] = q;
      }
      pattern.query = *std::move(query);
    } else {
      pattern.query_error = query.error().message();
    }
    pattern.index = table.size();
    table.push_back(std::move(pattern));
  }
  return table;
}

Result<std::shared_ptr<const TorsionPatternTable>, TorsionPreferenceError> torsion_table_for(std::uint32_t et_version,
                                                                                             bool small_rings,
                                                                                             bool macrocycles) {
  std::string text;
  if (et_version == 1) {
    // The version-1 table is published only as a journal supplement: only a build given it has it.
    if (detail::k_torsion_preferences_v1.empty())
      return fail(E::InvalidParameterSourceFormat{"ETKDG version 1 torsion preferences"});
    text = detail::k_torsion_preferences_v1;
  } else if (et_version == 2) {
    text = detail::k_torsion_preferences_v2;
  } else {
    return fail(E::InvalidExperimentalTorsionVersion{et_version});
  }
  if (small_rings) text += detail::k_torsion_preferences_small_rings;
  if (macrocycles) text += detail::k_torsion_preferences_macrocycles;
  TableCache& cache = table_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto hit = cache.tables.find(text); hit != cache.tables.end()) return hit->second;
  }
  // Compiled outside the lock: two callers that miss together both compile, the first insert wins.
  QM_TRY(TorsionPatternTable compiled, compile_torsion_table(text));
  auto shared = std::make_shared<const TorsionPatternTable>(std::move(compiled));
  std::lock_guard lock(cache.mutex);
  return cache.tables.try_emplace(std::move(text), std::move(shared)).first->second;
}

Result<void, TorsionPreferenceError> match_torsion_preferences(
    const model::Topology& topology, const core::SourceRingInfo& rings, const core::ValenceRows& valence,
    EmbedWorkspace& workspace, const TorsionPreferenceOptions& options, std::vector<TorsionMatchDetail>* details) {
  if (details) details->clear();
  if (topology.atom_count() == 0) return fail(E::EmptyMolecule{});
  workspace.exp_torsion_atoms.clear();
  workspace.exp_torsion_signs.clear();
  workspace.exp_torsion_force_constants.clear();
  workspace.improper_atoms.clear();
  auto prepared = search::prepare_match_target(topology, rings, search::ValenceRowsView::of(valence));
  if (!prepared) return fail(E::PreparedTarget{std::move(prepared).error()});
  std::vector<std::uint8_t> excluded(topology.bond_count(), 0);
  std::vector<std::uint8_t> done(topology.bond_count(), 0);
  excluded_bonds(rings, excluded);
  // The trigonal atoms beside a small fenestrane's centre, which neither step holds flat.
  std::vector<std::uint8_t> fenestrane(topology.atom_count(), 0);
  if (options.use_exp_torsion_angle_prefs || options.use_basic_knowledge) {
    for (const model::Atom& atom : topology.atoms()) {
      const auto neighbors = topology.adjacency().neighbors(types::index(atom.id));
      if (neighbors.size() == 3 && !atom.properties.is_aromatic && beside_fenestrane_centre(topology, rings, neighbors))
        fenestrane[types::index(atom.id)] = 1;
    }
  }
  if (options.use_exp_torsion_angle_prefs) {
    QM_TRY(const auto table,
           torsion_table_for(options.et_version, options.use_small_ring_torsions, options.use_macrocycle_torsions));
    QM_TRY_VOID(match_experimental(topology, rings, *prepared, *table, workspace, excluded, done, fenestrane, details));
  }
  if (options.use_basic_knowledge) basic_knowledge(topology, rings, workspace, excluded, fenestrane, done);
  free_tetrahedral_centres(topology, workspace, details);
  if (trace_on("RDKIT_ROW61_TRACE", topology.atom_count(), 26)) {
    std::string angles = "[";
    for (std::size_t t = 0; t < workspace.exp_torsion_signs.size(); ++t) {
      if (t != 0) angles += ", ";
      angles += "(" + list_text(workspace.exp_torsion_signs[t]) + ", " +
                list_text(workspace.exp_torsion_force_constants[t]) + ")";
    }
    trace_line("row61_details exp_torsion_atoms=" + list_text(workspace.exp_torsion_atoms) +
               " exp_torsion_angles=" + angles + "] improper_atoms=" + list_text(workspace.improper_atoms));
  }
  return {};
}

}  // namespace quillmere::conformer
