// UFF atom typing: label, geometry digit, charge suffix, lookup.
#include "quillmere/forcefields/uff/typing.hpp"

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/property_string.hpp"

namespace quillmere::forcefields {
namespace {

using types::Hybridization;

// Each atom's element, hybridization and valence become a text label such as C_3, and that label
// is the key into the caller's parameter table. assign_uff_atom_types walks the topology once and
// returns labels and parameter pointers side by side, both in atom order. Doubts about one atom go
// into the diagnostics and the walk goes on; an element with no periodic table row ends it.
// Valence comes as a variant of prepared values or valence rows, and total_valence and
// uff_atom_is_conjugated hide which one was given.
bool in(std::uint8_t z, std::initializer_list<std::uint8_t> set) noexcept {
  for (const std::uint8_t s : set) {
    if (s == z) return true;
  }
  return false;
}

// Prepared totals are used as they stand. Otherwise explicit valence and implicit hydrogens are
// added, so 1 and 3 give 4, but an atom with no_implicit set counts only the 1.
std::int32_t total_valence(const UffValenceSource& valence, const model::Atom& atom, std::uint64_t i) noexcept {
  if (const auto* prepared = std::get_if<UffPreparedValence>(&valence)) return prepared->total_valence[i];
  const core::ValenceRows& rows = *std::get<const core::ValenceRows*>(valence);
  return rows.explicit_valence[i] + (atom.properties.no_implicit ? 0 : rows.implicit_hydrogens[i]);
}

}  // namespace

// The sources are asked in a fixed order: the override, then the prepared flags, then the bonds'
// own flags. The first one present decides alone, even when its answer is false.
bool uff_atom_is_conjugated(const model::Topology& topology, std::uint64_t atom, const UffValenceSource& valence,
                            const UffHybridizationOverride* override_rows) noexcept {
  const auto entries = topology.neighbors(types::AtomId{atom});
  // An atom without bonds is never conjugated, whatever a prepared row says about it.
  if (entries.empty()) return false;
  if (override_rows) {
    for (const model::AdjacencyEntry& e : entries) {
      if (override_rows->bond_conjugated[index(e.bond)] != 0) return true;
    }
    return false;
  }
  if (const auto* prepared = std::get_if<UffPreparedValence>(&valence)) return prepared->conjugated[atom] != 0;
  for (const model::AdjacencyEntry& e : entries) {
    if (topology.bond(e.bond).is_conjugated) return true;
  }
  return false;
}

// Fixed states go by element alone, with no look at the valence: "Fe6" becomes "Fe6+2". An element
// in none of the lists keeps its label unchanged.
void append_fixed_uff_charge_suffix(std::uint8_t z, std::string& label) {
  if (in(z, {29, 47})) {
    label += "+1";
  } else if (in(z, {4, 20, 25, 26, 28, 46, 78})) {
    label += "+2";
  } else if (in(z, {21, 24, 27, 79, 89}) || (z >= 96 && z <= 103)) {
    label += "+3";
  } else if (in(z, {2, 18, 22, 36, 54}) || (z >= 90 && z <= 95)) {
    label += "+4";
  } else if (in(z, {23, 41, 43, 73})) {
    label += "+5";
  } else if (z == 42) {
    label += "+6";
  }
}

// The returned pointers lead into the table, so it must outlive the result. Diagnostics are
// appended to what the caller already holds, and stay there after an error.
Result<UffAtomTyping, UffAtomTypingError> assign_uff_atom_types(const model::Topology& topology,
                                                                const UffValenceSource& valence,
                                                                const UffParameterTable& table,
                                                                std::vector<UffDiagnostic>& diagnostics,
                                                                const UffHybridizationOverride* override_rows) {
  const core::PeriodicTable& elements = core::periodic_table();
  const std::uint64_t n = topology.atom_count();
  UffAtomTyping out;
  out.labels.reserve(n);
  out.parameters.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const model::Atom& atom = topology.atoms()[i];
    const std::uint8_t z = atom.element.atomic_number();
    const auto note = [&](std::string_view text, bool is_error) {
      diagnostics.push_back(UffDiagnostic{atom.id, text, is_error});
    };
    std::string label;
    if (z == 0) {
      const model::PropertyValue* dummy = atom.properties.props.get("dummyLabel");
      label = dummy ? core::format_property_value(*dummy) : std::string("*");
    } else {
      label = atom.element.symbol();
    }
    // Pads one-letter symbols so that the geometry digit is the third character: "C" gives "C_"
    // and later "C_3", while "Cl" stays. The default dummy label becomes "*_" here too.
    if (label.size() == 1) label += '_';

    if (z != 0) {
      const core::ElementRow* row = elements.find(z);
      if (!row) {
        return fail(UffAtomTypingError::CoreValence{errors::ValenceError::PeriodicTableLookup{z, "valences"}});
      }
      const Hybridization stored = atom.properties.hybridization;
      const Hybridization h = override_rows ? override_rows->hybridization[i] : stored;
      const std::int32_t v = total_valence(valence, atom, i);
      // One or seven outer electrons mean no geometry digit, unless the first listed valence is
      // -1.
      const bool no_digit = row->valences.front() != -1 && (row->outer_electrons == 1 || row->outer_electrons == 7);
      bool mercury = false;
      if (!no_digit) {
        // These elements take '3' whatever their hybridization; a mismatch is noted, but not as an
        // error.
        if (in(z, {12, 13, 14, 15, 50, 51, 52, 81, 82, 83, 84})) {
          label += '3';
          if (h != Hybridization::Sp3) note(k_uff_note_sp3, false);
        } else if (z == 80) {
          label += '1';
          if (h != Hybridization::Sp) note(k_uff_note_sp, false);
          // Passes mercury by the first charge block; its suffix comes from the last one, so "Hg"
          // goes to "Hg1" and then "Hg1+2".
          mercury = true;
        } else {
          switch (h) {
            case Hybridization::S:
              break;
            case Hybridization::Sp:
              label += '1';
              break;
            case Hybridization::Sp2: {
              const bool resonant =
                  in(z, {6, 7, 8, 16}) &&
                  (atom.properties.is_aromatic || uff_atom_is_conjugated(topology, i, valence, override_rows));
              label += resonant ? 'R' : '2';
              break;
            }
            case Hybridization::Sp3:
              label += '3';
              break;
            case Hybridization::Sp2d:
              label += '4';
              break;
            case Hybridization::Sp3d:
              label += '5';
              break;
            case Hybridization::Sp3d2:
              label += '6';
              break;
            case Hybridization::Unspecified:
            case Hybridization::Other:
              // No digit is added, so the lookup below runs with the shorter label.
              note(k_uff_note_hybridization, true);
              break;
          }
        }
      }
      // The suffix is added even when the valence differs; the mismatch only adds an error note.
      const auto charge_rule = [&](std::string_view suffix, std::int32_t expected) {
        label += suffix;
        if (v != expected) note(k_uff_note_charge, true);
      };
      if (!mercury) {
        if (in(z, {12, 30, 34, 48, 52})) {
          charge_rule("+2", 2);
        } else if (in(z, {31, 33, 49, 51})) {
          charge_rule("+3", 3);
        } else if (z == 13) {
          // Aluminium's valence is checked but its label gets no charge suffix, as with silicon
          // below.
          if (v != 3) note(k_uff_note_charge, true);
        } else if (z == 14) {
          if (v != 4) note(k_uff_note_charge, true);
        } else if (z == 15) {
          // Any valence but 3 gives "+5", so a valence of 4 ends as "+5" with an error note.
          label += v == 3 ? "+3" : "+5";
          if (v != 3 && v != 5) note(k_uff_note_charge, true);
        } else if (z == 16) {
          // Stored sp2 sulfur gets no suffix. This reads the stored hybridization, while the
          // geometry digit came from the override if there is one.
          if (stored != Hybridization::Sp2) {
            label += v == 4 ? "+4" : v == 2 ? "+2" : "+6";
            if (v != 2 && v != 4 && v != 6) note(k_uff_note_charge, true);
          }
        } else if (z == 75) {
          // Rhenium's two rows are for fixed oxidation states that typing cannot check.
          if (label == "Re6") label = "Re6+5";
          if (label == "Re3") label = "Re3+7";
          note(k_uff_note_charge, true);
        } else {
          append_fixed_uff_charge_suffix(z, label);
        }
      }
      if (z == 80 || z == 84) {
        charge_rule("+2", 2);
      } else if (in(z, {81, 82, 83})) {
        charge_rule("+3", 3);
      } else if (z >= 57 && z <= 71) {
        // The suffix and the expected valence differ here: "+3" goes with a valence of 6.
        charge_rule("+3", 6);
      }
    }

    const auto found = table.find(std::string_view(label));
    if (found == table.end()) {
      // The null entry keeps parameters in step with labels and atoms.
      out.parameters.push_back(nullptr);
      out.all_parameters_found = false;
      note(k_uff_note_atom_type, true);
    } else {
      out.parameters.push_back(&found->second);
    }
    out.labels.push_back(std::move(label));
  }
  return out;
}

}  // namespace quillmere::forcefields
