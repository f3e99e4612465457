// Non-tetrahedral stereo classes: the class definitions, the position-exchange tables derived from
// them at compile time, trans partners and ideal angles.
#include "quillmere/core/stereo/stereo_classes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace quillmere::core {
namespace {

using types::ChiralTag;

// Each class is kept as its definition (which neighbour position sits where), and the exchange
// tables are derived from the definitions by the compiler, so a mistyped table entry cannot exist:
// only a mistyped definition, which the checks below against known rows would catch.

// Square planar: positions 0-3 around the square; each class named by its two trans pairs, given
// as the trans partner of every position.
constexpr std::array<std::array<std::uint8_t, 4>, k_sp_classes> k_sp_partner = {{
    {2, 3, 0, 1},  // 1: 0-2, 1-3
    {1, 0, 3, 2},  // 2: 0-1, 2-3
    {3, 2, 1, 0},  // 3: 0-3, 1-2
}};

// Trigonal bipyramidal: the axial positions and the sense in which the equatorial positions, in
// increasing order, turn when seen from the first axial position (true: anticlockwise, "@").
struct TbClass {
  std::uint8_t axial_first, axial_second;
  bool anticlockwise;
};
constexpr std::array<TbClass, k_tb_classes> k_tb = {{
    {0, 4, true},  {0, 4, false}, {0, 3, true}, {0, 3, false}, {0, 2, true},  {0, 2, false}, {0, 1, true},
    {0, 1, false}, {1, 4, true},  {1, 3, true}, {1, 4, false}, {1, 3, false}, {1, 2, true},  {1, 2, false},
    {2, 4, true},  {2, 3, true},  {3, 4, true}, {3, 4, false}, {2, 3, false}, {2, 4, false},
}};

// Octahedral: the position trans to position 0, and the other four anticlockwise as seen from
// position 0, starting with the smallest.
struct OhClass {
  std::uint8_t trans_to_first;
  std::array<std::uint8_t, 4> ring;
};
constexpr std::array<OhClass, k_oh_classes> k_oh = {{
    {5, {1, 2, 3, 4}}, {5, {1, 4, 3, 2}}, {4, {1, 2, 3, 5}}, {5, {1, 2, 4, 3}}, {4, {1, 2, 5, 3}}, {3, {1, 2, 4, 5}},
    {3, {1, 2, 5, 4}}, {5, {1, 3, 2, 4}}, {4, {1, 3, 2, 5}}, {5, {1, 4, 2, 3}}, {4, {1, 5, 2, 3}}, {3, {1, 4, 2, 5}},
    {3, {1, 5, 2, 4}}, {5, {1, 3, 4, 2}}, {4, {1, 3, 5, 2}}, {4, {1, 5, 3, 2}}, {3, {1, 4, 5, 2}}, {3, {1, 5, 4, 2}},
    {2, {1, 3, 4, 5}}, {2, {1, 3, 5, 4}}, {2, {1, 4, 3, 5}}, {2, {1, 5, 3, 4}}, {2, {1, 4, 5, 3}}, {2, {1, 5, 4, 3}},
    {1, {2, 3, 4, 5}}, {1, {2, 3, 5, 4}}, {1, {2, 4, 3, 5}}, {1, {2, 5, 3, 4}}, {1, {2, 4, 5, 3}}, {1, {2, 5, 4, 3}},
}};

// An arrangement is the geometric slot of every position. Exchanging positions i and j moves the
// neighbour at i into slot[j] and vice versa; the class of the result is read back by `classify`.
template <std::size_t N>
using Slots = std::array<std::uint8_t, N>;

constexpr std::uint32_t classify_sp(const Slots<4>& partner) {
  for (std::uint32_t c = 0; c < k_sp_classes; ++c)
    if (k_sp_partner[c] == partner) return c + 1;
  return 0;
}

// Slots of the bipyramid: 0 top, 1 bottom, 2-4 the equator anticlockwise seen from the top.
constexpr Slots<5> tb_slots(const TbClass& c) {
  Slots<5> s{};
  s[c.axial_first] = 0;
  s[c.axial_second] = 1;
  std::uint8_t k = 0;
  for (std::uint8_t p = 0; p < 5; ++p) {
    if (p == c.axial_first || p == c.axial_second) continue;
    s[p] = static_cast<std::uint8_t>(2 + k++);
  }
  if (!c.anticlockwise) {  // equator read clockwise: exchange the last two equatorial positions
    std::uint8_t last = 0, before = 0;
    for (std::uint8_t p = 0; p < 5; ++p) {
      if (s[p] == 3) before = p;
      if (s[p] == 4) last = p;
    }
    s[before] = 4;
    s[last] = 3;
  }
  return s;
}

constexpr std::uint32_t classify_tb(const Slots<5>& s) {
  std::uint8_t axial[2]{}, equatorial[3]{};
  std::uint8_t na = 0, ne = 0;
  for (std::uint8_t p = 0; p < 5; ++p) {
    if (s[p] < 2) {
      axial[na++] = p;
    } else {
      equatorial[ne++] = static_cast<std::uint8_t>(s[p] - 2);
    }
  }
  // The equatorial slots in position order are a rotation of 0 1 2 (anticlockwise from the top)
  // exactly when they form an even permutation; seen from the bottom the sense reverses.
  const bool even = (equatorial[0] + 1) % 3 == equatorial[1];
  const bool anticlockwise = (s[axial[0]] == 0) == even;
  for (std::uint32_t c = 0; c < k_tb_classes; ++c)
    if (k_tb[c].axial_first == axial[0] && k_tb[c].axial_second == axial[1] && k_tb[c].anticlockwise == anticlockwise)
      return c + 1;
  return 0;
}

// Slots of the octahedron as unit vectors: 0 +z, 1 -z, 2 +x, 3 +y, 4 -x, 5 -y. Seen from a vertex
// v, the anticlockwise successor of a vertex u on its equator is v x u.
struct Vec {
  int x, y, z;
  constexpr bool operator==(const Vec&) const = default;
};
constexpr std::array<Vec, 6> k_oh_vertex = {{{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}};

constexpr Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

constexpr std::uint8_t vertex_of(Vec v) {
  for (std::uint8_t k = 0; k < 6; ++k)
    if (k_oh_vertex[k] == v) return k;
  return 0xff;
}

constexpr Slots<6> oh_slots(const OhClass& c) {
  Slots<6> s{};
  s[0] = 0;
  s[c.trans_to_first] = 1;
  for (std::uint8_t k = 0; k < 4; ++k) s[c.ring[k]] = static_cast<std::uint8_t>(2 + k);
  return s;
}

constexpr std::uint32_t classify_oh(const Slots<6>& s) {
  const Vec v = k_oh_vertex[s[0]];
  std::uint8_t position_at[6]{};
  for (std::uint8_t p = 0; p < 6; ++p) position_at[s[p]] = p;
  const std::uint8_t trans = position_at[vertex_of({-v.x, -v.y, -v.z})];
  std::uint8_t first = 0xff;
  for (std::uint8_t p = 1; p < 6; ++p)
    if (p != trans) {
      first = p;
      break;
    }
  std::array<std::uint8_t, 4> ring{first, 0, 0, 0};
  for (std::size_t k = 1; k < 4; ++k) ring[k] = position_at[vertex_of(cross(v, k_oh_vertex[s[ring[k - 1]]]))];
  for (std::uint32_t c = 0; c < k_oh_classes; ++c)
    if (k_oh[c].trans_to_first == trans && k_oh[c].ring == ring) return c + 1;
  return 0;
}

// One row per class, one column per position pair (0,1), (0,2) ... (1,2) ..., as i < j.
template <std::size_t Classes, std::size_t N>
using SwapTable = std::array<std::array<std::uint8_t, N*(N - 1) / 2>, Classes>;

template <std::size_t Classes, std::size_t N, class SlotsOf, class Classify>
constexpr SwapTable<Classes, N> make_swap_table(SlotsOf slots_of, Classify classify) {
  SwapTable<Classes, N> table{};
  for (std::size_t c = 0; c < Classes; ++c) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = i + 1; j < N; ++j) {
        Slots<N> s = slots_of(c);
        std::swap(s[i], s[j]);
        table[c][column++] = static_cast<std::uint8_t>(classify(s));
      }
  }
  return table;
}

// Square-planar arrangements are their trans partners; an exchange relabels both ends of a pair.
constexpr SwapTable<k_sp_classes, 4> make_sp_swap() {
  SwapTable<k_sp_classes, 4> table{};
  for (std::size_t c = 0; c < k_sp_classes; ++c) {
    std::size_t column = 0;
    for (std::uint8_t i = 0; i < 4; ++i)
      for (std::uint8_t j = static_cast<std::uint8_t>(i + 1); j < 4; ++j) {
        const auto relabel = [&](std::uint8_t p) -> std::uint8_t { return p == i ? j : p == j ? i : p; };
        Slots<4> partner{};
        for (std::uint8_t p = 0; p < 4; ++p) partner[relabel(p)] = relabel(k_sp_partner[c][p]);
        table[c][column++] = static_cast<std::uint8_t>(classify_sp(partner));
      }
  }
  return table;
}

constexpr auto k_sp_table = make_sp_swap();
constexpr auto k_tb_table =
    make_swap_table<k_tb_classes, 5>([](std::size_t c) { return tb_slots(k_tb[c]); }, classify_tb);
constexpr auto k_oh_table =
    make_swap_table<k_oh_classes, 6>([](std::size_t c) { return oh_slots(k_oh[c]); }, classify_oh);

template <class Table>
constexpr bool every_exchange_has_a_class(const Table& table) {
  for (const auto& row : table)
    for (std::uint8_t v : row)
      if (v == 0) return false;
  return true;
}
static_assert(every_exchange_has_a_class(k_sp_table) && every_exchange_has_a_class(k_tb_table) &&
              every_exchange_has_a_class(k_oh_table));
// Known rows: SP class 1 and TB class 1.
static_assert(k_sp_table[0] == std::array<std::uint8_t, 6>{3, 1, 2, 2, 1, 3});
static_assert(k_tb_table[0] == std::array<std::uint8_t, 10>{9, 20, 17, 2, 2, 2, 7, 2, 6, 3});
// Every class reads back as itself.
constexpr bool classes_round_trip() {
  for (std::uint32_t c = 0; c < k_tb_classes; ++c)
    if (classify_tb(tb_slots(k_tb[c])) != c + 1) return false;
  for (std::uint32_t c = 0; c < k_oh_classes; ++c)
    if (classify_oh(oh_slots(k_oh[c])) != c + 1) return false;
  return true;
}
static_assert(classes_round_trip());

template <std::uint32_t N, class Table>
std::uint32_t swap_in(const Table& table, std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept {
  if (i == j) return permutation;
  if (i > j) std::swap(i, j);
  if (j >= N || permutation == 0 || permutation > table.size()) return 0;
  // Column of pair (i, j): the pairs of every smaller first position come before it.
  const std::uint32_t column = i * (2 * N - i - 1) / 2 + (j - i - 1);
  return table[permutation - 1][column];
}

}  // namespace

std::uint32_t swap_sp_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept {
  return swap_in<4>(k_sp_table, permutation, i, j);
}
std::uint32_t swap_tb_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept {
  return swap_in<5>(k_tb_table, permutation, i, j);
}
std::uint32_t swap_oh_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept {
  return swap_in<6>(k_oh_table, permutation, i, j);
}

std::optional<std::uint32_t> trans_position(ChiralTag tag, std::uint32_t permutation, std::uint32_t position) noexcept {
  if (permutation == 0 || permutation > stereo_class_count(tag) || position >= stereo_class_size(tag))
    return std::nullopt;
  switch (tag) {
    case ChiralTag::SquarePlanar:
      return k_sp_partner[permutation - 1][position];
    case ChiralTag::TrigonalBipyramidal: {
      const TbClass& c = k_tb[permutation - 1];
      if (position == c.axial_first) return c.axial_second;
      if (position == c.axial_second) return c.axial_first;
      return std::nullopt;
    }
    case ChiralTag::Octahedral: {
      const OhClass& c = k_oh[permutation - 1];
      if (position == 0) return c.trans_to_first;
      if (position == c.trans_to_first) return 0u;
      // Around the equator of position 0, opposite corners are two steps apart.
      for (std::size_t k = 0; k < 4; ++k)
        if (c.ring[k] == position) return c.ring[(k + 2) % 4];
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

namespace {

// The atom's class number when it has a usable one: an SP, TB or OH tag, a permutation in range and
// no more neighbours than the class holds.
std::optional<std::uint32_t> usable_class(const model::Topology& t, AtomId atom) noexcept {
  const model::AtomProperties& p = t.atom(atom).properties;
  const std::size_t degree = t.neighbors(atom).size();
  if (stereo_class_size(p.chiral_tag) == 0 || !p.chiral_permutation() || *p.chiral_permutation() == 0 ||
      *p.chiral_permutation() > stereo_class_count(p.chiral_tag) || degree == 0 ||
      degree > stereo_class_size(p.chiral_tag))
    return std::nullopt;
  return *p.chiral_permutation();
}

std::optional<std::uint32_t> position_of(const model::Topology& t, AtomId atom, AtomId neighbor) noexcept {
  const auto row = t.neighbors(atom);
  for (std::size_t k = 0; k < row.size(); ++k)
    if (row[k].neighbor == neighbor) return static_cast<std::uint32_t>(k);
  return std::nullopt;
}

}  // namespace

std::optional<AtomId> trans_neighbor(const model::Topology& topology, AtomId atom, AtomId neighbor) noexcept {
  const auto permutation = usable_class(topology, atom);
  if (!permutation) return std::nullopt;
  const auto position = position_of(topology, atom, neighbor);
  if (!position) return std::nullopt;
  const auto trans = trans_position(topology.atom(atom).properties.chiral_tag, *permutation, *position);
  const auto row = topology.neighbors(atom);
  if (!trans || *trans >= row.size()) return std::nullopt;
  return row[*trans].neighbor;
}

double ideal_neighbor_angle(const model::Topology& topology, AtomId atom, AtomId b, AtomId c) noexcept {
  const ChiralTag tag = topology.atom(atom).properties.chiral_tag;
  if (stereo_class_size(tag) == 0) return 0.0;
  if (trans_neighbor(topology, atom, b) == c) return 180.0;
  if (tag != ChiralTag::TrigonalBipyramidal) return 90.0;
  const auto permutation = usable_class(topology, atom);
  if (!permutation) return 120.0;
  const TbClass& cls = k_tb[*permutation - 1];
  const auto axial = [&](AtomId n) {
    const auto position = position_of(topology, atom, n);
    return position && (*position == cls.axial_first || *position == cls.axial_second);
  };
  return axial(b) || axial(c) ? 90.0 : 120.0;
}

}  // namespace quillmere::core
