// Sweeps over every declared error type and variant: messages, causes, copies and the registry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/catalogue_samples.gen.hpp"

namespace quillmere::errors {
namespace {

using samples::Facts;
using samples::MessageForm;

// One error type's checks, kept out of line: inlined into every sample of the generated sweep they
// made one function of several hundred thousand statements, which took minutes and gigabytes to
// compile.
template <class E>
[[gnu::noinline]] void check_sample(const E& e, const Facts& facts, std::set<const ErrorType*>& seen) {
  SCOPED_TRACE(std::string(facts.type) + "::" + std::string(facts.variant));
  // Errors travel inside every Result; a type that outgrows this nests something that should be boxed.
  EXPECT_LE(sizeof(e), 128u);
  const ErrorRef ref = ErrorRef::of(e);
  seen.insert(ref.type());
  EXPECT_EQ(ref.type_name(), facts.type);
  EXPECT_EQ(ref.kind(), facts.variant);
  EXPECT_EQ(ref.message(), e.message());

  switch (facts.form) {
    case MessageForm::Transparent:
      EXPECT_EQ(e.message(), facts.inner.message());
      break;
    case MessageForm::Prefix:
      EXPECT_EQ(e.message(), std::string(facts.prefix) + ": " + facts.inner.message());
      break;
    case MessageForm::Debug:
      EXPECT_EQ(e.message(), e.debug());
      break;
    case MessageForm::Template:
      break;
  }

  // The source is a reference into the value itself, never a copy.
  EXPECT_EQ(e.source(), facts.expected_source);
  EXPECT_EQ(e.cause(), e.source());
  int steps = 0;
  for (ErrorRef c = ref; c && steps < 64; c = c.source()) ++steps;
  EXPECT_LT(steps, 64) << "cause chain does not end";

  // The debug form names the variant (or the record) first.
  EXPECT_EQ(e.debug().rfind(facts.variant, 0), 0u) << e.debug();

  const auto copy = e.copy();
  EXPECT_EQ(copy, e);
  EXPECT_EQ(copy.message(), e.message());
  EXPECT_EQ(copy.debug(), e.debug());
  EXPECT_EQ(e.description(), "description() is deprecated; use Display");
}

TEST(Catalogue, EveryVariantKeepsItsContract) {
  std::set<const ErrorType*> seen;
  samples::for_each_sample([&](const auto& e, const Facts& facts) { check_sample(e, facts, seen); });
  const auto rows = all_error_types();
  EXPECT_EQ(seen, std::set<const ErrorType*>(rows.begin(), rows.end()));
}

TEST(Catalogue, RegistryRowsAreDistinctAndNamed) {
  std::set<std::string_view> names;
  for (const ErrorType* row : all_error_types()) {
    EXPECT_FALSE(row->name.empty());
    EXPECT_FALSE(row->owner.empty());
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
  }
}

}  // namespace
}  // namespace quillmere::errors
