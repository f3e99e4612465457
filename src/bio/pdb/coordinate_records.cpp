// PDB coordinate records: ATOM/HETATM, ANISOU, TER, MODEL and ENDMDL staged into models, chains,
// residues and atoms.
#include <cmath>
#include <limits>

#include "pdb/reader_state.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::bio::pdb {

namespace {

using errors::PdbAtomFieldsError;
using errors::PdbModelError;

constexpr std::uint64_t k_row_limit = std::uint64_t{1} << 32;

HandlerResult model_error(PdbModelError e) { return fail(PdbRecordError::ModelTransition{std::move(e)}); }

// An integer field of the ANISOU and MODEL records: up to `blanks` leading blanks, a sign, digits to
// the end of the field or the first other byte; anything else reads 0.
std::int64_t lenient_int(std::string_view field, std::size_t blanks) {
  std::size_t i = 0;
  while (i < blanks && i < field.size() && is_pdb_blank(static_cast<std::uint8_t>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  std::int64_t v = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    if (v < (std::int64_t{1} << 40)) v = v * 10 + (field[i] - '0');
    ++i;
  }
  return negative ? -v : v;
}

double as_f32(double v) { return static_cast<double>(static_cast<float>(v)); }

HandlerResult field_error(PdbAtomFieldsError e) { return fail(PdbRecordError::AtomFields{std::move(e)}); }

// A numeric field read whole: one finite number between blanks, then only the line's end. A number
// followed by other bytes ("2.6x6", or a field shifted by a column) or a NaN or infinity is refused,
// since taking its prefix would read another value than the one written. An all-blank field gives
// `blank`, or fails when the field must hold a number.
std::optional<double> whole_number(std::string_view field, std::optional<double> blank) noexcept {
  const SourceDecimal d = parse_source_decimal(field);
  for (std::size_t i = d.consumed; i < field.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(field[i]);
    if (!is_pdb_blank(b) && b != 0) return std::nullopt;
  }
  if (!d.found) return blank;
  if (!std::isfinite(d.value)) return std::nullopt;
  return d.value;
}

// The four sequence-number columns hold one number: hybrid-36 letters and digits filling all four,
// or a decimal with blanks only around it. The lenient reader stops at the first other byte, so
// "1 2" or "12x" would otherwise name residue 1 or 12.
bool whole_sequence_number(std::string_view four) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(four[i]); };
  auto digit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  if (byte(0) >= 'A' && byte(0) <= 0x7f) {
    for (std::size_t i = 0; i < 4; ++i)
      if (!digit(byte(i)) && !(((byte(i) | 0x20) >= 'a') && ((byte(i) | 0x20) <= 'z'))) return false;
    return true;
  }
  std::size_t i = 0;
  while (i < 4 && is_pdb_blank(byte(i))) ++i;
  if (i == 4) return true;
  if (byte(i) == '+' || byte(i) == '-') ++i;
  const std::size_t digits_from = i;
  while (i < 4 && digit(byte(i))) ++i;
  if (i == digits_from) return false;
  while (i < 4 && is_pdb_blank(byte(i))) ++i;
  return i == 4;
}

}  // namespace

HandlerResult read_atom_record(PdbReaderState& s, const PdbLine& line) {
  if (line.len < 55) return fail(PdbRecordError::AtomFields{PdbAtomFieldsError::TooShort{line.len}});
  const std::string_view chain_raw = line.cols(21, 22);
  const std::string_view chain_text = trim_field_text(chain_raw);
  const auto chain = PdbChainId::from_ascii(chain_text);
  if (!chain)
    return fail(PdbRecordError::AtomFields{PdbAtomFieldsError::ChainNameNotRepresentable{std::string(chain_raw)}});
  // The alternate location, the insertion code and the blank columns beside it are single ASCII
  // bytes; another byte there is kept raw by no field and would be written back as broken text.
  for (const std::size_t col : {std::size_t{17}, std::size_t{27}, std::size_t{28}, std::size_t{29}, std::size_t{30}}) {
    if (line.at(col) >= 0x80) return field_error(PdbAtomFieldsError::NonAsciiColumn{col, line.at(col)});
  }
  if (!whole_sequence_number(line.cols(23, 26))) return field_error(PdbAtomFieldsError::NumberField{23, 26});
  auto key = parse_residue_key(line.cols(23, 27), line.cols(18, 20));
  if (!key) return fail(PdbRecordError::AtomFields{PdbAtomFieldsError::ResidueKey{std::move(key).error()}});
  ResidueAddress address = *std::move(key);
  if (line.len >= 73) {
    const std::string_view seg = trim_field_text(line.cut(73, 76));
    if (const auto bad = first_non_ascii(seg))
      return fail(
          PdbRecordError::AtomFields{PdbAtomFieldsError::ResidueKey{errors::MmcifWriteError::SegmentNotAscii{*bad}}});
    for (std::size_t i = 0; i < seg.size(); ++i) address.segment[i] = static_cast<std::uint8_t>(seg[i]);
    address.segment_len = static_cast<std::uint8_t>(seg.size());
  }
  const std::string_view name = line.cols(13, 16);
  if (first_non_ascii(name))
    return fail(PdbRecordError::AtomFields{PdbAtomFieldsError::AtomNameNotRepresentable{std::string(name)}});

  StagedAtom atom;
  for (std::size_t i = 0; i < 4; ++i) atom.name[i] = static_cast<std::uint8_t>(name[i]);
  atom.serial = parse_hybrid36_serial(line.cols(7, 11));
  for (std::size_t i = 0; i < 24; ++i) atom.coordinate_text[i] = line.at(31 + i);
  // Every coordinate is a finite number: a blank field is no position, not the origin. Exponent
  // form lets eight columns reach past the limit every coordinate input holds to ("  1e+308").
  for (std::size_t c = 0; c < 3; ++c) {
    const std::size_t first = 31 + 8 * c;
    const auto v = whole_number(line.cols(first, first + 7), std::nullopt);
    if (!v) return field_error(PdbAtomFieldsError::NumberField{first, first + 7});
    if (!model::coordinate_in_range(*v))
      return field_error(PdbAtomFieldsError::CoordinateBeyondLimit{first, first + 7});
    atom.position[c] = *v;
  }
  if (line.len >= 59) {
    const auto v = whole_number(line.cols(55, 60), 0.0);
    if (!v || !std::isfinite(as_f32(*v))) return field_error(PdbAtomFieldsError::NumberField{55, 60});
    atom.occupancy = as_f32(*v);
  }
  if (line.len >= 65) {
    const auto v = whole_number(line.cols(61, 66), 0.0);
    if (!v || !std::isfinite(as_f32(*v))) return field_error(PdbAtomFieldsError::NumberField{61, 66});
    atom.b_factor = as_f32(*v);
  }
  auto letter = [](std::uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
  PdbElement element;
  if (line.len >= 77 && (letter(line.at(77)) || letter(line.len == 77 ? 0 : line.at(78)))) {
    element = element_from_symbol(line.at(77), line.len == 77 ? 0 : line.at(78));
  } else {
    element = element_from_atom_name(name);
  }
  atom.element = element.atomic_number;
  atom.deuterium = element.deuterium;
  if (line.len >= 79) {
    const std::uint8_t a = line.at(79), c = line.at(80);
    if (!(a == ' ' && c == ' ')) {
      const bool c_digit = c >= '0' && c <= '9';
      const std::uint8_t digit = c_digit ? c : a;
      const std::uint8_t sign = c_digit ? a : c;
      if (digit >= '0' && digit <= '9') {
        if (sign == 0 || is_pdb_blank(sign) || sign == '+') {
          atom.charge = static_cast<std::int8_t>(digit - '0');
        } else if (sign == '-') {
          atom.charge = static_cast<std::int8_t>(-(digit - '0'));
        } else {
          return fail(PdbRecordError::AtomFields{PdbAtomFieldsError::Charge{errors::PdbChargeError{a, c}}});
        }
      }
    }
  }
  const std::uint8_t alt = line.at(17);
  if (alt != ' ' && alt != 0) atom.altloc = alt;

  if (!s.model_open) {
    const std::uint64_t number = s.models.size() + 1;
    if (s.models.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return model_error(PdbModelError::ModelNumberOutsideSourceIntRange{});
    for (const StagedModel& m : s.models) {
      if (m.number == static_cast<std::int32_t>(number)) return model_error(PdbModelError::AtomBetweenModels{});
    }
    StagedModel m;
    m.number = static_cast<std::int32_t>(number);
    m.index = static_cast<std::int32_t>(s.models.size());
    s.models.push_back(std::move(m));
    s.current_model = s.models.size() - 1;
    s.model_open = true;
  } else if (s.current_model >= s.models.size()) {
    return model_error(PdbModelError::ModelIdOutOfBounds{
        errors::BioModelId{static_cast<std::uint32_t>(s.current_model)}, s.models.size()});
  }
  StagedModel& model = s.models[s.current_model];
  if (!model.current_chain || model.chains[*model.current_chain].name != *chain) {
    model.after_ter = false;
    const auto [first, added] = model.first_chain.emplace(chain_key(*chain), model.chains.size());
    if (!added) {
      const StagedChain& c = model.chains[first->second];
      model.after_ter = !c.residues.empty() && c.residues.front().entity_kind == EntityKind::Polymer;
    }
    if (s.chain_counter >= k_row_limit)
      return model_error(PdbModelError::Structure{errors::BioStructureError::RowIndexTooLarge{s.chain_counter}});
    StagedChain c;
    c.serial = static_cast<std::uint32_t>(s.chain_counter++);
    c.name = *chain;
    model.chains.push_back(std::move(c));
    model.current_chain = model.chains.size() - 1;
  }
  StagedChain& ch = model.chains[*model.current_chain];
  if (!ch.current_residue || !same_residue(ch.residues[*ch.current_residue].address, address)) {
    if (const auto hit = ch.lookup.find(address); hit != ch.lookup.end()) {
      ch.current_residue = hit->second;
    } else {
      if (s.residue_counter >= k_row_limit)
        return model_error(PdbModelError::Structure{errors::BioStructureError::RowIndexTooLarge{s.residue_counter}});
      StagedResidue r;
      r.serial = static_cast<std::uint32_t>(s.residue_counter++);
      if (model.after_ter) r.entity_kind = is_water_name(address.name) ? EntityKind::Water : EntityKind::NonPolymer;
      r.record_letter = static_cast<std::uint8_t>(line.at(1) & ~0x20u);
      r.address = address;
      ch.residues.push_back(std::move(r));
      ch.current_residue = ch.residues.size() - 1;
      ch.lookup.emplace(std::move(address), *ch.current_residue);
    }
  }
  ch.residues[*ch.current_residue].atoms.push_back(atom);
  return {};
}

HandlerResult read_anisou_record(PdbReaderState& s, const PdbLine& line) {
  if (!s.model_open) return model_error(PdbModelError::AnisouWithoutAtom{});
  if (s.current_model >= s.models.size())
    return model_error(PdbModelError::ModelIdOutOfBounds{
        errors::BioModelId{static_cast<std::uint32_t>(s.current_model)}, s.models.size()});
  StagedModel& model = s.models[s.current_model];
  if (!model.current_chain) return model_error(PdbModelError::AnisouWithoutAtom{});
  StagedChain& ch = model.chains[*model.current_chain];
  if (!ch.current_residue || ch.residues[*ch.current_residue].atoms.empty())
    return model_error(PdbModelError::AnisouWithoutAtom{});
  StagedAtom& atom = ch.residues[*ch.current_residue].atoms.back();
  // The factors belong to the atom the record names: one that names another atom (its ATOM line
  // missing or out of order) is not put on the atom before it.
  const bool same_name = line.cols(13, 16) == atom.raw_name();
  if (parse_hybrid36_serial(line.cols(7, 11)) != atom.serial || !same_name) return {};
  if (atom.u[0] != 0.0) return model_error(PdbModelError::DuplicateAnisou{});
  for (std::size_t i = 0; i < 6; ++i) {
    const std::int64_t v = lenient_int(line.cols(29 + 7 * i, 35 + 7 * i), 6);
    atom.u[i] = static_cast<double>(static_cast<float>(v) * 0.0001f);
  }
  return {};
}

void read_ter_record(PdbReaderState& s) {
  if (s.ter_status == 'e' || !s.model_open || s.current_model >= s.models.size()) return;
  StagedModel& model = s.models[s.current_model];
  if (!model.current_chain) return;
  s.ter_status = 'y';
  if (s.params.split_chain_on_ter) {
    model.current_chain.reset();
    return;
  }
  if (model.after_ter) {
    s.ter_status = 'e';
    return;
  }
  for (StagedResidue& r : model.chains[*model.current_chain].residues) {
    r.entity_kind = EntityKind::Polymer;
    if (is_water_name(r.address.name)) s.ter_status = 'e';
  }
  model.after_ter = true;
}

HandlerResult read_model_record(PdbReaderState& s, const PdbLine& line) {
  if (s.model_open && s.current_model < s.models.size() && s.models[s.current_model].current_chain)
    return model_error(PdbModelError::ModelWithoutEnd{});
  const std::int64_t wide = lenient_int(line.cols(7, 14), 7);
  const auto number = static_cast<std::int32_t>(wide);
  std::size_t index = s.models.size();
  for (std::size_t i = 0; i < s.models.size(); ++i) {
    if (s.models[i].number == number) {
      if (!s.models[i].chains.empty()) return model_error(PdbModelError::DuplicateModelNumber{number});
      index = i;
      break;
    }
  }
  if (index == s.models.size()) {
    if (s.models.size() >= k_row_limit)
      return model_error(PdbModelError::Structure{errors::BioStructureError::RowIndexTooLarge{s.models.size()}});
    StagedModel m;
    m.number = number;
    m.index = static_cast<std::int32_t>(s.models.size());
    s.models.push_back(std::move(m));
  }
  s.current_model = index;
  s.model_open = true;
  s.models[index].current_chain.reset();
  return {};
}

void read_endmdl_record(PdbReaderState& s) {
  if (s.model_open && s.current_model < s.models.size()) s.models[s.current_model].current_chain.reset();
  s.model_open = false;
}

}  // namespace quillmere::bio::pdb
