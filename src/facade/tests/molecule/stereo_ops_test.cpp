// The stereo operations: pending molecules and their seal, the potential stereo operation with its
// clean-up proof, and chiral tags from a 3D conformer with the structure-tag proof.
#include "quillmere/facade/molecule/stereo_ops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quillmere/core/stereo/potential_stereo_search.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace stereo_ops_test {

using testing::outcome;
using types::BondStereo;
using types::ChiralTag;

// Compared through ends_with, as the end of a longer message.
constexpr std::string_view k_sealed = "did not commit transaction already sealed as pending molecule";

// Parses SMILES and records a failure together with the text. The one flag also controls hydrogen
// removal: with `sanitize` false, hydrogens written as atoms stay in the graph, which halomethane
// relies on for its fifth atom.
Molecule read(std::string_view text, bool sanitize = true) {
  smiles::SmilesParseParams params;
  params.sanitize = sanitize;
  params.remove_hydrogens = sanitize;
  auto m = molecule_from_smiles(text, params);
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// A molecule of these blocks with nothing derived or computed.
Molecule assembled(Topology t, CoordinateBlock coordinates = {}, PropertiesBlock properties = {}) {
  auto m = Molecule::from_parts(std::move(t), std::move(coordinates), std::move(properties));
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return *std::move(m);
}

// Opens an operation context on a second handle to the molecule. It is held by unique_ptr because
// finalize_pending_molecule takes that pointer and leaves it null. The spec decides which
// operation name appears in the error messages.
std::unique_ptr<OpContext> context_of(const Molecule& m,
                                      const MoleculeOpSpec& spec = k_spec_potential_stereo_with_params) {
  return std::make_unique<OpContext>(spec, m.clone_handle());
}

// Returns the tail on a match and the whole text otherwise, so a failed comparison prints the full
// message and not just "false".
std::string ends_with(const std::string& text, std::string_view tail) {
  return text.ends_with(tail) ? std::string(tail) : text;
}

// ---- Pending molecules --------------------------------------------------------------------------

TEST(PendingMolecule, SealingNeedsEveryBlockCommitted) {
  const Molecule m = testing::ethanol();
  auto ctx = context_of(m);
  // Takes the properties out of the context. Until they are installed again, sealing is refused
  // and the error names this block.
  auto properties = ctx->checkout_properties();
  ASSERT_TRUE(properties);
  auto refused = seal_pending_molecule(*ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), "IncompleteCommit");
  EXPECT_EQ(refused.error().message(), "operation `potential_stereo_with_params` did not commit properties");
  // A refused seal must not leave the context sealed, otherwise the install that follows could not
  // succeed.
  EXPECT_FALSE(ctx->sealed());
  // Still open: the block can be installed and the context sealed after all.
  ASSERT_TRUE(ctx->install_properties(*std::move(properties)));
  EXPECT_TRUE(seal_pending_molecule(*ctx));
}

TEST(PendingMolecule, SealedContextRefusesEveryFurtherEffect) {
  const Molecule m = testing::ethanol();
  auto ctx = context_of(m);
  ASSERT_TRUE(seal_pending_molecule(*ctx));
  using Step = std::function<Result<void, OperationError>(OpContext&)>;
  // All steps run against the same sealed context, one after the other. Step fixes one signature
  // for them; discard drops the value of the seal's result so that it fits Result<void,
  // OperationError>.
  const std::vector<std::pair<std::string_view, Step>> steps = {
      {"install topology", [&](OpContext& c) { return c.install_topology(m.topology().clone()); }},
      {"clear", [](OpContext& c) { return c.clear_derived_states(DerivedState{0xd0}); }},
      {"preserve", [](OpContext& c) { return prove_stereo_cleanup(c); }},
      {"CIP contract", [](OpContext& c) { return c.check_cip_state_contract(); }},
      {"seal again", [](OpContext& c) { return testing::discard(seal_pending_molecule(c)); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    auto r = step(*ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "IncompleteCommit");
    // Only the tail is fixed here, as the start of the message is not what this test is about.
    EXPECT_EQ(ends_with(r.error().message(), k_sealed), k_sealed);
  }
}

TEST(PendingMolecule, FinalisedOnceAgainstItsOwnContext) {
  const Molecule m = testing::ethanol();
  // Three contexts on the same molecule, equal in content. A refusal can therefore only come from
  // which context a pending molecule was sealed in, not from what it holds.
  auto first = context_of(m);
  auto second = context_of(m);
  auto third = context_of(m);
  auto a = seal_pending_molecule(*first);
  auto b = seal_pending_molecule(*second);
  auto c = seal_pending_molecule(*third);
  ASSERT_TRUE(a && b && c);

  // `b` was sealed in the second context, so the first one must refuse it.
  auto foreign = finalize_pending_molecule(first, *std::move(b));
  EXPECT_EQ(outcome(foreign), "operation `potential_stereo_with_params` did not commit foreign pending molecule");
  EXPECT_EQ(first, nullptr);  // the refusing context is released

  auto done = finalize_pending_molecule(third, *std::move(c));
  ASSERT_TRUE(done) << done.error().message();
  testing::expect_same_blocks(*done, m);  // nothing was written, so every block is shared
  EXPECT_EQ(third, nullptr);
  // `third` is null since the successful call above, and that is what the refusal reports. The
  // message still names the operation although there is no context left to ask.
  auto again = finalize_pending_molecule(third, *std::move(a));
  EXPECT_EQ(outcome(again),
            "operation `potential_stereo_with_params` did not commit pending molecule already finalized");
}

// ---- Potential stereo operation -----------------------------------------------------------------

TEST(PotentialStereoOp, ReportsTheSearchAndLeavesTheMoleculeAlone) {
  const Molecule m = read("C[C@H](O)CC(N)CC");
  auto r = potential_stereo_with_params(m, {});
  ASSERT_TRUE(r) << r.error().message();
  // Atom 1, which is written with a tag, and atom 4, the carbon bearing the nitrogen, which is
  // not: the search reports unspecified centres as well as specified ones.
  EXPECT_EQ(r->stereo.size(), 2u);
  EXPECT_EQ(r->atom_ranks.size(), m.topology().atom_count());
  // Default options do not ask for cleaning, so no molecule is handed back.
  EXPECT_FALSE(r->cleaned_molecule);
}

TEST(PotentialStereoOp, CleanedMoleculeDiffersOnlyInStereoAndClearedState) {
  // Nothing to clean: every block equals the source's, the derived states 0xd0 are cleared.
  const Molecule plain = read("CC(O)CC", false);
  // Rebuilt from its parts, so the source starts without the parser's derived states or properties
  // and the comparisons below see only what the operation did.
  const Molecule source = assembled(plain.topology().clone(), plain.coordinates(), PropertiesBlock{});
  auto r = potential_stereo_with_params(source, {.clean = true});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->cleaned_molecule);
  const Molecule& cleaned = *r->cleaned_molecule;
  EXPECT_EQ(cleaned.topology(), source.topology());
  EXPECT_EQ(cleaned.coordinates(), source.coordinates());
  EXPECT_EQ(cleaned.properties(), source.properties());
  // 0xd0 is the bits 0x80, 0x40 and 0x10, and none of them may be left. It is the complement,
  // within one byte, of the mask 0x2f that the clean-up proof preserves.
  EXPECT_FALSE(cleaned.derived_cache().validity_bit.intersects(DerivedState{0xd0}));

  // A tag on a centre whose neighbours tie goes; the source keeps it.
  Topology tagged = plain.topology().clone();
  // Atom 1 carries a methyl, an oxygen, an ethyl and a hydrogen, four different neighbours, so its
  // tag survives the cleaning. The tag on atom 0 is the one that is removed.
  tagged.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  tagged.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) =
      ChiralTag::TetrahedralCw;  // a methyl: no centre
  const Molecule with_tags = assembled(std::move(tagged));
  auto c = potential_stereo_with_params(with_tags, {.clean = true});
  ASSERT_TRUE(c && c->cleaned_molecule);
  EXPECT_EQ(c->cleaned_molecule->topology().atom(AtomId{0}).properties.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(c->cleaned_molecule->topology().atom(AtomId{1}).properties.chiral_tag, ChiralTag::TetrahedralCw);
  // The cleaning works on its own topology: the tag it dropped is still present in the source.
  EXPECT_EQ(with_tags.topology().atom(AtomId{0}).properties.chiral_tag, ChiralTag::TetrahedralCw);
}

TEST(PotentialStereoOp, SearchFailureIsWrapped) {
  // A specified imine whose nitrogen end has no neighbour to refer to.
  Topology t = read("CC(C)=N").topology().clone();
  const BondId imine{2};
  // Bond 2 joins carbon 1 to nitrogen 3. Atom 0 is a valid reference for the carbon end, but the
  // reference given for the nitrogen end is atom 1, the other end of the same bond. The setter
  // accepts this, and the search is what rejects it.
  EXPECT_TRUE(t.set_bond_stereo(imine, BondStereo::Cis, std::vector<AtomId>{AtomId{0}, AtomId{1}}));
  auto r = potential_stereo_with_params(assembled(std::move(t)), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "PotentialStereo");
  EXPECT_EQ(r.error().message(),
            "potential-stereo perception failed: double-bond stereo calculation failed: bond 2 end reference 1 is the "
            "opposite endpoint");
}

// The proof on a context whose topology was changed by hand.
std::string cleanup_proof_after(const std::function<void(Topology&)>& edit) {
  // Chosen to have both kinds of stereo for the edits to remove: a double bond with directed
  // neighbours (bond 1) and, through the tag set next, a centre at atom 3 with four different
  // substituents.
  Topology t = read("C/C=C/C(C)(F)O").topology().clone();
  t.mutable_atom_field(AtomId{3}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  const Molecule m = assembled(std::move(t));
  auto ctx = context_of(m);
  auto working = ctx->checkout_topology();
  EXPECT_TRUE(working);
  // The edit goes between checkout and install: the proof is run on the context, so a change left
  // in the working copy would not reach it.
  edit(*working);
  EXPECT_TRUE(ctx->install_topology(*std::move(working)));
  return outcome(prove_stereo_cleanup(*ctx));
}

TEST(PotentialStereoOp, CleanupProofAllowsStereoFieldsOnly) {
  // The mask 0x2f is 0x20 | 0x08 | 0x04 | 0x02 | 0x01, the derived states that the operation wants
  // to keep. The proof is the condition for keeping them.
  constexpr std::string_view failed =
      "operation `potential_stereo_with_params` has invalid derived-effect preserve for mask 0x2f: stereo-cleanup "
      "proof failed";
  struct Case {
    std::string_view what;
    std::function<void(Topology&)> edit;
    std::string_view outcome;
  };
  // The first row is the baseline: checking a topology out and installing it unchanged must pass.
  // The next two change stereo fields only and pass too; the last three each touch one field
  // outside stereo and must be refused.
  const std::vector<Case> cases = {
      {"nothing", [](Topology&) {}, "ok"},
      {"tag removed",
       [](Topology& t) {
         t.mutable_atom_field(AtomId{3}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
       },
       "ok"},
      {"bond stereo dropped",
       [](Topology& t) {
         // Stereo None goes with an empty reference list. Bond 0 is the single bond beside the
         // double bond, and its direction is dropped along with the stereo.
         EXPECT_TRUE(t.set_bond_stereo(BondId{1}, BondStereo::None, std::vector<AtomId>{}));
         t.mutable_bond_field(BondId{0}, &model::Bond::direction) = types::BondDirection::None;
       },
       "ok"},
      {"charge", [](Topology& t) { t.mutable_atom_field(AtomId{5}, &model::AtomProperties::formal_charge) = -1; },
       failed},
      {"bond order",
       [](Topology& t) { t.mutable_bond_field(BondId{1}, &model::Bond::order) = types::BondOrder::Single; }, failed},
      {"atom property",
       [](Topology& t) {
         // The result of the insert is ignored because the outcome of the proof is what gets
         // compared. Even a property with an arbitrary name on an untagged atom is enough for a
         // refusal.
         std::ignore = t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                           .insert(model::PropertyText("tag"), model::PropertyValue::of_int(1));
       },
       failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cleanup_proof_after(c.edit), c.outcome);
  }
}

// ---- Chiral tags from structure -----------------------------------------------------------------

// Bromochlorofluoromethane with its centre at the origin and the four neighbours on a tetrahedron;
// `mirror` reflects the geometry through the yz plane.
Molecule halomethane(bool mirror, bool is_3d = true, std::int32_t id = 0) {
  model::Conformer3D c;
  c.id = static_cast<std::uint64_t>(id);
  c.is_3d = is_3d;
  // Only the sign of x differs between the two forms. Unmirrored, atom 1 sits at (1, 1, 1) and
  // atom 2 at (-1, -1, 1); mirrored, they sit at (-1, 1, 1) and (1, -1, 1).
  const double x = mirror ? -1.0 : 1.0;
  c.coords = {{0, 0, 0}, {x, 1, 1}, {-x, -1, 1}, {-x, 1, -1}, {x, -1, -1}};
  // Read unsanitized so that the hydrogen stays an atom. The order is C, F, Cl, Br, H, and the
  // five coordinates above follow it row by row.
  Topology t = read("C(F)(Cl)(Br)[H]", false).topology().clone();
  CoordinateBlock coordinates;
  coordinates.conformers_3d.push_back(std::move(c));
  PropertiesBlock properties;
  // Both properties are planted so that tests can see whether a run removes them: one as a plain
  // property, the other registered as computed.
  std::ignore = properties.props.insert(model::PropertyText("_StereochemDone"), model::PropertyValue::of_int(1));
  std::ignore = properties.props.set_computed(model::PropertyText("numArom"), model::PropertyValue::of_int(0));
  return assembled(std::move(t), std::move(coordinates), std::move(properties));
}

// Atom 0 is the centre in each molecule the tests pass here, since their SMILES start with it.
ChiralTag centre_tag(const Molecule& m) { return m.topology().atom(AtomId{0}).properties.chiral_tag; }

TEST(ChiralTagsOp, TagsFollowTheGeometry) {
  // The id -1 asks for no particular conformer; the one stored here has id 0. The last argument
  // lets the run replace tags that already exist.
  auto left = with_chiral_tags_from_structure_with_params(halomethane(false), -1, true);
  auto right = with_chiral_tags_from_structure_with_params(halomethane(true), -1, true);
  ASSERT_TRUE(left && right) << outcome(left) << " " << outcome(right);
  EXPECT_NE(centre_tag(*left), ChiralTag::Unspecified);
  EXPECT_NE(centre_tag(*right), ChiralTag::Unspecified);
  // The test asks only that mirror images get different tags. It does not fix which of them is
  // clockwise, so it does not depend on the order of the neighbours.
  EXPECT_NE(centre_tag(*left), centre_tag(*right));
  // "_StereochemDone" is removed and the computed properties cleared with the CIP state.
  EXPECT_EQ(left->properties().props.get("_StereochemDone"), nullptr);
  EXPECT_EQ(left->properties().props.get("numArom"), nullptr);
}

TEST(ChiralTagsOp, ExistingTagsStayUnlessReplaced) {
  const Molecule fresh = halomethane(false);
  auto expected = with_chiral_tags_from_structure_with_params(fresh, -1, true);
  ASSERT_TRUE(expected);
  const ChiralTag right = centre_tag(*expected);
  // The wrong tag is derived from the result of a fresh run as its opposite, so the test needs no
  // assumption about the handedness of the geometry.
  const ChiralTag wrong = right == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
  Topology t = fresh.topology().clone();
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = wrong;
  // Coordinates and properties are taken over from the fresh molecule, so the tag is the only
  // difference in the input.
  const Molecule tagged = assembled(std::move(t), fresh.coordinates(), fresh.properties());
  auto kept = with_chiral_tags_from_structure_with_params(tagged, -1, false);
  auto replaced = with_chiral_tags_from_structure_with_params(tagged, -1, true);
  ASSERT_TRUE(kept && replaced);
  // Without replacement even a tag that contradicts the geometry is kept.
  EXPECT_EQ(centre_tag(*kept), wrong);
  EXPECT_EQ(centre_tag(*replaced), right);
}

TEST(ChiralTagsOp, WithoutAUsable3DConformerNothingChanges) {
  struct Case {
    std::string_view what;
    Molecule molecule;
    std::int32_t conformer_id;
    // In these rows the two flags are opposites: where the centre gets tagged, "_StereochemDone"
    // is removed, and where no conformer can be used, it stays.
    bool stereochem_done_stays;
    bool tagged;
  };
  const Molecule no_conformer = assembled(halomethane(false).topology().clone(), {}, halomethane(false).properties());
  // The last row is the counterpart of the second: id 7 is asked for in both, but only the last
  // molecule stores a conformer with that id.
  const std::vector<Case> cases = {
      {"no 3D conformer", no_conformer, -1, true, false},
      {"no conformer of that id", halomethane(false), 7, true, false},
      {"conformer not marked 3D", halomethane(false, false), -1, true, false},
      {"conformer chosen by id", halomethane(false, true, 7), 7, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = with_chiral_tags_from_structure_with_params(c.molecule, c.conformer_id, true);
    // A missing or unusable conformer is no error; the call succeeds and hands back a molecule
    // without a new tag.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->properties().props.get("_StereochemDone") != nullptr, c.stereochem_done_stays);
    EXPECT_EQ(centre_tag(*r) != ChiralTag::Unspecified, c.tagged);
  }
}

TEST(ChiralTagsOp, InPlaceFormChangesTheReceiverOnlyOnSuccess) {
  Molecule m = halomethane(false);
  ASSERT_TRUE(assign_chiral_tags_from_structure_with_params_(m, -1, true));
  EXPECT_NE(centre_tag(m), ChiralTag::Unspecified);

  // A phosphorus centre with a neighbour at its own position: the perception fails and the receiver
  // stays as it was.
  model::Conformer3D c;
  c.is_3d = true;
  // Atoms 0 and 1 share the origin, so the vector between them has length zero and cannot be
  // normalized. The expected message names exactly this pair.
  c.coords = {{0, 0, 0}, {0, 0, 0}, {-1, -1, 1}, {-1, 1, -1}};
  CoordinateBlock coordinates;
  coordinates.conformers_3d.push_back(std::move(c));
  Molecule broken = assembled(read("P(F)(Cl)Br", false).topology().clone(), std::move(coordinates));
  // Copied before the call, so that the topology and properties can be compared with the
  // receiver's after the failure.
  const auto before = broken.blocks();
  auto r = assign_chiral_tags_from_structure_with_params_(broken, -1, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "Stereo");
  EXPECT_EQ(r.error().message(),
            "structure-tag assignment failed: cannot normalize zero-length vector from atom 0 to atom 1");
  EXPECT_EQ(broken.blocks().topology, before.topology);
  EXPECT_EQ(broken.blocks().properties, before.properties);
}

TEST(ChiralTagsOp, StructureTagProofAllowsTagsAndTheirPropertiesOnly) {
  constexpr std::string_view failed =
      "operation `with_chiral_tags_from_structure_with_params` has invalid derived-effect preserve for mask 0x2f: "
      "structure-tag-assignment proof failed";
  struct Case {
    std::string_view what;
    std::function<void(Topology&)> edit;
    std::string_view outcome;
  };
  // What is allowed here differs from the clean-up proof. A tag may be set as well as removed, and
  // the atom property "_NonExplicit3DChirality" may appear with it, but "_CIPCode" on the same
  // atom is refused, so the proof goes by the property's name.
  const std::vector<Case> cases = {
      {"tag and its properties",
       [](Topology& t) {
         t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCcw;
         std::ignore = t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                           .insert(model::PropertyText("_NonExplicit3DChirality"), model::PropertyValue::of_int(1));
       },
       "ok"},
      {"charge", [](Topology& t) { t.mutable_atom_field(AtomId{1}, &model::AtomProperties::formal_charge) = 1; },
       failed},
      {"other atom property",
       [](Topology& t) {
         std::ignore =
             t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                 .insert(model::PropertyText("_CIPCode"), model::PropertyValue::of_string(model::PropertyText("R")));
       },
       failed},
      {"bond",
       [](Topology& t) {
         // A change of bond stereo, which the clean-up proof lets through, is refused here.
         EXPECT_TRUE(t.edit_bond(BondId{0}, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
       },
       failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Molecule m = halomethane(false);
    // The context has to be opened with this operation's own spec, since the expected message
    // names the operation.
    auto ctx = context_of(m, k_spec_with_chiral_tags_from_structure_with_params);
    auto working = ctx->checkout_topology();
    ASSERT_TRUE(working);
    c.edit(*working);
    ASSERT_TRUE(ctx->install_topology(*std::move(working)));
    // The proof is passed by hand together with the mask, and the refusal repeats that mask.
    auto proved = ctx->preserve_derived_states(DerivedState{0x2f}, &structure_tag_proof);
    EXPECT_EQ(outcome(proved), c.outcome);
  }
}

}  // namespace stereo_ops_test
}  // namespace quillmere::facade
