// Structure tables: validation faults by kind, the parts round trip, sharing and identifier texts.
#include "quillmere/bio/structure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/structure_builder.hpp"

namespace quillmere::bio {
namespace {

using testing::PartsBuilder;

// Two models: model 0 with chains A (ALA, HOH) and B (GLY), model 1 with chain A (ALA).
BioStructureParts two_models() {
  // Table rows follow build order: chains 0 and 1 belong to model 0 and chain 2 to model 1. That
  // gives 3 chains, 4 residues and 2 + 1 + 1 + 1 = 5 atoms, and the expected messages below depend
  // on these counts.
  PartsBuilder b;
  b.model().chain("A", {{"ALA", {"N", "CA"}, 1}, {"HOH", {"O"}, 2}}).chain("B", {{"GLY", {"CA"}, 1}});
  b.model().chain("A", {{"ALA", {"N"}, 1}});
  BioEntityRow e;
  e.subchains = {"A"};
  // Both entities list only subchain A, so entity ids 0 and 1 are in range, 2 is the first bad
  // index, and any other subchain name is a mismatch.
  b.parts().entities = {e, e};
  return b.parts();
}

// One edit that breaks valid parts, paired with the exact error text it must give. The edit works
// in place on a fresh copy, so cases cannot affect each other.
struct ValidationCase {
  const char* what;
  std::function<void(BioStructureParts&)> edit;
  const char* message;
};

// Checks which fault is found as well as its text. Where an edit plants two faults, the expected
// message names the one that must be reported first.
TEST(BioStructureValidation, ReportsFirstFaultByKind) {
  // Expected numbers follow from the table sizes. Model 0 covers chains 0 and 1, so model 1 must
  // start at 2; starting at 3 leaves a gap. The 32-bit case has start 2 and length 4294967295: the
  // true end is 4294967297, but a 32-bit sum would wrap to 1 and pass as inside 3 chains. Atom 2
  // is the water oxygen of residue 1, so naming residue 0 breaks the parent link. Emptying the
  // last chain leaves 3 of 4 residues covered.
  const ValidationCase cases[] = {
      {"no models but chains", [](auto& p) { p.models.clear(); },
       R"(IncompleteCoverage { table: "models->chains", covered: 0, table_len: 3 })"},
      {"gap between models", [](auto& p) { p.models[1].chain_span.start = 3; },
       R"(NonContiguousSpan { table: "models->chains", expected_start: 2, actual_start: 3 })"},
      {"span past the chains", [](auto& p) { p.models[0].chain_span.len = 5; },
       "RowSpanOutOfBounds { start: 0, len: 5, table_len: 3 }"},
      {"span past 32 bits", [](auto& p) { p.models[1].chain_span.len = 4294967295u; },
       "RowSpanOutOfBounds { start: 2, len: 4294967295, table_len: 3 }"},
      {"chain names another model", [](auto& p) { p.chains[1].model_id = 1; },
       R"(ParentMismatch { table: "chains", index: 1 })"},
      {"residue names another chain", [](auto& p) { p.residues[0].chain_id = 2; },
       R"(ParentMismatch { table: "residues", index: 0 })"},
      {"atom names another residue", [](auto& p) { p.atoms[2].residue_id = 0; },
       R"(ParentMismatch { table: "atoms", index: 2 })"},
      {"residues left over", [](auto& p) { p.chains[2].residue_span.len = 0; },
       R"(IncompleteCoverage { table: "chains->residues", covered: 3, table_len: 4 })"},
      {"entity out of range", [](auto& p) { p.chains[0].entity_id = 2; },
       R"(RowReferenceOutOfBounds { table: "entities", index: 2, table_len: 2 })"},
      {"subchain not in entity",
       [](auto& p) {
         // Entity 1 exists, so the reference check passes and the label comparison is what fails.
         p.chains[0].entity_id = 1;
         p.chains[0].source.label_asym_id = "B";
       },
       R"(EntitySubchainMismatch { entity_id: BioEntityId(1), subchain: "B" })"},
      {"residue subchain not in entity",
       [](auto& p) {
         // The entity is set on the residue and not on its chain, so this reaches the check of the
         // residue's own subchain.
         p.residues[1].entity_id = 0;
         p.residues[1].source.subchain_id = "W";
       },
       R"(EntitySubchainMismatch { entity_id: BioEntityId(0), subchain: "W" })"},
      {"one position short", [](auto& p) { p.coordinates.positions.pop_back(); },
       "CoordinateCountMismatch { atom_count: 5, coordinate_count: 4 }"},
      {"models fault before chains fault",
       [](auto& p) {
         // Entity 9 would be a fault by itself. It must stay unreported because the model spans
         // are checked earlier.
         p.chains[0].entity_id = 9;
         // Start 1 overlaps model 0, which ends at chain 2. Overlaps and gaps give the same kind
         // of error.
         p.models[1].chain_span.start = 1;
       },
       R"(NonContiguousSpan { table: "models->chains", expected_start: 2, actual_start: 1 })"},
      {"span fault before coordinate fault",
       [](auto& p) {
         // Leaves 0 positions for 5 atoms, a count mismatch that must lose to the span fault set
         // next.
         p.coordinates.positions.clear();
         // Residue 3 starts at atom 4, so length 2 ends at 6, past the 5 atoms.
         p.residues[3].atom_span.len = 2;
       },
       "RowSpanOutOfBounds { start: 4, len: 2, table_len: 5 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BioStructureParts p = two_models();
    c.edit(p);
    auto r = validate_structure_parts(p);
    // ASSERT leaves the test at once, because the lines below read the error, which exists only on
    // failure. Cases after a failing one do not run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().message(), r.error().debug());
    // Building a structure must refuse the same parts that the standalone validator refuses.
    EXPECT_FALSE(BioStructure::from_parts(p));
  }
}

TEST(BioStructureValidation, AcceptsValidAndEmptyParts) {
  EXPECT_TRUE(validate_structure_parts(two_models()));
  // With no models and no chains, zero rows cover a table of length zero. The "no models" case
  // above fails only because chains remain.
  EXPECT_TRUE(validate_structure_parts(BioStructureParts{}));
  // An empty label asym id is not checked against the entity.
  BioStructureParts p = two_models();
  // Entity 1 makes the reference real, so only the empty label lets the check be skipped.
  p.chains[0].entity_id = 1;
  p.chains[0].source.label_asym_id = "";
  EXPECT_TRUE(validate_structure_parts(p));
  auto empty = BioStructure::from_parts(BioStructureParts{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->models().empty());
  EXPECT_FALSE(empty->crystal());
}

// Separates equality of content from sharing of tables: a copied handle has both, while a
// structure rebuilt from parts has only the first.
TEST(BioStructure, PartsRoundTripLeavesSourceUnchanged) {
  BioStructureParts p = two_models();
  // The next fields lie outside the row tables; setting them makes the comparison with p cover
  // them too.
  p.input_format = BioCoordinateFormat::Mmcif;
  p.metadata.authors = {"A. Author"};
  p.crystal.emplace();
  p.source_state.info["_struct_ncs_oper.id"] = "1";
  BioStructure s = *BioStructure::from_parts(p);
  // Taken before to_parts so that the sharing check below can show that the export did not detach
  // s from its tables.
  const BioStructure copy = s;
  BioStructureParts out = s.to_parts();
  EXPECT_EQ(out, p);
  EXPECT_TRUE(s.shares_all_tables(copy));
  // out is given up here; later comparisons use p, which still holds the original values.
  BioStructure rebuilt = *BioStructure::from_parts(std::move(out));
  EXPECT_EQ(rebuilt, s);
  // Equal content is not enough to share: the rebuilt structure has tables of its own.
  EXPECT_FALSE(rebuilt.shares_all_tables(s));
  // Moving parts out of a handle whose tables are shared copies them; the copy keeps its tables.
  BioStructureParts taken = BioStructure(s).into_parts();
  EXPECT_EQ(taken, p);
  // The temporary handle was emptied while s still used the same tables, so s must keep all 5
  // atoms.
  EXPECT_EQ(s.atoms().size(), 5u);
  EXPECT_EQ(s, copy);
}

TEST(BioStructure, DroppingACopyKeepsTables) {
  BioStructure s = *BioStructure::from_parts(two_models());
  {
    // The inner scope destroys this copy before the checks below, which then read the tables
    // through the remaining handle.
    BioStructure copy = s;
    EXPECT_TRUE(copy.shares_all_tables(s));
  }
  EXPECT_EQ(s.chains().size(), 3u);
  EXPECT_TRUE(s.validate());
}

TEST(BioIdentifiers, BoundedAsciiAndTextForms) {
  EXPECT_TRUE(AtomName::from_ascii("ABCD"));
  EXPECT_FALSE(AtomName::from_ascii("ABCDE"));
  // Two bytes would fit the four-byte limit, so the rejection comes from the bytes being outside
  // ASCII.
  EXPECT_FALSE(AtomName::from_ascii("\xC3\xA9"));
  EXPECT_EQ(AtomName::from_ascii("")->len, 0);
  // Index 2 is the first byte after "CA"; unused bytes are expected to be zero.
  EXPECT_EQ(AtomName::from_ascii("CA")->bytes[2], 0);

  struct TextCase {
    std::string_view raw;
    BioCoordinateFormat format;
    std::string_view text;
  };
  // The same padded text is trimmed for Pdb and kept whole for Mmcif. The NUL case passes its
  // length of 2 because a view made from the bare literal would stop at the NUL and never test it.
  // The newline case shows that text is cut there, dropping the X, and not merely trimmed at the
  // ends.
  const TextCase cases[] = {
      {" CA ", BioCoordinateFormat::Pdb, "CA"},
      {" CA ", BioCoordinateFormat::Mmcif, " CA "},
      {std::string_view("N\0", 2), BioCoordinateFormat::Pdb, "N"},
      {"N\nX", BioCoordinateFormat::Pdb, "N"},
      {"   ", BioCoordinateFormat::Pdb, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(identifier_text(c.raw, c.format), c.text) << c.raw;
}

TEST(BioIdentifiers, ResidueAddressEquality) {
  // The name is fixed to ALA, so the results below depend on the number and the insertion code
  // alone.
  auto addr = [](std::optional<std::int32_t> n, std::optional<std::uint8_t> ins) {
    ResidueAddress a;
    a.sequence_number = n;
    a.insertion_code = ins;
    a.name = *ResidueName::from_ascii("ALA");
    return a;
  };
  // A blank insertion code means the same as none.
  EXPECT_TRUE(same_residue(addr(5, std::nullopt), addr(5, ' ')));
  // A missing sequence number must not be treated as 0.
  EXPECT_FALSE(same_residue(addr(std::nullopt, std::nullopt), addr(0, std::nullopt)));
  // Residues 100a and 100A are distinct residues, as are '@' and '`'.
  EXPECT_FALSE(same_residue(addr(100, 'a'), addr(100, 'A')));
  // These characters are 0x40 and 0x60, which differ by the same 0x20 bit as 'A' and 'a'. A
  // comparison that ignored that bit would wrongly merge them.
  EXPECT_FALSE(same_residue(addr(100, '@'), addr(100, '`')));
  EXPECT_TRUE(same_residue(addr(100, 'A'), addr(100, 'A')));
}

TEST(BioTransform, ApproxFailsOnNotANumber) {
  BioTransform a, b;
  EXPECT_TRUE(a.approx(b, 1e-9));
  // One shift is tried against two tolerances: 1e-3 is too far for 1e-4 but accepted at 1e-3.
  b.translation[1] = 1e-3;
  EXPECT_FALSE(a.approx(b, 1e-4));
  EXPECT_TRUE(a.approx(b, 1e-3));
  BioTransform nan_matrix = a;
  // Every ordered comparison with NaN is false, so a test of the form "difference > tolerance
  // means unequal" would let it through. It must fail even against itself and with a wide
  // tolerance.
  nan_matrix.matrix[0][1] = std::nan("");
  EXPECT_FALSE(a.approx(nan_matrix, 1.0));
  EXPECT_FALSE(nan_matrix.approx(nan_matrix, 1.0));
}

TEST(BioTransform, CombineIsAAfterB) {
  BioTransform a, b;
  // Read by rows, this is a quarter turn about z, chosen because turning and shifting do not
  // commute. With b a pure shift, (1,1,1) goes to (1,3,1) and then to (-2,1,1). In the opposite
  // order it would end at (0,3,1), so swapped operands are caught.
  a.matrix = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  a.translation = {1, 0, 0};
  b.translation = {0, 2, 0};
  BioTransform ab = a.combine(b);
  Position p{1, 1, 1};
  // Exact equality works here because the small whole-number values involve no rounding.
  EXPECT_EQ(ab.apply(p), a.apply(b.apply(p)));
}

}  // namespace
}  // namespace quillmere::bio
