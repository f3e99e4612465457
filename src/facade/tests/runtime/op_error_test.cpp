// Tests of the operation error's runtime variants: exact messages, debug texts, kinds and sources, and
// the declaration reference that UnsupportedFeature holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using errors::RowMappingError;

// Pins both texts of each listed error word for word. Masks are hexadecimal in the message and
// decimal in the debug text: a semantic-precondition set of 12 reads 0xc in one and
// SemanticPreconditionSet(12) in the other. An optional value prints as None or Some(...) in both.
TEST(OperationErrorText, RuntimeVariants) {
  struct Case {
    // Built in place with positional fields, so the order of values in a row must follow the field
    // order of the variant. The debug text beside it names the fields in that same order.
    OperationError error;
    // The sentence shown to a reader. Text fields go in as they are, so inner quotes appear
    // without a backslash.
    const char* message;
    // The structured form, with the variant name and then its fields. Strings are quoted and inner
    // quotes escaped, which is why raw literals are used: the backslash in \"ring\" is part of the
    // expected text.
    const char* debug;
  };
  // Two rows show nested values. A row-mapping error adds its own sentence to the end of the
  // message and its whole record to the debug text. A property name prints as bytes in both, so
  // "ab" becomes PropertyText([97, 98]) even inside the readable sentence.
  const Case cases[] = {
      {OperationError::Unsupported{"with_hydrogens"}, "operation `with_hydrogens` is not implemented",
       R"(Unsupported { operation: "with_hydrogens" })"},
      {OperationError::OutputMismatch{"with_hydrogens", OperationOutputKind::Single, OperationOutputKind::Multiple},
       "operation `with_hydrogens` has output Multiple, expected Single",
       R"(OutputMismatch { operation: "with_hydrogens", expected: Single, actual: Multiple })"},
      {OperationError::AccessDenied{"sanitize", "coordinates"}, "operation `sanitize` cannot access coordinates",
       R"(AccessDenied { operation: "sanitize", block: "coordinates" })"},
      {OperationError::BlockCheckedOut{"sanitize", "topology"}, "operation `sanitize` has topology checked out",
       R"(BlockCheckedOut { operation: "sanitize", block: "topology" })"},
      {OperationError::BlockNotCheckedOut{"sanitize", "properties"},
       "operation `sanitize` cannot install properties without a checkout",
       R"(BlockNotCheckedOut { operation: "sanitize", block: "properties" })"},
      {OperationError::IncompleteCommit{"sanitize", "derived_cache"},
       "operation `sanitize` did not commit derived_cache",
       R"(IncompleteCommit { operation: "sanitize", block: "derived_cache" })"},
      {OperationError::TopologyEditContract{"op", "missing-record", TopologyEditKind::Local, std::nullopt},
       "operation `op` has invalid topology-edit evidence (missing-record): expected Local, got None",
       R"(TopologyEditContract { operation: "op", issue: "missing-record", expected: Local, actual: None })"},
      {OperationError::TopologyEditContract{"op", "kind", TopologyEditKind::Local, TopologyEditKind::Compacting},
       "operation `op` has invalid topology-edit evidence (kind): expected Local, got Some(Compacting)",
       R"(TopologyEditContract { operation: "op", issue: "kind", expected: Local, actual: Some(Compacting) })"},
      // The member None of a present kind still prints inside Some.
      {OperationError::TopologyEditContract{"op", "kind", TopologyEditKind::Local, TopologyEditKind::None},
       "operation `op` has invalid topology-edit evidence (kind): expected Local, got Some(None)",
       R"(TopologyEditContract { operation: "op", issue: "kind", expected: Local, actual: Some(None) })"},
      {OperationError::MappingContract{"op", "mapping is missing", MappingRequirement::Identity},
       "operation `op` violates mapping requirement Identity: mapping is missing",
       R"(MappingContract { operation: "op", issue: "mapping is missing", requirement: Identity })"},
      {OperationError::InvalidTopologyMapping{"op", RowMappingError::Length{"atom", "old-to-new", 2, 3}},
       "operation `op` supplied an invalid topology mapping: atom old-to-new mapping has 2 rows, expected 3",
       R"(InvalidTopologyMapping { operation: "op", source: Length { entity: "atom", direction: "old-to-new", )"
       R"(actual: 2, expected: 3 } })"},
      {OperationError::AutoRemapContract{"op", "coordinates", "no mapping"},
       "operation `op` cannot auto-remap coordinates: no mapping",
       R"(AutoRemapContract { operation: "op", block: "coordinates", issue: "no mapping" })"},
      {OperationError::OperationContract{"sanitize", "access", "write set", 5, 1},
       "operation `sanitize` has invalid access contract (write set): expected mask 0x5, got 0x1",
       R"(OperationContract { operation: "sanitize", field: "access", issue: "write set", expected: 5, actual: 1 })"},
      {OperationError::OperationContract{"op", "access", "read and write sets overlap", 0, 255},
       "operation `op` has invalid access contract (read and write sets overlap): expected mask 0x0, got 0xff",
       R"(OperationContract { operation: "op", field: "access", issue: "read and write sets overlap", )"
       R"(expected: 0, actual: 255 })"},
      {OperationError::SemanticPreconditionContract{"op", SemanticPreconditionSet{12}, "no evidence"},
       "operation `op` lacks semantic-precondition evidence for mask 0xc: no evidence",
       R"(SemanticPreconditionContract { operation: "op", missing: SemanticPreconditionSet(12), issue: "no evidence" })"},
      {OperationError::CoordinateAppendRequiresValues{"with_hydrogens_with_params"},
       "operation `with_hydrogens_with_params` appends atoms to populated conformers without complete coordinates",
       R"(CoordinateAppendRequiresValues { operation: "with_hydrogens_with_params" })"},
      {OperationError::DerivedEffectContract{"op", "update", DerivedState{5}, "state was already handled"},
       "operation `op` has invalid derived-effect update for mask 0x5: state was already handled",
       R"(DerivedEffectContract { operation: "op", action: "update", states: DerivedState(5), )"
       R"(issue: "state was already handled" })"},
      {OperationError::DerivedEffectContract{"op", "clear", DerivedState{0}, "empty"},
       "operation `op` has invalid derived-effect clear for mask 0x0: empty",
       R"(DerivedEffectContract { operation: "op", action: "clear", states: DerivedState(0), issue: "empty" })"},
      // Bits above the eight defined ones still print whole.
      {OperationError::DerivedEffectContract{"op", "clear", DerivedState{0xff00}, "undeclared"},
       "operation `op` has invalid derived-effect clear for mask 0xff00: undeclared",
       R"(DerivedEffectContract { operation: "op", action: "clear", states: DerivedState(65280), )"
       R"(issue: "undeclared" })"},
      {OperationError::CipStateContract{"op", CipStateEffect::StereoisomerSourceTransition, "wrong output"},
       "operation `op` has invalid CIP transition StereoisomerSourceTransition: wrong output",
       R"(CipStateContract { operation: "op", policy: StereoisomerSourceTransition, issue: "wrong output" })"},
      {OperationError::InvalidPropertyList{"atom", types::PropertyText("ab"), 2, 3},
       "atom SDF property list `PropertyText([97, 98])` has 2 rows, expected 3",
       R"(InvalidPropertyList { target: "atom", name: PropertyText([97, 98]), values: 2, expected: 3 })"},
      {OperationError::InvalidDerivedCache{"rings", "assignment", 0, 1},
       "derived cache state `rings` field `assignment` has 0 entries, expected 1",
       R"(InvalidDerivedCache { state: "rings", field: "assignment", actual: 0, expected: 1 })"},
      {OperationError::InvalidAlgorithmResult{"op", "atom", 4, 3}, "operation `op` returned 4 atom rows, expected 3",
       R"(InvalidAlgorithmResult { operation: "op", field: "atom", actual: 4, expected: 3 })"},
      {OperationError::InvalidReconstructionOrigin{"run", "atom", 1, 2, 3, 2, std::nullopt},
       "operation `run` has invalid atom destination 1 origin input 2 row 3; 2 inputs, row count None",
       R"(InvalidReconstructionOrigin { operation: "run", entity: "atom", destination: 1, input: 2, row: 3, )"
       R"(input_count: 2, row_count: None })"},
      {OperationError::InvalidReconstructionOrigin{"run", "bond", 0, 0, 9, 1, 7},
       "operation `run` has invalid bond destination 0 origin input 0 row 9; 1 inputs, row count Some(7)",
       R"(InvalidReconstructionOrigin { operation: "run", entity: "bond", destination: 0, input: 0, row: 9, )"
       R"(input_count: 1, row_count: Some(7) })"},
      {OperationError::Algorithm{"op", "no \"ring\" closes"}, "operation `op` failed: no \"ring\" closes",
       R"(Algorithm { operation: "op", detail: "no \"ring\" closes" })"},
  };
  for (const Case& c : cases) {
    // The expected message doubles as the label of the case, as the rows carry no separate name.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.message(), c.message);
    // Checked apart from the message, with an expectation that does not stop the loop, so one run
    // reports every row and every text that differs.
    EXPECT_EQ(c.error.debug(), c.debug);
    // The kind is the variant name, which opens the debug text; no runtime variant has a cause.
    const std::string debug = c.debug;
    // Cuts the debug text at its first space: "Unsupported { operation: ..." gives "Unsupported".
    // This needs no extra column in the table and ties the kind to the opening of the debug text,
    // so renaming one without the other fails here.
    EXPECT_EQ(c.error.kind(), debug.substr(0, debug.find(' ')));
    // This holds even for the invalid-mapping row, whose debug text has a field named source with
    // a row-mapping error in it. That detail is already part of the message and is not offered
    // again as a cause.
    EXPECT_FALSE(c.error.source());
  }
}

TEST(OperationErrorText, UnsupportedFeatureRefersToTheDeclaration) {
  // A reference to the table row, not a local copy, because the test later compares addresses with
  // it.
  const MoleculeOpSpec& spec = k_spec_with_assigned_rings;
  // The error keeps a reference to spec, so the declaration must outlive the error and its copies.
  // A row of the declaration table does; a temporary would not.
  const OperationError e = OperationError::UnsupportedFeature{
      .operation = spec, .source = {.feature = "ring families", .reason = "no \"SSSR\" fallback"}};
  // The message takes just the method name from the declaration, followed by the feature and the
  // reason from the nested record.
  EXPECT_EQ(e.message(),
            "operation `with_assigned_rings` cannot run because feature `ring families` is unsupported: "
            "no \"SSSR\" fallback");
  EXPECT_EQ(e.kind(), "UnsupportedFeature");
  EXPECT_FALSE(e.source());  // although its record field is called source

  // The debug text holds the declaration's whole debug text, not just its name.
  EXPECT_EQ(e.debug(), "UnsupportedFeature { operation: " + errors::debug_string(spec) +
                           R"(, source: UnsupportedFeatureError { feature: "ring families", )"
                           R"(reason: "no \"SSSR\" fallback" } })");

  // A reference, not a copy: every copy of the error points at the table row itself.
  const OperationError copy = e.copy();
  // get_if returns a pointer to the held variant, or null if the error is of another kind, so the
  // assertion below must come before the first use of held.
  const auto* held = copy.get_if<OperationError::UnsupportedFeature>();
  ASSERT_NE(held, nullptr);
  // Addresses are compared, not contents: an equal copy of the declaration stored inside the error
  // would fail here.
  EXPECT_EQ(&held->operation.get(), &spec);
  EXPECT_EQ(copy, e);

  // Two declarations are different references even where their records compare equal.
  const MoleculeOpSpec twin = spec;
  // The nested source is taken over from the first error, so the two errors differ in nothing but
  // which declaration object they refer to. The named twin lives until the end of the test, as the
  // reference requires.
  const OperationError other = OperationError::UnsupportedFeature{.operation = twin, .source = held->source};
  // Equality of errors follows the identity of the declaration. The messages still agree, because
  // both declarations carry the same method name, so equal text does not prove equal errors.
  EXPECT_NE(other, e);
  EXPECT_EQ(other.message(), e.message());
}

}  // namespace
}  // namespace quillmere::facade
