// CX lowering of atom labels: generic labels into predicates, polymer labels into "dummyLabel",
// plain dummies into "not hydrogen"; and the swap of one query atom for another.
#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "cx_lowering.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::search::detail {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::PropertyValue;
using model::QueryAtom;
using model::QueryGraph;
using types::PropertyText;

// Marks a graph whose labels are already applied. apply_cx_atom_label_queries returns at once when
// it finds this key, and lower_cx_atom_labels removes it at the end.
constexpr std::string_view k_labels_processed = "_cxsmilesLabelsProcessed";

// The dummy element first, then He, B, C, N, O, F, Ne, Si, P, S, Cl, Ar, As, Se, Br, Kr, Te, I, Xe,
// At, Rn; hydrogen is left out on purpose (see "M_p").
constexpr std::array<std::uint8_t, 22> k_non_metals{0,  2,  5,  6,  7,  8,  9,  10, 14, 15, 16,
                                                    17, 18, 33, 34, 35, 36, 52, 53, 54, 85, 86};
constexpr std::array<std::uint8_t, 5> k_halogens{9, 17, 35, 53, 85};

// Callers that append hydrogen rely on the root being an Or node; the extra reserved slot is for
// that one operand.
AtomPredicateTree any_of_numbers(std::span<const std::uint8_t> numbers) {
  std::vector<AtomPredicateTree> children;
  children.reserve(numbers.size() + 1);
  for (std::uint8_t z : numbers) children.emplace_back(AtomPredicate::AtomicNumber{z});
  return AtomPredicateTree::any_of(std::move(children));
}

AtomPredicateTree number(std::uint8_t z) { return AtomPredicateTree(AtomPredicate::AtomicNumber{z}); }

// A text for a stored value; only texts and integers have one.
Result<std::string, errors::PropertyStringError> value_text(const PropertyValue& v) {
  if (const auto* s = v.as_string()) return std::string(s->view());
  if (const auto* i = v.as_int()) return std::to_string(*i);
  if (const auto* u = v.as_uint()) return std::to_string(*u);
  return fail(errors::PropertyStringError::UnsupportedKind{v.kind()});
}

CxLoweringError atom_property(errors::MoleculePropertyError e) {
  return CxLoweringError::AtomProperty{model::to_atom_property_error(std::move(e))};
}

// A fresh element-0 atom carrying `predicate`, the shape every label atom is rebuilt from.
QueryAtom label_atom(AtomPredicateTree predicate) {
  QueryAtom a;
  a.identity = model::AtomIdentity{};
  a.properties.no_implicit = true;
  a.predicate = std::move(predicate);
  // Explicit rather than CarrierDerived, so a second pass over the labels does not take a rebuilt
  // atom for a plain dummy.
  a.predicate_origin = model::PredicateOrigin::Explicit;
  return a;
}

// Predicate rebuilds the atom and keeps its label. Polymer and Modification trade the label for a
// dummy label, "Pol" or "Mod". None changes nothing more, though the atom has lost its dummy label
// by then.
enum class LabelEffect : std::uint8_t { None, Predicate, Polymer, Modification };

struct LabelRow {
  std::string_view text;
  LabelEffect effect;
};
constexpr std::array<LabelRow, 10> k_label_table{{{"AH_p", LabelEffect::Predicate},
                                                  {"star_e", LabelEffect::Predicate},
                                                  {"Q_e", LabelEffect::Predicate},
                                                  {"QH_p", LabelEffect::Predicate},
                                                  {"X_p", LabelEffect::Predicate},
                                                  {"XH_p", LabelEffect::Predicate},
                                                  {"MH_p", LabelEffect::Predicate},
                                                  {"M_p", LabelEffect::Predicate},
                                                  {"Pol_p", LabelEffect::Polymer},
                                                  {"Mod_p", LabelEffect::Modification}}};

// Expects a label that k_label_table marks as Predicate. Whatever matches no branch is treated as
// "M_p", so a new Predicate row in the table needs a branch here as well.
AtomPredicateTree label_predicate(std::string_view label) {
  if (label == "AH_p" || label == "star_e") return AtomPredicateTree(AtomPredicate::Any{});
  // Hydrogen fails here but passes "QH_p" below; nitrogen passes both and carbon neither.
  if (label == "Q_e") return AtomPredicateTree::negate(AtomPredicateTree::any_of({number(6), number(1)}));
  if (label == "QH_p") return AtomPredicateTree::negate(number(6));
  if (label == "X_p") return any_of_numbers(k_halogens);
  if (label == "XH_p") return make_x_h_atom_query();
  if (label == "MH_p") return make_m_h_atom_query();
  // "M_p": the metal-or-hydrogen tree with hydrogen added to the excluded set.
  AtomPredicateTree tree = make_m_h_atom_query();
  // The tree has the shape Not(Or(...)), and std::get throws if make_m_h_atom_query builds any
  // other. Appending 1 inside the Or makes hydrogen fail, while iron (26) still passes.
  auto& negated = std::get<AtomPredicateTree::Not>(tree.node());
  std::get<AtomPredicateTree::Or>(negated.operand->node()).operands.push_back(number(1));
  return tree;
}

LabelEffect label_effect(std::string_view label) {
  for (const LabelRow& row : k_label_table)
    if (row.text == label) return row.effect;
  return LabelEffect::None;
}

}  // namespace

// Excludes the listed numbers: 26 passes, 6 fails, and 0 fails because the dummy element is
// listed. Hydrogen is not listed, so it passes.
AtomPredicateTree make_m_h_atom_query() { return AtomPredicateTree::negate(any_of_numbers(k_non_metals)); }

AtomPredicateTree make_x_h_atom_query() {
  AtomPredicateTree tree = any_of_numbers(k_halogens);
  std::get<AtomPredicateTree::Or>(tree.node()).operands.push_back(number(1));
  return tree;
}

// Overwrites the atom in its own slot, so bonds and adjacency that name it by index still fit.
// With `keep`, the fields copied below come from the old atom, and the rest, such as no_implicit,
// isotope and the predicate, come from the replacement. Without it, nothing of the old atom stays.
LoweringResult replace_query_atom(QueryGraph& graph, std::uint64_t index, QueryAtom replacement, bool keep) {
  if (index >= graph.atoms.size()) return fail(CxLoweringError::AtomIndex{index});
  QueryAtom& old = graph.atoms[index];
  replacement.id = types::AtomId{index};
  if (keep) {
    model::AtomProperties& to = replacement.properties;
    const model::AtomProperties& from = old.properties;
    to.props = from.props;
    to.atom_map = from.atom_map;
    // The replacement keeps its own residue data; every other rare field comes from the old atom.
    std::optional<model::AtomPdbResidueInfo> own_residue;
    // Must be copied out before rare_fields is overwritten on the next line. If the replacement
    // has no residue data, the empty value is written back, so the old atom's data does not slip
    // in.
    if (const auto* info = to.pdb_residue_info()) own_residue = *info;
    to.rare_fields = from.rare_fields;
    to.set_pdb_residue_info(std::move(own_residue));
    to.unknown_stereo = from.unknown_stereo;
    to.implicit_hydrogen = from.implicit_hydrogen;
  }
  // Has to follow the copying, because `from` refers into `old`.
  old = std::move(replacement);
  // Applies to every stereo group, whether or not it holds this atom.
  for (model::StereoGroup& g : graph.stereo_groups) g.write_id = 0;
  return {};
}

// Labelled atoms are handled by their label, and only unlabelled ones can reach the plain-dummy
// branch. The first failure returns at once: atoms already handled stay changed and the graph is
// not marked as processed.
LoweringResult apply_cx_atom_label_queries(QueryGraph& graph) {
  if (graph.props.get(k_labels_processed) != nullptr) return {};
  for (std::size_t i = 0; i < graph.atoms.size(); ++i) {
    model::PropertyStore& props = graph.atoms[i].properties.props;
    if (const PropertyValue* stored = props.get(model::keys::k_atom_label)) {
      // This is a copy, so it stays usable when the store is edited below.
      auto text = value_text(*stored);
      if (!text) return fail(CxLoweringError::Property{std::move(text).error()});
      // Runs before the effect is known, so even an unrecognised label costs the atom its old
      // dummy label.
      if (auto r = props.remove(model::keys::k_dummy_label); !r) return fail(atom_property(std::move(r).error()));
      const LabelEffect effect = label_effect(*text);
      if (effect == LabelEffect::None) continue;
      if (effect != LabelEffect::Predicate) {
        const std::string_view dummy = effect == LabelEffect::Polymer ? "Pol" : "Mod";
        if (auto r =
                props.insert(PropertyText(model::keys::k_dummy_label), PropertyValue::of_string(PropertyText(dummy)));
            !r)
          return fail(atom_property(std::move(r).error()));
        // The dummy label now carries the meaning. On a later pass "Pol" or "Mod" differs from
        // "*", so the atom is left alone.
        if (auto r = props.remove(model::keys::k_atom_label); !r) return fail(atom_property(std::move(r).error()));
        continue;
      }
      QM_TRY_VOID(replace_query_atom(graph, i, label_atom(label_predicate(*text)), true));
      if (auto r = graph.atoms[i].properties.props.insert(PropertyText(model::keys::k_atom_label),
                                                          PropertyValue::of_string(PropertyText(*text)));
          !r)
        return fail(atom_property(std::move(r).error()));
      continue;
    }
    const QueryAtom& a = graph.atoms[i];
    // A dummy with an explicit predicate or a nonzero isotope is skipped, because
    // replace_query_atom carries over neither and the rebuild would lose them.
    if (a.identity.atomic_number() != 0 || a.predicate_origin != model::PredicateOrigin::CarrierDerived ||
        a.properties.isotope.value_or(0) != 0)
      continue;
    // A missing dummy label counts the same as "*"; any other text, such as "R1", leaves the atom
    // as it is.
    bool plain = true;
    if (const PropertyValue* dummy = props.get(model::keys::k_dummy_label)) {
      auto text = value_text(*dummy);
      if (!text) return fail(CxLoweringError::Property{std::move(text).error()});
      plain = *text == "*";
    }
    // The rebuilt dummy accepts carbon, for example, but no longer hydrogen.
    if (plain) QM_TRY_VOID(replace_query_atom(graph, i, label_atom(AtomPredicateTree::negate(number(1))), true));
  }
  if (auto r = graph.props.mark_computed(k_labels_processed); !r)
    return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  if (auto r = graph.props.insert(PropertyText(k_labels_processed), PropertyValue::of_int(1)); !r)
    return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  return {};
}

// Since the mark is removed again, it does not stop a second call from going through the labels
// anew. A graph that arrives already marked has its labels left alone and only loses the mark.
LoweringResult lower_cx_atom_labels(QueryGraph& graph) {
  QM_TRY_VOID(apply_cx_atom_label_queries(graph));
  if (auto r = graph.props.remove(k_labels_processed); !r)
    return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  // The tracker key is dropped from the computed list by its first mention, then removed itself.
  if (graph.props.get(model::keys::k_sg_tracker) != nullptr) {
    if (auto r = graph.props.remove(model::keys::k_sg_tracker); !r)
      return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  }
  return {};
}

}  // namespace quillmere::search::detail
