// Reading helpers for the Mol block tests: one block read with a fresh cursor, and the fields of
// one atom whichever form (concrete or query) the block came out in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "quillmere/io/mol_block.hpp"
#include "quillmere/model/predicate.hpp"

namespace quillmere::io::test {

inline Result<MolBlockContents, SdfReadError> read_block(std::string_view text, bool strict = true) {
  MolBlockLineCursor cursor;
  bool wedges = false;
  return parse_mol_block(text, strict, wedges, cursor);
}

/// The message of a failed read, or "ok".
template <class T>
std::string outcome(const Result<T, SdfReadError>& r) {
  return r ? std::string("ok") : r.error().message();
}

struct AtomFacts {
  types::Element element;
  const model::AtomProperties* properties;
  const model::AtomPredicateTree* query;  // null in the concrete form
};

inline AtomFacts atom_facts(const MolBlockContents& c, std::size_t i) {
  if (const auto* concrete = std::get_if<ConcreteMolBlock>(&c)) {
    const model::Atom& a = concrete->topology.atoms()[i];
    return {a.element, &a.properties, nullptr};
  }
  const model::QueryAtom& q = std::get<QueryMolBlock>(c).graph.atoms[i];
  return {q.identity.as_element().value_or(types::Element()), &q.properties, &q.predicate};
}

/// The text of a String property, or "<none>".
inline std::string text_property(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* v = props.get(key);
  if (v == nullptr) return "<none>";
  const auto* t = v->as_string();
  return t ? t->str() : "<not text>";
}

inline const model::PropertyStore& molecule_props(const MolBlockContents& c) {
  if (const auto* concrete = std::get_if<ConcreteMolBlock>(&c)) return concrete->properties.props;
  return std::get<QueryMolBlock>(c).graph.props;
}

}  // namespace quillmere::io::test
