// The CIP labelling operation: its result and evidence, the in-place form, the sealed-context
// refusal and the CIP-label proof.
#include "quillmere/facade/molecule/cip_label_ops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/model/property_keys.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace cip_label_ops_test {

using testing::outcome;
using types::BondStereo;

Molecule read(std::string_view text) {
  auto m = molecule_from_smiles(text, smiles::SmilesParseParams{});
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// Gives the stored CIP code, or an empty string when the property is absent or is not a string, so
// an unlabelled atom simply compares unequal to "S".
std::string code_of(const model::PropertyStore& props) {
  const model::PropertyValue* v = props.get(model::keys::k_cip_code);
  return v && v->as_string() ? std::string(v->as_string()->view()) : std::string();
}

TEST(CipLabelOp, LabelsANewMolecule) {
  const Molecule m = read("N[C@@H](C)C(=O)O");
  auto labelled = with_cip_labels_with_options(m, {});
  ASSERT_TRUE(labelled) << labelled.error().message();
  // Atom 1 is the alpha carbon of alanine, counting from the nitrogen as atom 0.
  EXPECT_EQ(code_of(labelled->topology().atoms()[1].properties.props), "S");
  const model::PropertyValue* evidence = labelled->properties().props.get(model::keys::k_cip_computed);
  ASSERT_TRUE(evidence && evidence->as_bool());
  // The labelling returns a new molecule, so the evidence flag must not turn up on the source.
  EXPECT_FALSE(m.properties().props.get(model::keys::k_cip_computed));
}

TEST(CipLabelOp, FailedInPlaceCallLeavesTheReceiver) {
  Molecule m = read("N[C@@H](C)C(=O)O");
  // The receiver is labelled first, so the failing call has labels and evidence it could lose; an
  // unlabelled receiver would not show that.
  ASSERT_TRUE(assign_cip_labels_with_options_(m, {}));
  const Molecule before = m.clone_handle();
  stereo::CipLabelOptions bad;
  // Alanine has six heavy atoms, numbered 0 to 5, so 6 is the first index out of range.
  bad.atoms = std::vector<std::uint64_t>{6};
  auto r = assign_cip_labels_with_options_(m, bad);
  EXPECT_EQ(outcome(r), "CIP label assignment failed: CIPLabeler atom index 6 is out of range for 6 atoms");
  // Topology holds the atom labels and properties hold the evidence, so both are compared with the
  // handle taken before the failing call.
  EXPECT_EQ(m.topology(), before.topology());
  EXPECT_EQ(m.properties(), before.properties());
}

TEST(CipLabelOp, RefusesASealedContext) {
  const Molecule m = read("CCO");
  auto ctx = std::make_unique<OpContext>(k_spec_with_cip_labels_with_options, m.clone_handle());
  // Sealing comes before the labelling call, so the implementation meets a context that is already
  // closed and must return an error instead of changing it.
  ASSERT_TRUE(seal_pending_molecule(*ctx));
  auto r = assign_cip_labels_impl(*ctx, {});
  EXPECT_EQ(outcome(r),
            "operation `with_cip_labels_with_options` did not commit transaction already sealed as pending molecule");
}

// Atom 1 is a centre, bond 3 (C3=C4) a Z double bond with stereo atoms 2 and 5.
constexpr std::string_view k_source = "C[C@H](O)/C=C\\C";

// Plays the part of a labelling operation whose changes are given by the edit: it checks out both
// parts, applies the edit, installs them and asks for the derived states to be kept under the CIP
// proof. The result is "ok" or the text of the first refusal.
std::string proved(const std::function<void(Topology&, PropertiesBlock&)>& edit) {
  const Molecule m = read(k_source);
  OpContext ctx(k_spec_with_cip_labels_with_options, m.clone_handle());
  auto topology = ctx.checkout_topology();
  auto properties = ctx.checkout_properties();
  EXPECT_TRUE(topology && properties);
  // The evidence is set before the edit runs, so the cases start from a valid assignment and one
  // of them can take the evidence away again.
  std::ignore =
      properties->props.set_computed(PropertyText(model::keys::k_cip_computed), model::PropertyValue::of_bool(true));
  edit(*topology, *properties);
  // Both parts go back into the context before the proof is asked for, so that it judges the
  // edited state.
  EXPECT_TRUE(ctx.install_topology(*std::move(topology)));
  EXPECT_TRUE(ctx.install_properties(*std::move(properties)));
  auto held = ctx.preserve_derived_states(DerivedState{0x2f}, &cip_label_proof);
  // A refused proof returns here, so the contract check is reached only by edits that the proof
  // accepted.
  if (!held) return held.error().message();
  return outcome(ctx.check_cip_state_contract());
}

TEST(CipLabelOp, ProofAllowsTheCipFieldsOnly) {
  // Shared by the cases that alter something outside the CIP fields; the mask in the text is the
  // one passed to the preserve call.
  constexpr std::string_view changed =
      "operation `with_cip_labels_with_options` has invalid derived-effect preserve for mask 0x2f: CIP-label "
      "assignment changed state outside its declared fields";
  const auto set_code = [](model::PropertyStore& p, std::string_view text) {
    std::ignore = p.insert(PropertyText(model::keys::k_cip_code), model::PropertyValue::of_string(PropertyText(text)));
  };
  struct Case {
    std::string_view what;
    std::function<void(Topology&, PropertiesBlock&)> edit;
    std::string_view outcome;
  };
  const std::vector<Case> cases = {
      {"labels written",
       [&](Topology& t, PropertiesBlock&) {
         // Writes a code and a neighbour order on the centre and a code on the double bond. The
         // order lists the oxygen (2), the alkene carbon (3) and the methyl (0), which is their
         // CIP ranking.
         set_code(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props), "S");
         std::ignore = t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                           .set_computed(PropertyText(model::keys::k_cip_neighbor_order),
                                         model::PropertyValue::of_string(PropertyText("[2,3,0]")));
         t.edit_bond_properties(BondId{3}, [&](model::PropertyStore& props) { set_code(props, "Z"); });
       },
       "ok"},
      {"Z re-expressed as cis",
       [](Topology& t, PropertiesBlock&) {
         // Cis states the same geometry as Z here, so only the notation changes and the proof must
         // accept it.
         EXPECT_TRUE(t.edit_bond(BondId{3}, [&](model::Bond& row) { row.stereo = BondStereo::Cis; }));
       },
       "ok"},
      {"Z turned trans",
       [](Topology& t, PropertiesBlock&) {
         // Trans is the opposite geometry, so this is a change of structure and not of notation.
         EXPECT_TRUE(t.edit_bond(BondId{3}, [&](model::Bond& row) { row.stereo = BondStereo::Trans; }));
       },
       changed},
      {"Z turned E",
       [](Topology& t, PropertiesBlock&) {
         // Changes the geometry while staying in the E/Z notation, so a check that only looked for
         // a switch of notation would miss it.
         EXPECT_TRUE(t.edit_bond(BondId{3}, [&](model::Bond& row) { row.stereo = BondStereo::E; }));
       },
       changed},
      {"charge",
       [](Topology& t, PropertiesBlock&) {
         t.mutable_atom_field(AtomId{2}, &model::AtomProperties::formal_charge) = -1;
       },
       changed},
      {"isotope",
       [](Topology& t, PropertiesBlock&) { t.mutable_atom_field(AtomId{0}, &model::AtomProperties::isotope) = 13; },
       changed},
      {"chiral tag",
       [](Topology& t, PropertiesBlock&) {
         // Labelling reads the centre's tag to find its code, but may not alter it.
         t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = types::ChiralTag::Unspecified;
       },
       changed},
      {"other atom property",
       [](Topology& t, PropertiesBlock&) {
         // The note goes into the same property store as the CIP code, so the proof has to tell
         // keys apart; accepting any change to that store would let this case through.
         std::ignore = t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                           .insert(PropertyText("note"), model::PropertyValue::of_int(1));
       },
       changed},
      {"molecule property", [](Topology&, PropertiesBlock& p) { p.name = "renamed"; }, changed},
      {"no evidence", [](Topology&, PropertiesBlock& p) { std::ignore = p.props.remove(model::keys::k_cip_computed); },
       "operation `with_cip_labels_with_options` has invalid CIP transition Assign: assignment did not install "
       "computed _CIPComputed evidence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reads the source molecule afresh inside the helper, so no edit carries over to the
    // next one.
    EXPECT_EQ(proved(c.edit), c.outcome);
  }
}

}  // namespace cip_label_ops_test
}  // namespace quillmere::facade
