// Small molecule graphs for the ring and path tests, spelled as bond lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::core::testing {

using types::BondOrder;

struct BondRow {
  std::uint64_t begin;
  std::uint64_t end;
  BondOrder order = BondOrder::Single;
};
using BondRows = std::vector<BondRow>;

/// A topology of `atom_count` atoms (carbon unless `elements` gives atomic numbers) and these bonds.
inline model::Topology topology_of(std::uint64_t atom_count, const BondRows& bonds,
                                   const std::vector<unsigned>& elements = {}) {
  std::vector<model::Atom> atoms;
  for (std::uint64_t a = 0; a < atom_count; ++a) {
    model::AtomSpec spec;
    spec.element = *types::Element::from_atomic_number(a < elements.size() ? elements[a] : 6u);
    atoms.push_back(model::Atom::from_spec(AtomId{a}, std::move(spec)));
  }
  std::vector<model::Bond> rows;
  for (std::uint64_t i = 0; i < bonds.size(); ++i) {
    model::BondSpec spec;
    spec.begin = AtomId{bonds[i].begin};
    spec.end = AtomId{bonds[i].end};
    spec.order = bonds[i].order;
    rows.push_back(model::Bond::from_spec(BondId{i}, std::move(spec)));
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(rows), {}, {});
  EXPECT_TRUE(t.has_value());
  return t ? *std::move(t) : model::Topology{};
}

/// The query graph of a topology: one row per atom and bond, neighbour lists in bond order.
inline model::QueryGraph query_of(const model::Topology& t) {
  model::QueryGraph g;
  for (const model::Atom& a : t.atoms()) {
    g.atoms.push_back(
        model::QueryAtom{.id = a.id, .identity = model::AtomIdentity::element(a.element), .properties = a.properties});
  }
  for (const model::Bond& b : t.bonds()) g.bonds.push_back(model::QueryBond{.bond = b});
  g.adjacency = model::build_query_adjacency(g.atoms.size(), g.bonds);
  return g;
}

/// Ring of atoms first .. first + n - 1, bonded in order and closed last.
inline BondRows ring_bonds(std::uint64_t n, std::uint64_t first = 0, BondOrder order = BondOrder::Single) {
  BondRows out;
  for (std::uint64_t i = 0; i + 1 < n; ++i) out.push_back({first + i, first + i + 1, order});
  out.push_back({first + n - 1, first, order});
  return out;
}

inline BondRows concat(BondRows a, const BondRows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Naphthalene: ring 0-5, second ring 4-6-7-8-9-5 (fusion atoms 4 and 5).
inline BondRows naphthalene() { return concat(ring_bonds(6), {{4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}}); }

// Cubane: square 0-3, square 4-7, pillars i - i+4.
inline BondRows cubane() {
  return {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
}

// Adamantane: bridgeheads 0, 2, 4, 6; methylenes 1, 3, 5 around them and 7, 8, 9 to atom 6.
inline BondRows adamantane() {
  return {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 7}, {7, 6}, {2, 8}, {8, 6}, {4, 9}, {9, 6}};
}

// Spiro[4.4]nonane: centre 0 in rings 0-1-2-3-4 and 0-5-6-7-8.
inline BondRows spirononane() {
  return {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 0}};
}

// Norbornane: bridgeheads 0 and 3; bridges 1-2, 4-5 and 6.
inline BondRows norbornane() { return {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 3}}; }

// Bicyclo[2.2.2]octane: bridgeheads 0 and 1; bridges 2-3, 4-5, 6-7.
inline BondRows bicyclooctane() { return {{0, 2}, {2, 3}, {3, 1}, {0, 4}, {4, 5}, {5, 1}, {0, 6}, {6, 7}, {7, 1}}; }

// Dodecahedrane: outer pentagon 0-4, a ten-ring 5-14, inner pentagon 15-19.
inline BondRows dodecahedrane() {
  BondRows out;
  for (std::uint64_t i = 0; i < 5; ++i) out.push_back({i, (i + 1) % 5});
  for (std::uint64_t i = 0; i < 5; ++i) out.push_back({i, 5 + 2 * i});
  for (std::uint64_t j = 0; j < 10; ++j) out.push_back({5 + j, 5 + (j + 1) % 10});
  for (std::uint64_t i = 0; i < 5; ++i) out.push_back({6 + 2 * i, 15 + i});
  for (std::uint64_t i = 0; i < 5; ++i) out.push_back({15 + i, 15 + (i + 1) % 5});
  return out;
}

// Two fourteen-membered rings sharing the bond 0-13 (26 atoms).
inline BondRows fused_macrocycles() {
  BondRows out = ring_bonds(14);
  std::uint64_t prev = 13;
  for (std::uint64_t a = 14; a < 26; ++a) {
    out.push_back({prev, a});
    prev = a;
  }
  out.push_back({25, 0});
  return out;
}

}  // namespace quillmere::core::testing
