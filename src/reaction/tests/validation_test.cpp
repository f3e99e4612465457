// Validation: the findings with their kinds, severities and details, the standard-error lines,
// the query annotations of product atoms, initialisation, and template removal.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "quillmere/reaction/reaction.hpp"
#include "support/reaction_text.hpp"

namespace quillmere::reaction {
namespace {

using test::read;
using Kind = ReactionValidationIssueKind;

// A report full of errors is still a successful run. The expectation fails only when validation
// could not finish, and the empty report returned then looks like one without findings.
ReactionValidationReport report_of(const Reaction& r) {
  auto report = validate(r, ReactionValidationParams{.silent = true});
  EXPECT_TRUE(report) << (report ? "" : report.error().message());
  return report ? *std::move(report) : ReactionValidationReport{};
}

// The order of the findings is kept, so comparisons against the result check the order as well as
// the kinds.
std::vector<Kind> kinds(const std::vector<ReactionValidationIssue>& issues) {
  std::vector<Kind> out;
  for (const ReactionValidationIssue& i : issues) out.push_back(i.kind_);
  return out;
}

std::vector<std::string> details(const std::vector<ReactionValidationIssue>& issues) {
  std::vector<std::string> out;
  for (const ReactionValidationIssue& i : issues) out.push_back(i.detail);
  return out;
}

// A map number repeated among the reactants is an error, but repeated among the products it is
// only a warning. Conflicting values in one product atom's query, such as "+1;-2", also give a
// warning, while "+1,+1" gives none.
TEST(ReactionValidation, FindingsByKind) {
  struct Case {
    const char* text;
    std::vector<Kind> errors;
    std::vector<Kind> warnings;
  } cases[] = {
      {"[C:1]>>[C:1]", {}, {}},
      {">>", {Kind::MissingReactants, Kind::MissingProducts}, {}},
      {"[C:1].[N:1]>>[C:1]", {Kind::DuplicateReactantMap}, {}},
      {"[C:1][N:2]>>[C:1].[N:1]", {}, {Kind::DuplicateProductMap, Kind::UnmappedReactantMaps}},
      {"[C:1]>>[C:1][N:5]", {}, {Kind::MissingProductMapReactant}},
      {"C.[C:1]>>[C:1]", {}, {Kind::UnmappedReactant}},
      {"[C:1]>>[C:1].N", {}, {Kind::UnmappedProduct}},
      {"[C:1]>>[C;+1;-2:1]", {}, {Kind::MultipleCharge}},
      {"[C:1]>>[C;+1,+1:1]", {}, {}},
      {"[C:1]>>[CH2;H3:1]", {}, {Kind::MultipleHydrogenCount}},
      {"[C:1]>>[13C;14*:1]", {}, {Kind::MultipleIsotope}},
      // Map number 0 is a map number like any other.
      {"[C:0]>>[C:0]", {}, {}},
  };
  for (const Case& c : cases) {
    const ReactionValidationReport report = report_of(read(c.text));
    EXPECT_EQ(kinds(report.errors), c.errors) << c.text;
    EXPECT_EQ(kinds(report.warnings), c.warnings) << c.text;
  }
}

TEST(ReactionValidation, DetailsAndLocations) {
  // A default Reaction has no templates at all, which gives both missing-role errors, reactants
  // first.
  const ReactionValidationReport empty = report_of(Reaction{});
  EXPECT_EQ(details(empty.errors), (std::vector<std::string>{"reaction has no reactants", "reaction has no products"}));
  EXPECT_EQ(empty.errors[0].role, ReactionRole::Reactant);
  EXPECT_EQ(empty.errors[1].role, ReactionRole::Product);

  const ReactionValidationReport r = report_of(read("[C:1].[N:1].C>>[C:1][N:4].O"));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].detail, "reactant atom-mapping number 1 found multiple times.");
  // The finding is placed at the repeat, not at the first use: number 1 appears first in reactant
  // 0 and again at atom 0 of reactant 1.
  EXPECT_EQ(r.errors[0].template_, 1u);
  EXPECT_EQ(r.errors[0].atom, AtomId{0});
  EXPECT_EQ(r.errors[0].map, 1);
  // Reactant warnings come before product warnings, and the products follow in template order:
  // number 4 sits in product 0, ahead of the unmapped product 1.
  EXPECT_EQ(details(r.warnings), (std::vector<std::string>{"reactant 2 has no mapped atoms.",
                                                           "product atom-mapping number 4 not found in reactants.",
                                                           "product 1 has no mapped atoms."}));

  // Reactant numbers 3, 5 and 7 less product number 5 leave 3 and 7, which share one warning
  // instead of getting one each.
  const ReactionValidationReport left = report_of(read("[C:3][N:5][O:7]>>[N:5]"));
  ASSERT_EQ(left.warnings.size(), 1u);
  EXPECT_EQ(left.warnings[0].kind_, Kind::UnmappedReactantMaps);
  EXPECT_EQ(left.warnings[0].maps, (std::vector<std::int32_t>{3, 7}));
  EXPECT_EQ(left.warnings[0].detail,
            "mapped atoms in the reactants were not mapped in the products.\n  unmapped numbers are: 3 7 ");
  // The leftover numbers are gathered over all reactants, so the finding names no single template.
  EXPECT_FALSE(left.warnings[0].template_.has_value());

  const ReactionValidationReport charges = report_of(read("[C:1]>>[C;+1;-2:1]"));
  EXPECT_EQ(details(charges.warnings),
            (std::vector<std::string>{"atom 0 in product 0 has multiple charge specifications."}));
}

// Each finding is one line holding its detail text. The reaction has warnings only, so this also
// shows that warnings are printed, not just errors.
TEST(ReactionValidation, FindingsGoToStandardErrorUnlessSilent) {
  const Reaction r = read("C>>[C:1]");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(validate(r, ReactionValidationParams{.silent = false}));
  // Reading the captured text also ends the capture, which must happen before the next one starts
  // because GoogleTest allows one stderr capture at a time.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "reactant 0 has no mapped atoms.\nproduct atom-mapping number 1 not found in reactants.\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(validate(r, ReactionValidationParams{.silent = true}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// These runs return an error in place of a report. A repeated product number is normally a
// warning, but here the reactants have no atom with number 1 to go with it, and the run stops.
TEST(ReactionValidation, RunThatCannotFinish) {
  // No reactant atom carries the product's repeated number.
  const Reaction r = read(">>[C:1].[C:1]");
  auto failed = validate(r, ReactionValidationParams{.silent = true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "source invariant missing atom for product 1, atom 0, map 1");

  Reaction overflow = read("[C:1]>>[C:1]");
  // The field is unsigned and can hold 2147483648, but validation reads map numbers as signed
  // 32-bit values, whose largest is 2147483647.
  overflow.product_templates[0].atoms[0].properties.atom_map = 2147483648u;
  auto too_big = validate(overflow, ReactionValidationParams{.silent = true});
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message(),
            "Product template 0 atom 0 property molAtomMapNumber unsigned map 2147483648 exceeds signed source range");

  // Here the map number is a text property instead of a number, so reading it fails with the
  // Property kind of error.
  Reaction text_map = read("C>>C");
  ASSERT_TRUE(text_map.reactant_templates[0].atoms[0].properties.props.insert(
      types::PropertyText("molAtomMapNumber"), model::PropertyValue::of_string(types::PropertyText("x"))));
  auto unreadable = validate(text_map, ReactionValidationParams{.silent = true});
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().get_if<ReactionValidationError::Property>(), nullptr);
}

// A value stored under another type counts as absent, so an annotation written with the wrong type
// fails the comparison.
std::optional<std::int32_t> int_prop(const model::QueryAtom& atom, std::string_view key) {
  const model::PropertyValue* v = atom.properties.props.get(key);
  if (v == nullptr || v->as_int() == nullptr) return std::nullopt;
  return *v->as_int();
}

// Product templates split at the dot, so carbon is atom 0 of product 0 and nitrogen atom 0 of
// product 1. Each query value of an atom becomes an integer property on that atom.
TEST(ReactionInitialization, AnnotatesProductAtomsOfACopy) {
  const Reaction r = read("[C:1][N:2]>>[C+2H3:1].[13N-;H0:2]");
  auto init = with_initialized(r, ReactionValidationParams{.silent = true});
  ASSERT_TRUE(init) << init.error().message();
  EXPECT_TRUE(init->initialized);
  EXPECT_FALSE(r.initialized);
  const model::QueryAtom& c = init->product_templates[0].atoms[0];
  const model::QueryAtom& n = init->product_templates[1].atoms[0];
  EXPECT_EQ(int_prop(c, keys::k_query_formal_charge), 2);
  EXPECT_EQ(int_prop(c, keys::k_query_h_count), 3);
  EXPECT_EQ(int_prop(n, keys::k_query_formal_charge), -1);
  EXPECT_EQ(int_prop(n, keys::k_query_isotope), 13);
  // A hydrogen count of zero is stored as 0, which is different from having no count in the query.
  EXPECT_EQ(int_prop(n, keys::k_query_h_count), 0);
  // The carbon has one neighbour in the reactant and none in the product, so its degree changed.
  EXPECT_EQ(int_prop(c, keys::k_reaction_degree_changed), 1);
  // The receiver stays unannotated.
  EXPECT_FALSE(int_prop(r.product_templates[0].atoms[0], keys::k_query_formal_charge).has_value());

  // Validating again recomputes the query values from the queries, and keeps the degree mark.
  Reaction again = *init;
  ASSERT_TRUE(again.product_templates[0].atoms[0].properties.props.insert(types::PropertyText("_QueryFormalCharge"),
                                                                          model::PropertyValue::of_int(7)));
  ReactionValidationReport report;
  // This call annotates the reaction it is given, unlike with_initialized, which leaves its
  // argument alone. The query asks for +2, so reading 2 below shows the inserted 7 did not
  // survive.
  ASSERT_TRUE(validate_reaction(again, true, report));
  EXPECT_EQ(int_prop(again.product_templates[0].atoms[0], keys::k_query_formal_charge), 2);
  EXPECT_EQ(int_prop(again.product_templates[0].atoms[0], keys::k_reaction_degree_changed), 1);
}

// The values are kept exactly as the queries give them; whether they fit an atom is judged where
// products are built from them.
TEST(ReactionInitialization, QueryValuesAreNotNarrowed) {
  Reaction r = read("[C:1]>>[C:1]");
  // Both values would change in a narrower type: 200 becomes -56 in a signed byte, and 65536
  // becomes 0 in 16 bits.
  r.product_templates[0].atoms[0].predicate =
      model::AtomPredicateTree::all_of({model::AtomPredicate::FormalCharge{200}, model::AtomPredicate::Isotope{65536}});
  auto init = with_initialized(r, ReactionValidationParams{.silent = true});
  ASSERT_TRUE(init) << init.error().message();
  const model::QueryAtom& atom = init->product_templates[0].atoms[0];
  EXPECT_EQ(int_prop(atom, keys::k_query_formal_charge), 200);
  EXPECT_EQ(int_prop(atom, keys::k_query_isotope), 65536);

  // A negated charge that leaves the 32-bit range cannot be annotated.
  r.product_templates[0].atoms[0].predicate =
      model::AtomPredicate::NegativeFormalCharge{std::numeric_limits<std::int32_t>::min()};
  // Negating -2147483648 gives 2147483648, one more than a signed 32-bit integer can hold, so the
  // run fails instead of storing a wrapped value.
  auto overflow = with_initialized(r, ReactionValidationParams{.silent = true});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(),
            "reaction validation execution failed: product 0 atom 0 signed query arithmetic overflow");
}

// The silent flag holds back the separate findings, but the closing "initialization failed" line
// is still printed.
TEST(ReactionInitialization, ReportWithErrorsFails) {
  ::testing::internal::CaptureStderr();
  auto failed = with_initialized(Reaction{}, ReactionValidationParams{.silent = true});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "initialization failed\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "initialization failed with 2 validation errors");
  const auto* invalid = failed.error().get_if<ReactionInitializationError::Invalid>();
  ASSERT_NE(invalid, nullptr);
  // The error carries the whole report, so a caller can look at the findings without validating
  // again.
  EXPECT_EQ(invalid->report.errors.size(), 2u);

  // A run that could not finish is reported differently from a report with errors: the validation
  // message is passed on behind a prefix.
  auto broken = with_initialized(read(">>[C:1].[C:1]"), ReactionValidationParams{.silent = true});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(),
            "reaction validation execution failed: source invariant missing atom for product 1, atom 0, map 1");
}

// A template is judged by the share of its atoms that are mapped. The defaults move what is
// removed to the agents and also list it in removed_templates.
TEST(TemplateRemoval, SparselyMappedTemplatesMoveToTheAgents) {
  const Reaction r = read("[C:1]CCCCC>>[C:1]CCCCC.[C:1]CCC.[H]");
  const ReactionTemplateRemoval products = without_unmapped_products(r, {});
  // 1/6 is below 0.2, 1/4 is not, and a template without heavy atoms always goes.
  ASSERT_EQ(products.reaction.product_templates.size(), 1u);
  EXPECT_EQ(products.reaction.product_templates[0].atoms.size(), 4u);
  ASSERT_EQ(products.removed_templates.size(), 2u);
  // The first one removed is the six-atom chain, so the order in the reaction is kept and the
  // hydrogen comes second.
  EXPECT_EQ(products.removed_templates[0].atoms.size(), 6u);
  EXPECT_EQ(products.reaction.agent_templates.size(), 2u);

  // At a threshold of 0.1 the six-atom chain stays, since 1/6 is about 0.17, and only the hydrogen
  // goes. It is still listed as removed although no agent is added.
  const ReactionTemplateRemoval kept = without_unmapped_products(
      r, ReactionTemplateRemovalParams{.threshold_unmapped_atoms = 0.1, .move_to_agent_templates = false});
  EXPECT_EQ(kept.reaction.product_templates.size(), 2u);
  EXPECT_EQ(kept.removed_templates.size(), 1u);
  EXPECT_TRUE(kept.reaction.agent_templates.empty());

  // The only reactant also has 1 of 6 atoms mapped and goes, leaving that role empty. The products
  // are untouched, and all three are still there because the earlier calls worked on copies of r.
  const ReactionTemplateRemoval reactants = without_unmapped_reactants(r, {});
  EXPECT_TRUE(reactants.reaction.reactant_templates.empty());
  EXPECT_EQ(reactants.removed_templates.size(), 1u);
  EXPECT_EQ(reactants.reaction.product_templates.size(), 3u);
}

}  // namespace
}  // namespace quillmere::reaction
