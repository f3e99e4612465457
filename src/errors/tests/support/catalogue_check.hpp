// What the sweep over every declared error type and variant checks of each sample. The sweep is cut
// into shards, one test file each, so that no single compile step instantiates all of it.
#pragma once

#include <cstddef>
#include <string>

#include "support/catalogue_samples.gen.hpp"

namespace quillmere::errors::catalogue {

using samples::Facts;
using samples::MessageForm;

inline constexpr std::size_t k_shards = 4;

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
  return Observed{
      sizeof(e), ErrorRef::of(e), std::string(e.message()),    std::string(e.debug()),    e.source(),
      e.cause(), copy == e,       std::string(copy.message()), std::string(copy.debug()), std::string(e.description())};
}

/// Checks one sample against its facts (catalogue_test.cpp).
void check_sample(const Observed& o, const Facts& facts);

template <std::size_t Shard>
void sweep_shard() {
  samples::for_each_sample_shard<Shard, k_shards>(
      [](const auto& e, const Facts& facts) { check_sample(observe(e), facts); });
}

}  // namespace quillmere::errors::catalogue
