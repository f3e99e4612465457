// Element screens: for each query atom, the atomic numbers outside of which its atom test is false
// without evaluating anything that could fail, so the search can pass such candidates over unread,
// and a search none of whose query atoms can fail anywhere can be answered before it starts.
#include <algorithm>
#include <type_traits>

#include "match_internal.hpp"

namespace quillmere::search::detail {

namespace {

using model::AtomPredicate;

ElementSet none() { return ElementSet{}; }

ElementSet only(std::uint8_t z) {
  ElementSet s;
  s.add(z);
  return s;
}

ElementSet listed(const std::vector<std::uint8_t>& zs) {
  ElementSet s;
  for (std::uint8_t z : zs) s.add(z);
  return s;
}

// Leaves that can report an error: they read valence rows or ring information, which a target may
// lack, or (recursive leaves) a search of their own.
bool leaf_can_fail(const AtomPredicate& leaf) {
  return std::visit(
      [](const auto& l) {
        using T = std::decay_t<decltype(l)>;
        using P = AtomPredicate;
        return std::is_same_v<T, P::HydrogenCount> || std::is_same_v<T, P::HasImplicitHydrogen> ||
               std::is_same_v<T, P::ImplicitHydrogenCount> || std::is_same_v<T, P::ImplicitHydrogenCountLessEqual> ||
               std::is_same_v<T, P::ImplicitValence> || std::is_same_v<T, P::ExplicitValence> ||
               std::is_same_v<T, P::RingBondCount> || std::is_same_v<T, P::RingBondCountLessEqual> ||
               std::is_same_v<T, P::HasRingBond> || std::is_same_v<T, P::IsUnsaturated> ||
               std::is_same_v<T, P::RecursiveSmarts> || std::is_same_v<T, P::TotalDegree> ||
               std::is_same_v<T, P::TotalDegreeLessEqual> || std::is_same_v<T, P::TotalDegreeGreaterEqual> ||
               std::is_same_v<T, P::TotalValence> || std::is_same_v<T, P::TotalValenceLessEqual> ||
               std::is_same_v<T, P::TotalValenceGreaterEqual> || std::is_same_v<T, P::InRing> ||
               std::is_same_v<T, P::NumAtomRings> || std::is_same_v<T, P::InRingOfSize> ||
               std::is_same_v<T, P::InRingOfSizeLessEqual> || std::is_same_v<T, P::InRingOfSizeGreaterEqual> ||
               std::is_same_v<T, P::SmallestRingSize> || std::is_same_v<T, P::SmallestRingSizeLessEqual> ||
               std::is_same_v<T, P::SmallestRingSizeGreaterEqual> || std::is_same_v<T, P::Range>;
      },
      leaf.value());
}

// What a tree's value is known to be from the atomic number alone. `may`: outside it the tree is
// false and its evaluation reports no error. `must`: inside it the tree is true, again without
// error. The evaluation stops at the first child of an And that is false (of an Or that is true),
// so a child after one that can fail tells nothing: the failing one is evaluated first.
struct Screen {
  ElementSet may;
  ElementSet must;
  bool can_fail = false;
};

Screen screen_of(const model::AtomPredicateTree& tree) {
  using Tree = model::AtomPredicateTree;
  return std::visit(
      [](const auto& node) -> Screen {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, AtomPredicate>) {
          if (node.template get_if<AtomPredicate::Any>()) return {ElementSet::all(), ElementSet::all(), false};
          if (const auto* l = node.template get_if<AtomPredicate::AtomicNumber>())
            return {only(l->value), only(l->value), false};
          if (const auto* l = node.template get_if<AtomPredicate::AtomType>())
            return {only(l->atomic_number), none(), false};
          if (const auto* l = node.template get_if<AtomPredicate::AtomicNumberIn>())
            return {listed(l->value), listed(l->value), false};
          if (const auto* l = node.template get_if<AtomPredicate::AtomicNumberNotIn>())
            return {listed(l->value).complement(), listed(l->value).complement(), false};
          return {ElementSet::all(), none(), leaf_can_fail(node)};
        } else if constexpr (std::is_same_v<N, Tree::And>) {
          Screen s{ElementSet::all(), ElementSet::all(), false};
          for (const Tree& child : node.operands) {
            const Screen c = screen_of(child);
            if (!s.can_fail) s.may = s.may.intersect(c.may);
            s.must = s.must.intersect(c.must);
            s.can_fail = s.can_fail || c.can_fail;
          }
          return s;
        } else if constexpr (std::is_same_v<N, Tree::Or>) {
          Screen s{none(), none(), false};
          for (const Tree& child : node.operands) {
            const Screen c = screen_of(child);
            s.may = s.may.unite(c.may);
            if (!s.can_fail) s.must = s.must.unite(c.must);
            s.can_fail = s.can_fail || c.can_fail;
          }
          return s;
        } else if constexpr (std::is_same_v<N, Tree::Xor>) {
          Screen s{ElementSet::all(), none(), false};
          for (const Tree& child : node.operands) s.can_fail = s.can_fail || screen_of(child).can_fail;
          return s;
        } else {
          const Screen c = screen_of(*node.operand);
          return {c.must.complement(), c.may.complement(), c.can_fail};
        }
      },
      tree.node());
}

}  // namespace

ElementSet ElementSet::all() {
  ElementSet s;
  s.words.fill(~std::uint64_t{0});
  return s;
}

ElementSet ElementSet::complement() const {
  ElementSet s;
  for (std::size_t i = 0; i < words.size(); ++i) s.words[i] = ~words[i];
  return s;
}

ElementSet ElementSet::intersect(const ElementSet& o) const {
  ElementSet s;
  for (std::size_t i = 0; i < words.size(); ++i) s.words[i] = words[i] & o.words[i];
  return s;
}

ElementSet ElementSet::unite(const ElementSet& o) const {
  ElementSet s;
  for (std::size_t i = 0; i < words.size(); ++i) s.words[i] = words[i] | o.words[i];
  return s;
}

bool element_screens_apply(const MatchTarget& target, const SubstructMatchParams& params) {
  if (params.extra_atom_check_overrides_default_check && params.extra_atom_check) return false;
  return !(params.use_query_query_matches && !target.query_atoms.empty());
}

void element_screens(const model::QueryGraph& query, std::vector<ElementSet>& out) {
  out.clear();
  for (const model::QueryAtom& a : query.atoms) {
    if (a.predicate_origin == model::PredicateOrigin::CarrierDerived)
      out.push_back(only(a.identity.atomic_number()));
    else
      out.push_back(screen_of(a.predicate).may);
  }
}

bool query_reads_recursion(const model::QueryGraph& query) {
  for (const model::QueryAtom& a : query.atoms)
    if (a.predicate_origin == model::PredicateOrigin::Explicit && reads_recursive_queries(a.predicate)) return true;
  return false;
}

QueryFacts query_facts(const model::QueryGraph& query) {
  QueryFacts f;
  f.supported = static_cast<bool>(check_query_supported(query));
  f.has_recursion = query_reads_recursion(query);
  f.ring_shape = RingCycles::ring_shape(query);
  element_screens(query, f.screens);
  const ElementSet every = ElementSet::all();
  for (const ElementSet& e : f.screens) {
    if (e.words == every.words) continue;
    auto it = std::ranges::find_if(f.screen_counts, [&](const auto& c) { return c.first.words == e.words; });
    if (it == f.screen_counts.end())
      f.screen_counts.emplace_back(e, 1);
    else
      ++it->second;
  }
  return f;
}

bool screens_admit(const QueryFacts& facts, const MatchTarget& target) {
  const std::uint64_t nt = target.topology->atom_count();
  const auto atoms = target.topology->atoms();
  for (const auto& [set, needed] : facts.screen_counts) {
    std::uint32_t found = 0;
    for (std::uint64_t t = 0; t < nt && found < needed; ++t) {
      std::uint8_t z = atoms[t].element.atomic_number();
      if (t < target.atomic_number_override.size() && target.atomic_number_override[t])
        z = *target.atomic_number_override[t];
      if (set.has(z)) ++found;
    }
    if (found < needed) return false;
  }
  return true;
}

}  // namespace quillmere::search::detail
