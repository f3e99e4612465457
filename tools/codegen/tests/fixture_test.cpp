// Builds the generator's golden output for the small fixture catalogue and checks the C++ it makes:
// boxed self-nesting, plain records, pairs of shapes, enumerations with display texts or bit values,
// padded hexadecimal, lists in their message forms, messages for an absent option and the platform
// values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/catalogue_samples.gen.hpp"

namespace quillmere::errors {
namespace {

// Checks generated error types through the calls they share: kind, message, debug, source and
// copy. A sweep over the sample catalogue compares each sample with its recorded facts, and the
// tests after it pin exact texts, ownership and enumeration values for chosen shapes.
TEST(GeneratorFixture, EverySampleKeepsItsContract) {
  int count = 0;
  samples::for_each_sample([&](const auto& e, const samples::Facts& facts) {
    // The expectations below run on the same lines for each sample, so the trace names the type
    // and variant that failed.
    SCOPED_TRACE(std::string(facts.type) + "::" + std::string(facts.variant));
    ++count;
    EXPECT_EQ(e.kind(), facts.variant);
    EXPECT_EQ(e.source(), facts.expected_source);
    if (facts.form == samples::MessageForm::Transparent) {
      EXPECT_EQ(e.message(), facts.inner.message());
    }
    if (facts.form == samples::MessageForm::Debug) {
      EXPECT_EQ(e.message(), e.debug());
    }
    EXPECT_EQ(e.copy(), e);
    EXPECT_TRUE(e.debug().starts_with(facts.debug_head)) << e.debug();
  });
  // Without this count a sweep that visits no samples would pass, as its expectations sit inside
  // the callback. Adding or removing a sample means changing the number.
  EXPECT_EQ(count, 13);
}

TEST(GeneratorFixture, RecordWritesItsDebugName) {
  const LeafRun run{LeafError::Plain{}};
  EXPECT_EQ(run.debug(), "LeafError(Plain)");
  // The kind follows the record's own name, while its debug text above carries a different one,
  // LeafError.
  EXPECT_EQ(run.kind(), "LeafRun");
  EXPECT_EQ(run.message(), LeafError(LeafError::Plain{}).message());
}

TEST(GeneratorFixture, BoxedNestingCopiesDeeply) {
  auto inner =
      std::make_unique<OuterError>(OuterError::Wrapped{LeafError::Counted{7, Side::Right, types::PropertyText("x")}});
  OuterError outer = OuterError::Nested{types::AtomId{4}, Box<OuterError>(*inner)};
  // The source of the box is destroyed here and outer is overwritten after the copy, so the
  // expectations on copy hold only if each level owns its own values.
  inner.reset();
  const OuterError copy = outer.copy();
  outer = OuterError::Passed{LeafError::Plain{}};
  // "at 4: " comes from the outer Nested and the rest from the boxed error's leaf; 120 is the
  // character code of "x".
  EXPECT_EQ(copy.message(), "at 4: leaf failed: 7 on the right side of PropertyText([120])");
  EXPECT_EQ(
      copy.debug(),
      "Nested { atom: AtomId(4), source: Wrapped(Counted { count: 7, side: Right, text: PropertyText([120]) }) }");
  // The cause is the boxed value itself, and its own cause is the leaf.
  ErrorRef cause = copy.source();
  ASSERT_TRUE(cause.is<OuterError>());
  // Compares addresses, not values: an equal duplicate of the boxed error would fail here.
  EXPECT_EQ(cause.address(), copy.get_if<OuterError::Nested>()->source.get());
  EXPECT_TRUE(cause.source().is<LeafError>());
  EXPECT_FALSE(cause.source().source());
  EXPECT_EQ(outer.message(), "nothing {here}");
}

TEST(GeneratorFixture, RecordFieldNamedLikeAMethod) {
  const Reading r{Flags{true, false}, "said \"so\""};
  // The message gives the text with its quotes bare, while the debug form below escapes them.
  EXPECT_EQ(r.message(), "said \"so\"");
  EXPECT_EQ(r.debug(), R"(Reading { flags: Flags { on: true, off: false }, message: "said \"so\"" })");
  EXPECT_EQ(r.kind(), "Reading");
}

TEST(GeneratorFixture, MessageFormsOfTheLesserShapes) {
  struct Case {
    LeafError error;
    std::string_view message;
    std::string_view debug;
  };
  // Masked pads its bits to eight hexadecimal digits in the message and writes them in decimal in
  // the debug text: 0x1ff gives 0x000001ff and 511. Optional has a separate message for an absent
  // row, and an empty Named list still prints its brackets.
  const Case cases[] = {
      {LeafError::Masked{0x1ff, Stage::High, types::SdfPropertyListTarget::Bond},
       "bits 0x000001ff at High of the bond list", "Masked { bits: 511, stage: High, target: Bond }"},
      // Wider than the padding: nothing is cut.
      {LeafError::Masked{0xfffff000u, Stage::Idle, types::SdfPropertyListTarget::Atom},
       "bits 0xfffff000 at Idle of the atom list", "Masked { bits: 4294963200, stage: Idle, target: Atom }"},
      {LeafError::Optional{4, "late"}, "row 4: late", R"(Optional { row: Some(4), why: "late" })"},
      {LeafError::Optional{std::nullopt, "late"}, "no row: late", R"(Optional { row: None, why: "late" })"},
      {LeafError::Aligned{Alignment{8}, Unit{}}, "aligned 8 (1 << 3)", "Aligned { align: 8 (1 << 3), nothing: () }"},
      {LeafError::Named{{AtomId{3}, AtomId{5}}}, "atoms [3, 5]", "Named { atoms: [AtomId(3), AtomId(5)] }"},
      {LeafError::Named{{}}, "atoms []", "Named { atoms: [] }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // The texts above show only the name High, so the number behind it needs its own check.
  EXPECT_EQ(static_cast<std::uint16_t>(Stage::High), 0x400);
}

}  // namespace
}  // namespace quillmere::errors
