// The V2000 and V3000 connection tables of a prepared Mol block, and the header lines both share.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "quillmere/io/mol_write_lines.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/cx/records.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/io/mol_write.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "mol/mol_assembly.hpp"
#include "mol/mol_symbols.hpp"

namespace quillmere::io {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using mol_write_detail::append_right;
using mol_write_detail::boxed;
using types::BondOrder;
namespace keys = model::keys;

MolWriteError detached(DetachedMolWriteError e) { return MolWriteError(MolWriteError::Detached{std::move(e)}); }

template <class T>
Result<T, MolWriteError> lift(Result<T, DetachedMolWriteError>&& r) {
  if (!r) return fail(detached(std::move(r).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(r);
  }
}

// A header text stops at its first line break: a break would shift every following line and could
// forge the block's own lines, its data items or the record end.
std::string_view one_line(std::string_view text) noexcept { return text.substr(0, text.find_first_of("\r\n")); }

// The same cut for a text of the molecule, said in the writer's notes when it leaves something out.
std::string_view cut_line(const PreparedMolBlock& p, std::string_view text, const std::string& what,
                          std::string_view place) {
  return mol_write_detail::up_to_line_break(text, "\r\n", what, place, p.notes);
}

Result<std::string, MolWriteError> property_text(const model::PropertyValue& v) {
  return lift(mol_write_detail::property_value_text(v));
}

// ---- per-atom and per-bond rules shared by both layouts ----------------------------------------

// The query row of an atom, when it adds something to the atom.
const model::QueryAtom* query_row(const PreparedMolBlock& p, std::uint64_t atom) noexcept {
  if (!p.query_graph || atom >= p.query_graph->atoms.size()) return nullptr;
  const model::QueryAtom& row = p.query_graph->atoms[atom];
  return row.predicate_origin == model::PredicateOrigin::CarrierDerived ? nullptr : &row;
}
const model::QueryBond* query_bond_row(const PreparedMolBlock& p, std::uint64_t bond) noexcept {
  if (!p.query_graph || bond >= p.query_graph->bonds.size()) return nullptr;
  const model::QueryBond& row = p.query_graph->bonds[bond];
  return row.predicate_origin == model::PredicateOrigin::CarrierDerived ? nullptr : &row;
}

template <class V>
const V* leaf_as(const AtomPredicateTree& t) noexcept {
  const AtomPredicate* l = t.leaf();
  return l ? l->get_if<V>() : nullptr;
}

bool is_not_hydrogen(const AtomPredicateTree& t) noexcept {  // "A"
  const auto* n = std::get_if<AtomPredicateTree::Not>(&t.node());
  if (n == nullptr) return false;
  const auto* z = leaf_as<AtomPredicate::AtomicNumber>(*n->operand);
  return z != nullptr && z->value == 1;
}
// "Q": the exclusion list of carbon then hydrogen, also in the negated form the readers build.
bool is_not_carbon_hydrogen(const AtomPredicateTree& t) noexcept {
  const std::vector<std::uint8_t> ch{6, 1};
  if (const auto* l = leaf_as<AtomPredicate::AtomicNumberNotIn>(t)) return l->value == ch;
  const auto* n = std::get_if<AtomPredicateTree::Not>(&t.node());
  if (n == nullptr) return false;
  const AtomPredicateTree& inner = *n->operand;
  if (const auto* in = leaf_as<AtomPredicate::AtomicNumberIn>(inner)) return in->value == ch;
  const auto* o = std::get_if<AtomPredicateTree::Or>(&inner.node());
  if (o == nullptr || o->operands.size() != 2) return false;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto* z = leaf_as<AtomPredicate::AtomicNumber>(o->operands[k]);
    if (z == nullptr || z->value != ch[k]) return false;
  }
  return true;
}

// The elements of a V2000 atom list, with its exclusion flag.
struct AtomList {
  std::vector<std::uint8_t> numbers;
  bool negated = false;
};

std::optional<std::vector<std::uint8_t>> inclusion_numbers(const AtomPredicateTree& t) {
  if (const auto* in = leaf_as<AtomPredicate::AtomicNumberIn>(t)) return in->value;
  if (const auto* o = std::get_if<AtomPredicateTree::Or>(&t.node())) {
    std::vector<std::uint8_t> out;
    for (const AtomPredicateTree& m : o->operands) {
      const auto* z = leaf_as<AtomPredicate::AtomicNumber>(m);
      if (z == nullptr) return std::nullopt;
      out.push_back(z->value);
    }
    return out;
  }
  return std::nullopt;
}

std::optional<AtomList> v2000_atom_list(const AtomPredicateTree& t) {
  if (is_not_carbon_hydrogen(t) || is_not_hydrogen(t)) return std::nullopt;
  if (auto in = inclusion_numbers(t)) return AtomList{*std::move(in), false};
  if (const auto* out = leaf_as<AtomPredicate::AtomicNumberNotIn>(t)) return AtomList{out->value, true};
  if (const auto* n = std::get_if<AtomPredicateTree::Not>(&t.node())) {
    if (auto in = inclusion_numbers(*n->operand)) return AtomList{*std::move(in), true};
    if (const auto* out = leaf_as<AtomPredicate::AtomicNumberNotIn>(*n->operand)) return AtomList{out->value, true};
  }
  return std::nullopt;
}

// Collects the numbers of a member tree; false when a member has no atom-list form.
bool collect_numbers(const AtomPredicateTree& t, std::vector<std::uint8_t>& out) {
  if (const auto* z = leaf_as<AtomPredicate::AtomicNumber>(t)) {
    out.push_back(z->value);
    return true;
  }
  if (const auto* ty = leaf_as<AtomPredicate::AtomType>(t)) {
    out.push_back(ty->atomic_number);
    return true;
  }
  if (const auto* in = leaf_as<AtomPredicate::AtomicNumberIn>(t)) {
    out.insert(out.end(), in->value.begin(), in->value.end());
    return true;
  }
  if (const auto* o = std::get_if<AtomPredicateTree::Or>(&t.node())) {
    for (const AtomPredicateTree& m : o->operands) {
      if (!collect_numbers(m, out)) return false;
    }
    return true;
  }
  return false;
}

// The V3000 atom list of a query row.
std::optional<AtomList> extract_atom_list(const model::QueryAtom& row) {
  const AtomPredicateTree& t = row.predicate;
  if (const auto* z = leaf_as<AtomPredicate::AtomicNumber>(t)) {
    if (z->value == row.identity.atomic_number()) return std::nullopt;
    return AtomList{{z->value}, false};
  }
  if (const auto* in = leaf_as<AtomPredicate::AtomicNumberIn>(t)) return AtomList{in->value, false};
  if (const auto* out = leaf_as<AtomPredicate::AtomicNumberNotIn>(t)) return AtomList{out->value, true};
  AtomList list;
  if (std::holds_alternative<AtomPredicateTree::Or>(t.node())) {
    if (!collect_numbers(t, list.numbers)) return std::nullopt;
    return list;
  }
  if (const auto* n = std::get_if<AtomPredicateTree::Not>(&t.node())) {
    if (!collect_numbers(*n->operand, list.numbers)) return std::nullopt;
    list.negated = true;
    return list;
  }
  return std::nullopt;
}

// Query atoms whose predicate the symbol, the atom list or nothing at all already says.
bool has_mol_file_form(const model::QueryAtom& row) {
  const AtomPredicateTree& t = row.predicate;
  if (leaf_as<AtomPredicate::AtomicNumber>(t) != nullptr) return true;
  if (is_not_hydrogen(t) || is_not_carbon_hydrogen(t)) return true;
  if (const auto* a = std::get_if<AtomPredicateTree::And>(&t.node());
      a != nullptr && !a->operands.empty() && leaf_as<AtomPredicate::AtomicNumber>(a->operands.front()) != nullptr) {
    return true;
  }
  return v2000_atom_list(t).has_value();
}

// A query atom that only SMARTS can say goes on a "V  " line as its SMARTS token.
Result<std::string, MolWriteError> query_atom_smarts(const model::QueryAtom& row) {
  auto text = search::write_query_atom_smarts(row, search::SmartsWriteParams{});
  if (!text) {
    return fail(
        MolWriteError(MolWriteError::QuerySmarts{errors::Box<errors::SmartsWriteError>(std::move(text).error())}));
  }
  return *std::move(text);
}

// A text property of an atom, when it holds one.
std::optional<std::string_view> atom_text(const model::Atom& a, std::string_view key) noexcept {
  const model::PropertyValue* v = a.properties.props.get(key);
  if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
  return v->as_string()->view();
}

// The number n of a dummy atom that CXSMILES labels "_R<n>", its R-group, when nothing else names
// the atom: the numbers the R-group symbol "R<n>" of both layouts holds, which the readers take
// back as the atom's R-group label and isotope.
std::optional<std::uint32_t> cx_rgroup_number(const model::Atom& a) noexcept {
  if (a.element.atomic_number() != 0 || a.properties.props.get(keys::k_dummy_label) != nullptr ||
      a.properties.props.get(keys::k_mol_file_r_label) != nullptr)
    return std::nullopt;
  const std::optional<std::string_view> label = atom_text(a, keys::k_atom_label);
  return label ? cx::rgroup_label_number(*label) : std::nullopt;
}

// The generic group name ("ALK", "Alkyl") of a query atom that stands for any atom of the group, as
// the readers make one: the name as its label and a test for atomic number 0.
std::optional<std::string_view> generic_group_label(const model::Atom& a, const model::QueryAtom* row) noexcept {
  if (row == nullptr || row->identity.atomic_number() != 0) return std::nullopt;
  const auto* z = leaf_as<AtomPredicate::AtomicNumber>(row->predicate);
  if (z == nullptr || z->value != 0) return std::nullopt;
  const std::optional<std::string_view> label = atom_text(a, keys::k_atom_label);
  if (!label || !detail::is_generic_group_name(*label)) return std::nullopt;
  return label;
}

Result<std::string, MolWriteError> v2000_atom_symbol(const model::Atom& atom, bool pad, const model::QueryAtom* row) {
  std::string s;
  const std::uint8_t z = atom.element.atomic_number();
  if (atom.properties.props.get(keys::k_mol_file_r_label) != nullptr) {
    s = "R#";
  } else if (z != 0) {
    QM_TRY(const std::string_view sym, element_symbol(z));
    s = sym;
  } else if (const model::PropertyValue* label = atom.properties.props.get(keys::k_dummy_label)) {
    QM_TRY(s, property_text(*label));
    static constexpr std::array<std::string_view, 9> k_x = {"Xa", "Xb", "Xc", "Xd", "Xf", "Xg", "Xh", "Xi", "Xj"};
    if (const auto it = std::ranges::find(k_x, s); it != k_x.end()) {
      s = "R" + std::to_string(it - k_x.begin() + 1);
    } else if (s == "*" || s == "X") {
      s = "R";
    }
  } else if (const std::optional<std::uint32_t> rgroup = cx_rgroup_number(atom)) {
    s = "R" + std::to_string(*rgroup);
  } else if (row != nullptr) {
    const AtomPredicateTree& t = row->predicate;
    if (const auto* n = leaf_as<AtomPredicate::AtomicNumber>(t);
        n != nullptr && n->value == row->identity.atomic_number()) {
      s = generic_group_label(atom, row).value_or("R");
    } else if (is_not_hydrogen(t)) {
      s = "A";
    } else if (is_not_carbon_hydrogen(t)) {
      s = "Q";
    } else if (const auto* a = std::get_if<AtomPredicateTree::And>(&t.node());
               a != nullptr && !a->operands.empty() && leaf_as<AtomPredicate::AtomicNumber>(a->operands.front())) {
      s = "R";
    } else if (v2000_atom_list(t)) {
      s = "L";
    } else {
      s = "*";
    }
  } else {
    s = "R";
  }
  if (pad && s.size() < 3) s.append(3 - s.size(), ' ');
  return s;
}

std::int32_t positive(std::int32_t v) noexcept { return v > 0 ? v : 0; }

// A dummy atom written by its label (no R-group number, no query row), whose symbol the readers
// might take for something else: a query, an element, or a shorter or longer text.
bool is_labelled_dummy(const PreparedMolBlock& p, const model::Atom& a) noexcept {
  return a.element.atomic_number() == 0 && a.properties.props.get(keys::k_mol_file_r_label) == nullptr &&
         query_row(p, index(a.id)) == nullptr;
}

// A dummy atom whose symbol is its label, with or without a query row.
bool written_by_label(const model::Atom& a) noexcept {
  return a.element.atomic_number() == 0 && a.properties.props.get(keys::k_mol_file_r_label) == nullptr &&
         a.properties.props.get(keys::k_dummy_label) != nullptr;
}

// The refusal of a label no Mol block layout holds as written.
MolWriteError unwritable_label(std::string_view label, AtomId atom) {
  return MolWriteError(MolWriteError::Value{"the label '" + std::string(label) + "' of atom " +
                                            std::to_string(index(atom) + 1) +
                                            " reads back as another atom in any Mol block layout"});
}

// An alias line that begins "$$$$" would end the SD record there, and the record would not read.
bool ends_sd_record(std::string_view alias) noexcept { return alias.starts_with("$$$$"); }

// An alias line holds one line: a text with a line break would be written cut at it.
bool has_line_break(std::string_view text) noexcept { return text.find_first_of("\r\n") != std::string_view::npos; }

// The text of an atom's V2000 alias line: its Mol-file alias, or else the CX label of a real atom,
// which the alias holds as the readers take it back (the whole line, so a label of one line).
Result<std::optional<std::string>, MolWriteError> v2000_alias(const model::Atom& a) {
  if (const model::PropertyValue* v = a.properties.props.get(keys::k_mol_file_alias)) {
    QM_TRY(std::string text, property_text(*v));
    if (!text.empty()) {
      if (ends_sd_record(text) || has_line_break(text)) return std::optional<std::string>();
      return std::optional<std::string>(std::move(text));
    }
  }
  if (a.element.atomic_number() == 0) return std::optional<std::string>();
  const std::optional<std::string_view> label = atom_text(a, keys::k_atom_label);
  if (!label || label->empty() || has_line_break(*label) || ends_sd_record(*label)) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*label));
}

// Says, in the writer's notes, which labels of the molecule the block leaves out: a CX label a Mol
// block has no place for (a generic group name of a query atom, an R-group label "_R<n>" and, in
// V2000, the label of a real atom as its alias are written), and a dummy atom's label that only a
// lenient reader takes back.
void note_labels_left_out(const PreparedMolBlock& p, bool v3000) {
  for (const model::Atom& a : p.topology->atoms()) {
    const std::string atom = std::to_string(index(a.id) + 1);
    if (const std::optional<std::string_view> label = atom_text(a, keys::k_atom_label);
        label && !label->empty() && !cx_rgroup_number(a) && !generic_group_label(a, query_row(p, index(a.id)))) {
      const bool real = a.element.atomic_number() != 0;
      if (real && !v3000) {
        const auto alias = v2000_alias(a);
        if (alias && *alias && **alias == *label) continue;  // written as the atom's alias
      }
      if (!real && a.properties.props.get(keys::k_from_attachment_point) != nullptr) {
        mol_write_detail::note_left_out(p.notes, "the attachment point '" + errors::excerpt(*label) + "' of atom " +
                                                     atom +
                                                     " is left out: a Mol block marks an attachment point on the "
                                                     "atom it attaches to (M  APO, ATTCHPT), not as an atom");
      } else if (real && v3000) {
        mol_write_detail::note_left_out(p.notes, "the label '" + errors::excerpt(*label) + "' of atom " + atom +
                                                     " is left out: a V3000 Mol block has no place for it");
      } else if (real && a.properties.props.get(keys::k_mol_file_alias) == nullptr) {
        mol_write_detail::note_left_out(p.notes, "the label '" + errors::excerpt(*label) + "' of atom " + atom +
                                                     " is left out: an alias line holds one line that does not "
                                                     "begin \"$$$$\"");
      } else {
        mol_write_detail::note_left_out(p.notes, "the label '" + errors::excerpt(*label) + "' of atom " + atom +
                                                     " is left out: a Mol block has no place for it");
      }
    }
    if (!is_labelled_dummy(p, a) || !written_by_label(a)) continue;
    auto written = v2000_atom_symbol(a, false, nullptr);
    if (!written) continue;  // the block's own write reports it
    const std::string& symbol = *written;
    if (!detail::v3000_token_reads_as_dummy_label(symbol, symbol, true)) {
      mol_write_detail::note_left_out(p.notes, "the label '" + errors::excerpt(symbol) + "' of atom " + atom +
                                                   " reads back only with strict_parsing=False: a strict Mol block "
                                                   "reader takes no such atom symbol");
    }
  }
}

// The V3000 type token of an atom without query row: its symbol, between double quotes when blanks
// or brackets would otherwise cut it. A label that reads back as nothing else is refused.
Result<std::string, MolWriteError> v3000_plain_atom_type(const PreparedMolBlock& p, const model::Atom& a) {
  QM_TRY(std::string symbol, v2000_atom_symbol(a, false, nullptr));
  if (!is_labelled_dummy(p, a) || detail::v3000_token_reads_as_dummy_label(symbol, symbol)) return symbol;
  std::string quoted = "\"" + symbol + "\"";
  if (detail::v3000_token_reads_as_dummy_label(quoted, symbol)) return quoted;
  return fail(unwritable_label(symbol, a.id));
}

std::int32_t total_degree(const PreparedMolBlock& p, const model::Atom& a) noexcept {
  const std::size_t i = index(a.id);
  return static_cast<std::int32_t>(p.topology->neighbors(a.id).size()) + a.properties.explicit_hydrogens +
         positive(p.valence_rows.implicit_hydrogens[i]);
}

constexpr std::array<std::uint8_t, 12> k_organic = {0, 1, 5, 6, 7, 8, 9, 15, 16, 17, 35, 53};

// Per atom, whether it holds hydrogens as a count (left by hydrogen removal, say) that the readers
// would not find again from its bonds: a valence field of 0 leaves them to the default valence,
// which gives C[SH5] read from Mol2 one hydrogen on sulfur, not five. One valence pass over the
// atoms with their counts taken away answers for all of them.
std::vector<std::uint8_t> hydrogen_counts_the_default_misses(const PreparedMolBlock& p) {
  const model::Topology& t = *p.topology;
  std::vector<std::uint8_t> misses(t.atom_count(), 0);
  std::vector<model::Atom> without(t.atoms().begin(), t.atoms().end());
  bool any = false;
  for (model::Atom& a : without) {
    if (a.properties.no_implicit || a.properties.explicit_hydrogens == 0) continue;
    if (std::ranges::find(k_organic, a.element.atomic_number()) == k_organic.end()) continue;
    a.properties.explicit_hydrogens = 0;
    any = true;
  }
  if (!any) return misses;
  auto rows = core::assign_valences(core::ValenceGraph(without, t.bonds(), t.adjacency()), false);
  for (const model::Atom& a : t.atoms()) {
    const std::size_t i = index(a.id);
    if (without[i].properties.explicit_hydrogens == a.properties.explicit_hydrogens) continue;
    const std::int32_t written = a.properties.explicit_hydrogens + positive(p.valence_rows.implicit_hydrogens[i]);
    misses[i] = !rows || positive(rows->implicit_hydrogens[i]) != written ? 1 : 0;
  }
  return misses;
}

// The V2000 valence field (15 = no bonds and no hydrogens).
Result<std::int32_t, MolWriteError> valence_field(const PreparedMolBlock& p, const model::Atom& a, bool has_row,
                                                  const std::vector<std::uint8_t>& counts_missed) {
  const std::size_t i = index(a.id);
  const std::int32_t ev = p.valence_rows.explicit_valence[i];
  // 15 is a valence of zero: an atom whose bonds (dative, "any") add nothing to it, beside one with
  // no bonds at all, where 0 would leave its hydrogens to the default valence and a radical carbon
  // read back with two hydrogens.
  const auto value = [&] {
    const std::int32_t valence = ev + positive(p.valence_rows.implicit_hydrogens[i]);
    if (total_degree(p, a) == 0 || valence == 0) return 15;
    return valence % 15;
  };
  if (a.properties.radical_electrons > 0) return value();
  if (has_row) return 0;
  const std::uint8_t z = a.element.atomic_number();
  if (std::ranges::find(k_organic, z) != k_organic.end()) {
    if (!a.properties.no_implicit && counts_missed[index(a.id)] == 0) return 0;
    const std::int32_t effective = static_cast<std::int32_t>(z) - a.properties.formal_charge;
    const core::ElementRow* row =
        effective < 0 ? nullptr : core::periodic_table().find(static_cast<std::uint64_t>(effective));
    if (row == nullptr) return fail(MolWriteError(MolWriteError::Value{"Atomic number not found"}));
    if (ev == row->valences.front()) return 0;
  }
  return value();
}

std::int32_t radical_code(const model::Atom& a) noexcept { return a.properties.radical_electrons % 2 == 1 ? 2 : 3; }

// Parities from the selected 3D conformer; all 0 without one.
std::vector<std::int32_t> atom_parities_from_3d(const PreparedMolBlock& p) {
  const model::Topology& t = *p.topology;
  std::vector<std::int32_t> parity(t.atom_count(), 0);
  if (!p.is_3d || !p.points) return parity;
  const std::vector<model::Point3D>& pts = *p.points;
  for (const model::Atom& a : t.atoms()) {
    const types::ChiralTag tag = a.properties.chiral_tag;
    if (tag == types::ChiralTag::Unspecified || tag == types::ChiralTag::Other) continue;
    const auto nbrs = t.neighbors(a.id);
    if (nbrs.size() < 3 || total_degree(p, a) != 4) continue;
    const std::size_t c = index(a.id);
    if (c >= pts.size()) continue;
    std::vector<std::pair<std::uint64_t, std::array<double, 3>>> v;
    for (const model::AdjacencyEntry& e : nbrs) {
      const std::size_t n = index(e.neighbor);
      if (n >= pts.size()) break;
      const std::uint64_t key = n + (t.atom(e.neighbor).element.atomic_number() == 1 ? t.atom_count() : 0);
      v.push_back({key, {pts[n].x - pts[c].x, pts[n].y - pts[c].y, pts[n].z - pts[c].z}});
    }
    if (v.size() != nbrs.size()) continue;
    std::ranges::sort(v, {}, &std::pair<std::uint64_t, std::array<double, 3>>::first);
    const auto cross_dot = [](const std::array<double, 3>& x, const std::array<double, 3>& y,
                              const std::array<double, 3>& w) {
      return (x[1] * y[2] - x[2] * y[1]) * w[0] + (x[2] * y[0] - x[0] * y[2]) * w[1] +
             (x[0] * y[1] - x[1] * y[0]) * w[2];
    };
    const double s = v.size() == 4 ? cross_dot(v[0].second, v[1].second, v[3].second)
                                   : -cross_dot(v[0].second, v[1].second, v[2].second);
    parity[c] = s < 0 ? 2 : (s > 0 ? 1 : 0);
  }
  return parity;
}

std::int32_t order_pair_code(BondOrder a, BondOrder b) noexcept {
  const auto is = [&](BondOrder x, BondOrder y) { return (a == x && b == y) || (a == y && b == x); };
  if (is(BondOrder::Single, BondOrder::Double)) return 5;
  if (is(BondOrder::Single, BondOrder::Aromatic)) return 6;
  if (is(BondOrder::Double, BondOrder::Aromatic)) return 7;
  return 8;
}

const BondPredicate::IsInRing* ring_leaf(const BondPredicateTree& t) noexcept {
  const BondPredicate* l = t.leaf();
  return l ? l->get_if<BondPredicate::IsInRing>() : nullptr;
}

// 1 for a ring bond, 2 for a chain bond, when the predicate is a ring test (possibly negated or
// one member of a two-member conjunction); 0 otherwise.
std::int32_t ring_topology(const BondPredicateTree& t) noexcept {
  const auto of = [](const BondPredicateTree& m) -> std::int32_t {
    if (const auto* r = ring_leaf(m)) return r->value ? 1 : 2;
    if (const auto* n = std::get_if<BondPredicateTree::Not>(&m.node())) {
      if (const auto* r = ring_leaf(*n->operand)) return r->value ? 2 : 1;
    }
    return 0;
  };
  if (const std::int32_t v = of(t)) return v;
  if (const auto* a = std::get_if<BondPredicateTree::And>(&t.node()); a != nullptr && a->operands.size() == 2) {
    const std::int32_t x = of(a->operands[0]);
    const std::int32_t y = of(a->operands[1]);
    if ((x != 0) != (y != 0)) return x != 0 ? x : y;
  }
  return 0;
}

std::int32_t bond_order_type(const model::Bond& b, bool v3000) noexcept {
  switch (b.order) {
    case BondOrder::Single:
      return b.is_aromatic ? 4 : 1;
    case BondOrder::Double:
      return b.is_aromatic ? 4 : 2;
    case BondOrder::Triple:
      return 3;
    case BondOrder::Aromatic:
      return 4;
    case BondOrder::Dative:
      return 9;
    case BondOrder::Zero:
      return 1;
    case BondOrder::Hydrogen:
      return v3000 ? 10 : 0;
    default:
      return 0;
  }
}

std::int32_t query_bond_v2000_type(const model::QueryBond* row, const model::Bond& b) noexcept {
  if (row == nullptr) return bond_order_type(b, false);
  const BondPredicateTree& t = row->predicate;
  if (const BondPredicate* l = t.leaf()) {
    if (const auto* in = l->get_if<BondPredicate::OrderIn>()) {
      return in->value.size() == 2 ? order_pair_code(in->value[0], in->value[1]) : 8;
    }
    if (l->get_if<BondPredicate::Order>() != nullptr || l->get_if<BondPredicate::IsInRing>() != nullptr) {
      return bond_order_type(b, false);
    }
  }
  if (const auto* o = std::get_if<BondPredicateTree::Or>(&t.node()); o != nullptr && o->operands.size() == 2) {
    const BondPredicate* x = o->operands[0].leaf();
    const BondPredicate* y = o->operands[1].leaf();
    const auto* ox = x ? x->get_if<BondPredicate::Order>() : nullptr;
    const auto* oy = y ? y->get_if<BondPredicate::Order>() : nullptr;
    if (ox != nullptr && oy != nullptr) return order_pair_code(ox->value, oy->value);
  }
  if (ring_topology(t) != 0) return bond_order_type(b, false);
  return 8;
}

bool is_zero_order(const model::Bond& b) noexcept { return b.order == BondOrder::Zero; }

// Says, in the writer's notes, which hydrogen bonds a V2000 block writes as unspecified bonds: its
// bond types have none (V3000 writes type 10).
void note_hydrogen_bonds_left_out(const PreparedMolBlock& p) {
  for (const model::Bond& b : p.topology->bonds()) {
    if (b.order != BondOrder::Hydrogen || query_bond_v2000_type(query_bond_row(p, index(b.id)), b) != 0) continue;
    mol_write_detail::note_left_out(p.notes, "the hydrogen bond of atoms " + std::to_string(index(b.begin) + 1) +
                                                 " and " + std::to_string(index(b.end) + 1) +
                                                 " is written as an unspecified bond: a V2000 Mol block has no "
                                                 "hydrogen bond type");
  }
}

// The selected conformer of the working block, for the stereo codes.
std::optional<core::StereoConformerView> selected_view(const PreparedMolBlock& p) {
  if (!p.coordinate_dimension) return std::nullopt;
  if (*p.coordinate_dimension == types::CoordinateDimension::TwoD) {
    for (const model::Conformer2D& c : p.coordinates->conformers_2d) {
      if (c.id == p.conformer_id) return core::StereoConformerView::of(c);
    }
  } else {
    for (const model::Conformer3D& c : p.coordinates->conformers_3d) {
      if (c.id == p.conformer_id) return core::StereoConformerView::of(c);
    }
  }
  return std::nullopt;
}

struct StereoCodes {
  core::BondStereoContext context;
  const core::WedgeTable* wedges;
  Result<core::BondStereoCode, MolWriteError> code(BondId bond) const {
    auto r = core::choose_bond_stereo_code(context, bond, wedges, false);
    if (!r) return fail(boxed<MolWriteError::Wedge>(std::move(r).error()));
    return *r;
  }
};

core::StereoCoordinateKind kind_of(const PreparedMolBlock& p, const std::optional<core::StereoConformerView>& v) {
  if (!v) return core::StereoCoordinateKind::None;
  return *p.coordinate_dimension == types::CoordinateDimension::TwoD ? core::StereoCoordinateKind::TwoD
                                                                     : core::StereoCoordinateKind::ThreeD;
}

Result<void, MolWriteError> check_before_writing(const PreparedMolBlock& p, bool include_stereo,
                                                 const StereoCodes& codes) {
  if (include_stereo) {
    const StereoCodes plain{codes.context, nullptr};
    for (const model::Bond& b : p.topology->bonds()) QM_TRY_VOID(plain.code(b.id));
  }
  return {};
}

Result<std::uint32_t, MolWriteError> chiral_flag(const model::PropertyStore& props) {
  const model::PropertyValue* v = props.get(keys::k_mol_file_chiral_flag);
  if (v == nullptr) return 0u;
  auto r = model::property_value_to_u32(*v);
  if (!r) {
    return fail(detached(
        mol_write_detail::unwritable_number(keys::k_mol_file_chiral_flag, "the molecule", *v, std::move(r).error())));
  }
  return *r;
}

// A header line holds one line: what follows the text's first line break is lost, in words.
void append_header_text(std::string& out, std::string_view text, std::string_view what,
                        mol_write_detail::WriteNotes* notes) {
  out += mol_write_detail::up_to_line_break(text, "\r\n", what, "a header line", notes);
}

Result<void, MolWriteError> append_header(std::string& out, const PreparedMolBlock& p) {
  if (p.name) append_header_text(out, *p.name, "the name", p.notes);
  out += '\n';
  QM_TRY(const std::string line2, mol_block_program_line(*p.props, p.points.has_value(), p.is_3d));
  out += line2;
  out += '\n';
  if (const model::PropertyValue* c = p.props->get(keys::k_mol_file_comments)) {
    QM_TRY(const std::string text, property_text(*c));
    append_header_text(out, text, "the comment line", p.notes);
  }
  out += '\n';
  return {};
}

void write_atom_value_lines(std::string& out, std::string_view tag,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& entries) {
  for (std::size_t i = 0; i < entries.size(); i += 8) {
    const std::size_t n = std::min<std::size_t>(8, entries.size() - i);
    out += "M  ";
    out += tag;
    append_right(out, static_cast<std::int64_t>(n), 3);
    for (std::size_t k = i; k < i + n; ++k) {
      out += ' ';
      append_right(out, entries[k].first, 3);
      out += ' ';
      append_right(out, entries[k].second, 3);
    }
    out += '\n';
  }
}

model::Point3D point_of(const PreparedMolBlock& p, const model::Atom& a) noexcept {
  if (!p.points || index(a.id) >= p.points->size()) return {};
  return (*p.points)[index(a.id)];
}

errors::AtropisomerError as_atropisomer_error(errors::StereoGroupOpError e) {
  using E = errors::StereoGroupOpError;
  using A = errors::AtropisomerError;
  if (auto* t = e.get_if<E::InvalidTopology>()) return A(A::InvalidTopology{std::move(t->inner)});
  if (auto* a = e.get_if<E::AtomOutOfRange>()) return A(A::StereoGroupAtomOutOfRange{AtomId{a->atom}, a->atom_count});
  if (auto* b = e.get_if<E::BondOutOfRange>()) return A(A::StereoGroupBondOutOfRange{BondId{b->bond}, b->bond_count});
  return A(A::SourcePrecondition{"stereo-group atom lists for writing"});
}

}  // namespace

Result<std::string, MolWriteError> mol_block_program_line(const model::PropertyStore& props, bool conformer_selected,
                                                          bool is_3d) {
  if (conformer_selected) {
    // The dimension code sits in columns 21-22, where readers look for it; the nine letters of the
    // program name take one column of the date field.
    std::string line = "  Quillmere         ";
    line += is_3d ? "3D" : "2D";
    return line;
  }
  for (std::string_view key : {keys::k_mol_file_info, std::string_view("_MolFileInfoLine")}) {
    if (const model::PropertyValue* v = props.get(key)) {
      QM_TRY(std::string text, property_text(*v));
      return std::string(one_line(text));
    }
  }
  return std::string("  Quillmere          ");
}

namespace {

// Every number of the counts line, the atom and bond blocks and the "M  " lines that V3000 also
// writes, against its V2000 columns: a wider one would be read back cut and would shift the
// columns after it. Values that do not read count as fitting; the writer reports them.
bool v2000_numbers_fit(const PreparedMolBlock& p) {
  using mol_write_detail::fits_v2000_columns;
  const model::Topology& t = *p.topology;
  if (auto chiral = chiral_flag(*p.props); chiral && *chiral > 999) return false;
  std::vector<bool> zero_order_end(t.atom_count(), false);
  for (const model::Bond& b : t.bonds()) {
    if (!is_zero_order(b) && b.properties().get("_ZBO") == nullptr) continue;
    zero_order_end[index(b.begin)] = true;
    zero_order_end[index(b.end)] = true;
  }
  for (const model::Atom& a : t.atoms()) {
    const model::AtomProperties& q = a.properties;
    if (q.atom_map && *q.atom_map > 999) return false;
    if (!fits_v2000_columns(q.formal_charge, 3)) return false;
    const model::PropertyValue* rlabel = q.props.get(keys::k_mol_file_r_label);
    if (q.isotope && *q.isotope > 999 && !(a.element.atomic_number() == 0 && rlabel != nullptr)) return false;
    if (rlabel != nullptr) {
      if (auto r = model::property_value_to_u32(*rlabel); r && *r > 999) return false;
    }
    if (zero_order_end[index(a.id)]) {
      const std::int32_t implicit = q.no_implicit ? 0 : positive(p.valence_rows.implicit_hydrogens[index(a.id)]);
      if (!fits_v2000_columns(std::int64_t{q.explicit_hydrogens} + implicit, 3)) return false;
    }
    if (const model::QueryAtom* row = query_row(p, index(a.id))) {
      if (const auto list = v2000_atom_list(row->predicate); list && list->numbers.size() > 99) return false;
      // A generic group name wider than the three symbol columns has its V3000 token.
      if (const auto label = generic_group_label(a, row); label && label->size() > 3) return false;
    }
    // "M  APO" holds the attachment points 1, 2 and both (-1); ATTCHPT holds any.
    if (q.props.get(keys::k_mol_attach_point) != nullptr) {
      const auto point = mol_write_detail::atom_i32_property(a, keys::k_mol_attach_point);
      if (!point || (*point != 0 && *point != 1 && *point != 2 && *point != -1)) return false;
    }
  }
  return mol_write_detail::v2000_sgroup_numbers_fit(t.substance_groups());
}

}  // namespace

bool needs_v3000(const PreparedMolBlock& p) noexcept {
  const model::Topology& t = *p.topology;
  if (t.atom_count() > 999 || t.bond_count() > 999 || t.substance_groups().size() > 999) return true;
  if (!t.stereo_groups().empty()) return true;
  for (const model::Bond& b : t.bonds()) {
    if (b.order == BondOrder::Dative) return true;
  }
  // Link nodes have lines in V3000 only.
  if (p.props->get(keys::k_mol_link_nodes) != nullptr) return true;
  // A plain dummy atom is written "R", which V2000 reads as an any-atom query; a label wider than the
  // three symbol columns, or one that reads as an element or a query, does not survive them either.
  // A query atom with a label is written by its label too, its query in the other columns; V3000
  // has no token for a label with a blank, so V2000 keeps one unless this reader would not read
  // its columns back as that label (a NUL ends the written symbol).
  for (const model::Atom& a : t.atoms()) {
    const bool plain = is_labelled_dummy(p, a);
    if (!plain && !written_by_label(a)) continue;
    auto symbol = v2000_atom_symbol(a, false, nullptr);
    if (symbol && !detail::v2000_symbol_reads_as_dummy_label(*symbol, !plain)) return true;
  }
  if (p.points) {
    // Judged on the written text as well: a value that rounds to a wider number does not fit the
    // ten columns of a V2000 coordinate. A NaN fits them ("nan") and is no reason to switch.
    std::string buf;
    for (const model::Point3D& q : *p.points) {
      for (double v : {q.x, q.y, q.z}) {
        if (v <= -10000.0 || v >= 100000.0) return true;
        buf.clear();
        mol_write_detail::append_coord10(buf, v);
        if (buf.size() > 10) return true;
      }
    }
  }
  return !v2000_numbers_fit(p);
}

Result<std::string, MolWriteError> write_v2000_block(const PreparedMolBlock& p, bool include_stereo) {
  const model::Topology& t = *p.topology;
  const auto view = selected_view(p);
  const StereoCodes codes{core::BondStereoContext{t, p.valence_rows, p.rings, kind_of(p, view), view ? &*view : nullptr,
                                                  p.open_double_bonds.empty() ? nullptr : &p.open_double_bonds},
                          &p.wedges};
  QM_TRY_VOID(check_before_writing(p, include_stereo, codes));
  QM_TRY(const std::uint32_t chiral, chiral_flag(*p.props));

  std::string out;
  out.reserve(128 + 72 * t.atom_count() + 22 * t.bond_count());
  QM_TRY_VOID(append_header(out, p));
  for (std::int64_t v :
       {static_cast<std::int64_t>(t.atom_count()), static_cast<std::int64_t>(t.bond_count()), std::int64_t{0},
        static_cast<std::int64_t>(t.substance_groups().size()), static_cast<std::int64_t>(chiral)}) {
    append_right(out, v, 3);
  }
  out += "  0  0  0  0  0999 V2000\n";

  const std::vector<std::int32_t> parity = atom_parities_from_3d(p);
  const std::vector<std::uint8_t> counts_missed = hydrogen_counts_the_default_misses(p);
  for (const model::Atom& a : t.atoms()) {
    const model::QueryAtom* row = query_row(p, index(a.id));
    QM_TRY(const std::string symbol, v2000_atom_symbol(a, true, row));
    QM_TRY(const std::int32_t valence, valence_field(p, a, row != nullptr, counts_missed));
    QM_TRY(const std::string line,
           lift(mol_write_detail::format_v2000_atom_line(a, point_of(p, a), symbol, parity[index(a.id)], valence)));
    out += line;
    out += '\n';
  }
  for (const model::Bond& b : t.bonds()) {
    QM_TRY(const core::BondStereoCode code, codes.code(b.id));
    std::int32_t stereo = 0;
    switch (code.code) {
      case 1:
        stereo = 1;
        break;
      case 6:
        stereo = 6;
        break;
      case 4:
        stereo = 4;
        break;
      case 3:
        stereo = std::ranges::binary_search(p.aromatic_source_bonds, index(b.id)) ? 0 : 3;
        break;
      default:
        stereo = 0;
    }
    const model::QueryBond* row = query_bond_row(p, index(b.id));
    const AtomId first = code.reversed ? b.end : b.begin;
    const AtomId second = code.reversed ? b.begin : b.end;
    append_right(out, static_cast<std::int64_t>(index(first) + 1), 3);
    append_right(out, static_cast<std::int64_t>(index(second) + 1), 3);
    append_right(out, query_bond_v2000_type(row, b), 3);
    out += ' ';
    append_right(out, stereo, 2);
    if (row != nullptr) {
      if (const std::int32_t topo = ring_topology(row->predicate)) {
        out += "  0 ";
        append_right(out, topo, 2);
      }
    }
    out += '\n';
  }

  std::vector<std::pair<std::int64_t, std::int64_t>> chg, rad, iso, rgp;
  for (const model::Atom& a : t.atoms()) {
    const std::int64_t n = static_cast<std::int64_t>(index(a.id) + 1);
    if (a.properties.formal_charge != 0) chg.push_back({n, a.properties.formal_charge});
    if (a.properties.radical_electrons > 0 && total_degree(p, a) > 0) rad.push_back({n, radical_code(a)});
    const model::PropertyValue* rlabel = a.properties.props.get(keys::k_mol_file_r_label);
    if (a.properties.isotope && !(a.element.atomic_number() == 0 && rlabel != nullptr)) {
      iso.push_back({n, *a.properties.isotope});
    }
    if (rlabel != nullptr) {
      QM_TRY(const std::uint32_t r, lift(mol_write_detail::atom_u32_property(a, keys::k_mol_file_r_label, *rlabel)));
      rgp.push_back({n, r});
    }
  }
  write_atom_value_lines(out, "CHG", chg);
  write_atom_value_lines(out, "RAD", rad);
  write_atom_value_lines(out, "ISO", iso);
  if (!rgp.empty()) {
    out += "M  RGP";
    append_right(out, static_cast<std::int64_t>(rgp.size()), 3);
    for (const auto& [n, label] : rgp) {
      out += ' ';
      append_right(out, n, 3);
      out += ' ';
      append_right(out, label, 3);
    }
    out += '\n';
  }
  // The attachment points an atom carries as the readers keep them ("molAttachPoint"), which the
  // V3000 block writes as ATTCHPT; their "M  APO" codes are 1, 2 and 3 for both.
  std::vector<std::pair<std::int64_t, std::int64_t>> apo;
  for (const model::Atom& a : t.atoms()) {
    if (a.properties.props.get(keys::k_mol_attach_point) == nullptr) continue;
    QM_TRY(const std::int32_t point, lift(mol_write_detail::atom_i32_property(a, keys::k_mol_attach_point)));
    if (point != 0) apo.push_back({static_cast<std::int64_t>(index(a.id) + 1), point == -1 ? 3 : point});
  }
  write_atom_value_lines(out, "APO", apo);
  for (const model::Atom& a : t.atoms()) {
    const model::QueryAtom* row = query_row(p, index(a.id));
    std::optional<std::string> text;
    if (row != nullptr && !has_mol_file_form(*row)) {
      QM_TRY(text, query_atom_smarts(*row));
    } else if (const model::PropertyValue* v = a.properties.props.get(keys::k_mol_file_value)) {
      QM_TRY(text, property_text(*v));
    }
    if (!text) continue;
    out += "V  ";
    append_right(out, static_cast<std::int64_t>(index(a.id) + 1), 3);
    out += ' ';
    out += *text;
    out += '\n';
  }
  for (const model::Atom& a : t.atoms()) {
    const model::QueryAtom* row = query_row(p, index(a.id));
    if (row == nullptr) continue;
    const auto list = v2000_atom_list(row->predicate);
    if (!list) continue;
    out += "M  ALS ";
    append_right(out, static_cast<std::int64_t>(index(a.id) + 1), 3);
    out += ' ';
    append_right(out, static_cast<std::int64_t>(list->numbers.size()), 2);
    out += list->negated ? " T " : " F ";
    for (std::uint8_t z : list->numbers) {
      QM_TRY(const std::string_view sym, element_symbol(z));
      mol_write_detail::append_padded(out, sym, 4);
    }
    out += '\n';
  }
  for (const model::Atom& a : t.atoms()) {
    QM_TRY(const std::optional<std::string> text, v2000_alias(a));
    if (const model::PropertyValue* v = a.properties.props.get(keys::k_mol_file_alias)) {
      QM_TRY(const std::string alias, property_text(*v));
      if (ends_sd_record(alias)) {
        mol_write_detail::note_left_out(p.notes, "the alias of atom " + std::to_string(index(a.id) + 1) +
                                                     " is left out: an alias line that begins \"$$$$\" would end "
                                                     "the SD record");
      } else if (has_line_break(alias)) {
        mol_write_detail::note_left_out(p.notes, "the alias of atom " + std::to_string(index(a.id) + 1) +
                                                     " is left out: an alias line holds one line");
      }
    }
    if (!text) continue;
    out += "A  ";
    append_right(out, static_cast<std::int64_t>(index(a.id) + 1), 3);
    out += '\n';
    out += one_line(*text);
    out += '\n';
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> zbo, hyd, zch;
  std::vector<bool> marked(t.atom_count(), false);
  for (const model::Bond& b : t.bonds()) {
    if (!is_zero_order(b) && b.properties().get("_ZBO") == nullptr) continue;
    zbo.push_back({static_cast<std::int64_t>(index(b.id) + 1), 0});
    marked[index(b.begin)] = true;
    marked[index(b.end)] = true;
  }
  for (const model::Atom& a : t.atoms()) {
    if (!marked[index(a.id)]) continue;
    const std::int64_t n = static_cast<std::int64_t>(index(a.id) + 1);
    const std::int32_t implicit =
        a.properties.no_implicit ? 0 : positive(p.valence_rows.implicit_hydrogens[index(a.id)]);
    hyd.push_back({n, a.properties.explicit_hydrogens + implicit});
    if (a.properties.formal_charge != 0) zch.push_back({n, a.properties.formal_charge});
  }
  write_atom_value_lines(out, "ZBO", zbo);
  write_atom_value_lines(out, "HYD", hyd);
  write_atom_value_lines(out, "ZCH", zch);
  for (const model::Atom& a : t.atoms()) {
    const model::PropertyValue* v = a.properties.props.get(keys::k_mol_file_pxa);
    if (v == nullptr) continue;
    QM_TRY(const std::string text, property_text(*v));
    out += "M  PXA ";
    append_right(out, static_cast<std::int64_t>(index(a.id) + 1), 3);
    out += ' ';
    out += cut_line(p, text, "the PXA text of atom " + std::to_string(index(a.id) + 1), "an \"M  PXA\" line");
    out += '\n';
  }
  QM_TRY(const std::string groups, lift(mol_write_detail::write_v2000_sgroup_lines(t.substance_groups(), p.notes)));
  out += groups;
  out += "M  END\n";
  note_labels_left_out(p, false);
  note_hydrogen_bonds_left_out(p);
  return out;
}

namespace {

// " KEY=text" of a V3000 atom line. A blank, a tab or a parenthesis in the text would cut the token
// or swallow the rest of the line, so the token is then quoted whole, as the line's tokens are read
// (a text with a double quote has no such spelling and is written as it is).
void append_atom_text_keyword(std::string& line, std::string_view keyword, std::string_view text) {
  const bool quote = text.find('"') == std::string_view::npos && text.find_first_of(" \t()") != std::string_view::npos;
  line += quote ? " \"" : " ";
  line += keyword;
  line += '=';
  line += text;
  if (quote) line += '"';
}

// Fixed-point with `precision` decimals, nearest to the exact value with ties to even.
void append_fixed(std::string& out, double v, std::uint32_t precision) {
  char small[400];
  if (precision <= 64) {
    const auto r = std::to_chars(small, small + sizeof small, v, std::chars_format::fixed, static_cast<int>(precision));
    out.append(small, r.ptr);
    return;
  }
  std::string big(static_cast<std::size_t>(precision) + 400, '\0');
  const auto r =
      std::to_chars(big.data(), big.data() + big.size(), v, std::chars_format::fixed, static_cast<int>(precision));
  out.append(big.data(), r.ptr);
}

std::string stereo_group_name(model::StereoGroupKind kind, std::uint32_t number) {
  switch (kind) {
    case model::StereoGroupKind::Absolute:
      return "STEABS";
    case model::StereoGroupKind::Or:
      return "STEREL" + std::to_string(number);
    case model::StereoGroupKind::And:
      return "STERAC" + std::to_string(number);
  }
  return "STEABS";
}

// Stored ids first (a repeated one is dropped), then the smallest free numbers in group order.
std::vector<std::uint32_t> stereo_group_numbers(std::span<const model::StereoGroup> groups) {
  std::vector<std::uint32_t> number(groups.size(), 0);
  for (model::StereoGroupKind kind : {model::StereoGroupKind::Or, model::StereoGroupKind::And}) {
    std::set<std::uint32_t> used;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].kind != kind || groups[i].write_id == 0) continue;
      if (used.insert(groups[i].write_id).second) number[i] = groups[i].write_id;
    }
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].kind != kind || number[i] != 0) continue;
      do {
        ++next;
      } while (used.contains(next));
      number[i] = next;
    }
  }
  return number;
}

}  // namespace

Result<std::string, MolWriteError> write_v3000_mol_block(const PreparedMolBlock& p, std::uint32_t precision,
                                                         bool include_stereo) {
  // Beyond this the formatter has no meaning left; more decimals than a double holds add only zeros.
  precision = std::min<std::uint32_t>(precision, 65535);
  const model::Topology& t = *p.topology;
  const auto view = selected_view(p);
  const StereoCodes codes{core::BondStereoContext{t, p.valence_rows, p.rings, kind_of(p, view), view ? &*view : nullptr,
                                                  p.open_double_bonds.empty() ? nullptr : &p.open_double_bonds},
                          &p.wedges};
  QM_TRY_VOID(check_before_writing(p, include_stereo && t.bond_count() > 0, codes));
  QM_TRY(const std::uint32_t chiral, chiral_flag(*p.props));

  std::vector<model::SubstanceGroup> zero_groups;
  {
    std::vector<BondId> zero_bonds;
    std::vector<bool> marked(t.atom_count(), false);
    for (const model::Bond& b : t.bonds()) {
      if (!is_zero_order(b)) continue;
      zero_bonds.push_back(b.id);
      marked[index(b.begin)] = true;
      marked[index(b.end)] = true;
    }
    if (!zero_bonds.empty()) {
      std::vector<AtomId> atoms;
      std::string hyd;
      std::string zch;
      for (const model::Atom& a : t.atoms()) {
        if (!marked[index(a.id)]) continue;
        if (!atoms.empty()) {
          hyd += ';';
          zch += ';';
        }
        atoms.push_back(a.id);
        const std::int32_t implicit =
            a.properties.no_implicit ? 0 : positive(p.valence_rows.implicit_hydrogens[index(a.id)]);
        hyd += std::to_string(a.properties.explicit_hydrogens + implicit);
        zch += std::to_string(a.properties.formal_charge);
      }
      const std::array<std::pair<std::string_view, std::string*>, 3> names = {
          {{"ZBO", nullptr}, {"HYD", &hyd}, {"ZCH", &zch}}};
      for (std::size_t k = 0; k < names.size(); ++k) {
        model::SubstanceGroup g;
        g.id = SubstanceGroupId{k};
        g.kind = model::SubstanceGroupKind::Tag::Data;
        g.atoms = atoms;
        if (k == 0) g.bonds = zero_bonds;
        model::SGroupData data;
        data.field_name = model::PropertyText(names[k].first);
        if (names[k].second != nullptr) data.values.emplace_back(*names[k].second);
        g.data = std::move(data);
        zero_groups.push_back(std::move(g));
      }
    }
  }

  std::string out;
  out.reserve(256 + 64 * t.atom_count() + 32 * t.bond_count());
  QM_TRY_VOID(append_header(out, p));
  out += "  0  0  0  0  0  0  0  0  0  0999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS ";
  out += std::to_string(t.atom_count());
  out += ' ';
  out += std::to_string(t.bond_count());
  out += ' ';
  out += std::to_string(t.substance_groups().size() + zero_groups.size());
  out += " 0 ";
  out += std::to_string(chiral);
  out += "\nM  V30 BEGIN ATOM\n";

  const std::vector<std::int32_t> parity = atom_parities_from_3d(p);
  const std::vector<std::uint8_t> counts_missed = hydrogen_counts_the_default_misses(p);
  std::string line;
  for (const model::Atom& a : t.atoms()) {
    const std::size_t i = index(a.id);
    line = "M  V30 ";
    line += std::to_string(i + 1);
    line += ' ';
    const model::QueryAtom* row = query_row(p, i);
    if (row != nullptr) {
      std::optional<AtomList> list;
      if (!is_not_hydrogen(row->predicate) && !is_not_carbon_hydrogen(row->predicate)) list = extract_atom_list(*row);
      if (list) {
        std::string joined;
        for (std::uint8_t z : list->numbers) {
          QM_TRY(const std::string_view sym, element_symbol(z));
          if (!joined.empty()) joined += ',';
          joined += sym;
        }
        line += list->negated ? "\"NOT [" + joined + "]\"" : "[" + joined + "]";
      } else {
        QM_TRY(const std::string sym, v2000_atom_symbol(a, false, row));
        // A query atom's label that a lenient read kept ("C (") is no V3000 token, nor is one the
        // reader takes for something else ("[C" opens an atom list).
        if (!detail::v3000_token_stays_whole(sym) ||
            (written_by_label(a) && !detail::v3000_token_reads_as_dummy_label(sym, sym)))
          return fail(unwritable_label(sym, a.id));
        line += sym;
      }
    } else {
      QM_TRY(const std::string sym, v3000_plain_atom_type(p, a));
      line += sym;
    }
    const model::Point3D q = point_of(p, a);
    for (double v : {q.x, q.y, q.z}) {
      line += ' ';
      append_fixed(line, v, precision);
    }
    line += ' ';
    line += std::to_string(a.properties.atom_map.value_or(0));
    if (parity[i] != 0) line += " CFG=" + std::to_string(parity[i]);
    if (a.properties.formal_charge != 0) line += " CHG=" + std::to_string(a.properties.formal_charge);
    const model::PropertyValue* rlabel = a.properties.props.get(keys::k_mol_file_r_label);
    if (a.properties.isotope && !(a.element.atomic_number() == 0 && rlabel != nullptr)) {
      line += " MASS=" + std::to_string(*a.properties.isotope);
    }
    if (a.properties.radical_electrons > 0 && total_degree(p, a) > 0) line += " RAD=" + std::to_string(radical_code(a));
    QM_TRY(const std::int32_t valence, valence_field(p, a, row != nullptr, counts_missed));
    if (valence != 0) line += " VAL=" + std::to_string(valence == 15 ? -1 : valence);
    if (rlabel != nullptr) {
      QM_TRY(const std::uint32_t r, lift(mol_write_detail::atom_u32_property(a, keys::k_mol_file_r_label, *rlabel)));
      line += " RGROUPS=(1 " + std::to_string(r) + ")";
    }
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_attach_order, "ATTCHORD")));
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_attach_point, "ATTCHPT")));
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_atom_seq_id, "SEQID")));
    if (const model::PropertyValue* v = a.properties.props.get(keys::k_mol_atom_seq_name)) {
      QM_TRY(const std::string text, property_text(*v));
      append_atom_text_keyword(
          line, "SEQNAME", cut_line(p, text, "the SEQNAME of atom " + std::to_string(index(a.id) + 1), "an atom line"));
    }
    // The readers store the exact-change flag under "molRxnExachg"; writing that key keeps it.
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_rxn_exachg, "EXACHG")));
    if (const auto& flag = a.properties.mol_inversion_flag(); flag && (*flag == 1 || *flag == 2)) {
      line += " INVRET=" + std::to_string(*flag);
    }
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_stereo_care, "STBOX")));
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_subst_count, "SUBST")));
    QM_TRY_VOID(lift(mol_write_detail::append_v3000_int_atom_property(line, a, keys::k_mol_ring_bond_count, "RBCNT")));
    if (const model::PropertyValue* v = a.properties.props.get(keys::k_mol_atom_class)) {
      QM_TRY(const std::string text, property_text(*v));
      append_atom_text_keyword(
          line, "CLASS", cut_line(p, text, "the CLASS of atom " + std::to_string(index(a.id) + 1), "an atom line"));
    }
    out += line;
    out += '\n';
  }
  out += "M  V30 END ATOM\n";
  // The V2000 "A" and "V" lines have no V3000 counterpart the readers know.
  for (const model::Atom& a : t.atoms()) {
    for (const auto& [key, what] :
         {std::pair{keys::k_mol_file_alias, "alias"}, std::pair{keys::k_mol_file_value, "value"}}) {
      const model::PropertyValue* v = a.properties.props.get(key);
      if (v == nullptr || (v->as_string() != nullptr && v->as_string()->view().empty())) continue;
      mol_write_detail::note_left_out(p.notes, std::string("the ") + what + " of atom " +
                                                   std::to_string(index(a.id) + 1) +
                                                   " is left out: a V3000 Mol block has no place for it");
    }
  }

  if (t.bond_count() > 0) {
    out += "M  V30 BEGIN BOND\n";
    for (const model::Bond& b : t.bonds()) {
      const std::size_t i = index(b.id);
      QM_TRY(const core::BondStereoCode code, codes.code(b.id));
      std::int32_t cfg = 0;
      switch (code.code) {
        case 1:
          cfg = 1;
          break;
        case 6:
          cfg = 3;
          break;
        case 4:
          cfg = 2;
          break;
        case 3:
          cfg = std::ranges::binary_search(p.aromatic_source_bonds, i) ? 0 : 2;
          break;
        default:
          cfg = 0;
      }
      const model::QueryBond* row = query_bond_row(p, i);
      std::int32_t type = row != nullptr ? query_bond_v2000_type(row, b) : 0;
      if (type == 0) type = bond_order_type(b, true);
      const AtomId first = code.reversed ? b.end : b.begin;
      const AtomId second = code.reversed ? b.begin : b.end;
      line = "M  V30 " + std::to_string(i + 1) + ' ' + std::to_string(type) + ' ' + std::to_string(index(first) + 1) +
             ' ' + std::to_string(index(second) + 1);
      if (cfg != 0) line += " CFG=" + std::to_string(cfg);
      if (row != nullptr) {
        if (const std::int32_t topo = ring_topology(row->predicate)) line += " TOPO=" + std::to_string(topo);
      }
      if (const model::PropertyValue* v = b.properties().get(keys::k_mol_react_status)) {
        if (const std::uint32_t* u = v->as_uint(); u != nullptr && *u > 2147483647u) {
          return fail(detached(DetachedMolWriteError::UnsignedPropertyOverflow{
              std::nullopt, b.id, std::string(keys::k_mol_react_status), *u}));
        }
        if (v->as_int_vector() != nullptr) {
          return fail(detached(DetachedMolWriteError::Atom{"molfile integer property has an invalid value"}));
        }
        // The readers take RXCTR as a whole number only.
        auto status = model::property_value_to_i32(*v);
        if (!status) {
          return fail(detached(mol_write_detail::unwritable_number(
              keys::k_mol_react_status, "bond " + std::to_string(i + 1), *v, std::move(status).error())));
        }
        if (*status != 0) line += " RXCTR=" + std::to_string(*status);
      }
      for (const auto& [key, keyword] : {std::pair{keys::k_mol_stereo_care, std::string_view("STBOX")},
                                         std::pair{keys::k_mol_file_bond_end_points, std::string_view("ENDPTS")},
                                         std::pair{keys::k_mol_file_bond_attach, std::string_view("ATTACH")}}) {
        const model::PropertyValue* v = b.properties().get(key);
        if (v == nullptr) continue;
        QM_TRY(const std::string text, property_text(*v));
        if (text == "0") continue;
        if (key == keys::k_mol_file_bond_end_points && !detail::end_points_read(one_line(text), t.atom_count())) {
          return fail(MolWriteError(MolWriteError::Value{
              "the property " + std::string(key) + " of bond " + std::to_string(i + 1) + " cannot be written: '" +
              errors::excerpt(text) + "' is no ENDPTS list, its count of atoms and each atom from 1 to " +
              std::to_string(t.atom_count())}));
        }
        line += ' ';
        line += keyword;
        line += '=';
        line += cut_line(p, text, "the " + std::string(keyword) + " of bond " + std::to_string(i + 1), "a bond line");
      }
      out += line;
      out += '\n';
    }
    out += "M  V30 END BOND\n";
  }
  // The link nodes the reader keeps joined by "|", one LINKNODE line each, where the reader reads them.
  if (const model::PropertyValue* nodes = p.props->get(keys::k_mol_link_nodes)) {
    QM_TRY(const std::string text, property_text(*nodes));
    for (std::string_view rest = text; !rest.empty();) {
      const std::size_t bar = rest.find('|');
      const std::string_view node = cut_line(p, rest.substr(0, bar), "a link node", "a LINKNODE line");
      if (!node.empty()) {
        line = "M  V30 LINKNODE ";
        line += node;
        out += line;
        out += '\n';
      }
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }

  if (!t.substance_groups().empty() || !zero_groups.empty()) {
    out += "M  V30 BEGIN SGROUP\n";
    // The zero-order groups come last and have no parents, so the molecule's own numbering holds.
    QM_TRY(const auto parents, lift(mol_write_detail::sgroup_parent_numbers(t.substance_groups(), p.notes)));
    std::uint64_t number = 0;
    for (std::span<const model::SubstanceGroup> list :
         {t.substance_groups(), std::span<const model::SubstanceGroup>(zero_groups)}) {
      for (const model::SubstanceGroup& g : list) {
        const std::optional<std::uint32_t> parent = number < parents.size() ? parents[number] : std::nullopt;
        QM_TRY(const std::string text,
               lift(mol_write_detail::write_v3000_sgroup_lines(++number, g, t.bonds(), parent)));
        out += text;
      }
    }
    out += "M  V30 END SGROUP\n";
  }

  if (!t.stereo_groups().empty()) {
    std::vector<std::int32_t> marks(t.bond_count(), -1);
    for (const auto& [bond, entry] : p.wedges) {
      if (index(bond) < marks.size()) marks[index(bond)] = 1;
    }
    auto lists = core::copy_stereo_groups_for_atoms(t, t.stereo_groups(), std::span<const std::int32_t>(marks));
    if (!lists) return fail(boxed<MolWriteError::Atropisomer>(as_atropisomer_error(std::move(lists).error())));
    const std::vector<std::uint32_t> numbers = stereo_group_numbers(t.stereo_groups());
    out += "M  V30 BEGIN COLLECTION\n";
    for (std::size_t g = 0; g < numbers.size(); ++g) {
      const std::vector<AtomId>& atoms = (*lists)[g];
      line = "M  V30 MDLV30/" + stereo_group_name(t.stereo_groups()[g].kind, numbers[g]) + " ATOMS=(" +
             std::to_string(atoms.size());
      for (AtomId a : atoms) {
        line += ' ';
        const std::string n = std::to_string(index(a) + 1);
        if (line.size() + n.size() > 77) {
          out += line;
          out += "-\n";
          line = "M  V30 ";
        }
        line += n;
      }
      out += line;
      out += ")\n";
    }
    out += "M  V30 END COLLECTION\n";
  }
  out += "M  V30 END CTAB\nM  END\n";
  note_labels_left_out(p, true);
  return out;
}

}  // namespace quillmere::io
