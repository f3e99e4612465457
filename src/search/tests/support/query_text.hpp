// Compact texts of predicate trees for the search tests: And(a, b), Or(a, b), Not(a); element
// leaves as AtomType(C) / AtomType(c); every other leaf in its debug form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/model/debug_forms.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::search::test {

template <class Tree>
std::string tree_text(const Tree& tree) {
  using Leaf = std::remove_cvref_t<decltype(*tree.leaf())>;
  if (const Leaf* leaf = tree.leaf()) {
    if constexpr (std::is_same_v<Leaf, model::AtomPredicate>) {
      if (const auto* t = leaf->template get_if<model::AtomPredicate::AtomType>()) {
        std::string symbol(types::k_element_symbols[t->atomic_number]);
        if (t->aromatic)
          for (char& c : symbol) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return "AtomType(" + symbol + ")";
      }
      if (const auto* r = leaf->template get_if<model::AtomPredicate::RecursiveSmarts>()) {
        const auto& q = r->value;
        return "Recursive(" + std::string(q.source_smarts ? q.source_smarts->view() : "") + ", " +
               std::to_string(q.serial_number) + ")";
      }
    }
    return errors::debug_string(*leaf);
  }
  const auto list = [](std::string_view name, const auto& operands) {
    std::string out(name);
    out += '(';
    for (std::size_t i = 0; i < operands.size(); ++i) out += (i ? ", " : "") + tree_text(operands[i]);
    return out + ')';
  };
  if (const auto* a = std::get_if<typename Tree::And>(&tree.node())) return list("And", a->operands);
  if (const auto* o = std::get_if<typename Tree::Or>(&tree.node())) return list("Or", o->operands);
  if (const auto* x = std::get_if<typename Tree::Xor>(&tree.node())) return list("Xor", x->operands);
  return "Not(" + tree_text(*std::get<typename Tree::Not>(tree.node()).operand) + ")";
}

/// The graph of `smarts` read with `params`; an empty graph after a failed expectation.
inline model::QueryGraph graph_of(std::string_view smarts, const SmartsParseParams& params = {}) {
  auto g = parse_smarts_with_params(smarts, params);
  EXPECT_TRUE(g) << smarts << ": " << (g ? "" : g.error().message());
  return g ? *std::move(g) : model::QueryGraph{};
}

/// The message of the error `smarts` fails with, or "parsed" when it reads.
inline std::string failure_of(std::string_view smarts, const SmartsParseParams& params = {}) {
  auto g = parse_smarts_with_params(smarts, params);
  return g ? std::string("parsed") : g.error().message();
}

}  // namespace quillmere::search::test
