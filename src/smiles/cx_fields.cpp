// CX atom and bond fields: labels, Mol-file values, radicals, atom properties, wedge records and the
// cis/trans records of double bonds in large rings.
#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "cx_write_detail.hpp"
#include "quillmere/smiles/cx_writer.hpp"
#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::smiles {
namespace detail {

// Inverts the written order into a table read by atom row: entry `a` is the place of atom `a` in
// the text, or `k_unwritten`. An id outside the rows is skipped, and an atom listed twice keeps
// its first place. With 4 rows and the order 2, 0 the table is 1, unwritten, 0, unwritten.
std::vector<std::uint64_t> atom_positions(std::uint64_t rows, std::span<const AtomId> order) {
  std::vector<std::uint64_t> pos(rows, k_unwritten);
  for (std::size_t p = 0; p < order.size(); ++p) {
    const std::uint64_t a = index(order[p]);
    if (a < rows && pos[a] == k_unwritten) pos[a] = p;
  }
  return pos;
}

// The bond counterpart of `atom_positions`, with the same rules: ids out of range are skipped, the
// first place wins, and bonds absent from the order stay `k_unwritten`.
std::vector<std::uint64_t> bond_positions(std::uint64_t rows, std::span<const BondId> order) {
  std::vector<std::uint64_t> pos(rows, k_unwritten);
  for (std::size_t p = 0; p < order.size(); ++p) {
    const std::uint64_t b = index(order[p]);
    if (b < rows && pos[b] == k_unwritten) pos[b] = p;
  }
  return pos;
}

// The largest 64-bit value has 20 digits, so 24 characters always hold it and the conversion's
// error code needs no check.
void append_decimal(std::string& out, std::uint64_t v) {
  std::array<char, 24> buf;
  out.append(buf.data(), std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr);
}

// Copies `text`, writing as a decimal character code each character that would end the field
// early. `stops` holds the characters that end this particular field; "|" and line breaks are
// escaped whatever it holds. With the stops ";$", "a;b" becomes "a&#59;b".
void append_cx_text(std::string& out, std::string_view text, std::string_view stops) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A line break would end a CXSMILES line inside its block, so it is written as a character code too.
    const bool escape = c == '|' || c == '\n' || c == '\r' || stops.find(c) != std::string_view::npos ||
                        (c == '&' && i + 1 < text.size() && text[i + 1] == '#');
    // An "&" is escaped only before "#", so that a literal "&#" in the text is not taken for the
    // start of a character code: "&#" is written "&#38;#", while "A&B" stays as it is.
    if (!escape) {
      out += c;
      continue;
    }
    out += "&#";
    // The cast keeps bytes above 127 positive; a negative `char` would otherwise widen to a huge
    // number.
    append_decimal(out, static_cast<unsigned char>(c));
    out += ';';
  }
}

}  // namespace detail

namespace {

using errors::SmilesWriteError;
using model::PropertyValue;

const PropertyValue* atom_prop(const model::Atom& atom, std::string_view key) { return atom.properties.props.get(key); }

// A value that does not convert to an unsigned 32-bit number becomes a `WriterNumeric` failure,
// which ends the whole field being written.
Result<std::uint32_t, SmilesWriteError> read_u32(const PropertyValue& v) {
  return wrap_as<SmilesWriteError::WriterNumeric>(core::property_value_to_u32(v));
}

// A Mol block's alias of a real atom is its label: the label record carries it, so that a label
// written to a Mol block as an alias comes back as the label it was.
const PropertyValue* alias_as_label(const model::Atom& atom) {
  // A dummy atom's alias is never its label, and a label the atom already has takes precedence
  // over the alias.
  if (atom.element.atomic_number() == 0 || atom_prop(atom, model::keys::k_atom_label) != nullptr) return nullptr;
  const PropertyValue* alias = atom_prop(atom, model::keys::k_mol_file_alias);
  // An alias with empty text does not count as a label. `write_cx_atom_properties` makes the same
  // call, so a given alias is taken as a label by both writers or by neither.
  return alias != nullptr && !core::format_property_value(*alias).empty() ? alias : nullptr;
}

// The reader's label and value items end at ";" and "$".
constexpr std::string_view k_atom_text_stops = ";$";

// Appends the text of one atom's slot, taking the first source that applies: generic query label,
// "Pol" or "Mod" dummy label, attachment point, plain label, alias. When none applies nothing is
// appended, which `write_cx_atom_labels` detects from the unchanged length.
Result<void, SmilesWriteError> append_label(std::string& out, const model::Atom& atom) {
  if (const PropertyValue* generic = atom_prop(atom, model::keys::k_query_atom_generic_label)) {
    detail::append_cx_text(out, core::format_property_value(*generic), k_atom_text_stops);
    // The suffix is added after escaping, so it is written as it stands whatever the label holds.
    out += "_p";
    return {};
  }
  const PropertyValue* label = atom_prop(atom, model::keys::k_atom_label);
  if (atom.element.atomic_number() == 0) {
    if (const PropertyValue* dummy = atom_prop(atom, model::keys::k_dummy_label)) {
      const std::string text = core::format_property_value(*dummy);
      // Other dummy labels fall through, so the atom can still be written by its attachment point
      // or its plain label.
      if (text == "Pol" || text == "Mod") {
        out += text;
        out += "_p";
        return {};
      }
    }
    if (const PropertyValue* point = atom_prop(atom, model::keys::k_from_attachment_point)) {
      QM_TRY(const std::uint32_t n, read_u32(*point));
      // Only points 1 and 2 have a name here. Another number falls through to the plain label, but
      // a value that is no number at all has already failed the call above.
      if (n == 1 || n == 2) {
        out += n == 1 ? "_AP1" : "_AP2";
        return {};
      }
    }
  }
  if (label) {
    detail::append_cx_text(out, core::format_property_value(*label), k_atom_text_stops);
  } else if (const PropertyValue* alias = alias_as_label(atom)) {
    detail::append_cx_text(out, core::format_property_value(*alias), k_atom_text_stops);
  }
  return {};
}

}  // namespace

// Writes one slot per atom in written order, since a label is matched to its atom by counting
// separators. Three atoms of which only the second is labelled "R" give ";R;".
Result<std::string, SmilesWriteError> write_cx_atom_labels(const model::Topology& topology,
                                                           std::span<const AtomId> atom_order) {
  std::string out;
  bool any = false;
  for (std::size_t k = 0; k < atom_order.size(); ++k) {
    if (k != 0) out += ';';
    const std::size_t before = out.size();
    QM_TRY_VOID(append_label(out, topology.atom(atom_order[k])));
    // The separator is added before `before` is measured, so only label text counts here.
    any = any || out.size() != before;
  }
  // Without a single label the text would be bare separators, so it is emptied.
  if (!any) out.clear();
  // A record that begins "$_AV:" is read as the values' record, so a first label beginning so
  // has its underscore escaped.
  if (out.starts_with("_AV:")) out.replace(0, 1, "&#95;");
  return out;
}

// Same slot layout as the labels, but the separators stay even when no atom has a value: three
// atoms without one give ";;". An empty result therefore does not mean that no value was found,
// and a non-empty one does not mean that one was.
Result<std::string, SmilesWriteError> write_cx_molfile_values(const model::Topology& topology,
                                                              std::span<const AtomId> atom_order) {
  std::string out;
  for (std::size_t k = 0; k < atom_order.size(); ++k) {
    if (k != 0) out += ';';
    if (const PropertyValue* v = atom_prop(topology.atom(atom_order[k]), model::keys::k_mol_file_value))
      detail::append_cx_text(out, core::format_property_value(*v), k_atom_text_stops);
  }
  return out;
}

// Groups written positions by electron count, then writes the groups in the order of `k_keys`.
// With one electron on the atoms at 0 and 3 and two on the atom at 2, the result is "^1:0,3,^2:2".
Result<std::string, SmilesWriteError> write_cx_radicals(const model::Topology& topology,
                                                        std::span<const AtomId> atom_order) {
  // Only one, two and three electrons have a record the reader knows; more are left out.
  constexpr std::array<std::string_view, 3> k_keys = {"^1:", "^2:", "^5:"};
  // Slot `n - 1` holds the atoms with `n` electrons and must stay in step with `k_keys`.
  std::array<std::vector<std::uint64_t>, 3> groups;
  for (std::size_t p = 0; p < atom_order.size(); ++p) {
    const std::uint8_t n = topology.atom(atom_order[p]).properties.radical_electrons;
    if (n >= 1 && n <= 3) groups[n - 1].push_back(p);
  }
  std::string out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].empty()) continue;
    out += k_keys[g];
    for (std::uint64_t p : groups[g]) {
      detail::append_decimal(out, p);
      // The comma after each position also separates one group from the next, so only the very
      // last one has to be removed at the end.
      out += ',';
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Writes ":position.key.value" for each property that no other record carries, all behind one
// "atomProp" header. For the atom at position 2 with key "foo" and value "a.b" the text is
// "atomProp:2.foo.a&#46;b".
Result<std::string, SmilesWriteError> write_cx_atom_properties(const model::Topology& topology,
                                                               std::span<const AtomId> atom_order) {
  // Keys left out here by name. The label and the Mol-file value are among them because
  // `write_cx_atom_labels` and `write_cx_molfile_values` write those.
  constexpr std::array<std::string_view, 7> k_skipped = {
      model::keys::k_atom_label,        model::keys::k_mol_parity,      model::keys::k_mol_file_value,
      model::keys::k_mol_rxn_exachg,    model::keys::k_mol_stereo_care, model::keys::k_mol_atom_map_number,
      model::keys::k_mol_inversion_flag};
  std::string out;
  for (std::size_t p = 0; p < atom_order.size(); ++p) {
    const std::uint64_t a = index(atom_order[p]);
    // Checked before the atom is fetched, so a bad id in the order ends in an error that names it.
    if (a >= topology.atom_count()) {
      return fail(SmilesWriteError::CxAtomPropertyAtomOutOfRange{AtomId{a}, topology.atom_count()});
    }
    const model::Atom& atom = topology.atom(atom_order[p]);
    const bool attachment =
        atom.element.atomic_number() == 0 && atom_prop(atom, model::keys::k_from_attachment_point) != nullptr;
    auto entries = atom.properties.props.non_computed_keys();
    if (!entries) {
      return fail(SmilesWriteError::WriterPropertyList{a, model::to_atom_property_error(std::move(entries).error())});
    }
    for (const model::PropertyEntry& e : *entries) {
      const std::string_view key = e.key.view();
      // Keys beginning with an underscore are left out along with the listed ones.
      if (key.starts_with('_') || std::find(k_skipped.begin(), k_skipped.end(), key) != k_skipped.end()) continue;
      // This alias has gone out as the atom's label, and writing it here too would give it twice.
      if (key == model::keys::k_mol_file_alias && alias_as_label(atom) != nullptr) continue;
      const std::string value = core::format_property_value(e.value);
      // A dummy atom's symbol or label carries these; on a real atom only this record does.
      if (key == model::keys::k_dummy_label && atom.element.atomic_number() == 0 &&
          (attachment || value == "*" || value == "Pol" || value == "Mod"))
        continue;
      // The header is added with the first property that survives the filters, so a molecule
      // without one yields an empty text.
      if (out.empty()) out = "atomProp";
      out += ':';
      detail::append_decimal(out, p);
      out += '.';
      // The reader ends a key at "." and a value at ":", "|" or ","; "." is escaped in both.
      detail::append_cx_text(out, key, ".");
      out += '.';
      detail::append_cx_text(out, value, ".:,");
    }
  }
  return out;
}

// Sorts the double bonds into three lists, cis, trans and open, and writes each as bond numbers
// behind its key. Stored cis or trans refers to the bond's `stereo_atoms()`, while the text goes
// by the order in which neighbours are written, so the stored value is re-expressed before it is
// filed.
Result<std::string, SmilesWriteError> write_cx_ring_double_bond_stereo(
    const model::Topology& topology, std::span<const AtomId> atom_order, std::span<const BondId> bond_order,
    const core::SourceRingInfo& rings, std::span<const std::uint64_t> bond_numbers,
    std::span<const std::uint8_t> open_double_bonds) {
  using types::BondStereo;
  const std::vector<std::uint64_t> pos = detail::atom_positions(topology.atom_count(), atom_order);
  std::array<std::string, 3> lists;  // c, t, ctu
  // The neighbours of `end` other than `partner` and `stereo_atom` written before `stereo_atom`.
  const auto written_before = [&](AtomId end, AtomId partner, AtomId stereo_atom) {
    std::uint64_t count = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
      // The double bond's other end is no substituent, and the stereo atom is what the rest are
      // compared with, so neither is counted.
      if (e.neighbor == partner || e.neighbor == stereo_atom) continue;
      if (pos[index(e.neighbor)] < pos[index(stereo_atom)]) ++count;
    }
    return count;
  };
  for (std::size_t j = 0; j < bond_order.size(); ++j) {
    const model::Bond& b = topology.bond(bond_order[j]);
    // With the open candidates given, a chain bond left open is written so as well as a ring one.
    const bool open =
        index(b.id) < open_double_bonds.size() && b.order == types::BondOrder::Double &&
        (b.stereo == BondStereo::Any || (b.stereo == BondStereo::None && open_double_bonds[index(b.id)] != 0));
    const std::uint64_t smallest = rings.min_bond_ring_size(index(bond_order[j]));
    // A bond whose smallest ring size is below 8 gets a record only as an open one. When the span
    // of open candidates is empty `open` is false for every bond, and the ring size alone decides.
    if (smallest < 8 && !open) continue;
    if (b.order != types::BondOrder::Double && b.order != types::BondOrder::Aromatic) continue;
    // 0, 1 and 2 index `lists`; 3 stands for no record. A cis or trans bond without exactly two
    // stereo atoms keeps 3 and is left out.
    std::size_t list = open ? 2 : 3;
    if ((b.stereo == BondStereo::Cis || b.stereo == BondStereo::Trans) && b.stereo_atoms().size() == 2) {
      const std::uint64_t flips =
          written_before(b.begin, b.end, b.stereo_atoms()[0]) + written_before(b.end, b.begin, b.stereo_atoms()[1]);
      // Each neighbour written ahead of a stereo atom swaps cis and trans, and two swaps cancel. A
      // stored cis bond with one flip is written as trans, a stored trans bond with one flip as
      // cis, and with two flips either keeps its name.
      const bool cis = (b.stereo == BondStereo::Cis) == (flips % 2 == 0);
      list = cis ? 0 : 1;
    } else if (b.stereo == BondStereo::Any) {
      list = 2;
    }
    if (list == 3) continue;
    if (!lists[list].empty()) lists[list] += ',';
    // The number is looked up by the bond's place `j` in the written order, not by its id.
    detail::append_decimal(lists[list], cx_bond_number(bond_numbers, j));
  }
  constexpr std::array<std::string_view, 3> k_keys = {"c:", "t:", "ctu:"};
  std::string out;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Empty lists leave no key behind. Bonds 1 and 4 cis and 7 trans give "c:1,4,t:7".
    if (lists[i].empty()) continue;
    if (!out.empty()) out += ',';
    out += k_keys[i];
    out += lists[i];
  }
  return out;
}

namespace detail {
namespace {

bool is_atropisomer_bond(const model::Bond& b) noexcept { return types::is_atropisomer(b.stereo); }

}  // namespace

// Writes wedge and wavy-bond records as "atom.bond" pairs under the keys "w", "wD" and "wU". For
// each single or aromatic bond it settles a code and a start atom, corrects up and down beside an
// atropisomer axis when there are no coordinates, and then picks the key. With `atropisomer_only`
// set, only wedges that start at such an axis are written.
Result<std::string, SmilesWriteError> write_cx_bond_configuration(const model::Topology& topology,
                                                                  std::span<const AtomId> atom_order,
                                                                  std::span<const BondId> bond_order,
                                                                  const BondConfigurationInput& input) {
  const std::vector<std::uint64_t> pos = atom_positions(topology.atom_count(), atom_order);
  std::map<BondId, core::AtropisomerBondRow> rows;
  // With a conformer the wedges are written as they stand, so the axis rows are needed only
  // without one.
  if (!input.has_conformer) {
    std::vector<BondId> axes;
    for (const model::Bond& b : topology.bonds())
      if (is_atropisomer_bond(b)) axes.push_back(b.id);
    if (!axes.empty()) {
      auto collected = core::collect_atropisomer_bonds(topology, axes);
      if (!collected) return fail(SmilesWriteError::WriterStereo{collected.error().message()});
      // The map orders the rows by bond; each axis bond comes once.
      for (core::AtropisomerBondRow& r : *collected) rows.insert_or_assign(r.bond, std::move(r));
    }
  }
  // An unwritten first atom counts as written last; an unwritten second one never comes first.
  const auto after = [&](AtomId x, AtomId y) {
    if (pos[index(y)] == k_unwritten) return false;
    return pos[index(x)] > pos[index(y)];
  };

  std::map<std::string_view, std::string> records;  // key order: "w", "wD", "wU"
  for (std::size_t j = 0; j < bond_order.size(); ++j) {
    const model::Bond& bond = topology.bond(bond_order[j]);
    if (bond.order != types::BondOrder::Single && bond.order != types::BondOrder::Aromatic) continue;
    std::uint8_t code = wedge_code(bond.direction);
    AtomId start = bond.begin;
    // An entry in the wedge map replaces both the code and the start atom taken from the bond.
    // Both must change together, as a wedge is read from its start.
    if (input.wedges) {
      if (auto it = input.wedges->find(bond.id); it != input.wedges->end()) {
        code = it->second.code;
        start = it->second.start;
      }
    }
    // A bond without a code can never count as next to an axis, so it is dropped before the
    // neighbour search.
    if (input.atropisomer_only && code == 0) continue;

    bool next_to_axis = false;
    if (code == 1 || code == 2) {
      const model::Bond* axis = nullptr;
      // Looks for an atropisomer bond that shares the wedge's start atom. The bond itself is
      // excluded, and the first match is used.
      for (const model::AdjacencyEntry& e : topology.neighbors(start)) {
        const model::Bond& other = topology.bond(e.bond);
        if (other.id != bond.id && is_atropisomer_bond(other)) {
          axis = &other;
          break;
        }
      }
      if (axis) {
        next_to_axis = true;
        if (!input.has_conformer) {
          auto row = rows.find(axis->id);
          // `axes` held every atropisomer bond of the topology, so a missing row means the
          // collected rows do not match it.
          if (row == rows.end()) return fail(SmilesWriteError::WriterStereo{"Internal error - should not occur"});
          // Counts how many of the orders that the wedge's sense depends on are reversed in the
          // text, beginning with the two ends of the axis.
          std::uint32_t flips = after(axis->begin, axis->end) ? 1 : 0;
          if (row->second.sides) {
            for (const core::AtropisomerSide* side : {&row->second.sides->first, &row->second.sides->second}) {
              // Only the side away from the wedge is compared, and only when it has two bonds;
              // with a single one there is no order to reverse.
              if (side->atom == start || side->bonds.size() != 2) continue;
              const AtomId far0 = topology.bond(side->bonds[0]).other_atom(side->atom);
              const AtomId far1 = topology.bond(side->bonds[1]).other_atom(side->atom);
              if (after(far0, far1)) ++flips;
            }
          }
          // An odd count swaps up and down. If the axis ends are reversed and the far pair is too,
          // the count is 2 and code 1 stays 1; with just one of them reversed it becomes 2.
          if (flips % 2 == 1) code = code == 1 ? 2 : 1;
        }
      }
    }
    if (input.atropisomer_only && !next_to_axis) continue;

    // A key left empty by all the cases below means that the bond gets no record.
    std::string_view key;
    bool reversed = false;
    if (code == 1 || code == 2) {
      // Without coordinates an up or down wedge is written only beside an axis.
      if (input.has_conformer || next_to_axis) key = code == 1 ? "wU" : "wD";
    } else if (code == 6) {
      key = "w";
    } else {
      // With no wedge code to go by, the configuration kept from a Mol file is tried next. An
      // absent property reads as 0, which leads to the choice from coordinates below.
      std::uint32_t cfg = 0;
      if (const PropertyValue* v = bond.properties().get(model::keys::k_mol_file_bond_cfg)) {
        QM_TRY(cfg, read_u32(*v));
      }
      if (cfg == 1 || cfg == 3) {
        if (input.has_conformer) key = cfg == 1 ? "wU" : "wD";
      } else if (cfg == 2) {
        key = "w";
      } else if (input.has_conformer) {
        // Only this branch needs the crossed-bond context, so a caller may leave it out as long as
        // no bond gets this far.
        if (!input.context) {
          return fail(SmilesWriteError::WriterStereo{"missing crossed-bond context for coordinate CX bond config"});
        }
        auto chosen = core::choose_bond_stereo_code(*input.context, bond.id, input.wedge_table, false);
        if (!chosen) return fail(SmilesWriteError::WriterStereo{chosen.error().message()});
        // These codes are numbered differently from `code` above: here 6 is a down wedge and 3 a
        // wavy bond, while there 2 is down and 6 wavy.
        if (chosen->code == 1) key = "wU";
        if (chosen->code == 3) key = "w";
        if (chosen->code == 6) key = "wD";
        reversed = chosen->reversed;
      }
    }
    if (key.empty()) continue;
    // The chosen wedge may begin at the bond's far end, and the record must name the atom it
    // starts from.
    if (reversed) start = bond.end;
    const std::uint64_t p = pos[index(start)];
    // A wedge whose start atom is not in the text cannot be named, so it is left out without an
    // error.
    if (p == k_unwritten) continue;
    // The keys are views of string literals, which live as long as the program, so the map can
    // hold them without copies.
    std::string& list = records[key];
    if (!list.empty()) list += ',';
    append_decimal(list, p);
    list += '.';
    append_decimal(list, cx_bond_number(input.bond_numbers, j));
  }
  std::string out;
  // Joins the lists in key order, for example "w:1.2,wD:0.0,3.4".
  for (const auto& [key, list] : records) {
    if (!out.empty()) out += ',';
    out += key;
    out += ':';
    out += list;
  }
  return out;
}

}  // namespace detail
}  // namespace quillmere::smiles
