// Reading and writing reactions in tests, failing the test on an error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/reaction/reaction.hpp"

namespace quillmere::reaction::test {

// A failed read is recorded but does not stop the test; the caller goes on with an empty Reaction,
// so it should assert template counts before indexing.
inline Reaction read(std::string_view text, const ReactionParseParams& params = {}) {
  auto r = parse_reaction_smarts(text, params);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
  return r ? *std::move(r) : Reaction{};
}

inline std::string write(const Reaction& reaction, const ReactionWriteParams& params = {}) {
  auto r = to_smirks(reaction, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *std::move(r) : std::string{};
}

// The CX block depends on this entry point, not on include_cx: it is written here even with that
// flag false.
inline std::string write_cx(const Reaction& reaction, const ReactionWriteParams& params = {}) {
  auto r = to_cx_smirks(reaction, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *std::move(r) : std::string{};
}

}  // namespace quillmere::reaction::test
