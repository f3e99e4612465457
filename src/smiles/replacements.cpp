// SMILES text replacements: passes over the keys until the text is final, with cycle detection.
#include "replacements.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quillmere::smiles::detail {
namespace {

using errors::SmilesWriteError;
using Map = std::map<std::string, std::string, std::less<>>;

bool contains(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

// Matches are taken from left to right without overlap, and inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba". The key must not be empty, because the search
// position would then never advance; apply_replacements rejects such a key beforehand.
std::string replace_all(const std::string& text, std::string_view key, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
    out.append(text, from, at - from);
    out.append(value);
    from = at + key.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

// A key is cyclic when following "this key's value contains that key" from it leads back to it;
// substituting such a key can never make the text final.
std::vector<bool> cyclic_keys(const Map& map) {
  // Positions follow the map's iteration order, and first_key_in counts the same way to index the
  // result.
  std::vector<const std::string*> keys;
  for (const auto& [k, v] : map) keys.push_back(&k);
  const std::size_t n = keys.size();
  std::vector<std::vector<std::size_t>> next(n);  // a handful of keys: clarity over layout
  std::size_t x = 0;
  for (const auto& [k, v] : map) {
    for (std::size_t y = 0; y < n; ++y)
      if (contains(v, *keys[y])) next[x].push_back(y);
    ++x;
  }
  std::vector<bool> cyclic(n, false);
  std::vector<char> seen(n);
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < n; ++k) {
    std::fill(seen.begin(), seen.end(), 0);
    // The search starts from the keys in k's value, not from k itself, so k is met only if a link
    // leads back. With "A" mapped to "AB", it is met at the first step.
    stack.assign(next[k].begin(), next[k].end());
    while (!stack.empty() && !cyclic[k]) {
      const std::size_t y = stack.back();
      stack.pop_back();
      if (y == k) cyclic[k] = true;
      if (seen[y]) continue;
      seen[y] = 1;
      stack.insert(stack.end(), next[y].begin(), next[y].end());
    }
  }
  return cyclic;
}

}  // namespace

Result<std::string, SmilesWriteError> apply_replacements(std::string_view input, const Map& map) {
  if (map.empty()) return std::string(input);
  if (map.contains(std::string_view{})) return fail(SmilesWriteError::EmptyReplacementKey{});
  const std::vector<bool> cyclic = cyclic_keys(map);
  const auto first_key_in = [&](const std::string& text, bool cyclic_only) -> const std::string* {
    std::size_t k = 0;
    for (const auto& [key, value] : map) {
      if ((!cyclic_only || cyclic[k]) && contains(text, key)) return &key;
      ++k;
    }
    return nullptr;
  };

  std::string text(input);
  std::vector<std::string> starts;
  while (true) {
    // This catches loops that cyclic_keys cannot see, where a key forms across the edge of an
    // inserted value. With "ab" to "c" and "cd" to "abd", neither key is cyclic, yet "abd" becomes
    // "cd" and then "abd" again within one pass.
    if (std::find(starts.begin(), starts.end(), text) != starts.end()) {
      const std::string* key = first_key_in(text, false);
      return fail(SmilesWriteError::ReplacementCycle{.key = key ? *key : map.begin()->first});
    }
    starts.push_back(text);
    bool replaced = false;
    // Later keys see what earlier ones wrote in the same pass: with "A" to "B" and "B" to "C", "A"
    // is already "C" after one pass.
    for (const auto& [key, value] : map) {
      if (!contains(text, key)) continue;
      text = replace_all(text, key, value);
      replaced = true;
    }
    if (!replaced) return text;
    // A growing text never repeats an earlier start, so it has to be stopped here: with "A" to
    // "AA", the first pass leaves "AA", which still holds the cyclic key.
    if (const std::string* key = first_key_in(text, true)) return fail(SmilesWriteError::ReplacementCycle{.key = *key});
  }
}

}  // namespace quillmere::smiles::detail
