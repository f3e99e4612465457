// Small decomposer graphs for the ring-family tests, built from edge lists.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "quillmere/ringdecomposer/decomposer_graph.hpp"

namespace quillmere::ringdecomposer::test {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

/// A graph of `n` vertices with the given edges, each expected to be accepted.
inline DecomposerGraph graph_of(std::size_t n, const Pairs& edges) {
  DecomposerGraph g(n);
  for (auto [a, b] : edges) EXPECT_TRUE(g.add_edge(a, b).has_value()) << a << "-" << b;
  return g;
}

}  // namespace quillmere::ringdecomposer::test
