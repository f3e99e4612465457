// SMARTS atom and bond tokens: molecule rows from their own fields, query rows from their predicate
// trees with negation pushed to the leaves and the precedence of "&", ";" and ",".
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <variant>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "smarts_write_detail.hpp"

namespace quillmere::search::smarts_write {
namespace {

using errors::SmartsWriteError;
using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using types::BondDirection;
using types::BondOrder;
using types::ChiralTag;

constexpr std::array<std::uint8_t, 11> k_organic_subset = {0, 5, 6, 7, 8, 9, 15, 16, 17, 35, 53};

bool organic(std::uint8_t z) noexcept {
  for (std::uint8_t o : k_organic_subset)
    if (o == z) return true;
  return false;
}

template <class Int>
void append_number(std::string& out, Int v) {
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

template <class Int>
std::string number(Int v) {
  std::string out;
  append_number(out, v);
  return out;
}

const model::PropertyValue* atom_prop(const model::QueryAtom& atom, std::string_view key) noexcept {
  return atom.properties.props.empty() ? nullptr : atom.properties.props.get(key);
}

// The four forms of a primitive letter with a number.
enum class Form : std::uint8_t { Alone, Exact, AtLeast, AtMost };

template <class Int>
std::string primitive(std::string_view letter, Form form, Int n) {
  std::string out(letter);
  switch (form) {
    case Form::Alone:
      break;
    case Form::Exact:
      append_number(out, n);
      break;
    case Form::AtLeast:
      out += '{';
      append_number(out, n);
      out += "-}";
      break;
    case Form::AtMost:
      out += "{-";
      append_number(out, n);
      out += '}';
      break;
  }
  return out;
}

// The query name an unsupported or unwritable leaf is reported by.
std::string atom_query_name(const AtomPredicate& leaf) {
  if (const auto* f = leaf.get_if<AtomPredicate::UnsupportedFeature>()) return std::string(f->value);
  return "Atom" + std::string(leaf.name());
}

std::string bond_query_name(const BondPredicate& leaf) {
  if (const auto* f = leaf.get_if<BondPredicate::UnsupportedFeature>()) return std::string(f->value);
  return "Bond" + std::string(leaf.name());
}

void warn_unwritable(std::string_view name) {
  platform::warn("Cannot write SMARTS for query type : " + std::string(name) + ". Ignoring it.");
}

Result<std::string, SmartsWriteError> charge_text(std::int32_t v, bool negated_sense) {
  if (v == std::numeric_limits<std::int32_t>::min()) return fail(SmartsWriteError::ChargeMagnitudeOverflow{v});
  const bool minus = negated_sense ? v >= 0 : v < 0;
  std::string out(1, minus ? '-' : '+');
  const std::int32_t magnitude = v < 0 ? -v : v;
  if (magnitude != 1) append_number(out, magnitude);
  return out;
}

std::string range_text(const model::AtomRangeQuery& q) {
  using F = model::AtomRangeFunction;
  using B = model::AtomRangeBounds;
  static constexpr std::array<char, 13> k_letters = {'D', 'd', 'X', 'v', 'R', 'z', 'Z', 'r', 'x', 'h', '+', '-', 'k'};
  char letter = k_letters[q.data_function.value.index()];
  const bool charge = std::holds_alternative<F::FormalCharge>(q.data_function.value) ||
                      std::holds_alternative<F::NegativeFormalCharge>(q.data_function.value);
  std::string bounds;
  bool single_negative = false;
  if (const auto* ge = std::get_if<B::GreaterEqual>(&q.bounds.value)) {
    append_number(bounds, ge->value);
    bounds += '-';
    single_negative = ge->value < 0;
  } else if (const auto* le = std::get_if<B::LessEqual>(&q.bounds.value)) {
    bounds += '-';
    append_number(bounds, le->value);
    single_negative = le->value < 0;
  } else {
    const auto& in = std::get<B::Inclusive>(q.bounds.value);
    append_number(bounds, in.lower);
    bounds += '-';
    append_number(bounds, in.upper);
  }
  if (charge && single_negative) letter = letter == '+' ? '-' : '+';
  return std::string(1, letter) + "{" + bounds + "}";
}

struct LeafText {
  std::string text;
  bool brackets = true;
};

// Writes the atom's chirality after a leaf's text, once per atom.
void chirality_suffix(const model::QueryAtom& atom, bool isomeric, bool& stereo_written, LeafText& leaf) {
  const ChiralTag tag = atom.properties.chiral_tag;
  if (!isomeric || tag == ChiralTag::Unspecified || stereo_written ||
      atom_prop(atom, model::keys::k_qatom_has_stereo_set) != nullptr ||
      atom_prop(atom, model::keys::k_broken_chirality) != nullptr) {
    return;
  }
  // Other tags are written where their class form stands (`AtomWriter::chiral_class_text`).
  if (tag == ChiralTag::TetrahedralCcw) {
    stereo_written = true;
    leaf.text += '@';
    leaf.brackets = true;
  } else if (tag == ChiralTag::TetrahedralCw) {
    stereo_written = true;
    leaf.text += "@@";
    leaf.brackets = true;
  }
}

Result<LeafText, SmartsWriteError> atom_leaf(const model::QueryAtom& atom, const AtomPredicate& leaf, bool first_of_and,
                                             bool isomeric, bool& stereo_written) {
  using P = AtomPredicate;
  LeafText out;
  const bool has_symbol = atom_prop(atom, model::keys::k_smiles_symbol) != nullptr;
  bool written = true;
  auto unwritable = [&](std::string_view name) {
    warn_unwritable(name);
    out.text = "*";
    out.brackets = false;
    written = false;
  };
  const auto& v = leaf.value();
  if (std::holds_alternative<P::Any>(v)) {
    out = {"*", false};
  } else if (const auto* an = std::get_if<P::AtomicNumber>(&v)) {
    if (has_symbol) {
      out.brackets = false;
    } else {
      out.text = "#" + number(unsigned{an->value});
    }
  } else if (const auto* at = std::get_if<P::AtomType>(&v)) {
    const unsigned code = unsigned{at->atomic_number} + (at->aromatic ? 1000u : 0u);
    const bool aromatic = code > 1000;
    const unsigned z = aromatic ? code - 1000 : code;
    if (first_of_and && has_symbol) {
      out.text = aromatic ? "a" : "A";
    } else {
      const auto element = types::Element::from_atomic_number(z);
      if (z > 118 || !element) return fail(SmartsWriteError::AtomTypeAtomicNumber{static_cast<std::int32_t>(z)});
      out.text = std::string(element->symbol());
      if (aromatic && !out.text.empty() && out.text[0] >= 'A' && out.text[0] <= 'Z') {
        out.text[0] = static_cast<char>(out.text[0] - 'A' + 'a');
      }
      out.brackets = !organic(static_cast<std::uint8_t>(z));
    }
  } else if (const auto* ar = std::get_if<P::IsAromatic>(&v)) {
    out = {ar->value ? "a" : "A", false};
  } else if (const auto* fc = std::get_if<P::FormalCharge>(&v)) {
    QM_TRY(out.text, charge_text(fc->value, false));
  } else if (const auto* nfc = std::get_if<P::NegativeFormalCharge>(&v)) {
    QM_TRY(out.text, charge_text(nfc->value, true));
  } else if (const auto* iso = std::get_if<P::Isotope>(&v)) {
    out.text = number(iso->value) + "*";
  } else if (const auto* mass = std::get_if<P::Mass>(&v)) {
    out.text = number(mass->value) + "*";
  } else if (const auto* h = std::get_if<P::HydrogenCount>(&v)) {
    out.text = primitive("H", Form::Exact, h->value);
  } else if (std::holds_alternative<P::HasImplicitHydrogen>(v)) {
    out.text = "h";
  } else if (const auto* ih = std::get_if<P::ImplicitHydrogenCount>(&v)) {
    out.text = primitive("h", Form::Exact, ih->value);
  } else if (const auto* ihl = std::get_if<P::ImplicitHydrogenCountLessEqual>(&v)) {
    out.text = primitive("h", Form::AtLeast, unsigned{ihl->value});
  } else if (const auto* d = std::get_if<P::ExplicitDegree>(&v)) {
    out.text = primitive("D", Form::Exact, d->value);
  } else if (const auto* dl = std::get_if<P::ExplicitDegreeLessEqual>(&v)) {
    out.text = primitive("D", Form::AtLeast, unsigned{dl->value});
  } else if (const auto* dle = std::get_if<P::DegreeLessEqual>(&v)) {
    out.text = primitive("D", Form::AtLeast, unsigned{dle->value});
  } else if (const auto* dge = std::get_if<P::DegreeGreaterEqual>(&v)) {
    out.text = primitive("D", Form::AtMost, unsigned{dge->value});
  } else if (const auto* nh = std::get_if<P::NonHydrogenDegree>(&v)) {
    out.text = primitive("d", Form::Exact, nh->value);
  } else if (const auto* nhl = std::get_if<P::NonHydrogenDegreeLessEqual>(&v)) {
    out.text = primitive("d", Form::AtLeast, nhl->value);
  } else if (const auto* nhg = std::get_if<P::NonHydrogenDegreeGreaterEqual>(&v)) {
    out.text = primitive("d", Form::AtMost, nhg->value);
  } else if (const auto* td = std::get_if<P::TotalDegree>(&v)) {
    out.text = primitive("X", Form::Exact, td->value);
  } else if (const auto* tdl = std::get_if<P::TotalDegreeLessEqual>(&v)) {
    out.text = primitive("X", Form::AtLeast, unsigned{tdl->value});
  } else if (const auto* tdg = std::get_if<P::TotalDegreeGreaterEqual>(&v)) {
    out.text = primitive("X", Form::AtMost, unsigned{tdg->value});
  } else if (const auto* tv = std::get_if<P::TotalValence>(&v)) {
    out.text = primitive("v", Form::Exact, tv->value);
  } else if (const auto* tvl = std::get_if<P::TotalValenceLessEqual>(&v)) {
    out.text = primitive("v", Form::AtLeast, unsigned{tvl->value});
  } else if (const auto* tvg = std::get_if<P::TotalValenceGreaterEqual>(&v)) {
    out.text = primitive("v", Form::AtMost, unsigned{tvg->value});
  } else if (const auto* hn = std::get_if<P::NumHeteroatomNeighbors>(&v)) {
    out.text = primitive("z", Form::Exact, hn->value);
  } else if (std::holds_alternative<P::HasHeteroatomNeighbors>(v)) {
    out.text = "z";
  } else if (const auto* ahn = std::get_if<P::NumAliphaticHeteroatomNeighbors>(&v)) {
    out.text = primitive("Z", Form::Exact, ahn->value);
  } else if (std::holds_alternative<P::HasAliphaticHeteroatomNeighbors>(v)) {
    out.text = "Z";
  } else if (const auto* rb = std::get_if<P::RingBondCount>(&v)) {
    out.text = primitive("x", Form::Exact, rb->value);
  } else if (const auto* rbl = std::get_if<P::RingBondCountLessEqual>(&v)) {
    out.text = primitive("x", Form::AtLeast, unsigned{rbl->value});
  } else if (std::holds_alternative<P::HasRingBond>(v)) {
    out.text = "x";
  } else if (std::holds_alternative<P::InRing>(v)) {
    out.text = "R";
  } else if (const auto* nr = std::get_if<P::NumAtomRings>(&v)) {
    out.text = nr->value < 0 ? std::string("R") : primitive("R", Form::Exact, nr->value);
  } else if (const auto* k = std::get_if<P::InRingOfSize>(&v)) {
    out.text = primitive("k", Form::Exact, k->value);
  } else if (const auto* kl = std::get_if<P::InRingOfSizeLessEqual>(&v)) {
    out.text = primitive("k", Form::AtLeast, unsigned{kl->value});
  } else if (const auto* kg = std::get_if<P::InRingOfSizeGreaterEqual>(&v)) {
    out.text = primitive("k", Form::AtMost, unsigned{kg->value});
  } else if (const auto* r = std::get_if<P::SmallestRingSize>(&v)) {
    out.text = primitive("r", Form::Exact, r->value);
  } else if (const auto* rl = std::get_if<P::SmallestRingSizeLessEqual>(&v)) {
    out.text = primitive("r", Form::AtLeast, unsigned{rl->value});
  } else if (const auto* rg = std::get_if<P::SmallestRingSizeGreaterEqual>(&v)) {
    out.text = primitive("r", Form::AtMost, unsigned{rg->value});
  } else if (std::holds_alternative<P::IsUnsaturated>(v)) {
    out.text = "$(*=,:,#*)";
  } else if (const auto* hy = std::get_if<P::HybridizationMatch>(&v)) {
    using types::Hybridization;
    switch (hy->value) {
      case Hybridization::S:
        out.text = "^0";
        break;
      case Hybridization::Sp:
        out.text = "^1";
        break;
      case Hybridization::Sp2:
        out.text = "^2";
        break;
      case Hybridization::Sp3:
        out.text = "^3";
        break;
      case Hybridization::Sp3d:
        out.text = "^4";
        break;
      case Hybridization::Sp3d2:
        out.text = "^5";
        break;
      default:
        out.text = "^";
        break;
    }
  } else if (const auto* range = std::get_if<P::Range>(&v)) {
    out.text = range_text(range->value);
  } else if (std::holds_alternative<P::ChiralTagMatch>(v) || std::holds_alternative<P::ChiralPermutationMatch>(v)) {
    // The reader's "@" inside brackets: the atom's own chiral tag says the same, and the chirality
    // mark below writes it from there (once), so the leaf adds no text of its own.
  } else if (std::holds_alternative<P::NumRadicalElectrons>(v)) {
    unwritable("AtomNumRadicalElectrons");
  } else if (std::holds_alternative<P::HasChiralTag>(v)) {
    unwritable("AtomHasChiralTag");
  } else if (std::holds_alternative<P::MissingChiralTag>(v)) {
    unwritable("AtomMissingChiralTag");
  } else if (std::holds_alternative<P::ImplicitValence>(v)) {
    unwritable("AtomImplicitValence");
  } else if (std::holds_alternative<P::ExplicitValence>(v)) {
    unwritable("AtomExplicitValence");
  } else if (std::holds_alternative<P::HeavyAtomDegree>(v)) {
    unwritable("AtomHeavyAtomDegree");
  } else if (std::holds_alternative<P::IsBridgehead>(v)) {
    unwritable("AtomIsBridgehead");
  } else if (std::holds_alternative<P::RecursiveSmarts>(v)) {
    unwritable("RecursiveStructure");
  } else if (std::holds_alternative<P::HasProperty>(v)) {
    unwritable("HasProp");
  } else if (std::holds_alternative<P::PropertyValue>(v)) {
    unwritable("HasPropWithValue");
  } else {
    return fail(SmartsWriteError::UnsupportedAtomQuery{atom_query_name(leaf)});
  }
  if (written) chirality_suffix(atom, isomeric, stereo_written, out);
  // Beside the mark "*" reads as nothing: "[*@]" is "[@]", which is what it writes back as.
  if (std::holds_alternative<P::Any>(v) && out.text.size() > 1) out.text.erase(0, 1);
  return out;
}

template <class Leaf>
struct Stripped {
  const model::Predicate<Leaf>* node;
  bool negated;
};

// Walks down the `Not` nodes at the top of a tree.
template <class Leaf>
Stripped<Leaf> strip_not(const model::Predicate<Leaf>& tree, bool negated) {
  const model::Predicate<Leaf>* node = &tree;
  while (const auto* n = std::get_if<typename model::Predicate<Leaf>::Not>(&node->node())) {
    negated = !negated;
    node = &*n->operand;
  }
  return {node, negated};
}

bool is_chirality_leaf(const AtomPredicate& leaf) noexcept {
  return leaf.get_if<AtomPredicate::ChiralTagMatch>() != nullptr ||
         leaf.get_if<AtomPredicate::ChiralPermutationMatch>() != nullptr;
}

// Whether a chirality leaf of the tree stands under a negation ("[C!@]").
bool has_negated_chirality(const AtomPredicateTree& tree, bool negated) {
  const auto [node, now] = strip_not(tree, negated);
  if (const AtomPredicate* leaf = node->leaf()) return now && is_chirality_leaf(*leaf);
  const std::vector<AtomPredicateTree>* children = nullptr;
  if (const auto* a = std::get_if<AtomPredicateTree::And>(&node->node())) children = &a->operands;
  if (const auto* o = std::get_if<AtomPredicateTree::Or>(&node->node())) children = &o->operands;
  if (children == nullptr) return false;
  return std::ranges::any_of(*children, [&](const AtomPredicateTree& c) { return has_negated_chirality(c, now); });
}

// The mark of a tetrahedral chirality leaf itself, "@" or "@@", or nothing.
std::string_view own_mark(const AtomPredicate& leaf) noexcept {
  if (const auto* match = leaf.get_if<AtomPredicate::ChiralTagMatch>()) {
    if (match->value == ChiralTag::TetrahedralCcw) return "@";
    if (match->value == ChiralTag::TetrahedralCw) return "@@";
  }
  return "";
}

// The chirality mark of the atom's own tag, "@" or "@@", or nothing for another tag.
std::string_view chirality_mark(const model::QueryAtom& atom) noexcept {
  switch (atom.properties.chiral_tag) {
    case ChiralTag::TetrahedralCcw:
      return "@";
    case ChiralTag::TetrahedralCw:
      return "@@";
    default:
      return "";
  }
}

// The two leaves of an AND of exactly two leaves.
std::optional<std::pair<const AtomPredicate*, const AtomPredicate*>> two_leaves(const AtomPredicateTree& node) {
  const auto* all = std::get_if<AtomPredicateTree::And>(&node.node());
  if (all == nullptr || all->operands.size() != 2) return std::nullopt;
  const AtomPredicate* first = all->operands[0].leaf();
  const AtomPredicate* second = all->operands[1].leaf();
  if (first == nullptr || second == nullptr) return std::nullopt;
  return std::pair{first, second};
}

// A mass number and what the reader's mass form takes after it: an element or a hydrogen count.
bool is_mass_pair(const AtomPredicate& mass, const AtomPredicate& what) noexcept {
  return mass.get_if<AtomPredicate::Isotope>() != nullptr &&
         (what.get_if<AtomPredicate::AtomType>() != nullptr || what.get_if<AtomPredicate::AtomicNumber>() != nullptr ||
          what.get_if<AtomPredicate::HydrogenCount>() != nullptr);
}

// The reader's primitives of two leaves: a chirality class with its number, and a mass form.
bool stays_whole(const AtomPredicateTree& node) {
  const auto pair = two_leaves(node);
  if (!pair) return false;
  return (pair->first->get_if<AtomPredicate::ChiralTagMatch>() != nullptr &&
          pair->second->get_if<AtomPredicate::ChiralPermutationMatch>() != nullptr) ||
         is_mass_pair(*pair->first, *pair->second);
}

struct AtomWriter {
  const model::QueryAtom& atom;
  const SmartsWriteParams& params;
  bool isomeric;
  bool& stereo_written;
  std::uint64_t& recursive_bonds;

  // A negated chirality leaf is written where it stands, "!@" or "!@@"; the atom's mark is then not
  // added to another leaf as well, which gave "[C@&!]" for "[C!@]". The mark is the atom's own, as
  // turned for the written order, or the leaf's when the atom has none (a tag other than the two), so that
  // the "!" never stands alone.
  [[nodiscard]] std::string_view negated_chirality_mark(const AtomPredicate& leaf, bool negated) const {
    if (!negated || !isomeric || !is_chirality_leaf(leaf)) return {};
    if (const std::string_view own = chirality_mark(atom); !own.empty()) return own;
    return own_mark(leaf);
  }

  // The reader's class form ("@SP1", "@TB7", "@OH15", "@AL1"): one primitive of two leaves, written
  // as it is read. The first that names the atom's own class takes the atom's number, which the
  // traversal turned to the written order of the neighbours; any other keeps the number it holds.
  // "@TH1" and "@TH2" read as the marks "@" and "@@": on an atom with a clockwise or anticlockwise
  // tag the tag writes them, which matches as they do, and the leaves are left out. Elsewhere (an
  // atom whose tag an OR left at tetrahedral, or another class) they keep their number.
  [[nodiscard]] std::optional<std::string> chiral_class_text(const AtomPredicateTree& node) const {
    const auto* all = std::get_if<AtomPredicateTree::And>(&node.node());
    if (all == nullptr || all->operands.size() != 2) return std::nullopt;
    const AtomPredicate* first = all->operands[0].leaf();
    const AtomPredicate* second = all->operands[1].leaf();
    if (first == nullptr || second == nullptr) return std::nullopt;
    const auto* tag = first->get_if<AtomPredicate::ChiralTagMatch>();
    const auto* number = second->get_if<AtomPredicate::ChiralPermutationMatch>();
    if (tag == nullptr || number == nullptr) return std::nullopt;
    std::string_view name;
    switch (tag->value) {
      case ChiralTag::SquarePlanar:
        name = "SP";
        break;
      case ChiralTag::TrigonalBipyramidal:
        name = "TB";
        break;
      case ChiralTag::Octahedral:
        name = "OH";
        break;
      case ChiralTag::Allene:
        name = "AL";
        break;
      case ChiralTag::Tetrahedral:
        if (!chirality_mark(atom).empty()) return std::nullopt;
        name = "TH";
        break;
      default:
        return std::nullopt;
    }
    if (!isomeric) return std::string();
    std::uint32_t n = number->value;
    if (tag->value == atom.properties.chiral_tag && tag->value != ChiralTag::Tetrahedral && !stereo_written) {
      stereo_written = true;
      n = atom.properties.chiral_permutation().value_or(0);
      if (const model::PropertyValue* turned = atom_prop(atom, model::keys::k_chiral_permutation)) {
        if (auto v = model::property_value_to_u32(*turned)) n = *v;
      }
    }
    std::string out = "@";
    out += name;
    if (n != 0) append_number(out, n);
    return out;
  }

  // The reader's mass form: a mass number and the element or hydrogen count after it ("13C",
  // "2H3", "13#26") is one primitive of two leaves, and "!" before it negates the pair. It is
  // written as it is read: negated through De Morgan it becomes an OR, which an AND under an OR
  // cannot hold, and as two primitives ("13*&C") the atom reads back without the element and
  // aromaticity the pair gives it. Nothing when the pair is not of that form.
  [[nodiscard]] Result<std::optional<std::string>, SmartsWriteError> mass_form_text(
      const AtomPredicateTree& node) const {
    const std::optional<std::pair<const AtomPredicate*, const AtomPredicate*>> pair = two_leaves(node);
    if (!pair || !is_mass_pair(*pair->first, *pair->second)) return std::optional<std::string>{};
    return mass_text(*pair->first, *pair->second);
  }

  [[nodiscard]] Result<std::optional<std::string>, SmartsWriteError> mass_text(const AtomPredicate& mass,
                                                                               const AtomPredicate& what) const {
    bool settled = true;  // the atom's mark goes beside the pair, never inside it
    QM_TRY(LeafText t, atom_leaf(atom, what, false, false, settled));
    if (t.text.empty()) return std::optional<std::string>{};
    return std::optional<std::string>(number(mass.get_if<AtomPredicate::Isotope>()->value) + t.text);
  }

  // The operands of an AND (or OR) with the ANDs (ORs) nested in it, each with its negation: the
  // reader nests them from the left whatever the text's joiners, so a tree nested otherwise is
  // written as the same list and reads back as that text again. The reader's two-leaf primitives
  // stay whole.
  void flatten(const AtomPredicateTree& node, bool negated, bool effective_and,
               std::vector<std::pair<const AtomPredicateTree*, bool>>& out) const {
    const std::vector<AtomPredicateTree>* children = nullptr;
    if (const auto* a = std::get_if<AtomPredicateTree::And>(&node.node())) children = &a->operands;
    if (const auto* o = std::get_if<AtomPredicateTree::Or>(&node.node())) children = &o->operands;
    for (const AtomPredicateTree& c : *children) {
      const auto [child, child_negated] = strip_not(c, negated);
      const bool is_and = std::holds_alternative<AtomPredicateTree::And>(child->node());
      const bool is_or = std::holds_alternative<AtomPredicateTree::Or>(child->node());
      const std::vector<AtomPredicateTree>* grand = nullptr;
      if (is_and) grand = &std::get<AtomPredicateTree::And>(child->node()).operands;
      if (is_or) grand = &std::get<AtomPredicateTree::Or>(child->node()).operands;
      if ((is_and || is_or) && (is_and != child_negated) == effective_and && grand->size() >= 2 &&
          !stays_whole(*child)) {
        flatten(*child, child_negated, effective_and, out);
      } else {
        out.emplace_back(child, child_negated);
      }
    }
  }

  Result<std::string, SmartsWriteError> recursive(const AtomPredicate::RecursiveSmarts& r) const {
    if (!r.value.query_graph) return fail(SmartsWriteError::MissingRecursiveQueryMolecule{});
    QM_TRY(SmartsWriteOutput nested, write_query_graph_smarts(*r.value.query_graph, params));
    recursive_bonds += nested.cx_bond_count;
    return "$(" + nested.text + ")";
  }

  Result<QueryText, SmartsWriteError> composite(const AtomPredicateTree& node, bool negated) const {
    using Tree = AtomPredicateTree;
    if (std::optional<std::string> mark = chiral_class_text(node)) {
      if (negated && !mark->empty()) mark->insert(0, 1, '!');
      return QueryText{*std::move(mark), 0};
    }
    QM_TRY(std::optional<std::string> mass, mass_form_text(node));
    if (mass) return QueryText{negated ? "!" + *std::move(mass) : *std::move(mass), 0};
    const std::vector<Tree>* children = nullptr;
    bool is_and = false;
    if (const auto* a = std::get_if<Tree::And>(&node.node())) {
      children = &a->operands;
      is_and = true;
    } else if (const auto* o = std::get_if<Tree::Or>(&node.node())) {
      children = &o->operands;
    }
    if (children == nullptr || children->size() < 2) return fail(SmartsWriteError::CompositeChildCount{"atom"});
    const std::string_view name = (is_and != negated) ? "AtomAnd" : "AtomOr";
    std::vector<std::pair<const Tree*, bool>> operands;
    flatten(node, negated, is_and != negated, operands);
    QueryText acc;
    std::uint8_t bits = 0;
    bool first = true;
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const auto [child, child_negated] = operands[i];
      QueryText part;
      if (std::holds_alternative<Tree::Xor>(child->node())) return fail(SmartsWriteError::XorComposite{});
      const AtomPredicate* leaf = child->leaf();
      const AtomPredicate* next =
          i + 1 < operands.size() && !operands[i + 1].second ? operands[i + 1].first->leaf() : nullptr;
      std::optional<std::string> paired;
      // A mass number beside the element of an AND reads back as the mass form with it.
      if (leaf != nullptr && !child_negated && next != nullptr && is_and != negated && is_mass_pair(*leaf, *next)) {
        QM_TRY(paired, mass_text(*leaf, *next));
      }
      if (paired) {
        part.text = *std::move(paired);
        ++i;
      } else if (leaf != nullptr) {
        if (const auto* r = leaf->get_if<AtomPredicate::RecursiveSmarts>()) {
          QM_TRY(part.text, recursive(*r));
          part.bits = features::k_recursive;
        } else if (const std::string_view mark = negated_chirality_mark(*leaf, child_negated); !mark.empty()) {
          part.text = mark;
        } else {
          QM_TRY(LeafText t, atom_leaf(atom, *leaf, is_and && i == 0, isomeric, stereo_written));
          part.text = std::move(t.text);
        }
        // A leaf with no text (chirality left out) is left out with its negation.
        if (child_negated && !part.text.empty()) part.text.insert(0, 1, '!');
      } else {
        QM_TRY(part, composite(*child, child_negated));
      }
      // Chirality left out of an AND leaves the rest to test; an alternative of an OR that is
      // nothing but chirality holds for every atom the atom's mark allows, so it is written as
      // the mark (the atom's, or the leaf's own).
      if (part.text.empty() && isomeric && name == "AtomOr") {
        part.text = chirality_mark(atom);
        if (part.text.empty() && leaf != nullptr) part.text = own_mark(*leaf);
        if (child_negated && !part.text.empty()) part.text.insert(0, 1, '!');
      }
      if (first) {
        acc = std::move(part);
        bits = acc.bits;
        first = false;
        continue;
      }
      QM_TRY(std::string joined, combine_query_texts(std::move(acc), part, name, bits));
      acc = QueryText{std::move(joined), bits};
    }
    return acc;
  }

  Result<std::string, SmartsWriteError> query_token() const {
    const auto [node, negated] = strip_not(atom.predicate, false);
    std::string text;
    bool brackets = false;
    using Tree = AtomPredicateTree;
    if (isomeric && !chirality_mark(atom).empty() && has_negated_chirality(atom.predicate, false))
      stereo_written = true;
    if (const AtomPredicate* leaf = node->leaf()) {
      if (const auto* r = leaf->get_if<AtomPredicate::RecursiveSmarts>()) {
        QM_TRY(text, recursive(*r));
        if (negated) text.insert(0, 1, '!');
        brackets = true;
      } else if (const std::string_view mark = negated_chirality_mark(*leaf, negated); !mark.empty()) {
        text = "!" + std::string(mark);
        brackets = true;
      } else {
        QM_TRY(LeafText t, atom_leaf(atom, *leaf, true, isomeric, stereo_written));
        text = std::move(t.text);
        brackets = t.brackets;
        if (negated && !text.empty()) {
          text.insert(0, 1, '!');
          brackets = true;
        }
      }
    } else if (std::holds_alternative<Tree::Xor>(node->node())) {
      return fail(SmartsWriteError::XorComposite{});
    } else {
      QM_TRY(QueryText t, composite(*node, negated));
      text = std::move(t.text);
      // One character stays bare only when it reads back bare as an atom: a chirality leaf that
      // writes nothing leaves "-" of "[@-]" alone, and a bare "-" is a bond.
      brackets = text.size() != 1 || std::string_view("BCNOPSFIbcnops*aA").find(text[0]) == std::string_view::npos;
    }
    // Nothing but a chirality that is left out: the atom matches any atom.
    if (text.empty()) {
      text = "*";
      brackets = false;
    }
    if (params.include_atom_maps) {
      std::string map;
      if (atom.properties.atom_map) {
        map = number(*atom.properties.atom_map);
      } else if (const model::PropertyValue* p = atom_prop(atom, model::keys::k_mol_atom_map_number)) {
        map = core::format_property_value(*p);
      }
      if (!map.empty()) {
        text += ':';
        text += map;
        brackets = true;
      }
    }
    if (const model::PropertyValue* symbol = atom_prop(atom, model::keys::k_smiles_symbol)) {
      std::string with = core::format_property_value(*symbol);
      if (!text.empty()) {
        with += ';';
        with += text;
      }
      text = std::move(with);
      brackets = true;
    }
    if (brackets) return "[" + text + "]";
    return text;
  }

  Result<std::string, SmartsWriteError> carrier_token() const {
    const model::AtomProperties& p = atom.properties;
    std::string out = "[";
    if (p.isotope && *p.isotope != 0) append_number(out, *p.isotope);
    const std::uint8_t z = atom.identity.atomic_number();
    if (const model::PropertyValue* symbol = atom_prop(atom, model::keys::k_smiles_symbol)) {
      out += core::format_property_value(*symbol);
    } else if (organic(z)) {
      out += '#';
      append_number(out, unsigned{z});
    } else {
      const auto element = types::Element::from_atomic_number(z);
      if (!element) return fail(SmartsWriteError::AtomTypeAtomicNumber{z});
      out += element->symbol();
    }
    if (isomeric && p.chiral_tag != ChiralTag::Unspecified && !stereo_written &&
        atom_prop(atom, model::keys::k_qatom_has_stereo_set) == nullptr &&
        atom_prop(atom, model::keys::k_broken_chirality) == nullptr) {
      stereo_written = true;
      const char* mark = p.chiral_tag == ChiralTag::TetrahedralCcw  ? "@"
                         : p.chiral_tag == ChiralTag::TetrahedralCw ? "@@"
                                                                    : "";
      out += mark;
      if (*mark != '\0' && p.explicit_hydrogens == 1) out += 'H';
    }
    if (p.formal_charge > 0) {
      out += '+';
      if (p.formal_charge > 1) append_number(out, int{p.formal_charge});
    } else if (p.formal_charge < 0) {
      out += '-';
      if (p.formal_charge < -1) append_number(out, -int{p.formal_charge});
    }
    if (p.atom_map) {
      out += ':';
      append_number(out, *p.atom_map);
    } else if (const model::PropertyValue* m = atom_prop(atom, model::keys::k_mol_atom_map_number)) {
      auto n = model::property_value_to_i32(*m);
      if (!n) return fail(SmartsWriteError::AtomMapInt{index(atom.id), std::move(n).error()});
      out += ':';
      append_number(out, *n);
    }
    out += ']';
    return out;
  }
};

// ---- bonds --------------------------------------------------------------------------------------

std::string direction_mark(BondDirection d) {
  if (d == BondDirection::EndUpRight) return "/";
  if (d == BondDirection::EndDownRight) return "\\";
  return {};
}

// The symbol of a bond order. Orders SMARTS has no symbol for are written "~": writing nothing would
// let the reader's default (single or aromatic) match bonds the row does not describe.
Result<std::string, SmartsWriteError> order_text(const model::Bond& bond, BondOrder order, std::uint64_t from_atom,
                                                 const SmartsWriteParams& params) {
  if (from_atom > std::uint64_t{std::numeric_limits<std::int32_t>::max()}) {
    return fail(SmartsWriteError::SourceAtomToLeftIndex{from_atom});
  }
  if (index(bond.begin) > std::numeric_limits<std::uint32_t>::max()) {
    return fail(SmartsWriteError::SourceBondBeginIndex{index(bond.begin)});
  }
  const std::string mark = params.do_isomeric_smiles ? direction_mark(bond.direction) : std::string{};
  switch (order) {
    case BondOrder::Single:
      return mark.empty() ? std::string("-") : mark;
    case BondOrder::Double:
      return std::string("=");
    case BondOrder::Triple:
      return std::string("#");
    case BondOrder::Quadruple:
      return std::string("$");
    case BondOrder::Aromatic:
      return mark.empty() ? std::string(":") : mark;
    case BondOrder::Dative:
      if (!params.include_dative_bonds) return std::string("-");
      return std::string(from_atom == index(bond.begin) ? "->" : "<-");
    default:
      return std::string("~");
  }
}

Result<std::string, SmartsWriteError> bond_leaf(const model::Bond& bond, const BondPredicate& leaf,
                                                std::uint64_t from_atom, const SmartsWriteParams& params) {
  using P = BondPredicate;
  const auto& v = leaf.value();
  if (std::holds_alternative<P::Any>(v)) return std::string("~");
  if (const auto* o = std::get_if<P::Order>(&v)) {
    // The reader keeps an arrow's own order where it does not make the bond dative: beside other
    // primitives, and on a ring bond. Written as the arrow it reads back as that test again.
    if (o->value == BondOrder::DativeRight) return std::string("->");
    if (o->value == BondOrder::DativeLeft) return std::string("<-");
    return order_text(bond, o->value, from_atom, params);
  }
  if (const auto* in = std::get_if<P::OrderIn>(&v)) {
    const auto& l = in->value;
    using O = BondOrder;
    if (l == model::BondOrderList{O::Single, O::Double, O::Aromatic}) return std::string("-,=,:");
    if (l == model::BondOrderList{O::Double, O::Aromatic}) return std::string("=,:");
    if (l == model::BondOrderList{O::Single, O::Double}) return std::string("-,=");
    if (l == model::BondOrderList{O::Single, O::Aromatic}) return direction_mark(bond.direction);
    return fail(SmartsWriteError::UnsupportedBondQuery{bond_query_name(leaf)});
  }
  if (std::holds_alternative<P::IsInRing>(v)) return std::string("@");
  if (const auto* d = std::get_if<P::Direction>(&v)) {
    std::string mark = direction_mark(d->value);
    if (mark.empty()) return fail(SmartsWriteError::SourceBondDirection{d->value});
    return mark;
  }
  if (std::holds_alternative<P::HasStereo>(v)) return fail(SmartsWriteError::UnwritableBondQuery{"BondStereo"});
  if (std::holds_alternative<P::NumRingBonds>(v)) return fail(SmartsWriteError::UnwritableBondQuery{"BondInNRings"});
  if (std::holds_alternative<P::InRingOfSize>(v)) return fail(SmartsWriteError::UnwritableBondQuery{"BondRingSize"});
  if (std::holds_alternative<P::MinRingSize>(v)) return fail(SmartsWriteError::UnwritableBondQuery{"BondMinRingSize"});
  if (std::holds_alternative<P::HasProperty>(v)) return fail(SmartsWriteError::UnwritableBondQuery{"HasProp"});
  if (std::holds_alternative<P::PropertyValue>(v)) {
    return fail(SmartsWriteError::UnwritableBondQuery{"HasPropWithValue"});
  }
  return fail(SmartsWriteError::UnsupportedBondQuery{bond_query_name(leaf)});
}

// A single-or-aromatic leaf without a direction writes nothing, so that the reader's default bond
// applies; that holds only for a whole token. Beside other primitives nothing would drop the term
// ("=&" and nothing reads as "="), and "!" with nothing does not read at all. It is then "/", the
// reader's own form of the leaf, which gives the bond a direction only as the first primitive; the
// traversal keeps the directions double bonds need, so a bond without one is beside no stereo
// double bond and the direction "/" gives it first says nothing. Beside a double bond it might: there
// the default is spelled out first, "-,:" (an OR, so an AND around it takes ";"), negated "!-&!:".
QueryText spelled_default_bond(bool negated) {
  return negated ? QueryText{"!-&!:", features::k_and} : QueryText{"-,:", features::k_or};
}

// `leftmost`: the node's first primitive is the first of the whole bond expression.
Result<QueryText, SmartsWriteError> bond_composite(const model::Bond& bond, const BondPredicateTree& node, bool negated,
                                                   std::uint64_t from_atom, const SmartsWriteParams& params,
                                                   const BondPlace& place, bool leftmost) {
  using Tree = BondPredicateTree;
  const std::vector<Tree>* children = nullptr;
  bool is_and = false;
  if (const auto* a = std::get_if<Tree::And>(&node.node())) {
    children = &a->operands;
    is_and = true;
  } else if (const auto* o = std::get_if<Tree::Or>(&node.node())) {
    children = &o->operands;
  }
  if (children == nullptr || children->size() != 2) return fail(SmartsWriteError::CompositeChildCount{"bond"});
  const std::string_view name = (is_and != negated) ? "BondAnd" : "BondOr";
  std::array<QueryText, 2> parts;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto [child, child_negated] = strip_not((*children)[i], negated);
    if (std::holds_alternative<Tree::Xor>(child->node())) return fail(SmartsWriteError::XorComposite{});
    if (const BondPredicate* leaf = child->leaf()) {
      QM_TRY(parts[i].text, bond_leaf(bond, *leaf, from_atom, params));
      if (parts[i].text.empty() && leftmost && i == 0 && place.beside_double) {
        parts[i] = spelled_default_bond(child_negated);
        continue;
      }
      if (parts[i].text.empty()) parts[i].text = "/";
      if (child_negated) parts[i].text.insert(0, 1, '!');
    } else {
      QM_TRY(parts[i], bond_composite(bond, *child, child_negated, from_atom, params, place, leftmost && i == 0));
    }
  }
  std::uint8_t bits = 0;
  QM_TRY(std::string joined, combine_query_texts(parts[0], parts[1], name, bits));
  return QueryText{std::move(joined), bits};
}

}  // namespace

Result<std::string, SmartsWriteError> combine_query_texts(QueryText first, const QueryText& second,
                                                          std::string_view name, std::uint8_t& accumulated) {
  const std::uint8_t both = first.bits | second.bits;
  std::string_view joiner;
  std::uint8_t bit = 0;
  const auto contains_after_start = [&](std::string_view word) {
    const std::size_t at = name.find(word);
    return at != std::string_view::npos && at > 0;
  };
  if (contains_after_start("Or")) {
    const auto mixed = [](std::uint8_t b) { return (b & features::k_low_and) != 0 && (b & features::k_or) != 0; };
    if (mixed(first.bits) || mixed(second.bits)) return fail(SmartsWriteError::OrAboveAndBelowAnd{});
    joiner = ",";
    bit = features::k_or;
  } else if (contains_after_start("And")) {
    if ((both & features::k_or) != 0) {
      joiner = ";";
      bit = features::k_low_and;
    } else {
      joiner = "&";
      bit = features::k_and;
    }
  } else {
    return fail(SmartsWriteError::UnknownCombination{std::string(name)});
  }
  std::string out = std::move(first.text);
  if (!out.empty() && !second.text.empty()) out += joiner;
  out += second.text;
  accumulated = static_cast<std::uint8_t>(accumulated | bit | both);
  return out;
}

Result<std::string, SmartsWriteError> write_atom_token(const model::QueryAtom& atom, const SmartsWriteParams& params,
                                                       bool isomeric, bool& stereo_written,
                                                       std::uint64_t& recursive_bonds) {
  const AtomWriter w{atom, params, isomeric, stereo_written, recursive_bonds};
  if (atom.predicate_origin == model::PredicateOrigin::CarrierDerived) return w.carrier_token();
  return w.query_token();
}

Result<std::string, SmartsWriteError> write_bond_token(const model::QueryBond& row, std::uint64_t from_atom,
                                                       const SmartsWriteParams& params, const BondPlace& place) {
  const model::Bond& bond = row.bond;
  if (row.predicate_origin == model::PredicateOrigin::CarrierDerived) {
    if (bond.is_aromatic) {
      const std::string mark = params.do_isomeric_smiles ? direction_mark(bond.direction) : std::string{};
      return mark.empty() ? std::string(":") : mark;
    }
    return order_text(bond, bond.order, from_atom, params);
  }
  const auto [node, negated] = strip_not(row.predicate, false);
  std::string text;
  if (const BondPredicate* leaf = node->leaf()) {
    QM_TRY(text, bond_leaf(bond, *leaf, from_atom, params));
    if (negated && text.empty()) {
      text = place.beside_double ? spelled_default_bond(true).text : "!/";
    } else if (negated) {
      text.insert(0, 1, '!');
    } else if (text.empty() && bond.order == BondOrder::Single && place.default_order == BondOrder::Aromatic) {
      // A "/" between aromatic atoms was read single; written as nothing the bond reads back
      // aromatic.
      text = place.beside_double ? spelled_default_bond(false).text : "/";
    }
    // A dative bond's own arrow reads back as that bond: the reader makes a chain bond dative when
    // its expression begins with an arrow.
    if (!negated && !place.ring_closure && leaf->get_if<BondPredicate::Order>() != nullptr &&
        leaf->get_if<BondPredicate::Order>()->value == BondOrder::Dative) {
      return text;
    }
  } else if (std::holds_alternative<model::BondPredicateTree::Xor>(node->node())) {
    return fail(SmartsWriteError::XorComposite{});
  } else {
    QM_TRY(QueryText t, bond_composite(bond, *node, negated, from_atom, params, place, true));
    text = std::move(t.text);
  }
  // The reader makes a chain bond whose expression begins with an arrow dative, with that order as
  // its whole test (a ring bond keeps its test, and a dative one its order). A leading "~&" keeps
  // the expression: the reader drops the "~" beside the test.
  const std::string_view head = std::string_view(text).substr(text.starts_with('!') ? 1 : 0);
  if ((head.starts_with("->") || head.starts_with("<-")) && !(place.ring_closure && bond.order == BondOrder::Dative))
    text.insert(0, "~&");
  return text;
}

}  // namespace quillmere::search::smarts_write

namespace quillmere::search {

Result<std::string, errors::SmartsWriteError> write_query_atom_smarts(const model::QueryAtom& atom,
                                                                      const SmartsWriteParams& params) {
  bool stereo_written = false;
  std::uint64_t recursive_bonds = 0;
  return smarts_write::write_atom_token(atom, params, params.do_isomeric_smiles, stereo_written, recursive_bonds);
}

}  // namespace quillmere::search
