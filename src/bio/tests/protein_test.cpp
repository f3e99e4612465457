// The protein projection: what is kept, how rows are renumbered, and what is copied.
#include "quillmere/bio/protein.hpp"

#include <gtest/gtest.h>

#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

using testing::PartsBuilder;

TEST(ProteinProjection, KeepsAminoAcidsInSourceOrder) {
  // Rows before projection: chains W, A, L and B are 0 to 3, the residues HOH, ALA, HOH, HEM, MSE,
  // NAG, GLY are 0 to 6, and the atoms are 0 to 7. Residues 1, 4 and 6 are kept, and with them
  // atoms 1, 2, 5 and 7.
  PartsBuilder b;
  b.model()
      .chain("W", {{"HOH", {"O"}}})
      .chain("A", {{"ALA", {"N", "CA"}}, {"HOH", {"O"}}, {"HEM", {"FE"}}, {"MSE", {"SE"}}});
  b.model().chain("L", {{"NAG", {"C1"}}});
  b.model().chain("B", {{"GLY", {"CA"}}});
  auto& p = b.parts();
  p.entities.resize(3);
  p.entities[0].source.source_entity_id = "water";
  p.entities[1].source.source_entity_id = "residue only";
  p.entities[2].source.source_entity_id = "chain";
  // Entity 0 is used only by rows that go, chain W and the water in chain A. Entity 2 is used by a
  // kept chain and entity 1 by a kept residue alone, so these move to rows 1 and 0.
  p.chains[0].entity_id = 0;
  p.residues[2].entity_id = 0;
  p.chains[1].entity_id = 2;
  p.residues[4].entity_id = 1;  // MSE
  // Atom 1 is the N of ALA, which is kept, so the check that no coordinate text remains is about a
  // row that had one.
  p.atoms[1].pdb_coordinate_text.emplace();
  p.assemblies.resize(1);
  p.metadata.authors = {"X"};
  // The info kind marks this modified residue as an amino acid. The contradicting residue kind
  // does not exclude it and is replaced by AminoAcid in the result.
  p.residues[4].residue_info_kind = ResidueInfoKind::Maa;
  p.residues[4].kind = ResidueKind::Unknown;
  BioStructure s = b.build();
  auto r = Protein::project(s);
  ASSERT_TRUE(r) << r.error().message();
  const BioStructure& prot = r->structure();
  // The middle model held only the NAG chain and goes with it, so chain B, once in model 2, now
  // refers to model 1.
  ASSERT_EQ(prot.models().size(), 2u);
  ASSERT_EQ(prot.chains().size(), 2u);
  ASSERT_EQ(prot.residues().size(), 3u);
  EXPECT_EQ(prot.residues()[0].name.raw(), "ALA");
  EXPECT_EQ(prot.residues()[1].name.raw(), "MSE");
  EXPECT_EQ(prot.residues()[1].kind, ResidueKind::AminoAcid);
  EXPECT_EQ(prot.residues()[2].chain_id, 1u);
  EXPECT_EQ(prot.chains()[1].model_id, 1u);
  EXPECT_EQ(prot.chains()[0].kind, ChainKind::Protein);
  EXPECT_EQ(prot.chains()[0].residue_span, (BioRowSpan{0, 2}));
  ASSERT_EQ(prot.atoms().size(), 4u);
  EXPECT_EQ(prot.atoms()[1].name.raw(), "CA");
  EXPECT_EQ(prot.atoms()[2].residue_id, 1u);
  // Row 2 is the SE atom, row 5 of the source. Its x value of 5 shows that positions are taken by
  // source row and not by new row.
  EXPECT_EQ(prot.coordinates().positions[2], (Position{5, 0, 0}));
  for (const auto& a : prot.atoms()) EXPECT_FALSE(a.pdb_coordinate_text);
  // Entities: the one of waters goes, the one used only by a residue stays; order kept.
  ASSERT_EQ(prot.entities().size(), 2u);
  EXPECT_EQ(prot.entities()[0].source.source_entity_id, "residue only");
  EXPECT_EQ(prot.residues()[1].entity_id, 0u);
  EXPECT_EQ(prot.chains()[0].entity_id, 1u);
  EXPECT_TRUE(prot.assemblies().empty());
  EXPECT_EQ(prot.metadata().authors, s.metadata().authors);
  EXPECT_EQ(s.residues().size(), 7u);  // the source is untouched
}

TEST(ProteinProjection, NoAminoAcidsGivesAnEmptyProtein) {
  PartsBuilder b;
  b.model().chain("W", {{"HOH", {"O"}}, {"ALA", {"CA"}}});
  // Without its amino-acid kind even a residue named ALA is dropped.
  b.parts().residues[1].residue_info_kind = ResidueInfoKind::Unknown;  // only the kind is read
  b.parts().crystal.emplace();
  BioStructure s = b.build();
  auto r = Protein::project(s);
  ASSERT_TRUE(r);
  const BioStructure& prot = r->structure();
  EXPECT_TRUE(prot.models().empty());
  EXPECT_TRUE(prot.atoms().empty());
  EXPECT_TRUE(prot.coordinates().positions.empty());
  // Data of the whole structure, such as the crystal, is kept although no row is left.
  EXPECT_TRUE(prot.crystal());
}

TEST(ProteinProjection, ErrorTexts) {
  using E = ProteinProjectionError;
  // 4294967296 is 2^32, one more than an unsigned 32-bit index can hold.
  EXPECT_EQ(E(E::Structure{errors::BioStructureError::RowIndexTooLarge{4294967296}}).message(),
            "protein projection failed: RowIndexTooLarge { value: 4294967296 }");
  EXPECT_EQ(E(E::MissingEntityMapping{errors::BioEntityId{3}}).message(),
            "protein projection lost source entity row 3");
  EXPECT_EQ(E(E::NonAminoAcidResidue{7}).message(), "protein contains non-amino-acid residue at row 7");
  EXPECT_EQ(E(E::MissingEntityMapping{errors::BioEntityId{3}}).debug(),
            "MissingEntityMapping { source: BioEntityId(3) }");
}

}  // namespace
}  // namespace quillmere::bio
