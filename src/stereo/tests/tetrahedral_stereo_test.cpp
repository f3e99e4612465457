// Tetrahedral stereo listing: canonical ligand order, senses, hydrogens and skipped atoms.
#include <gtest/gtest.h>

#include <string>

#include "quillmere/stereo/tetrahedral_stereo.hpp"

namespace quillmere::stereo {
namespace {

using types::ChiralTag;

// Atom 0 joined to `neighbours` in that bond order, among `atoms` atoms.
model::Topology star(std::uint64_t atoms, std::vector<std::uint64_t> neighbours, ChiralTag tag,
                     std::optional<std::uint32_t> permutation = std::nullopt, std::uint8_t explicit_h = 0) {
  const auto carbon = types::Element::from_atomic_number(6).value_or(types::Element{});
  std::vector<model::Atom> rows;
  // The id equals the row index, which the listing uses to look up an atom's implicit hydrogens.
  for (std::uint64_t i = 0; i < atoms; ++i) rows.push_back(model::Atom{AtomId{i}, carbon, {}});
  rows[0].properties.chiral_tag = tag;
  rows[0].properties.set_chiral_permutation(permutation);
  rows[0].properties.explicit_hydrogens = explicit_h;
  std::vector<model::Bond> bonds;
  // Bond order carries the chirality: the tag describes the sense of the neighbours as listed
  // here, so exchanging two of them would mean the mirror image.
  for (std::uint64_t n : neighbours) {
    model::Bond b;
    b.id = BondId{bonds.size()};
    b.begin = AtomId{0};
    b.end = AtomId{n};
    b.order = types::BondOrder::Single;
    bonds.push_back(std::move(b));
  }
  auto t = model::Topology::from_parts(std::move(rows), std::move(bonds), {}, {});
  // EXPECT, as ASSERT cannot be used in a function that returns a value; the caller then gets an
  // empty topology.
  EXPECT_TRUE(t);
  return t ? *std::move(t) : model::Topology{};
}

std::string listing(const model::Topology& t, std::vector<std::int32_t> implicit) {
  // An empty vector in a case means that no counts are passed at all, not an empty span.
  auto records = implicit.empty() ? list_tetrahedral_stereo(t, std::nullopt)
                                  : list_tetrahedral_stereo(t, std::span<const std::int32_t>(implicit));
  if (!records) return records.error().message();
  std::string out;
  for (const TetrahedralStereoRecord& r : *records) {
    if (!out.empty()) out += "; ";
    out += std::to_string(r.center) + ":";
    for (const TetrahedralLigand& l : r.ligands) out += " " + (l ? std::to_string(*l) : std::string("H"));
  }
  return out;
}

TEST(TetrahedralStereo, CanonicalLigandOrder) {
  struct Case {
    std::string_view what;
    model::Topology topology;
    std::vector<std::int32_t> implicit;
    std::string_view listing;
  };
  // Traced for {5, 2, 9} with one hydrogen: the ligands start as 5 2 9 H. Counterclockwise keeps
  // them, and the smallest even rearrangement is 2 5 H 9. Clockwise first swaps the leading pair
  // to 2 5 9 H, which is already smallest. An odd permutation number cancels that swap. The empty
  // listings come from atoms that are skipped without an error: three or five ligands in total, or
  // a tag that is not tetrahedral.
  const std::vector<Case> cases = {
      {"ccw with a hydrogen", star(10, {5, 2, 9}, ChiralTag::TetrahedralCcw), {1}, "0: 2 5 H 9"},
      {"cw with a hydrogen", star(10, {5, 2, 9}, ChiralTag::TetrahedralCw), {1}, "0: 2 5 9 H"},
      {"ccw, four atoms", star(5, {4, 2, 3, 1}, ChiralTag::TetrahedralCcw), {}, "0: 1 2 4 3"},
      {"cw, four atoms", star(5, {4, 2, 3, 1}, ChiralTag::TetrahedralCw), {}, "0: 1 2 3 4"},
      {"odd permutation flips cw", star(10, {5, 2, 9}, ChiralTag::TetrahedralCw, 1), {1}, "0: 2 5 H 9"},
      {"even permutation keeps cw", star(10, {5, 2, 9}, ChiralTag::TetrahedralCw, 2), {1}, "0: 2 5 9 H"},
      {"counted hydrogen", star(10, {5, 2, 9}, ChiralTag::TetrahedralCw, std::nullopt, 1), {}, "0: 2 5 9 H"},
      {"one neighbour, three hydrogens", star(2, {1}, ChiralTag::TetrahedralCw), {3}, "0: 1 H H H"},
      {"three neighbours, no hydrogen", star(4, {1, 2, 3}, ChiralTag::TetrahedralCw), {}, ""},
      {"five neighbours", star(6, {1, 2, 3, 4, 5}, ChiralTag::TetrahedralCw), {}, ""},
      {"not tetrahedral", star(5, {1, 2, 3, 4}, ChiralTag::SquarePlanar), {}, ""},
      {"no tags", star(5, {1, 2, 3, 4}, ChiralTag::Unspecified), {}, ""},
  };
  for (const Case& c : cases) {
    // Names the failing row, since every case reports from the same line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(listing(c.topology, c.implicit), c.listing);
  }
}

}  // namespace
}  // namespace quillmere::stereo
