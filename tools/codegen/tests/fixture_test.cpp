// Builds the generator's golden output for the small fixture catalogue and checks the C++ it makes:
// boxed self-nesting, plain records, pairs of shapes and enumerations with display texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/catalogue_samples.gen.hpp"

namespace quillmere::errors {
namespace {

TEST(GeneratorFixture, EverySampleKeepsItsContract) {
  int count = 0;
  samples::for_each_sample([&](const auto& e, const samples::Facts& facts) {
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
  });
  EXPECT_EQ(count, 8);
}

TEST(GeneratorFixture, BoxedNestingCopiesDeeply) {
  auto inner = std::make_unique<OuterError>(OuterError::Wrapped{LeafError::Counted{7, Side::Right, types::PropertyText("x")}});
  OuterError outer = OuterError::Nested{types::AtomId{4}, Box<OuterError>(*inner)};
  inner.reset();
  const OuterError copy = outer.copy();
  outer = OuterError::Passed{LeafError::Plain{}};
  EXPECT_EQ(copy.message(), "at 4: leaf failed: 7 on the right side of PropertyText([120])");
  EXPECT_EQ(copy.debug(), "Nested { atom: AtomId(4), source: Wrapped(Counted { count: 7, side: Right, text: PropertyText([120]) }) }");
  // The cause is the boxed value itself, and its own cause is the leaf.
  ErrorRef cause = copy.source();
  ASSERT_TRUE(cause.is<OuterError>());
  EXPECT_EQ(cause.address(), copy.get_if<OuterError::Nested>()->source.get());
  EXPECT_TRUE(cause.source().is<LeafError>());
  EXPECT_FALSE(cause.source().source());
  EXPECT_EQ(outer.message(), "nothing {here}");
}

TEST(GeneratorFixture, RecordFieldNamedLikeAMethod) {
  const Reading r{Flags{true, false}, "said \"so\""};
  EXPECT_EQ(r.message(), "said \"so\"");
  EXPECT_EQ(r.debug(), R"(Reading { flags: Flags { on: true, off: false }, message: "said \"so\"" })");
  EXPECT_EQ(r.kind(), "Reading");
}

}  // namespace
}  // namespace quillmere::errors
