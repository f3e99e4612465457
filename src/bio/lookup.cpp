// Atom-by-address search, sequence-number mapping and the small lookups the writers need.
#include <algorithm>

#include "quillmere/bio/lookup.hpp"

namespace quillmere::bio {

namespace {

using E = BioStructureError;

// A span may end exactly at table_len; anything past it is an error. Callers run this before
// looping over a span, because the loops index the tables without checks of their own.
Result<void, E> check_span(BioRowSpan span, std::size_t table_len) {
  if (span.end() > table_len) return fail(E::RowSpanOutOfBounds{span.start, span.len, table_len});
  return {};
}

// Folds an absent id and an id holding k_missing_seq_num into nullopt, so comparisons see one form
// of "no number" and the marker never passes for a real one.
std::optional<std::int32_t> number_of(const std::optional<PdbSeqId>& id) noexcept {
  if (!id || id->seq_num == k_missing_seq_num) return std::nullopt;
  return id->seq_num;
}

std::optional<std::uint8_t> ins_of(const std::optional<PdbSeqId>& id) noexcept {
  return id ? id->ins_code : std::nullopt;
}

// Wrapping 32-bit arithmetic, as the sequence-number mapping specifies.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  // The sum is taken unsigned because signed overflow is undefined: 2147483647 + 1 gives
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

// Walks the model's chains, then residues, then atoms, and settles on the first residue that
// matches. The result has three levels: an error for a bad index or span, nullopt when no residue
// matches, and a match whose atom is empty when the residue is found without a fitting atom.
Result<std::optional<AtomAddressMatch>, BioStructureError> find_atom_by_address(const BioStructure& s, BioModelId model,
                                                                                const AtomAddress& address,
                                                                                bool ignore_segment) {
  const auto& models = s.models();
  if (model >= models.size()) return fail(E::RowReferenceOutOfBounds{"models", model, models.size()});
  const BioRowSpan chain_span = models[model].chain_span;
  QM_TRY_VOID(check_span(chain_span, s.chains().size()));
  // Borrows the bytes of address and takes at most four of them, whatever segment_len says.
  std::string_view addr_segment(reinterpret_cast<const char*>(address.residue.segment.data()),
                                std::min<std::size_t>(address.residue.segment_len, 4));
  for (std::uint64_t c = chain_span.start; c < chain_span.end(); ++c) {
    const BioChainRow& chain = s.chains()[c];
    // A chain without an author id matches only an address with an empty chain name.
    if (chain.source.auth_chain_id ? !(*chain.source.auth_chain_id == address.chain_name) : address.chain_name.len != 0)
      continue;
    QM_TRY_VOID(check_span(chain.residue_span, s.residues().size()));
    for (std::uint64_t r = chain.residue_span.start; r < chain.residue_span.end(); ++r) {
      const BioResidueRow& res = s.residues()[r];
      // A residue with a missing number compares as nullopt here, so it cannot match an address
      // that carries a number.
      if (number_of(res.source.seq_id) != address.residue.sequence_number) continue;
      if (!same_insertion_code(ins_of(res.source.seq_id), address.residue.insertion_code)) continue;
      if (!(res.name == address.residue.name)) continue;
      if (!ignore_segment) {
        // A row without a segment compares as empty text and so matches an address with no
        // segment.
        std::string_view seg = res.source.segment_id ? segment_text(*res.source.segment_id) : std::string_view{};
        if (seg != addr_segment) continue;
      }
      AtomAddressMatch m{static_cast<BioChainId>(c), static_cast<BioResidueId>(r), std::nullopt};
      // Without an atom name the caller asks for the residue alone, so the atom span is not even
      // checked.
      if (address.logical_atom_name.empty()) return m;
      QM_TRY_VOID(check_span(res.atom_span, s.atoms().size()));
      for (std::uint64_t a = res.atom_span.start; a < res.atom_span.end(); ++a) {
        const BioAtomRow& atom = s.atoms()[a];
        if (identifier_text(atom.name.raw(), s.input_format()) != address.logical_atom_name) continue;
        // '*' takes any atom and an unmarked atom fits any request. Otherwise the letters must
        // agree: 'B' takes atoms marked B or unmarked but not A, and 0 takes unmarked atoms only.
        // The first fit in row order wins.
        bool alt_ok = address.altloc == '*' || !atom.altloc || (address.altloc != 0 && *atom.altloc == address.altloc);
        if (!alt_ok) continue;
        m.atom = static_cast<BioAtomId>(a);
        return m;
      }
      // Later residues with the same address are not tried once one has matched.
      return m;
    }
  }
  return std::optional<AtomAddressMatch>{};
}

// Looks for an exact match first, then estimates from a neighbouring residue by carrying its
// offset over. With a neighbour numbered 10 and labelled 5, target 12 gives 12 - 10 + 5 = 7,
// whether or not a row has that label.
Result<std::optional<std::int32_t>, BioStructureError> auth_seq_id_to_label(std::span<const BioResidueRow> residues,
                                                                            const std::optional<PdbSeqId>& target) {
  if (residues.empty()) return fail(E::EmptyResidueSpan{"auth_seq_id_to_label"});
  const auto t = number_of(target);
  for (const auto& r : residues) {
    const auto n = number_of(r.source.seq_id);
    // An exact match returns the stored label even when it is empty; no estimate is made then.
    if (n == t && same_insertion_code(ins_of(r.source.seq_id), ins_of(target))) return r.source.label_seq_id;
  }
  const BioResidueRow* ref = &residues.front();
  if (t) {
    const auto last = number_of(residues.back().source.seq_id);
    if (residues.front().source.seq_id && residues.front().source.seq_id->seq_num > *t) {
      ref = &residues.front();
    } else if (last && *last < *t) {
      ref = &residues.back();
    } else {
      // Residues are in sequence order: the first whose number is not below the target.
      auto below = [&](const BioResidueRow& r) {
        auto n = number_of(r.source.seq_id);
        return n && *n < *t;
      };
      // The binary search relies on that order; a row without a number counts as not below. For
      // 10, 12, 15 and target 13 it stops at 15.
      auto it = std::partition_point(residues.begin(), residues.end(), below);
      auto blank = [](std::optional<std::uint8_t> c) -> std::uint8_t { return c ? *c : ' '; };
      // Steps over rows that share the number but differ in insertion code, an absent code
      // counting as a space. With rows 52, 52A, 53 and target 52B it stops at 53.
      while (it != residues.end() && number_of(it->source.seq_id) == t &&
             blank(ins_of(it->source.seq_id)) != blank(ins_of(target)))
        ++it;
      ref = it == residues.end() ? &residues.back() : &*it;
    }
  }
  const auto n = number_of(ref->source.seq_id);
  const auto l = ref->source.label_seq_id;
  if (!t || !n || !l) return std::optional<std::int32_t>{};
  // A difference or result equal to the missing marker would be read as no number, so both are
  // returned as empty.
  if (wrap_sub(*n, *t) == k_missing_seq_num) return std::optional<std::int32_t>{};
  std::int32_t out = wrap_add(wrap_sub(*t, *n), *l);
  if (out == k_missing_seq_num) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{out};
}

// The reverse mapping finds its row by binary search on the label, so rows with labels below the
// target must come before the others.
Result<std::optional<PdbSeqId>, BioStructureError> label_seq_id_to_auth(std::span<const BioResidueRow> residues,
                                                                        std::optional<std::int32_t> target) {
  if (residues.empty()) return fail(E::EmptyResidueSpan{"label_seq_id_to_auth"});
  std::size_t d = 0;
  if (target) {
    auto below = [&](const BioResidueRow& r) { return r.source.label_seq_id && *r.source.label_seq_id < *target; };
    d = static_cast<std::size_t>(std::partition_point(residues.begin(), residues.end(), below) - residues.begin());
  }
  const BioResidueRow* ref;
  if (d == residues.size()) {
    ref = &residues.back();
  } else {
    const BioResidueRow& r = residues[d];
    // An exact hit keeps the row's whole id, insertion code included. Without a target d is 0, so
    // only the first row is tested for a missing label.
    if (r.source.label_seq_id ? (target && *target == *r.source.label_seq_id) : !target) return r.source.seq_id;
    ref = &r;
    if (d > 0 && target) {
      const BioResidueRow& prev = residues[d - 1];
      if (prev.source.label_seq_id && r.source.label_seq_id) {
        std::int32_t to_prev = wrap_sub(*target, *prev.source.label_seq_id);
        std::int32_t to_next = wrap_sub(*r.source.label_seq_id, *target);
        // Takes the nearer neighbour, the later one on a tie. Between labels 3 and 9, target 5 is
        // 2 and 4 away and uses 3; target 6 is 3 from both and uses 9.
        if (to_prev != k_missing_seq_num && to_next != k_missing_seq_num && to_prev < to_next) ref = &prev;
      }
    }
  }
  const auto l = ref->source.label_seq_id;
  const auto& a = ref->source.seq_id;
  if (!target || !l || !a) return std::optional<PdbSeqId>{};
  std::int32_t diff = wrap_sub(*target, *l);
  // With label 3 numbered 103, target 5 gives 2 + 103 = 105.
  std::int32_t m = wrap_add(diff, a->seq_num);
  if (m == k_missing_seq_num || diff == k_missing_seq_num || a->seq_num == k_missing_seq_num)
    return std::optional<PdbSeqId>{};
  // The number is an estimate and belongs to no row, so it gets no insertion code.
  return std::optional<PdbSeqId>{PdbSeqId{m, std::nullopt}};
}

// The first entity listing the subchain wins and its index is the id; an empty name matches
// nothing.
std::optional<BioEntityId> find_entity_of_subchain(const std::vector<BioEntityRow>& entities,
                                                   std::string_view subchain) noexcept {
  if (subchain.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entities.size(); ++i)
    for (const auto& n : entities[i].subchains)
      if (n == subchain) return static_cast<BioEntityId>(i);
  return std::nullopt;
}

// The id must be below residues.size(), as it is used as an index unchecked.
ResidueIdentity residue_identity_of_row(const std::vector<BioResidueRow>& residues, BioResidueId id) {
  return ResidueIdentity::of(residues[id].name.raw());
}

// Accepts either letter case and a symbol in either column: ' ', 'c' gives 6 and 'C', 'a' gives
// 20. Anything unknown gives 0, the place of X.
std::uint8_t element_index_from_symbol(std::uint8_t first, std::uint8_t second) noexcept {
  // The position in this table is the returned value, so the order is fixed. The one-letter
  // entries are resolved by the switch below, whose numbers must agree with their places here.
  static constexpr std::string_view k_symbols[] = {
      "X",  "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL",
      "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR",
      "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",
      "XE", "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU",
      "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC",
      "TH", "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR", "RF", "DB", "SG", "BH",
      "HS", "MT", "DS", "RG", "CN", "NH", "FL", "MC", "LV", "TS", "OG", "D"};
  static_assert(std::size(k_symbols) == 120);
  // Clearing bit 0x20 turns lower case into upper case and a space into 0.
  auto a = static_cast<std::uint8_t>(first & ~0x20);
  auto b = static_cast<std::uint8_t>(second & ~0x20);
  if (a == 0) {
    a = b;
    b = 0;
  } else if (b < 0x0E) {  // 0, or a blank once bit 0x20 is cleared
    // A trailing '-' (0x2D) becomes 0x0D and also counts as blank, so "O-" is read as O. A digit
    // does not: '1' becomes 0x11, and "C1" finds no entry.
    b = 0;
  }
  if (b == 0) {
    switch (a) {
      case 'B':
        return 5;
      case 'C':
        return 6;
      case 'D':
        return 119;
      case 'F':
        return 9;
      case 'H':
        return 1;
      case 'I':
        return 53;
      case 'K':
        return 19;
      case 'N':
        return 7;
      case 'O':
        return 8;
      case 'P':
        return 15;
      case 'S':
        return 16;
      case 'U':
        return 92;
      case 'V':
        return 23;
      case 'W':
        return 74;
      case 'Y':
        return 39;
      default:
        return 0;
    }
  }
  for (std::size_t z = 0; z < std::size(k_symbols); ++z) {
    std::string_view s = k_symbols[z];
    // The size test also keeps s[1] within one-letter entries.
    if (s.size() == 2 && static_cast<std::uint8_t>(s[0]) == a && static_cast<std::uint8_t>(s[1]) == b)
      return static_cast<std::uint8_t>(z);
  }
  return 0;
}

// Returns a copy of the stored text, or nullopt when the key is absent; a stored empty text is
// returned as it is.
std::optional<std::string> ncs_oper_identity_id(const BioStructureSourceState& state) {
  auto it = state.info.find("_struct_ncs_oper.id");
  if (it == state.info.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillmere::bio
