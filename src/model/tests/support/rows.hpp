// Small builders of atom and bond rows for the model tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/types/coordinate_dimension.hpp"

namespace quillmere::model::test {

/// `n` carbon atoms with ids equal to their positions.
inline std::vector<Atom> atoms(std::uint64_t n) {
  std::vector<Atom> out;
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(Atom{AtomId{i}, *Element::from_atomic_number(6u), {}});
  return out;
}

inline Bond bond(std::uint64_t id, std::uint64_t begin, std::uint64_t end) {
  Bond b;
  b.id = BondId{id};
  b.begin = AtomId{begin};
  b.end = AtomId{end};
  b.order = BondOrder::Single;
  return b;
}

/// Bonds with ids equal to their positions, one per atom pair given.
inline std::vector<Bond> bonds(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> pairs) {
  std::vector<Bond> out;
  for (auto [u, v] : pairs) out.push_back(bond(out.size(), u, v));
  return out;
}

/// Rows of an index remap table; -1 is an unmapped entry.
inline RowTable table(std::initializer_list<long long> rows) {
  RowTable out;
  for (long long r : rows) {
    if (r < 0) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(static_cast<std::uint64_t>(r));
    }
  }
  return out;
}

inline constexpr auto k_2d = types::CoordinateDimension::TwoD;
inline constexpr auto k_3d = types::CoordinateDimension::ThreeD;

/// An empty substance group with the given id.
inline SubstanceGroup group(std::uint64_t id) {
  SubstanceGroup g;
  g.id = SubstanceGroupId{id};
  return g;
}

}  // namespace quillmere::model::test
