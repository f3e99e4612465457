// Small molecules for the facade tests, built directly from rows.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/io/smiles_read.hpp"

namespace quillmere::facade::testing {

/// The molecule of a SMILES text read with the default parameters; a failed read fails the test.
inline Molecule read_smiles(std::string_view text) {
  auto m = molecule_from_smiles(text, smiles::SmilesParseParams{});
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return m ? *std::move(m) : *Molecule::from_parts({}, {}, {});
}

inline model::Atom atom(std::uint64_t id, std::uint8_t z) {
  return model::Atom{AtomId{id}, *types::Element::from_atomic_number(z), {}};
}

inline model::Bond bond(std::uint64_t id, std::uint64_t a, std::uint64_t b,
                        types::BondOrder order = types::BondOrder::Single) {
  model::Bond out;
  out.id = BondId{id};
  out.begin = AtomId{a};
  out.end = AtomId{b};
  out.order = order;
  return out;
}

/// A topology of the given elements joined by the given single bonds.
inline Topology topology(std::initializer_list<std::uint8_t> elements,
                         std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> bonds) {
  std::vector<model::Atom> atoms;
  for (std::uint8_t z : elements) atoms.push_back(atom(atoms.size(), z));
  std::vector<model::Bond> rows;
  for (auto [a, b] : bonds) rows.push_back(bond(rows.size(), a, b));
  auto t = Topology::from_parts(std::move(atoms), std::move(rows), {}, {});
  EXPECT_TRUE(t.has_value());
  return *std::move(t);
}

/// One 2D conformer with a distinct point per atom.
inline model::Conformer2D conformer_2d(std::uint64_t id, std::uint64_t atoms) {
  model::Conformer2D c;
  c.id = id;
  for (std::uint64_t i = 0; i < atoms; ++i) c.coords.push_back({double(i), double(i) * 0.5});
  return c;
}

inline model::Conformer3D conformer_3d(std::uint64_t id, std::uint64_t atoms) {
  model::Conformer3D c;
  c.id = id;
  c.is_3d = true;
  for (std::uint64_t i = 0; i < atoms; ++i) c.coords.push_back({double(i), 1.0, -double(i)});
  return c;
}

/// Ethanol's heavy atoms, C-C-O, with one 2D conformer and a name.
inline Molecule ethanol() {
  CoordinateBlock coords;
  coords.conformers_2d.push_back(conformer_2d(0, 3));
  PropertiesBlock props;
  props.name = "ethanol";
  auto m = Molecule::from_parts(topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), std::move(props));
  EXPECT_TRUE(m.has_value());
  return *std::move(m);
}

/// Blocks of two molecules are the very same objects.
inline void expect_same_blocks(const Molecule& a, const Molecule& b) {
  EXPECT_EQ(a.blocks().topology.get(), b.blocks().topology.get());
  EXPECT_EQ(a.blocks().coordinates.get(), b.blocks().coordinates.get());
  EXPECT_EQ(a.blocks().properties.get(), b.blocks().properties.get());
  EXPECT_EQ(a.blocks().derived_cache.get(), b.blocks().derived_cache.get());
}

}  // namespace quillmere::facade::testing
