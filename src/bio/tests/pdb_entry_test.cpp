// A wwPDB entry in the legacy format read whole: every coordinate record, the chain, residues,
// occupancies, B-factors, CONECT bonds, connections, secondary structure and remarks.
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/test_support/shared_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillmere::bio {
namespace {

std::string entry_text(std::string_view name) {
  const auto path = test_support::source_dir().parent_path() / "shared" / "data" / "structures" / "pdb" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PdbEntry, Reads1ARMWhole) {
  const std::string text = entry_text("1ARM.pdb");
  QM_SKIP_WITHOUT_SHARED_DATA(text.empty(), "../shared/data/structures is not there");
  auto read = read_pdb(text, "structures/pdb/1ARM.pdb", {});
  ASSERT_TRUE(read) << read.error().message();
  const BioStructure& s = *read;
  EXPECT_EQ(s.source_state().name, "1ARM");
  EXPECT_EQ(s.atoms().size(), 2666u);  // the atom count of its MASTER record
  EXPECT_EQ(s.coordinates().positions.size(), 2666u);
  ASSERT_EQ(s.models().size(), 1u);
  ASSERT_EQ(s.chains().size(), 1u);  // the waters and ions after TER continue chain A
  EXPECT_EQ(s.residues().size(), 530u);
  EXPECT_EQ(s.atoms()[1].name.raw(), " CA ");
  EXPECT_EQ(s.atoms()[1].b_iso, 100.0);
  EXPECT_EQ(s.atoms()[1].occupancy, 1.0);
  EXPECT_DOUBLE_EQ(s.coordinates().positions[0][0], -18.212);
  EXPECT_EQ(s.residues().back().name.raw(), "HOH");
  EXPECT_EQ(s.residues().back().entity_kind, EntityKind::Water);
  EXPECT_EQ(s.residues().front().entity_kind, EntityKind::Polymer);
  EXPECT_EQ(*s.residues().front().source.subchain_id, "Axp");
  std::size_t bonds = 0;
  for (const auto& [serial, partners] : s.source_state().conect_map) bonds += partners.size();
  EXPECT_EQ(s.source_state().conect_map.size(), 31u);  // 32 lines, two of them for atom 2438
  EXPECT_EQ(bonds, 52u);
  EXPECT_EQ(s.source_state().conect_map.at(232), std::vector<std::int32_t>{2440});
  EXPECT_EQ(s.connections().size(), 19u);  // one SSBOND and 18 LINK records
  EXPECT_EQ(s.cispeps().size(), 3u);
  EXPECT_EQ(s.helices().size(), 10u);
  ASSERT_EQ(s.sheets().size(), 1u);
  EXPECT_EQ(s.sheets()[0].strands.size(), 8u);
  ASSERT_EQ(s.entities().size(), 1u);
  EXPECT_EQ(s.entities()[0].full_sequence.size(), 309u);
  EXPECT_DOUBLE_EQ(s.source_state().resolution, 1.76);
  EXPECT_EQ(s.source_state().info.at("_entry.id"), "1ARM");
  EXPECT_EQ(s.metadata().authors.front(), "GREENBLATT, H.M.");
  ASSERT_EQ(s.assemblies().size(), 1u);
  EXPECT_EQ(s.assemblies()[0].oligomeric_details, "MONOMERIC");
  ASSERT_TRUE(s.crystal());
  EXPECT_FALSE(s.crystal()->symmetry_images.empty());
}

}  // namespace
}  // namespace quillmere::bio
