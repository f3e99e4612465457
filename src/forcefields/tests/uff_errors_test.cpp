// The UFF error values: messages that are debug forms, the transparent and prefixed wrappers, and
// the chains of causes.
#include <gtest/gtest.h>

#include "quillmere/errors/forcefields.gen.hpp"

namespace quillmere::errors {
namespace {

// Each error value is built by hand from the inside out. The checks then separate three views of
// it: message() for readers, debug() with the wrapper names, and source() for the next cause.
TEST(UffErrors, MessagesAndCauses) {
  const UffBuilderError params = UffBuilderError::ParamsLengthMismatch{12, 11};
  // Two wrappers surround the builder error. The message shows the full nesting in debug form, but
  // the cause is just one layer down, the construction error and not the builder error.
  const UffForceFieldError construction = UffForceFieldError::Construction{UffConstructionError::Builder{params}};
  EXPECT_EQ(construction.message(), "Construction(Builder(ParamsLengthMismatch { atoms: 12, params: 11 }))");
  EXPECT_EQ(construction.source().type_name(), "UffConstructionError");
  const UffForceFieldError table = UffForceFieldError::ParameterTable{UffParameterTableError::EmptyLine{7}};
  EXPECT_EQ(table.message(), "ParameterTable(EmptyLine { line_number: 7 })");
  // The same value reads differently by layer: the outer message uses the debug form with the
  // field name, and the cause uses its own sentence.
  EXPECT_EQ(table.source().message(), "empty UFF parameter line 7");

  // The parameter error reads as what it wraps and names that as its cause.
  const UffParameterError parameter{UffPreparationError::ParameterTable{UffParameterTableError::EmptyLine{7}}};
  EXPECT_EQ(parameter.message(), "empty UFF parameter line 7");
  // The preparation layer between the two is skipped, so the named cause is the table error
  // itself.
  EXPECT_EQ(parameter.source().type_name(), "UffParameterTableError");
  const UffParameterError preparation{UffPreparationError::Preparation{
      UffBuilderError::SourceValenceOutOfRange{types::AtomId{4}, ValenceCountField::ImplicitHydrogen, -1}}};
  EXPECT_EQ(preparation.message(),
            "SourceValenceOutOfRange { atom_id: AtomId(4), field: ImplicitHydrogen, value: -1 }");
  // This wrapper is transparent: it adds no text of its own.
  EXPECT_EQ(UffRunError(UffRunError::Preparation{preparation}).message(), preparation.message());

  const UffBuilderError inversion =
      UffBuilderError::InversionContribution{IndexOutOfRange{ArgumentPosition::Third, 7, 5}};
  EXPECT_EQ(inversion.source().type_name(), "IndexOutOfRange");
  // Only the start is compared, which leaves the field layout of the inner index error open.
  EXPECT_TRUE(inversion.message().starts_with("InversionContribution(IndexOutOfRange {"));

  // Dispatch errors put a fixed phrase before the complete inner message, here and for the thread
  // count below.
  EXPECT_EQ(UffDispatchError(UffDispatchError::Construction{construction}).message(),
            "UFF force-field construction failed: " + construction.message());
  EXPECT_EQ(
      UffDispatchError(UffDispatchError::ThreadCount{ThreadCountNegationError::UndefinedSignedNegation{}}).message(),
      "UFF conformer thread-count resolution failed: UndefinedSignedNegation");

  const UffEvaluationError kernel{UffEvaluationFailure::Kernel{ForceFieldTermError::NoPoints{}}};
  EXPECT_EQ(kernel.message(), "NoPoints");
  // The message drops the wrapper names and the debug form keeps them.
  EXPECT_EQ(kernel.debug(), "UffEvaluationError(Kernel(NoPoints))");
  const UffEvaluationError missing{UffEvaluationFailure::MissingConformer{std::optional<std::uint64_t>{2}}};
  EXPECT_EQ(missing.message(), "no stored 3D conformer for selector Some(2)");
  EXPECT_FALSE(missing.source());

  // The MMFF run error: a kernel failure names no cause, a stage names its kernel error.
  const MmffOptimizationFailure kernel_stage = MmffOptimizationFailure::Kernel{ForceFieldTermError::NoPoints{}};
  EXPECT_EQ(kernel_stage.message(), "NoPoints");
  EXPECT_FALSE(kernel_stage.source());
  // The message leaves out the outer Stage wrapper but keeps the name of the step. The cause goes
  // past the step to the kernel error.
  const MmffOptimizationFailure stage =
      MmffOptimizationFailure::Stage{OptimizationStage::Minimize{ForceFieldTermError::OptimizerBadDirection{}}};
  EXPECT_EQ(stage.message(), "Minimize(OptimizerBadDirection)");
  EXPECT_EQ(stage.debug(), "Stage(Minimize(OptimizerBadDirection))");
  EXPECT_EQ(stage.source().type_name(), "ForceFieldTermError");

  // The numbers are expected first, then actual.
  const UffAtomTypingError typing =
      UffAtomTypingError::PreparedStateLength{PreparedStateInput::ConjugatedBondPresence, 5, 4};
  EXPECT_EQ(typing.message(), "PreparedStateLength { input: ConjugatedBondPresence, expected: 5, actual: 4 }");
  EXPECT_EQ(UffForceFieldError(UffForceFieldError::Typing{typing}).source().type_name(), "UffAtomTypingError");
}

}  // namespace
}  // namespace quillmere::errors
