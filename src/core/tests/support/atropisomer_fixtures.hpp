// Atropisomer test molecules: a 2,2'-dimethylbiphenyl with a regular drawing that can be twisted
// about its axis, and wedges drawn from a chosen narrow end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"
#include "mini_smiles.hpp"

namespace quillmere::core::testing {

// Ring A is atoms 1-6 (methyl 0 on atom 1), ring B atoms 7-12 (methyl 13 on atom 12); the axis joins
// atoms 6 and 7.
constexpr std::string_view k_biaryl = "Cc1ccccc1-c1ccccc1C";

inline BondId bond_between(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
    if (index(e.neighbor) == b) return e.bond;
  }
  ADD_FAILURE() << "no bond " << a << "-" << b;
  return BondId{0};
}

// A wedge or hash drawn from `narrow` to `wide`: the bond's begin atom becomes the narrow end.
inline void draw(model::Topology& t, std::uint64_t narrow, std::uint64_t wide, types::BondDirection d) {
  EXPECT_TRUE(t.edit_bond(bond_between(t, narrow, wide), [&](model::Bond& b) {
    if (index(b.begin) != narrow) std::swap(b.begin, b.end);
    b.direction = d;
  }));
}

struct Biaryl {
  model::Topology topology = mol(k_biaryl);
  BondId axis = bond_between(topology, 6, 7);
};

// Both rings as regular hexagons of unit bonds on the x axis, ring B turned about the axis by
// `twist` radians; the methyls point outwards.
inline std::vector<model::Point3D> biaryl_points(double twist) {
  std::vector<model::Point3D> p(14);
  const auto on_ring = [](double cx, double degrees) {
    const double r = degrees * std::numbers::pi / 180.0;
    return model::Point3D{cx + std::cos(r), std::sin(r), 0.0};
  };
  p[6] = on_ring(-1.5, 0);
  p[1] = on_ring(-1.5, 60);
  p[2] = on_ring(-1.5, 120);
  p[3] = on_ring(-1.5, 180);
  p[4] = on_ring(-1.5, 240);
  p[5] = on_ring(-1.5, 300);
  p[0] = {p[1].x + 0.5, p[1].y + 0.866, 0.0};
  p[7] = on_ring(1.5, 180);
  p[8] = on_ring(1.5, 120);
  p[9] = on_ring(1.5, 60);
  p[10] = on_ring(1.5, 0);
  p[11] = on_ring(1.5, 300);
  p[12] = on_ring(1.5, 240);
  p[13] = {p[12].x - 0.5, p[12].y - 0.866, 0.0};
  for (std::size_t i = 7; i < 14; ++i) {
    const double y = p[i].y;
    p[i].y = y * std::cos(twist);
    p[i].z = y * std::sin(twist);
  }
  return p;
}

inline model::Conformer2D flat(const std::vector<model::Point3D>& points) {
  model::Conformer2D c;
  for (const auto& q : points) c.coords.push_back({q.x, q.y});
  return c;
}

inline model::Conformer3D solid(std::vector<model::Point3D> points, bool is_3d = true) {
  model::Conformer3D c;
  c.coords = std::move(points);
  c.is_3d = is_3d;
  return c;
}

}  // namespace quillmere::core::testing
