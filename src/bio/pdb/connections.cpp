// PDB connection records resolved after the last line: SSBOND, LINK/LINKR and CISPEP become
// connections and cis peptides, with partner elements, alternate locations and symmetry.
#include <limits>

#include "pdb/reader_state.hpp"
#include "quillmere/bio/space_group.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::bio::pdb {

namespace {

using errors::LinkNameCounter;
using errors::PdbCisPepRecordError;
using errors::PdbConnectionError;
using errors::PdbLinkRecordError;
using errors::PdbSsbondRecordError;

// The chain bytes of a partner, or the first non-ASCII byte.
Result<PdbChainId, std::uint8_t> partner_chain(const PdbLine& line, std::size_t first) {
  const std::string_view text = trim_field_text(line.cols(first, first + 1));
  // The byte test has to come before from_ascii, whose result is used without a check.
  if (const auto bad = first_non_ascii(text)) return fail(*bad);
  return *PdbChainId::from_ascii(text);
}

bool is_metal_element(std::uint8_t z) noexcept {
  return (z >= 3 && z <= 4) || (z >= 11 && z <= 13) || (z >= 19 && z <= 32) || (z >= 37 && z <= 51) ||
         (z >= 55 && z <= 83) || (z >= 87 && z <= 116);
}

std::string_view trimmed_name(const StagedAtom& a) noexcept { return trim_field_text(a.raw_name()); }

// '*' accepts any atom, and an atom without an alternate location fits any request. A request of 0
// accepts only such atoms, so it never picks one of several alternates.
bool altloc_fits(const StagedAtom& a, std::uint8_t wanted) noexcept {
  if (wanted == '*') return true;
  return !a.altloc || (wanted != 0 && *a.altloc == wanted);
}

// The residues of the first model by chain name and address, the first of equal ones kept: a
// file with many connection lines and many residues is resolved in linear time.
struct ChainResidue {
  PdbChainId chain;
  ResidueAddress residue;
};
struct ChainResidueHash {
  std::size_t operator()(const ChainResidue& k) const noexcept {
    // The hash must agree with ChainResidueSame: addresses that same_residue calls equal need
    // equal ResidueAddressHash values, or lookups would miss them. Change the two together.
    std::size_t h = ResidueAddressHash{}(k.residue);
    for (std::uint8_t i = 0; i < k.chain.len; ++i) h = h * 131 + k.chain.bytes[i];
    return h ^ k.chain.len;
  }
};
struct ChainResidueSame {
  bool operator()(const ChainResidue& a, const ChainResidue& b) const noexcept {
    return a.chain == b.chain && same_residue(a.residue, b.residue);
  }
};
using ResidueIndex = std::unordered_map<ChainResidue, const StagedResidue*, ChainResidueHash, ChainResidueSame>;

// Maps to pointers into s.models, so the index is valid only while the staged models stay
// unchanged. emplace does not replace an existing key, which is what keeps the first of equal
// residues. Without models the index is empty and every lookup gives null.
ResidueIndex first_model_index(const PdbReaderState& s) {
  ResidueIndex index;
  if (s.models.empty()) return index;
  for (const StagedChain& c : s.models.front().chains) {
    for (const StagedResidue& r : c.residues) index.emplace(ChainResidue{c.name, r.address}, &r);
  }
  return index;
}

// The first residue of the first model whose chain and address match the partner's.
const StagedResidue* find_partner_residue(const ResidueIndex& index, const AtomAddress& p) {
  const auto hit = index.find(ChainResidue{p.chain_name, p.residue});
  return hit == index.end() ? nullptr : hit->second;
}

// Works out the element of a LINK partner. Normally the placement of the name in its four columns
// tells it. A name such as "HG11" fills all four and leaves that open, so the element of the
// matching atom in the model is preferred; if there is none, the name decides after all.
std::uint8_t link_partner_element(const ResidueIndex& s, const AtomAddress& p, std::string_view raw) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(raw[i]); };
  // True for names with no blank in the first and last columns and no digit in the first two.
  // "HG11" qualifies; " CA " and "FE  " do not.
  const bool full_name = !(b(0) >= '0' && b(0) <= '9') && b(0) != ' ' && !(b(1) >= '0' && b(1) <= '9') && b(3) != ' ';
  if (full_name) {
    if (const StagedResidue* r = find_partner_residue(s, p)) {
      for (const StagedAtom& a : r->atoms) {
        if (trimmed_name(a) == p.logical_atom_name && altloc_fits(a, p.altloc)) return a.element;
      }
    }
  }
  return element_from_atom_name(raw).atomic_number;
}

// Same, Different or Any from the two symmetry fields; the image is written for two well-formed
// fields that differ.
BioAsu compare_link_symmetry(const PdbLine& line, std::array<std::int16_t, 4>& image) {
  // A line too short for both symmetry fields says nothing about the image, hence Any. Two blank
  // fields are equal and give Same.
  if (line.len < 72) return BioAsu::Any;
  const std::string_view a = trim_field_text(line.cols(60, 65));
  const std::string_view b = trim_field_text(line.cols(67, 72));
  if (a == b) return BioAsu::Same;
  // A usable field is an operator number of one or two digits followed by three cell digits, as in
  // "1555" or "10555". With another length the image is left as the caller set it.
  if (a.size() < 4 || a.size() > 5 || b.size() < 4 || b.size() > 5) return BioAsu::Different;
  std::int16_t op = 99;
  // The operator of the second field is taken only when the first is the identity, written as a
  // single '1'; otherwise 99 stays. "1555" and "3655" give operator 3.
  if (a.size() == 4 && a[0] == '1') {
    const auto v = parse_source_int(b.substr(0, b.size() - 3));
    op = static_cast<std::int16_t>(v.value_or(0));
  }
  image[0] = op;
  for (std::size_t i = 0; i < 3; ++i) {
    // The cell shift is the difference of the last three digits, counted from the end so that
    // operators of one and two digits both work. "1555" against "3655" gives 1, 0, 0.
    image[1 + i] = static_cast<std::int16_t>(b[b.size() - 3 + i] - a[a.size() - 3 + i]);
  }
  return BioAsu::Different;
}

// Shared by all three record kinds. E is the record's own error type and must offer
// ChainNameNotAscii and ResidueAddress. The sequence field comes in as text because SSBOND has to
// pad it first. Atom name and alternate location are left to the caller.
template <class E>
Result<AtomAddress, E> residue_partner(const PdbLine& line, std::uint8_t partner, std::size_t name_col,
                                       std::size_t chain_col, std::string_view seq_five) {
  auto chain = partner_chain(line, chain_col);
  if (!chain) return fail(E(typename E::ChainNameNotAscii{partner, chain.error()}));
  auto residue = parse_residue_key(seq_five, line.cols(name_col, name_col + 2));
  if (!residue) return fail(E(typename E::ResidueAddress{partner, std::move(residue).error()}));
  AtomAddress a;
  a.chain_name = *chain;
  a.residue = *std::move(residue);
  return a;
}

// A line under 22 columns is skipped, one from 22 to 58 is an error, and only from 59 on are all
// the fields there.
Result<void, PdbCisPepRecordError> read_cispep(const PdbReaderState& s, const PdbLine& line,
                                               std::vector<BioCisPep>& out) {
  if (line.len < 22) return {};
  if (line.len < 59) return fail(PdbCisPepRecordError(PdbCisPepRecordError::RequiredFieldsPastRecord{line.len, 59}));
  BioCisPep c;
  QM_TRY(c.partner_c, residue_partner<PdbCisPepRecordError>(line, 1, 12, 15, line.cols(18, 22)));
  QM_TRY(c.partner_n, residue_partner<PdbCisPepRecordError>(line, 2, 26, 29, line.cols(32, 36)));
  // With exactly one model its own number is used and the model field of the line is not read.
  // That number must exist; otherwise the record fails.
  if (s.models.size() == 1) {
    if (!s.models.front().number)
      return fail(PdbCisPepRecordError(PdbCisPepRecordError::SingleModelNumberUnavailable{}));
    c.model_num = *s.models.front().number;
  } else {
    const std::string_view f = line.cols(44, 46);
    // Skipping at most two blanks keeps f[i] inside the three columns. "  1" gives 1, "-1 " gives
    // -1, and a blank field gives 0.
    std::size_t i = 0;
    while (i < 2 && f[i] == ' ') ++i;
    bool negative = false;
    if (f[i] == '+' || f[i] == '-') {
      negative = f[i] == '-';
      ++i;
    }
    std::int32_t v = 0;
    while (i < 3 && f[i] >= '0' && f[i] <= '9') v = v * 10 + (f[i++] - '0');
    c.model_num = negative ? -v : v;
  }
  c.reported_angle = parse_source_decimal(line.cols(54, 59)).value;
  out.push_back(std::move(c));
  return {};
}

// One set of counters serves all lines of a file, so the connection names are numbered per kind in
// line order, starting from 1.
struct Counters {
  std::int32_t disulf = 0, covale = 0, metalc = 0;
};

Result<void, PdbLinkRecordError> read_link(const ResidueIndex& s, const PdbLine& line, Counters& counters,
                                           std::vector<BioConnection>& out) {
  if (line.len < 57) return {};
  BioConnection c;
  std::array<std::uint8_t, 2> elements{};
  for (std::uint8_t partner = 1; partner <= 2; ++partner) {
    // The second partner has the same layout 30 columns further on: atom names at 13 to 16 and 43
    // to 46.
    const std::size_t o = partner == 1 ? 0 : 30;
    const std::string_view raw = line.cols(13 + o, 16 + o);
    if (const auto bad = first_non_ascii(raw))
      return fail(PdbLinkRecordError(PdbLinkRecordError::AtomNameNotAscii{partner, *bad}));
    QM_TRY(AtomAddress a,
           residue_partner<PdbLinkRecordError>(line, partner, 18 + o, 21 + o, line.cols(23 + o, 27 + o)));
    // The name and alternate location must be set before link_partner_element runs, because it
    // compares both with the atoms of the residue.
    a.logical_atom_name = std::string(trim_field_text(raw));
    const std::uint8_t alt = line.at(17 + o);
    a.altloc = alt == ' ' ? 0 : alt;
    elements[partner - 1] = link_partner_element(s, a, raw);
    (partner == 1 ? c.partner1 : c.partner2) = std::move(a);
  }
  // One metal partner is enough to make the link a metalc; everything else is covale.
  const bool metal = is_metal_element(elements[0]) || is_metal_element(elements[1]);
  std::int32_t& counter = metal ? counters.metalc : counters.covale;
  // Tested before the increment, since going past the int32 maximum would be undefined behaviour.
  if (counter == std::numeric_limits<std::int32_t>::max())
    return fail(PdbLinkRecordError(PdbLinkRecordError::NameCounterOutsideSourceDefinedRange{
        metal ? LinkNameCounter::MetalC : LinkNameCounter::Covale}));
  ++counter;
  c.kind = metal ? BioConnectionKind::MetalC : BioConnectionKind::Covale;
  c.name = (metal ? "metalc" : "covale") + std::to_string(counter);
  c.asu = compare_link_symmetry(line, c.reported_sym);
  if (line.len >= 74) {
    // Clearing the case bit lets 'r' match as well. A LINKR line carries a link identifier in its
    // last columns, where a LINK line has the distance.
    if ((line.at(5) & ~0x20) != 'R') {
      c.reported_distance = parse_source_decimal(line.cut(74, 78)).value;
    } else {
      const std::string_view id = trim_field_text(line.cut(73, 80));
      if (const auto bad = platform::check_utf8(id))
        return fail(PdbLinkRecordError(PdbLinkRecordError::LinkIdNotUtf8{bad->valid_up_to}));
      c.link_id = std::string(id);
    }
  }
  out.push_back(std::move(c));
  return {};
}

// The residue is kept beside the address so that read_ssbond can search its atoms for alternates
// without a second lookup. It is null when the partner is not in the first model, and it points
// into the staged models.
struct SsbondChoice {
  AtomAddress address;
  const StagedResidue* residue = nullptr;
};

// SSBOND names no atoms, so one is chosen: first an SG that is sulfur (element 16) and fits the
// alternate location, then the first sulfur of any name, and finally the plain name "SG" even if
// no such atom exists.
SsbondChoice resolve_ssbond_atom(const ResidueIndex& s, AtomAddress p) {
  const StagedResidue* r = find_partner_residue(s, p);
  SsbondChoice out;
  out.residue = r;
  if (r == nullptr) {
    p.logical_atom_name = "SG";
    out.address = std::move(p);
    return out;
  }
  for (const StagedAtom& a : r->atoms) {
    if (trimmed_name(a) == "SG" && altloc_fits(a, p.altloc)) {
      if (a.element == 16) {
        p.logical_atom_name = "SG";
        out.address = std::move(p);
        return out;
      }
      // Only the first fitting SG is tested. If its element is not sulfur, the search goes on by
      // element below.
      break;
    }
  }
  for (const StagedAtom& a : r->atoms) {
    if (a.element == 16) {
      p.logical_atom_name = std::string(trimmed_name(a));
      // The atom's own alternate location is recorded, and a value other than 0 makes read_ssbond
      // run its pair search.
      p.altloc = a.altloc.value_or(0);
      out.address = std::move(p);
      return out;
    }
  }
  p.logical_atom_name = "SG";
  out.address = std::move(p);
  return out;
}

Result<void, PdbConnectionError> read_ssbond(const PdbReaderState& s, const ResidueIndex& index, const PdbLine& line,
                                             Counters& counters, std::vector<BioConnection>& out) {
  if (line.len < 32) return {};
  if (counters.disulf == std::numeric_limits<std::int32_t>::max())
    return fail(PdbConnectionError::SsbondRecord{PdbSsbondRecordError::CounterOutsideSourceIntRange{}});
  BioConnection c;
  c.name = "disulf" + std::to_string(++counters.disulf);
  c.kind = BioConnectionKind::Disulf;
  // The line may end inside the second sequence field, from column 32 on, so the missing columns
  // are filled with blanks.
  std::array<char, 5> seq2{' ', ' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 5 && 32 + i <= line.len; ++i) seq2[i] = static_cast<char>(line.at(32 + i));
  auto p1 = residue_partner<PdbSsbondRecordError>(line, 1, 12, 15, line.cols(18, 22));
  if (!p1) return fail(PdbConnectionError::SsbondRecord{std::move(p1).error()});
  auto p2 = residue_partner<PdbSsbondRecordError>(line, 2, 26, 29, std::string_view(seq2.data(), seq2.size()));
  if (!p2) return fail(PdbConnectionError::SsbondRecord{std::move(p2).error()});
  // Must come before the pair search, which measures distances under c.asu.
  c.asu = compare_link_symmetry(line, c.reported_sym);
  if (line.len >= 74) {
    std::array<char, 5> d{};
    const std::string_view f = line.cut(74, 78);
    std::copy(f.begin(), f.end(), d.begin());
    c.reported_distance = parse_source_decimal(std::string_view(d.data(), d.size())).value;
  }
  SsbondChoice a = resolve_ssbond_atom(index, *std::move(p1));
  SsbondChoice b = resolve_ssbond_atom(index, *std::move(p2));
  // Needs both residues and at least one alternate location. Otherwise there is nothing to choose
  // between and the addresses stay as resolved.
  if (a.residue != nullptr && b.residue != nullptr && (a.address.altloc != 0 || b.address.altloc != 0)) {
    const auto named = [](const StagedResidue& r, const std::string& name) {
      // Real residues hold a few alternate locations of one atom; the pair search looks at no more
      // than 64 of them, so that a crafted residue cannot make it quadratic in the file.
      std::vector<std::size_t> found;
      for (std::size_t i = 0; i < r.atoms.size() && found.size() < 64; ++i) {
        if (trimmed_name(r.atoms[i]) == name) found.push_back(i);
      }
      return found;
    };
    // A partner whose named atom is missing keeps the alternate location it has: one SSBOND
    // annotation that names no atom does not make the whole file unreadable.
    const auto first = named(*a.residue, a.address.logical_atom_name);
    const auto second = named(*b.residue, b.address.logical_atom_name);
    double best = std::numeric_limits<double>::infinity();
    const StagedAtom* best_a = nullptr;
    const StagedAtom* best_b = nullptr;
    for (std::size_t i : first) {
      const StagedAtom& x = a.residue->atoms[i];
      for (std::size_t j : second) {
        const StagedAtom& y = b.residue->atoms[j];
        // Atoms with two different alternate locations are not paired; an atom without one may
        // pair with any.
        if (x.altloc && y.altloc && *x.altloc != *y.altloc) continue;
        const double d = nearest_image_distance(s.crystal, x.position, y.position, c.asu).dist_sq;
        // The strict comparison keeps the earlier pair when two are equally close.
        if (d < best) {
          best = d;
          best_a = &x;
          best_b = &y;
        }
      }
    }
    if (best_a != nullptr) {
      a.address.altloc = best_a->altloc.value_or(0);
      b.address.altloc = best_b->altloc.value_or(0);
    }
  }
  c.partner1 = std::move(a.address);
  c.partner2 = std::move(b.address);
  out.push_back(std::move(c));
  return {};
}

}  // namespace

// Builds the residue index once and reads the kept lines in order, so all atoms of the first model
// must be staged before the call. The first error ends the work and no partial result is returned.
Result<ResolvedConnections, PdbConnectionError> resolve_connection_lines(const PdbReaderState& s) {
  ResolvedConnections out;
  Counters counters;
  const ResidueIndex index = first_model_index(s);
  for (const std::string& kept : s.connection_lines) {
    const PdbLine line = PdbLine::of(kept);
    // The first letter tells the record kind, with the case bit cleared so that lower case works
    // too. 'L' stands for both LINK and LINKR, which read_link tells apart.
    switch (static_cast<std::uint8_t>(line.buf[0] & ~0x20)) {
      case 'C':
        if (auto r = read_cispep(s, line, out.cispeps); !r)
          return fail(PdbConnectionError::CisPepRecord{std::move(r).error()});
        break;
      case 'L':
        if (auto r = read_link(index, line, counters, out.connections); !r)
          return fail(PdbConnectionError::LinkRecord{std::move(r).error()});
        break;
      case 'S':
        QM_TRY_VOID(read_ssbond(s, index, line, counters, out.connections));
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace quillmere::bio::pdb
