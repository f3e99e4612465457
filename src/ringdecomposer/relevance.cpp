// Relevance test by Gaussian elimination over GF(2) and grouping into unique ring families.
#include "quillmere/ringdecomposer/relevance.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "invariant.hpp"

namespace quillmere::ringdecomposer {
namespace {

using detail::check;

// Sets the bits of every DAG edge on a path from `from` down to the root. Only the set matters, so
// an explicit stack stands in for the recursion.
void mark_dag_path_edges(std::vector<std::uint8_t>& bits, std::size_t root, std::size_t from,
                         const DecomposerGraph& graph, const ShortestPathTables& t, std::vector<std::uint8_t>& visited,
                         std::vector<std::size_t>& stack) {
  stack.clear();
  stack.push_back(from);
  while (!stack.empty()) {
    const std::size_t v = stack.back();
    stack.pop_back();
    if (v == root || visited[v]) continue;
    visited[v] = 1;
    for (std::uint32_t u : t.dag_preds(root, v)) {
      auto e = graph.edge_id(v, u);
      check(e.has_value(), "directed path edge exists in graph");
      bits[*e] = 1;
      if (!visited[u]) stack.push_back(u);
    }
  }
}

// A cycle's edges as bits, 64 to a word: the elimination below works a word at a time.
using Words = std::vector<std::uint64_t>;

bool bit(const std::uint64_t* v, std::size_t c) noexcept { return (v[c / 64] >> (c % 64) & 1) != 0; }

void xor_row(std::uint64_t* v, const std::uint64_t* row, std::size_t words) noexcept {
  for (std::size_t k = 0; k < words; ++k) v[k] ^= row[k];
}

bool all_zero(const std::uint64_t* v, std::size_t words) noexcept {
  return std::all_of(v, v + words, [](std::uint64_t w) { return w == 0; });
}

}  // namespace

std::vector<std::uint8_t> family_edge_bits(const CycleFamily& family, const DecomposerGraph& graph,
                                           const ShortestPathTables& tables) {
  std::vector<std::uint8_t> bits(graph.edge_count(), 0);
  std::vector<std::uint8_t> visited(tables.n, 0);
  std::vector<std::size_t> stack;
  mark_dag_path_edges(bits, family.root, family.p, graph, tables, visited, stack);
  std::fill(visited.begin(), visited.end(), 0);
  mark_dag_path_edges(bits, family.root, family.q, graph, tables, visited, stack);
  const auto close = [&](std::size_t a, std::size_t b) {
    auto e = graph.edge_id(a, b);
    check(e.has_value(), "cycle edge exists");
    bits[*e] = 1;
  };
  if (family.kind == CycleFamilyKind::Odd) {
    close(family.p, family.q);
  } else {
    close(*family.apex, family.p);
    close(*family.apex, family.q);
  }
  return bits;
}

FamilyClassification classify_cycle_families(const DecomposerGraph& graph, const ShortestPathTables& tables,
                                             std::vector<CycleFamily>& families) {
  FamilyClassification out;
  const std::size_t total = families.size();
  const std::size_t m = graph.edge_count();

  // 1. Weight buckets and their all-clear matrices.
  for (std::size_t g = 0; g < total; ++g) {
    if (g == 0 || families[g].weight != families[g - 1].weight) out.bucket_begin.push_back(g);
  }
  out.bucket_begin.push_back(total);
  const std::size_t buckets = out.bucket_count();
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t k = out.bucket_begin[b + 1] - out.bucket_begin[b];
    out.matrix_begin.push_back(out.matrices.size());
    out.matrices.resize(out.matrices.size() + k * k, 0);
  }
  const auto cell = [&](std::size_t b, std::size_t i, std::size_t j) -> std::uint8_t& {
    const std::size_t k = out.bucket_begin[b + 1] - out.bucket_begin[b];
    return out.matrices[out.matrix_begin[b] + i * k + j];
  };

  // 2. Relevance and interchangeability.
  if (total <= 2) {
    for (std::size_t b = 0; b < buckets; ++b) {
      for (std::size_t g = out.bucket_begin[b]; g < out.bucket_begin[b + 1]; ++g) {
        families[g].relevant = true;
        const std::size_t i = g - out.bucket_begin[b];
        cell(b, i, i) = 1;
      }
    }
  } else {
    // Each basis row has a pivot column that no other row holds: every row is reduced by the rows
    // before it, so a vector reduced by the rows in order is clear at their pivots. The pivot of a
    // new row is the first of its set columns in an order that starts with the pivots taken and
    // keeps the others as the exchanges of each new pivot left them.
    const std::size_t words = (m + 63) / 64;
    Words working(total * words, 0);
    for (std::size_t g = 0; g < total; ++g) {
      for (std::size_t c = 0; c < m; ++c) {
        if (families[g].edge_bits[c] != 0) working[g * words + c / 64] |= std::uint64_t{1} << (c % 64);
      }
    }
    const std::size_t n = tables.n;
    const std::size_t dimension = m + 1 > n ? m + 1 - n : 0;
    Words basis;
    basis.reserve(dimension * words);
    std::vector<std::size_t> pivot;  // per basis row: its pivot column
    std::vector<std::size_t> order(m);
    for (std::size_t c = 0; c < m; ++c) order[c] = c;
    std::size_t rows = 0;
    Words reduced;                           // this bucket's reduced vectors
    std::vector<std::size_t> reduced_local;  // their local indices
    Words v(words), w(words);
    for (std::size_t b = 0; b < buckets; ++b) {
      const std::size_t k0 = rows;
      reduced.clear();
      reduced_local.clear();
      for (std::size_t g = out.bucket_begin[b]; g < out.bucket_begin[b + 1]; ++g) {
        const std::size_t i = g - out.bucket_begin[b];
        std::copy_n(&working[g * words], words, v.data());
        for (std::size_t h = 0; h < k0; ++h) {
          if (bit(v.data(), pivot[h])) xor_row(v.data(), &basis[h * words], words);
        }
        if (all_zero(v.data(), words)) continue;
        families[g].relevant = true;
        cell(b, i, i) = 1;
        const std::size_t earlier = reduced_local.size();
        reduced.insert(reduced.end(), v.begin(), v.end());
        reduced_local.push_back(i);
        w = v;
        for (std::size_t h = k0; h < rows; ++h) {
          if (bit(w.data(), pivot[h])) xor_row(w.data(), &basis[h * words], words);
        }
        if (all_zero(w.data(), words)) {
          for (std::size_t r = 0; r < earlier; ++r) {
            if (std::equal(v.begin(), v.end(), &reduced[r * words])) {
              cell(b, i, reduced_local[r]) = 1;
              cell(b, reduced_local[r], i) = 1;
            }
          }
          continue;
        }
        const std::size_t p = rows;
        basis.insert(basis.end(), w.begin(), w.end());
        ++rows;
        if (!bit(w.data(), order[p])) {
          std::size_t c = p + 1;
          while (c < m && !bit(w.data(), order[c])) ++c;
          check(c < m, "reduced cycle vector has a pivot column");
          std::swap(order[p], order[c]);
        }
        pivot.push_back(order[p]);
      }
    }
  }

  // 3. Shared-edge filter: related families must also share an edge of their full edge sets.
  std::vector<std::optional<std::vector<std::size_t>>> edge_lists(total);
  const auto edge_list = [&](std::size_t g) -> const std::vector<std::size_t>& {
    if (!edge_lists[g]) {
      const std::vector<std::uint8_t> bits = family_edge_bits(families[g], graph, tables);
      std::vector<std::size_t> list;
      for (std::size_t e = 0; e < m; ++e) {
        if (bits[e]) list.push_back(e);
      }
      edge_lists[g] = std::move(list);
    }
    return *edge_lists[g];
  };
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t base = out.bucket_begin[b];
    const std::size_t k = out.bucket_begin[b + 1] - base;
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = i + 1; j < k; ++j) {
        if (!cell(b, i, j)) continue;
        const std::vector<std::size_t>& left = edge_list(base + i);
        const std::vector<std::size_t>& right = edge_list(base + j);
        check(edge_lists[base + i].has_value(), "left edge list exists");
        check(edge_lists[base + j].has_value(), "right edge list exists");
        bool common = false;
        for (std::size_t x = 0, y = 0; x < left.size() && y < right.size();) {
          if (left[x] < right[y]) {
            ++x;
          } else if (right[y] < left[x]) {
            ++y;
          } else {
            common = true;
            break;
          }
        }
        cell(b, i, j) = cell(b, j, i) = common ? 1 : 0;
      }
    }
  }

  // 4. Grouping: transitive closure of the relation within each bucket.
  std::vector<std::uint8_t> visited;
  std::vector<std::size_t> stack, group;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t k = out.bucket_begin[b + 1] - out.bucket_begin[b];
    visited.assign(k, 0);
    for (std::size_t i = 0; i < k; ++i) {
      if (visited[i]) continue;
      group.clear();
      visited[i] = 1;
      stack.push_back(i);
      while (!stack.empty()) {
        const std::size_t v = stack.back();
        stack.pop_back();
        group.push_back(v);
        for (std::size_t u = 0; u < k; ++u) {
          if (!visited[u] && cell(b, v, u)) {
            visited[u] = 1;
            stack.push_back(u);
          }
        }
      }
      for (std::size_t x : group) {
        for (std::size_t y : group) {
          if (x != y) cell(b, x, y) = 1;
        }
      }
    }
  }

  // 5. Unique ring families: by weight, then by smallest member.
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t base = out.bucket_begin[b];
    const std::size_t k = out.bucket_begin[b + 1] - base;
    visited.assign(k, 0);  // claimed
    for (std::size_t i = 0; i < k; ++i) {
      if (!cell(b, i, i) || visited[i]) continue;
      for (std::size_t j = i; j < k; ++j) {
        if (cell(b, i, j)) {
          out.members.push_back(base + j);
          visited[j] = 1;
        }
      }
      out.member_begin.push_back(out.members.size());
    }
  }
  return out;
}

}  // namespace quillmere::ringdecomposer
