// Output candidates of multiple-output operations: declaration and mapping refusals, write
// authority, derived rows, the three preserve proofs, reconstruction origins and product sets.
#include "quillmere/facade/runtime/output_candidates.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quillmere/facade/runtime/op_spec.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

using testing::ethanol;
using testing::outcome;

using testing::changed;

// Refers to the shared declaration; cases that need another one work on an altered copy of it.
const MoleculeOpSpec& k_stereo = k_spec_enumerate_stereoisomers_with_options;

// A candidate equal to its source. Topology and properties are clones, so a test can edit them
// without touching `m`. The empty coordinates mean that the source's stand, and the empty derived
// rows claim no state.
OutputCandidate copy_of(const Molecule& m) {
  return OutputCandidate{.topology = m.topology().clone(),
                         .coordinates = std::nullopt,
                         .properties = m.properties().clone(),
                         .derived_rows = std::nullopt,
                         .reconstruction_origins_checked = false};
}

TEST(OutputCandidate, RefusesBadDeclarationsAndMappings) {
  const Molecule m = ethanol();
  OutputCandidate dropped = copy_of(m);
  // Leaves out the oxygen, so the candidate no longer has a row for each source atom.
  dropped.topology = testing::topology({6, 6}, {{0, 1}});
  struct Case {
    const char* what;
    MoleculeOpSpec spec;
    OutputCandidate candidate;
    std::string message;
  };
  // Not const, because each candidate is moved out when its case runs. The declaration starts with
  // write mask 15, so read 1 overlaps it in bit 1, and may_mutate 7 lacks the derived cache bit 8
  // and so differs from 0xf.
  Case cases[] = {
      {"read overlaps write", changed(k_stereo, [](auto& s) { s.access.read = BlockSet{1}; }), copy_of(m),
       "operation `enumerate_stereoisomers_with_options` has invalid access contract (read and write sets overlap): "
       "expected mask 0x0, got 0x1"},
      {"may_mutate differs", changed(k_stereo, [](auto& s) { s.may_mutate = BlockSet{7}; }), copy_of(m),
       "operation `enumerate_stereoisomers_with_options` has invalid may_mutate contract (must equal access.write): "
       "expected mask 0xf, got 0x7"},
      {"auto_remap without authority",
       changed(k_stereo,
               [](auto& s) {
                 // 13 is 15 without coordinates (2). `may_mutate` follows it so that the equality
                 // check passes, and auto_remap 2 is then the only thing wrong: 0x2 is not within
                 // 0xd.
                 s.access.write = BlockSet{13};
                 s.may_mutate = BlockSet{13};
                 s.auto_remap = BlockSet{2};
               }),
       copy_of(m),
       "operation `enumerate_stereoisomers_with_options` has invalid auto_remap contract (contains a block without "
       "write authority): expected mask 0xd, got 0x2"},
      {"required mapping, atom dropped",
       changed(k_stereo, [](auto& s) { s.requires_mapping = MappingRequirement::Required; }), std::move(dropped),
       "operation `enumerate_stereoisomers_with_options` violates mapping requirement Required: multiple-output tuple "
       "has no non-identity mapping evidence"},
      {"reconstruction unchecked",
       changed(k_stereo, [](auto& s) { s.requires_mapping = MappingRequirement::Reconstruction; }), copy_of(m),
       "operation `enumerate_stereoisomers_with_options` violates mapping requirement Reconstruction: candidate has no "
       "checked reconstruction origins"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(finish_output_candidate(m, c.spec, std::move(c.candidate))), c.message);
  }
}

TEST(OutputCandidate, ChangedBlockNeedsWriteAuthority) {
  const Molecule m = ethanol();
  // Writes only coordinates and the derived cache, and carries nothing CIP-related.
  const MoleculeOpSpec spec = changed(k_spec_with_assigned_rings, [](auto& s) {
    // 10 is coordinates (2) plus the derived cache (8); topology and properties stay without write
    // authority.
    s.access.write = BlockSet{10};
    s.may_mutate = BlockSet{10};
  });
  OutputCandidate renamed = copy_of(m);
  // A changed name is enough to make the properties block count as changed, and the message names
  // the block that lacks authority.
  renamed.properties.name = "other";
  EXPECT_EQ(outcome(finish_output_candidate(m, spec, std::move(renamed))),
            "operation `with_assigned_rings` cannot access properties");

  // An unchanged candidate needs no authority and shares every block the clear did not touch.
  auto same = finish_output_candidate(m, spec, copy_of(m));
  ASSERT_TRUE(same) << same.error().message();
  // The candidate came in with its own clones of topology and properties. Getting the source's
  // blocks back means that equal content is recognised and the clones are dropped, so an unchanged
  // output costs no second copy.
  EXPECT_EQ(same->topology, m.blocks().topology);
  EXPECT_EQ(same->coordinates, m.blocks().coordinates);
  EXPECT_EQ(same->properties, m.blocks().properties);
}

TEST(OutputCandidate, DerivedRowsSetTheirStates) {
  const Molecule m = ethanol();
  OutputCandidate with_rows = copy_of(m);
  // A real topology change, so this candidate cannot simply fall back on the source's topology
  // block.
  with_rows.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) =
      types::ChiralTag::TetrahedralCw;
  with_rows.derived_rows =
      CandidateDerivedRows{.rings = core::SourceRingInfo::new_empty(core::RingFindType::SymmetricSssr, 3, 2),
                           .valence = ValenceAssignment{{1, 2, 1}, {3, 2, 1}}};
  auto blocks = finish_output_candidate(m, k_stereo, std::move(with_rows));
  ASSERT_TRUE(blocks) << blocks.error().message();
  // Masking with 5 looks only at rings (1) and valence (4) and leaves the other states out of the
  // check.
  EXPECT_EQ(blocks->derived_cache->validity_bit.bits & 5u, 5u);
  EXPECT_EQ(blocks->coordinates, m.blocks().coordinates);  // none given: the source's stands

  // Supplying valence alone sets bit 4 and leaves bit 1 off: missing ring rows are not taken as an
  // empty ring set.
  OutputCandidate valence_only = copy_of(m);
  valence_only.derived_rows =
      CandidateDerivedRows{.rings = std::nullopt, .valence = ValenceAssignment{{1, 2, 1}, {3, 2, 1}}};
  auto partial = finish_output_candidate(m, k_stereo, std::move(valence_only));
  ASSERT_TRUE(partial) << partial.error().message();
  EXPECT_EQ(partial->derived_cache->validity_bit.bits & 5u, 4u);
}

TEST(OutputCandidate, PreserveProofs) {
  const Molecule m = ethanol();
  // Declares 0x22 (states 2 and 32) as preserve, so both get past the declaration check. The
  // invalidate mask 0xd8 is 8, 16, 64 and 128 and shares no bit with it.
  const MoleculeOpSpec stable = changed(k_stereo, [](auto& s) {
    s.derived_effects.invalidate = DerivedState{0xd8};
    s.derived_effects.preserve = DerivedState{0x22};
  });
  // Each of these topologies differs from the source in one respect: a chiral tag on atom 1, the
  // order of bond 0, or the element of atom 1.
  Topology retagged = m.topology().clone();
  retagged.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = types::ChiralTag::TetrahedralCw;
  Topology reordered = m.topology().clone();
  reordered.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Double;
  Topology renamed_element = testing::topology({6, 7, 8}, {{0, 1}, {1, 2}});
  struct Case {
    const char* what;
    const MoleculeOpSpec* spec;
    std::optional<Topology> topology;
    DerivedState states;
    CandidateProof proof;
    std::string message;
  };
  const std::string op =
      "operation `enumerate_stereoisomers_with_options` has invalid derived-effect preserve for mask ";
  // No topology means the source's is kept. A new chiral tag breaks the unchanged-input proof but
  // neither of the other two; the ring-family proof refuses a new bond order, and the stable-atom
  // proof a new element. The stable-atom proof also refuses state 2 on an unedited molecule that
  // declares it, so a proof vouches only for certain states.
  Case cases[] = {
      {"unchanged input holds", &k_stereo, std::nullopt, DerivedState{2}, CandidateProof::UnchangedInput, "ok"},
      {"unchanged input, retagged", &k_stereo, retagged.clone(), DerivedState{2}, CandidateProof::UnchangedInput,
       op + "0x2: unchanged-input proof failed"},
      {"stable atoms hold", &stable, retagged.clone(), DerivedState{32}, CandidateProof::StableAtomCoordinates, "ok"},
      {"stable atoms, other element", &stable, renamed_element.clone(), DerivedState{32},
       CandidateProof::StableAtomCoordinates, op + "0x20: stable-atom coordinate proof failed"},
      {"stable atoms, ring families", &stable, std::nullopt, DerivedState{2}, CandidateProof::StableAtomCoordinates,
       op + "0x2: stable-atom coordinate proof failed"},
      {"ring-family graph holds for a new tag", &k_stereo, retagged.clone(), DerivedState{2},
       CandidateProof::StereoisomerRingFamilyGraph, "ok"},
      {"ring-family graph, bond order", &k_stereo, reordered.clone(), DerivedState{2},
       CandidateProof::StereoisomerRingFamilyGraph, op + "0x2: source stereoisomer ring-family graph proof failed"},
      {"undeclared state", &k_stereo, std::nullopt, DerivedState{1}, CandidateProof::UnchangedInput,
       op + "0x1: state is not declared for this action"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context for each case, since a state counts as handled once it has been preserved.
    OpContext ctx(*c.spec, m);
    ctx.adopt_candidate(std::move(c.topology), std::nullopt, std::nullopt, std::nullopt, BlockSet{}, false);
    EXPECT_EQ(outcome(preserve_candidate_states(ctx, c.states, c.proof)), c.message);
  }
  // A state is preserved once.
  OpContext ctx(k_stereo, m);
  ASSERT_TRUE(preserve_candidate_states(ctx, DerivedState{2}, CandidateProof::UnchangedInput));
  // The arguments are those that just succeeded, so the refusal comes from the record of handled
  // states and not from the proof.
  EXPECT_EQ(outcome(preserve_candidate_states(ctx, DerivedState{2}, CandidateProof::UnchangedInput)),
            op + "0x2: state was already handled");
}

TEST(OutputCandidate, ReconstructionOrigins) {
  // Atom and bond counts per input: 3 and 2 for input 0, 2 and 1 for input 1.
  const InputRowCounts inputs[] = {{3, 2}, {2, 1}};
  const auto record = [] {
    // Atoms 0 and 1 come from rows 0 and 1 of input 0, and bond 0 from row 0 of input 1. An empty
    // origin marks a row that is new in the product, here atom 2 and bond 1. Ring membership may
    // be left out.
    ReconstructionRecord r{.topology = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}),
                           .coordinates = {},
                           .atom_origins = {RowOrigin{0, 0}, RowOrigin{0, 1}, std::nullopt},
                           .bond_origins = {RowOrigin{1, 0}, std::nullopt},
                           .explicit_valence = {1, 2, 1},
                           .implicit_hydrogens = {3, 2, 1},
                           .ring_atom_membership = std::nullopt,
                           .ring_bond_membership = std::nullopt};
    return r;
  };
  struct Case {
    const char* what;
    std::function<void(ReconstructionRecord&)> edit;
    std::string message;
  };
  // A present origin needs an existing input first and then a row within it. Input 2 of 2 has no
  // row count to show, hence None; bond row 1 of input 1 fails because that input has a single
  // bond, hence Some(1). Lists need one entry per product atom or bond, and the optional ring list
  // is held to that only when given.
  const Case cases[] = {
      {"valid", [](auto&) {}, "ok"},
      {"short atom origins", [](auto& r) { r.atom_origins.pop_back(); },
       "operation `run` returned 2 atom origins rows, expected 3"},
      {"short hydrogens", [](auto& r) { r.implicit_hydrogens = {1}; },
       "operation `run` returned 1 implicit hydrogens rows, expected 3"},
      {"input out of range", [](auto& r) { r.atom_origins[1] = RowOrigin{2, 0}; },
       "operation `run` has invalid atom destination 1 origin input 2 row 0; 2 inputs, row count None"},
      {"row out of range", [](auto& r) { r.bond_origins[0] = RowOrigin{1, 1}; },
       "operation `run` has invalid bond destination 0 origin input 1 row 1; 2 inputs, row count Some(1)"},
      {"ring rows", [](auto& r) { r.ring_bond_membership = std::vector<std::uint8_t>{0}; },
       "operation `run` returned 1 ring bond membership rows, expected 2"},
      {"coordinates", [](auto& r) { r.coordinates.conformers_2d.push_back(testing::conformer_2d(0, 2)); },
       "2D conformer 0 has 2 coordinate rows, expected 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so edits do not add up.
    ReconstructionRecord r = record();
    c.edit(r);
    EXPECT_EQ(outcome(check_reconstruction_origins("run", inputs, r)), c.message);
  }
}

// The lengths cut the flat list of five products into consecutive sets and must use it up exactly.
// {2, 2} leaves one product over; {3, 3} asks for three when two remain; {2, 3} fits and keeps the
// order.
TEST(OutputCandidate, GroupsReactionProducts) {
  const auto group = [](std::vector<std::uint64_t> lengths) {
    return group_reaction_products(std::vector<int>{1, 2, 3, 4, 5}, lengths);
  };
  EXPECT_EQ(outcome(group({2, 2})), "operation `reaction_products` returned 1 ungrouped products rows, expected 0");
  EXPECT_EQ(outcome(group({3, 3})), "operation `reaction_products` returned 3 product set length rows, expected 2");
  auto sets = group({2, 3});
  ASSERT_TRUE(sets);
  EXPECT_EQ(*sets, (std::vector<std::vector<int>>{{1, 2}, {3, 4, 5}}));
}

}  // namespace
}  // namespace quillmere::facade
