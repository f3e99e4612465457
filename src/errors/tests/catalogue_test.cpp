// Sweeps over every declared error type and variant: messages, causes, copies and the registry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/catalogue_samples.gen.hpp"

namespace quillmere::errors {
namespace {

using samples::Facts;
using samples::MessageForm;

// What the checks read of one sample. Only this gathering is a template: the checks themselves are
// one function, because instantiated once per error type they made this file take minutes to compile.
struct Observed {
  std::size_t size;
  ErrorRef ref;
  std::string message;
  std::string debug;
  ErrorRef source;
  ErrorRef cause;
  bool copy_equal;
  std::string copy_message;
  std::string copy_debug;
  std::string description;
};

template <class E>
[[gnu::noinline]] Observed observe(const E& e) {
  const auto copy = e.copy();
  return Observed{sizeof(e), ErrorRef::of(e), std::string(e.message()), std::string(e.debug()), e.source(), e.cause(),
                  copy == e, std::string(copy.message()), std::string(copy.debug()), std::string(e.description())};
}

void check_sample(const Observed& o, const Facts& facts, std::set<const ErrorType*>& seen) {
  SCOPED_TRACE(std::string(facts.type) + "::" + std::string(facts.variant));
  // Errors travel inside every Result; a type that outgrows this nests something that should be boxed.
  EXPECT_LE(o.size, 128u);
  const ErrorRef ref = o.ref;
  seen.insert(ref.type());
  EXPECT_EQ(ref.type_name(), facts.type);
  EXPECT_EQ(ref.kind(), facts.variant);
  EXPECT_EQ(ref.message(), o.message);

  switch (facts.form) {
    case MessageForm::Transparent:
      EXPECT_EQ(o.message, facts.inner.message());
      break;
    case MessageForm::Prefix:
      EXPECT_EQ(o.message, std::string(facts.prefix) + ": " + facts.inner.message());
      break;
    case MessageForm::Debug:
      EXPECT_EQ(o.message, o.debug);
      break;
    case MessageForm::Template:
      break;
  }

  // The source is a reference into the value itself, never a copy.
  EXPECT_EQ(o.source, facts.expected_source);
  EXPECT_EQ(o.cause, o.source);
  int steps = 0;
  for (ErrorRef c = ref; c && steps < 64; c = c.source()) ++steps;
  EXPECT_LT(steps, 64) << "cause chain does not end";

  // The debug form names the variant (or the record) first.
  EXPECT_EQ(o.debug.rfind(facts.variant, 0), 0u) << o.debug;

  EXPECT_TRUE(o.copy_equal);
  EXPECT_EQ(o.copy_message, o.message);
  EXPECT_EQ(o.copy_debug, o.debug);
  EXPECT_EQ(o.description, "description() is deprecated; use Display");
}

TEST(Catalogue, EveryVariantKeepsItsContract) {
  std::set<const ErrorType*> seen;
  samples::for_each_sample([&](const auto& e, const Facts& facts) { check_sample(observe(e), facts, seen); });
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
