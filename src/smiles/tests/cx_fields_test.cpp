// CX bond fields on hand-marked graphs: the cis/trans records of double bonds in large rings, with
// the sense taken relative to the first-written neighbours, and the wedge records with and without
// a written conformer.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "../cx_write_detail.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles {
namespace {

using types::BondDirection;
using types::BondStereo;

model::Topology graph(std::string_view smiles) {
  auto parsed = parse_smiles(smiles, {});
  EXPECT_TRUE(parsed) << smiles;
  return parsed ? std::move(parsed->topology) : model::Topology{};
}

std::vector<AtomId> atom_order(const model::Topology& t) {
  std::vector<AtomId> out;
  for (std::uint64_t i = 0; i < t.atom_count(); ++i) out.push_back(AtomId{i});
  return out;
}

std::vector<BondId> bond_order(const model::Topology& t) {
  std::vector<BondId> out;
  for (std::uint64_t i = 0; i < t.bond_count(); ++i) out.push_back(BondId{i});
  return out;
}

void mark(model::Topology& t, std::uint64_t bond, BondStereo stereo, std::vector<std::uint64_t> atoms) {
  std::vector<AtomId> ids;
  for (std::uint64_t a : atoms) ids.push_back(AtomId{a});
  EXPECT_TRUE(t.set_bond_stereo(BondId{bond}, stereo, ids));
}

TEST(CxRingDoubleBondStereo, LargeRingsOnlyWithTheWrittenSense) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::uint64_t bond;
    BondStereo stereo;
    std::vector<std::uint64_t> stereo_atoms;
    std::string_view record;
  };
  // In "C1CCCCCC(C)=C1" bond 7 joins atoms 6 and 8; atom 6 has the ring neighbour 5 and the methyl 7.
  const Case cases[] = {
      {"eight-ring cis", "C1CCCCCC=C1", 6, BondStereo::Cis, {5, 0}, "c:6"},
      {"eight-ring trans", "C1CCCCCC=C1", 6, BondStereo::Trans, {5, 0}, "t:6"},
      {"either", "C1CCCCCC=C1", 6, BondStereo::Any, {}, "ctu:6"},
      {"six-ring gives nothing", "C1CCCC=C1", 4, BondStereo::Cis, {3, 0}, ""},
      {"first-written neighbours", "C1CCCCCC(C)=C1", 7, BondStereo::Cis, {5, 0}, "c:7"},
      {"a neighbour written before the stereo atom flips", "C1CCCCCC(C)=C1", 7, BondStereo::Cis, {7, 0}, "t:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = graph(c.smiles);
    mark(t, c.bond, c.stereo, c.stereo_atoms);
    auto rings = core::find_ring_info_for_topology(t);
    ASSERT_TRUE(rings);
    auto text = write_cx_ring_double_bond_stereo(t, atom_order(t), bond_order(t), *rings);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.record);
  }
  model::Topology two = graph("C1=CCCCC=CCCC1");
  mark(two, 0, BondStereo::Trans, {9, 2});
  mark(two, 5, BondStereo::Cis, {4, 7});
  auto rings = core::find_ring_info_for_topology(two);
  ASSERT_TRUE(rings);
  EXPECT_EQ(*write_cx_ring_double_bond_stereo(two, atom_order(two), bond_order(two), *rings), "c:5,t:0");
}

TEST(CxBondConfiguration, KeysByCodeWithAndWithoutAConformer) {
  // Bonds of "CC(C)(C)CC": 0 C0-C1, 1 C1-C2, 2 C1-C3, 3 C1-C4, 4 C4-C5.
  model::Topology t = graph("CC(C)(C)CC");
  t.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::BeginWedge;
  t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::Unknown;
  t.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::BeginDash;
  ASSERT_TRUE(t.edit_bond_properties(BondId{4}, [&](auto& props) {
    return props.insert(types::PropertyText("_MolFileBondCfg"), model::PropertyValue::of_uint(2));
  }));
  const auto atoms = atom_order(t);
  const auto bonds = bond_order(t);
  // Without a conformer only wavy marks are written (no wedge sits next to an atropisomer axis).
  auto flat = detail::write_cx_bond_configuration(t, atoms, bonds, {});
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat, "w:1.1,4.4");
  // A chosen wedge replaces the bond's own mark and start atom.
  CxWedgeMap chosen{{BondId{3}, CxChosenWedge{1, AtomId{4}}}};
  auto drawn = detail::write_cx_bond_configuration(
      t, atoms, bonds, {.has_conformer = true, .atropisomer_only = false, .wedges = &chosen});
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*drawn, "w:1.1,4.4,wD:1.2,wU:0.0,4.3");
  // Only wedges next to an axis count for atropisomers.
  auto axis_only = detail::write_cx_bond_configuration(
      t, atoms, bonds, {.has_conformer = true, .atropisomer_only = true, .wedges = &chosen});
  ASSERT_TRUE(axis_only);
  EXPECT_EQ(*axis_only, "");
}

}  // namespace
}  // namespace quillmere::smiles
