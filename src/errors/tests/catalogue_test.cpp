// Sweeps over every declared error type and variant: messages, causes, copies and the registry.
// The sweep itself runs in the shard files beside this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/catalogue_check.hpp"

namespace quillmere::errors {
namespace catalogue {

void check_sample(const Observed& o, const Facts& facts) {
  SCOPED_TRACE(std::string(facts.type) + "::" + std::string(facts.variant));
  // Errors travel inside every Result; a type that outgrows this nests something that should be boxed.
  EXPECT_LE(o.size, 128u);
  const ErrorRef ref = o.ref;
  const auto rows = all_error_types();
  EXPECT_NE(std::find(rows.begin(), rows.end(), ref.type()), rows.end()) << "type not registered";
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

  // The debug form names the variant (or the record, by the name it prints) first.
  EXPECT_EQ(o.debug.rfind(facts.debug_head, 0), 0u) << o.debug;

  EXPECT_TRUE(o.copy_equal);
  EXPECT_EQ(o.copy_message, o.message);
  EXPECT_EQ(o.copy_debug, o.debug);
  EXPECT_EQ(o.description, "description() is deprecated; use Display");
}

}  // namespace catalogue

namespace {

TEST(Catalogue, EveryRegisteredTypeHasSamples) {
  std::set<std::string_view> registered;
  for (const ErrorType* row : all_error_types()) registered.insert(row->name);
  const std::set<std::string_view> sampled(std::begin(samples::k_sampled_types), std::end(samples::k_sampled_types));
  EXPECT_EQ(sampled, registered);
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
