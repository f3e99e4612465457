// Messages, debug forms and causes of the SMARTS reading errors, and the debug form of the SMARTS
// reading options.
#include <gtest/gtest.h>

#include "quillmere/errors/search.gen.hpp"
#include "quillmere/test_support/golden.hpp"

namespace quillmere::errors {
namespace {

using test_support::expect_golden;
using types::PropertyText;

// The inner texts here are plain strings, so these rows fix the wording and number formats of
// single errors; wrapped errors have their own test below.
TEST(SearchErrors, SmartsParseErrorTexts) {
  // The message writes the byte as two lower-case hexadecimal digits, the debug form as a decimal
  // number: 10 gives 0x0a and character: 10.
  const SmartsParseError newline = SmartsParseError::UnexpectedCharacter{3, 10, "invalid ring closure number"};
  const SmartsParseError question = SmartsParseError::UnexpectedCharacter{4, 63, "atom"};
  // A value below 16 keeps its leading zero: 7 gives 0x07.
  const SmartsParseError bell = SmartsParseError::UnexpectedCharacter{0, 7, "atom"};
  // Ring number first, then the atom: {2, 5} is ring closure 2 on atom 5. The next variant also
  // starts with the ring and then names the two atoms.
  const SmartsParseError self = SmartsParseError::SelfRingClosure{2, 5};
  const SmartsParseError duplicate = SmartsParseError::DuplicateRingBond{1, 0, 3};
  // The detail is the message of another parse error, stored as text. The inner error itself is
  // gone after this, which is why the debug form shows a quoted string and not a nested variant.
  const SmartsParseError primitive = SmartsParseError::InvalidAtomPrimitive{
      0, SmartsParseError(SmartsParseError::UnexpectedEnd{"expected ring closure number"}).message()};
  const SmartsParseError missing = SmartsParseError::MissingRecursiveQueryGraph{};
  const SmartsParseError bracket = SmartsParseError::UnclosedBracket{5};
  const SmartsParseError ring = SmartsParseError::UnbalancedRingClosure{12};
  const SmartsParseError feature = SmartsParseError::UnsupportedFeature{"Bison debug_parse diagnostic output"};
  const SmartsParseError cx = SmartsParseError::CxSmiles{"failure parsing CXSMILES extensions"};
  expect_golden({
      {ErrorRef::of(newline), "unexpected source byte 0x0a at position 3: invalid ring closure number",
       R"(UnexpectedCharacter { position: 3, character: 10, context: "invalid ring closure number" })"},
      {ErrorRef::of(question), "unexpected source byte 0x3f at position 4: atom",
       R"(UnexpectedCharacter { position: 4, character: 63, context: "atom" })"},
      {ErrorRef::of(bell), "unexpected source byte 0x07 at position 0: atom",
       R"(UnexpectedCharacter { position: 0, character: 7, context: "atom" })"},
      {ErrorRef::of(self), "SMARTS parse error: duplicated ring closure 2 bonds atom 5 to itself",
       "SelfRingClosure { ring: 2, atom: 5 }"},
      {ErrorRef::of(duplicate), "SMARTS parse error: ring closure 1 duplicates bond between atom 0 and atom 3",
       "DuplicateRingBond { ring: 1, begin_atom: 0, end_atom: 3 }"},
      {ErrorRef::of(primitive),
       "invalid atom primitive at position 0: unexpected end of SMARTS: expected ring closure number",
       R"(InvalidAtomPrimitive { position: 0, detail: "unexpected end of SMARTS: expected ring closure number" })"},
      {ErrorRef::of(missing), "recursive structure query has no owned query graph", "MissingRecursiveQueryGraph"},
      {ErrorRef::of(bracket), "unclosed bracket at position 5", "UnclosedBracket(5)"},
      {ErrorRef::of(ring), "unbalanced ring closure number: 12", "UnbalancedRingClosure(12)"},
      {ErrorRef::of(feature), "unsupported SMARTS feature: Bison debug_parse diagnostic output",
       R"(UnsupportedFeature("Bison debug_parse diagnostic output"))"},
      {ErrorRef::of(cx), "CXSMARTS parse error: failure parsing CXSMILES extensions",
       R"(CxSmiles("failure parsing CXSMILES extensions"))"},
  });
  // Goes through pointers so that no error is copied into the list. The variants chosen hold
  // numbers, fixed texts or nothing, and so have no cause.
  for (const SmartsParseError* e : {&newline, &self, &missing, &bracket, &feature}) EXPECT_FALSE(e->source());
}

TEST(SearchErrors, WrappedErrorsAreTheirCauses) {
  // The fields are named here because both are counts and could be swapped unnoticed. The actual
  // count is 5 and the expected one 4.
  const SmartsParseError count =
      SmartsParseError::CxLowering{CxLoweringError::CoordinateCount{.actual = 5, .expected = 4}};
  // Three errors deep. The message collects one prefix per level, and the debug form nests the
  // variants in the same order.
  const SmartsParseError tracker = SmartsParseError::CxLowering{
      CxLoweringError::StereoGroupMerge{SGroupTrackerError::TrackerCount{.groups = 3, .hashes = 2}}};
  // The carrier is a bare number here, while the target of the inner error is an AtomId, and the
  // debug form shows the difference: carrier: 4 against AtomId(7).
  const SmartsParseError remap = SmartsParseError::TemplateAttachmentRemap{
      .carrier = 4, .source = TemplateAttachmentOrderError::TargetRemoved{.position = 0, .target = types::AtomId{7}}};
  const SmartsParseError carrier =
      SmartsParseError::ParserCarrier{PropertyAccessError::Model{"query ring closure property has the wrong type"}};
  expect_golden({
      {ErrorRef::of(count), "CX query lowering failed: CX coordinate count 5 does not match query atom count 4",
       "CxLowering(CoordinateCount { actual: 5, expected: 4 })"},
      {ErrorRef::of(tracker),
       "CX query lowering failed: CX stereo group merge failed: source stereo group/tracker count invariant failed: 3 "
       "!= 2",
       "CxLowering(StereoGroupMerge(TrackerCount { groups: 3, hashes: 2 }))"},
      {ErrorRef::of(remap),
       "template attachment remap failed for carrier atom 4: template attachment entry 0 loses referenced atom 7",
       "TemplateAttachmentRemap { carrier: 4, source: TargetRemoved { position: 0, target: AtomId(7) } }"},
      {ErrorRef::of(carrier),
       "parser carrier cleanup failed: invalid detached model: query ring closure property has the wrong type",
       R"(ParserCarrier(Model("query ring closure property has the wrong type")))"},
  });
  // From the SMARTS error through the lowering error down to the tracker error.
  const ErrorRef lowering = ErrorRef::of(tracker).source();
  // Each step is asserted before the next one follows it, so a wrong type high in the chain ends
  // the test there.
  ASSERT_TRUE(lowering.is<CxLoweringError>());
  ASSERT_TRUE(lowering.source().is<SGroupTrackerError>());
  EXPECT_FALSE(lowering.source().source());
  ASSERT_TRUE(ErrorRef::of(remap).source().is<TemplateAttachmentOrderError>());
  // The kind names the variant of the outer error, not CoordinateCount inside it.
  EXPECT_EQ(std::string(ErrorRef::of(count).kind()), "CxLowering");
}

TEST(SearchErrors, SmartsParseParamsDebugForm) {
  // The values are positional and follow the order printed below, with an empty replacement map at
  // the end. Changing the order of the fields would silently give these values another meaning.
  SmartsParseParams params{true, true, true, false, false, false, {}};
  EXPECT_EQ(params.debug(),
            "SmartsParseParams { allow_cxsmiles: true, strict_cxsmiles: true, parse_name: true, merge_hs: false, "
            "skip_cleanup: false, debug_parse: false, replacements: {} }");
  // Entries print in ascending key order, whatever the order of insertion; texts as their bytes.
  params.merge_hs = true;
  // Y goes in before X on purpose: the keys are the bytes 89 and 88, so the output must start with
  // the second insertion. The values print as bytes too, with "[N,O]" as [91, 78, 44, 79, 93].
  params.replacements.emplace(PropertyText("Y"), PropertyText("[N,O]"));
  params.replacements.emplace(PropertyText("X"), PropertyText("[Cl,Br]"));
  EXPECT_EQ(
      params.debug(),
      "SmartsParseParams { allow_cxsmiles: true, strict_cxsmiles: true, parse_name: true, merge_hs: true, "
      "skip_cleanup: false, debug_parse: false, replacements: {PropertyText([88]): PropertyText([91, 67, 108, 44, "
      "66, 114, 93]), PropertyText([89]): PropertyText([91, 78, 44, 79, 93])} }");
}

}  // namespace
}  // namespace quillmere::errors
