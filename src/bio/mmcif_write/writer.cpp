// The mmCIF writer: one data block filled category by category in a fixed order, then printed by
// the CIF text writer.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/lookup.hpp"
#include "quillmere/bio/residue.hpp"
#include "quillmere/bio/space_group.hpp"
#include "quillmere/io/cif/cif_document.hpp"
#include "quillmere/io/cif/cif_value_text.hpp"
#include "quillmere/io/cif/cif_write.hpp"
#include "quillmere/io/decimal_digits.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::bio {

namespace {

using errors::BioMmcifWriteError;
using io::CifBlock;

std::string mmcif_int_text(std::int64_t v) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  static_cast<void>(ec);
  return std::string(buf.data(), end);
}

// A value read from a file goes out as one token that reads back unchanged. A carriage return
// would end a quoted token's line, so a text holding one is written as a text field.
std::string mmcif_text_token(std::string_view text) {
  if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos) {
    std::string out = ";";
    out += text;
    out += "\n;";
    return out;
  }
  return io::cif_quote_value(std::string(text));
}

std::string mmcif_real(double v) { return io::format_cif_general(v, 9); }
// Occupancies, B factors, U components and deuterium fractions carry single precision.
std::string mmcif_real6(double v) { return io::format_cif_general(static_cast<double>(static_cast<float>(v)), 6); }

BioMmcifWriteError mmcif_cif_error(errors::CifReadError e) { return BioMmcifWriteError::Cif{std::move(e)}; }

Result<void, BioMmcifWriteError> mmcif_loop(CifBlock& block, std::string_view category,
                                            std::span<const std::string_view> names,
                                            std::vector<std::vector<std::string>> rows) {
  auto written = io::write_category_loop(block, category, names, std::move(rows));
  if (!written) return fail(mmcif_cif_error(std::move(written).error()));
  return {};
}

// Ids of 33 to 126 only: anything else (a blank, a control byte, non-ASCII) would not survive as a
// block name.
std::string mmcif_block_name(const BioStructure& s) {
  const std::string& name = s.source_state().name;
  if (name.empty()) return "model";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) return "model";
  }
  return name;
}

std::string upper_symbol(types::Element e) {
  std::string out(e.symbol());
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class MmcifBlockWriter {
 public:
  MmcifBlockWriter(const BioStructure& s, const BioMmcifWriteParams& p, CifBlock& block)
      : s_(s), p_(p), block_(block) {}

  Result<void, BioMmcifWriteError> run() {
    QM_TRY_VOID(header());
    if (p_.entity) QM_TRY_VOID(entities());
    if (p_.entity_poly) QM_TRY_VOID(entity_polys());
    if (p_.struct_ref) QM_TRY_VOID(struct_refs());
    if (p_.chem_comp) QM_TRY_VOID(chem_comps());
    if (p_.exptl) QM_TRY_VOID(exptl());
    if (p_.diffrn) QM_TRY_VOID(diffrn());
    if (p_.reflns) QM_TRY_VOID(reflns());
    if (p_.refine) QM_TRY_VOID(refine());
    if (p_.title_keywords) title_keywords();
    if (p_.ncs) QM_TRY_VOID(ncs());
    if (p_.struct_asym) QM_TRY_VOID(struct_asyms());
    if (p_.origx) origx();
    if (p_.struct_conf) QM_TRY_VOID(helices());
    if (p_.struct_sheet) QM_TRY_VOID(sheets());
    if (p_.struct_biol && !s_.metadata().remark_300_detail.empty()) {
      block_.set_pair("_struct_biol.id", "1", "_struct_biol.");
      block_.set_pair("_struct_biol.details", mmcif_text_token(s_.metadata().remark_300_detail), "_struct_biol.");
    }
    if (p_.assembly) QM_TRY_VOID(assemblies());
    if (p_.conn) QM_TRY_VOID(connections());
    if (p_.cis) QM_TRY_VOID(cis_peptides());
    if (p_.modres) QM_TRY_VOID(modified_residues());
    if (p_.scale) scale();
    if (p_.atom_type) QM_TRY_VOID(atom_types());
    if (p_.entity_poly_seq) QM_TRY_VOID(entity_poly_seq());
    if (p_.atoms) QM_TRY_VOID(atom_sites());
    if (p_.tls) QM_TRY_VOID(tls_groups());
    if (p_.software) QM_TRY_VOID(software());
    return {};
  }

 private:
  Result<void, BioMmcifWriteError> header() {
    if (p_.block_name) block_.name = mmcif_block_name(s_);
    const auto& info = s_.source_state().info;
    const auto stored = info.find("_entry.id");
    entry_id_ = mmcif_text_token(stored != info.end() ? std::string_view(stored->second) : std::string_view(block_.name));
    if (p_.entry) block_.set_pair("_entry.id", entry_id_);
    if (p_.database_status) {
      const auto date = info.find("_pdbx_database_status.recvd_initial_deposition_date");
      if (date != info.end()) {
        constexpr std::string_view cat = "_pdbx_database_status.";
        block_.set_pair("_pdbx_database_status.entry_id", entry_id_, cat);
        // Stored as read; quoted so that a date read with blanks still makes one token.
        block_.set_pair("_pdbx_database_status.recvd_initial_deposition_date", mmcif_text_token(date->second), cat);
      }
    }
    if (p_.author && !s_.metadata().authors.empty()) {
      std::vector<std::vector<std::string>> rows;
      std::int64_t ordinal = 0;
      for (const std::string& name : s_.metadata().authors) rows.push_back({mmcif_int_text(++ordinal), mmcif_text_token(name)});
      constexpr std::array<std::string_view, 2> names{"pdbx_ordinal", "name"};
      QM_TRY_VOID(mmcif_loop(block_, "_audit_author.", names, std::move(rows)));
    }
    const auto& crystal = s_.crystal();
    if (p_.cell) {
      constexpr std::string_view cat = "_cell.";
      const BioCrystalCell cell = crystal ? crystal->cell : BioCrystalCell{};
      block_.set_pair("_cell.entry_id", entry_id_, cat);
      block_.set_pair("_cell.length_a", mmcif_real(cell.a), cat);
      block_.set_pair("_cell.length_b", mmcif_real(cell.b), cat);
      block_.set_pair("_cell.length_c", mmcif_real(cell.c), cat);
      block_.set_pair("_cell.angle_alpha", mmcif_real(cell.alpha), cat);
      block_.set_pair("_cell.angle_beta", mmcif_real(cell.beta), cat);
      block_.set_pair("_cell.angle_gamma", mmcif_real(cell.gamma), cat);
      if (crystal && crystal->z_pdb) block_.set_pair("_cell.Z_PDB", mmcif_text_token(*crystal->z_pdb), cat);
    }
    if (p_.symmetry) {
      constexpr std::string_view cat = "_symmetry.";
      block_.set_pair("_symmetry.entry_id", entry_id_, cat);
      const std::string_view hm = crystal && crystal->space_group_hm ? std::string_view(*crystal->space_group_hm) : "";
      block_.set_pair("_symmetry.space_group_name_H-M", mmcif_text_token(hm), cat);
      if (crystal) {
        if (const auto group = find_space_group(*crystal))
          block_.set_pair("_symmetry.Int_Tables_number", mmcif_int_text(group->number), cat);
      }
    }
    return {};
  }

  Result<void, BioMmcifWriteError> entities() {
    std::vector<std::vector<std::string>> rows;
    for (const BioEntityRow& e : s_.entities()) rows.push_back({mmcif_text_token(e.source.source_entity_id), entity_kind_text(e.kind)});
    constexpr std::array<std::string_view, 2> names{"id", "type"};
    return mmcif_loop(block_, "_entity.", names, std::move(rows));
  }

  static std::string entity_kind_text(EntityKind k) {
    switch (k) {
      case EntityKind::Polymer: return "polymer";
      case EntityKind::NonPolymer: return "non-polymer";
      case EntityKind::Branched: return "branched";
      case EntityKind::Water: return "water";
      case EntityKind::Unknown: break;
    }
    return "?";
  }

  // The walk of the first model's residues, chain by chain; `visit` gets (chain, residue).
  template <class Visit>
  Result<void, BioMmcifWriteError> first_model_residues(Visit&& visit) const {
    if (s_.models().empty()) return {};
    QM_TRY(const BioRowSpan chains, checked(s_.models().front().chain_span, s_.chains().size()));
    for (std::uint64_t c = chains.start; c < chains.end(); ++c) {
      const BioChainRow& chain = s_.chains()[c];
      QM_TRY(const BioRowSpan residues, checked(chain.residue_span, s_.residues().size()));
      for (std::uint64_t r = residues.start; r < residues.end(); ++r) visit(chain, s_.residues()[r]);
    }
    return {};
  }

  Result<void, BioMmcifWriteError> entity_polys() {
    QM_TRY(const auto strand_of, strand_map());
    std::vector<std::vector<std::string>> rows;
    for (const BioEntityRow& e : s_.entities()) {
      if (e.kind != EntityKind::Polymer || e.polymer_kind == PolymerKind::Unknown) continue;
      std::string strands;
      for (const std::string& sub : e.subchains) {
        const auto found = strand_of.find(sub);
        if (found == strand_of.end()) continue;
        if (!strands.empty()) strands += ',';
        strands += found->second;
      }
      const ResidueInfoKind standard = standard_kind(e.polymer_kind);
      std::string code;
      for (const std::string& entry : e.full_sequence) {
        const std::string_view name = std::string_view(entry).substr(0, entry.find(','));
        const ResidueInfo& info = residue_info(lookup_residue_identity(name));
        const bool same_kind = standard == ResidueInfoKind::Aa ? info.is_amino_acid() : info.kind == standard;
        if (same_kind && info.one_letter_code >= U'A' && info.one_letter_code <= U'Z') {
          code += static_cast<char>(info.one_letter_code);
        } else {
          code += '(';
          code += name;
          code += ')';
        }
      }
      rows.push_back({mmcif_text_token(e.source.source_entity_id), polymer_kind_text(e.polymer_kind),
                       strands.empty() ? "?" : mmcif_text_token(strands), code.empty() ? "?" : mmcif_text_token(code)});
    }
    constexpr std::array<std::string_view, 4> names{"entity_id", "type", "pdbx_strand_id", "pdbx_seq_one_letter_code"};
    return mmcif_loop(block_, "_entity_poly.", names, std::move(rows));
  }

  static ResidueInfoKind standard_kind(PolymerKind k) {
    if (k == PolymerKind::Dna) return ResidueInfoKind::Dna;
    if (k == PolymerKind::Rna || k == PolymerKind::DnaRnaHybrid) return ResidueInfoKind::Rna;
    return ResidueInfoKind::Aa;
  }

  static std::string polymer_kind_text(PolymerKind k) {
    switch (k) {
      case PolymerKind::PeptideL: return "polypeptide(L)";
      case PolymerKind::PeptideD: return "polypeptide(D)";
      case PolymerKind::Dna: return "polydeoxyribonucleotide";
      case PolymerKind::Rna: return "polyribonucleotide";
      case PolymerKind::DnaRnaHybrid: return "'polydeoxyribonucleotide/polyribonucleotide hybrid'";
      case PolymerKind::SaccharideD: return "polysaccharide(D)";
      case PolymerKind::SaccharideL: return "polysaccharide(L)";
      case PolymerKind::Pna: return "'peptide nucleic acid'";
      case PolymerKind::CyclicPseudoPeptide: return "cyclic-pseudo-peptide";
      case PolymerKind::Other: return "other";
      case PolymerKind::Unknown: break;
    }
    return "?";
  }

  Result<void, BioMmcifWriteError> chem_comps() {
    std::set<std::string, std::less<>> seen;
    for (const BioResidueRow& r : s_.residues()) seen.emplace(name_text(r.name.raw()));
    for (const BioEntityRow& e : s_.entities())
      for (const std::string& entry : e.full_sequence) seen.emplace(entry.substr(0, entry.find(',')));
    std::vector<std::vector<std::string>> rows;
    for (const std::string& name : seen) rows.push_back({mmcif_text_token(name), "."});
    if (rows.empty()) return {};
    constexpr std::array<std::string_view, 2> names{"id", "type"};
    return mmcif_loop(block_, "_chem_comp.", names, std::move(rows));
  }

  Result<void, BioMmcifWriteError> struct_asyms() {
    std::vector<std::vector<std::string>> rows;
    std::set<std::string, std::less<>> listed;
    const auto row_of = [&](const std::string& sub) {
      std::string entity = "?";
      for (const BioEntityRow& e : s_.entities())
        if (std::find(e.subchains.begin(), e.subchains.end(), sub) != e.subchains.end()) {
          entity = mmcif_text_token(e.source.source_entity_id);
          break;
        }
      listed.insert(sub);
      rows.push_back({mmcif_text_token(sub), std::move(entity)});
    };
    std::string previous;
    bool first = true;
    QM_TRY_VOID(first_model_residues([&](const BioChainRow&, const BioResidueRow& r) {
      const std::string sub = r.source.subchain_id.value_or("");
      if (!first && sub == previous) return;
      first = false;
      previous = sub;
      if (!sub.empty()) row_of(sub);
    }));
    // A subchain that only a later model holds is listed after the first model's: without its row
    // the entity it belongs to would lose it, and the text would not read back.
    for (std::size_t m = 1; m < s_.models().size(); ++m) {
      QM_TRY(const BioRowSpan chains, checked(s_.models()[m].chain_span, s_.chains().size()));
      for (std::uint64_t c = chains.start; c < chains.end(); ++c) {
        QM_TRY(const BioRowSpan residues, checked(s_.chains()[c].residue_span, s_.residues().size()));
        for (std::uint64_t ri = residues.start; ri < residues.end(); ++ri) {
          const std::optional<std::string>& sub = s_.residues()[ri].source.subchain_id;
          if (sub && !sub->empty() && !listed.contains(*sub)) row_of(*sub);
        }
      }
    }
    if (rows.empty()) return {};
    constexpr std::array<std::string_view, 2> names{"id", "entity_id"};
    return mmcif_loop(block_, "_struct_asym.", names, std::move(rows));
  }

  static std::int32_t oligomeric_count_of(const BioAssembly& a, std::string_view lower) {
    if (a.oligomeric_count != 0) return a.oligomeric_count;
    static constexpr std::array<std::string_view, 20> prefixes{
        "mono",      "di",        "tri",       "tetra",     "penta",   "hexa",     "hepta",
        "octa",      "nona",      "deca",      "undeca",    "dodeca",  "trideca",  "tetradeca",
        "pentadeca", "hexadeca",  "heptadeca", "octadeca",  "nonadeca", "eicosa"};
    for (std::size_t i = 0; i < prefixes.size(); ++i)
      if (lower.size() == prefixes[i].size() + 5 && lower.starts_with(prefixes[i])) return static_cast<std::int32_t>(i + 1);
    std::size_t k = 0;
    while (k < lower.size() && (lower[k] == ' ' || (lower[k] >= 9 && lower[k] <= 13))) ++k;
    std::int64_t n = 0;
    while (k < lower.size() && lower[k] >= '0' && lower[k] <= '9' && n <= INT32_MAX) n = n * 10 + (lower[k++] - '0');
    // A count past the 32-bit range is no count at all.
    return n > INT32_MAX ? 0 : static_cast<std::int32_t>(n);
  }

  static bool is_identity(const BioTransform& t) {
    return t == BioTransform{};
  }

  Result<void, BioMmcifWriteError> assemblies() {
    if (s_.assemblies().empty()) return {};
    std::vector<std::vector<std::string>> asm_rows, prop_rows, gen_rows, oper_rows;
    std::vector<BioTransform> distinct;
    for (const BioAssembly& a : s_.assemblies()) {
      std::string details;
      if (a.author_determined && a.software_determined) details = "author_and_software_defined_assembly";
      else if (a.author_determined) details = "author_defined_assembly";
      else if (a.software_determined) details = "software_defined_assembly";
      else {
        switch (a.special_kind) {
          case BioAssemblySpecialKind::CompleteIcosahedral: details = "'complete icosahedral assembly'"; break;
          case BioAssemblySpecialKind::RepresentativeHelical: details = "'representative helical assembly'"; break;
          case BioAssemblySpecialKind::CompletePoint: details = "'complete point assembly'"; break;
          case BioAssemblySpecialKind::NotApplicable: details = "?"; break;
        }
      }
      std::string lower = a.oligomeric_details;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      const std::int32_t count = oligomeric_count_of(a, lower);
      const std::string id = mmcif_text_token(a.name);
      asm_rows.push_back({id, details, a.software_name.empty() ? "?" : mmcif_text_token(a.software_name),
                          lower.empty() ? "?" : mmcif_text_token(lower), count != 0 ? mmcif_int_text(count) : "?"});
      const std::pair<double, std::string_view> props[] = {{a.buried_surface_area, "'ABSA (A^2)'"},
                                                           {a.surface_area, "'SSA (A^2)'"},
                                                           {a.solvent_free_energy_change, "MORE"}};
      for (const auto& [value, type] : props)
        if (!std::isnan(value)) prop_rows.push_back({id, std::string(type), mmcif_real(value)});
      for (const BioAssemblyGenerator& g : a.generators) {
        QM_TRY(std::string asym, generator_asyms(g));
        std::string expression;
        for (const BioAssemblyOperator& op : g.operators) {
          std::size_t found = distinct.size();
          for (std::size_t i = 0; i < distinct.size(); ++i)
            if (distinct[i].approx(op.transform, 1e-9)) {
              found = i;
              break;
            }
          if (found == distinct.size()) {
            distinct.push_back(op.transform);
            std::string type;
            if (op.operator_type && !op.operator_type->empty()) type = mmcif_text_token(*op.operator_type);
            else if (is_identity(op.transform)) type = "'identity operation'";
            else if (a.author_determined || a.software_determined) type = "'crystal symmetry operation'";
            else type = ".";
            std::vector<std::string> row{mmcif_int_text(static_cast<std::int64_t>(distinct.size())), type};
            for (std::size_t r = 0; r < 3; ++r) {
              for (std::size_t c = 0; c < 3; ++c) row.push_back(mmcif_real(op.transform.matrix[r][c]));
              row.push_back(mmcif_real(op.transform.translation[r]));
            }
            oper_rows.push_back(std::move(row));
          }
          if (!expression.empty()) expression += ',';
          expression += mmcif_int_text(static_cast<std::int64_t>(found + 1));
        }
        gen_rows.push_back({id, expression.empty() ? "." : expression, std::move(asym)});
      }
    }
    constexpr std::array<std::string_view, 5> asm_names{"id", "details", "method_details", "oligomeric_details",
                                                        "oligomeric_count"};
    QM_TRY_VOID(mmcif_loop(block_, "_pdbx_struct_assembly.", asm_names, std::move(asm_rows)));
    constexpr std::array<std::string_view, 3> prop_names{"biol_id", "type", "value"};
    QM_TRY_VOID(mmcif_loop(block_, "_pdbx_struct_assembly_prop.", prop_names, std::move(prop_rows)));
    constexpr std::array<std::string_view, 3> gen_names{"assembly_id", "oper_expression", "asym_id_list"};
    QM_TRY_VOID(mmcif_loop(block_, "_pdbx_struct_assembly_gen.", gen_names, std::move(gen_rows)));
    constexpr std::array<std::string_view, 14> oper_names{
        "id",           "type",         "matrix[1][1]", "matrix[1][2]", "matrix[1][3]", "vector[1]", "matrix[2][1]",
        "matrix[2][2]", "matrix[2][3]", "vector[2]",    "matrix[3][1]", "matrix[3][2]", "matrix[3][3]", "vector[3]"};
    return mmcif_loop(block_, "_pdbx_struct_oper_list.", oper_names, std::move(oper_rows));
  }

  // The generator's subchains, else those of the first model's chains it names.
  Result<std::string, BioMmcifWriteError> generator_asyms(const BioAssemblyGenerator& g) const {
    std::string out;
    for (const std::string& sub : g.subchains) {
      if (!out.empty()) out += ',';
      out += sub;
    }
    if (out.empty() && !s_.models().empty()) {
      const BioChainRow* chain_now = nullptr;
      std::string previous;
      bool any = false;
      QM_TRY_VOID(first_model_residues([&](const BioChainRow& chain, const BioResidueRow& r) {
        const std::string_view auth = chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view();
        if (std::find(g.chains.begin(), g.chains.end(), auth) == g.chains.end()) return;
        const std::string sub = r.source.subchain_id.value_or("");
        if (&chain == chain_now && sub == previous) return;
        chain_now = &chain;
        previous = sub;
        if (any) out += ',';
        out += sub;
        any = true;
      }));
    }
    return out.empty() ? std::string("?") : mmcif_text_token(out);
  }

  static std::string real_or_question(double v) { return std::isnan(v) ? std::string("?") : mmcif_real(v); }

  static std::string ins_code_text(const PdbSeqId& id) {
    return id.ins_code ? mmcif_text_token(io::optional_char_text(id.ins_code)) : std::string("?");
  }

  static std::string seq_number_text(const PdbSeqId& id) {
    return id.seq_num == k_missing_seq_num ? std::string("?") : mmcif_int_text(id.seq_num);
  }

  Result<void, BioMmcifWriteError> tls_groups() {
    std::vector<std::vector<std::string>> tls_rows, group_rows;
    std::int64_t row_number = 0;
    for (const BioRefinementInfo& ref : s_.metadata().refinement) {
      const std::string refine_id = mmcif_text_token(ref.id);
      for (const BioTlsGroup& g : ref.tls_groups) {
        const std::string group_id = g.id.empty() ? std::string(".") : mmcif_text_token(g.id);
        std::vector<std::string> row{group_id, refine_id};
        for (const double v : g.origin) row.push_back(real_or_question(v));
        for (const double v : g.t) row.push_back(real_or_question(v));
        for (const double v : g.l) row.push_back(real_or_question(v));
        for (const auto& line : g.s)
          for (const double v : line) row.push_back(real_or_question(v));
        tls_rows.push_back(std::move(row));
        for (const BioTlsSelection& sel : g.selections) {
          const std::string chain = sel.chain.len == 0 ? std::string("?") : mmcif_text_token(sel.chain.raw());
          group_rows.push_back({mmcif_int_text(++row_number), group_id, refine_id, chain, seq_number_text(sel.res_begin),
                                ins_code_text(sel.res_begin), chain,
                                seq_number_text(sel.res_end), ins_code_text(sel.res_end),
                                sel.details.empty() ? std::string("?") : mmcif_text_token(sel.details)});
        }
      }
    }
    if (tls_rows.empty()) return {};
    constexpr std::array<std::string_view, 26> tls_names{
        "id",      "pdbx_refine_id", "origin_x", "origin_y", "origin_z", "T[1][1]", "T[2][2]", "T[3][3]", "T[1][2]",
        "T[1][3]", "T[2][3]",        "L[1][1]",  "L[2][2]",  "L[3][3]",  "L[1][2]", "L[1][3]", "L[2][3]", "S[1][1]",
        "S[1][2]", "S[1][3]",        "S[2][1]",  "S[2][2]",  "S[2][3]",  "S[3][1]", "S[3][2]", "S[3][3]"};
    QM_TRY_VOID(mmcif_loop(block_, "_pdbx_refine_tls.", tls_names, std::move(tls_rows)));
    constexpr std::array<std::string_view, 10> group_names{
        "id",               "refine_tls_id",   "pdbx_refine_id",   "beg_auth_asym_id", "beg_auth_seq_id",
        "beg_PDB_ins_code", "end_auth_asym_id", "end_auth_seq_id", "end_PDB_ins_code", "selection_details"};
    return mmcif_loop(block_, "_pdbx_refine_tls_group.", group_names, std::move(group_rows));
  }

  static std::string_view classification_text(BioSoftwareClassification c) {
    switch (c) {
      case BioSoftwareClassification::DataCollection: return "data collection";
      case BioSoftwareClassification::DataExtraction: return "data extraction";
      case BioSoftwareClassification::DataProcessing: return "data processing";
      case BioSoftwareClassification::DataReduction: return "data reduction";
      case BioSoftwareClassification::DataScaling: return "data scaling";
      case BioSoftwareClassification::ModelBuilding: return "model building";
      case BioSoftwareClassification::Phasing: return "phasing";
      case BioSoftwareClassification::Refinement: return "refinement";
      case BioSoftwareClassification::Unspecified: break;
    }
    return "";
  }

  Result<void, BioMmcifWriteError> software() {
    const auto& items = s_.metadata().software;
    if (items.empty()) return {};
    bool details = false;
    for (const BioSoftwareItem& it : items)
      details = details || !it.date.empty() || !it.description.empty() || !it.contact_author.empty() ||
                !it.contact_author_email.empty();
    std::vector<std::vector<std::string>> rows;
    std::int64_t ordinal = 0;
    for (const BioSoftwareItem& it : items) {
      std::vector<std::string> row{mmcif_int_text(++ordinal), mmcif_text_token(classification_text(it.classification)),
                                   mmcif_text_token(it.name), it.version.empty() ? "." : mmcif_text_token(it.version)};
      if (details)
        for (const std::string* t : {&it.date, &it.description, &it.contact_author, &it.contact_author_email})
          row.push_back(t->empty() ? std::string("?") : mmcif_text_token(*t));
      rows.push_back(std::move(row));
    }
    std::vector<std::string_view> names{"pdbx_ordinal", "classification", "name", "version"};
    if (details)
      for (std::string_view n : {"date", "description", "contact_author", "contact_author_email"}) names.push_back(n);
    return mmcif_loop(block_, "_software.", names, std::move(rows));
  }

  // One flag per symbol: X (unknown) first, the elements in atomic-number order, D (a hydrogen of
  // mass 2) last.
  Result<void, BioMmcifWriteError> atom_types() {
    std::array<bool, 120> seen{};
    for (const BioAtomRow& a : s_.atoms()) {
      const std::uint8_t z = a.element.atomic_number();
      if (z == 1 && a.isotope_mass_number == 2) seen[119] = true;
      else seen[z] = true;
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (!seen[i]) continue;
      if (i == 0) rows.push_back({"X"});
      else if (i == 119) rows.push_back({"D"});
      else rows.push_back({upper_symbol(*types::Element::from_atomic_number(i))});
    }
    if (rows.empty()) return {};
    constexpr std::array<std::string_view, 1> names{"symbol"};
    return mmcif_loop(block_, "_atom_type.", names, std::move(rows));
  }

  [[nodiscard]] std::string_view name_text(std::string_view raw) const noexcept {
    return identifier_text(raw, s_.input_format());
  }

  bool is_hetatm(const BioResidueRow& r) const {
    if (r.het_flag == 'A') return false;
    if (r.het_flag == 'H') return true;
    if (r.entity_kind == EntityKind::NonPolymer || r.entity_kind == EntityKind::Branched ||
        r.entity_kind == EntityKind::Water)
      return true;
    const char32_t code = residue_info(lookup_residue_identity(name_text(r.name.raw()))).one_letter_code;
    return !(code >= U'A' && code <= U'Z');
  }

  std::string entity_text(const BioResidueRow& r) const {
    if (r.source.subchain_id && !r.source.subchain_id->empty()) {
      for (const BioEntityRow& e : s_.entities())
        for (const std::string& sub : e.subchains)
          if (sub == *r.source.subchain_id) return mmcif_text_token(e.source.source_entity_id);
    }
    if (r.source.label_entity_id && !r.source.label_entity_id->empty()) return mmcif_text_token(*r.source.label_entity_id);
    return ".";
  }

  static Result<BioRowSpan, BioMmcifWriteError> checked(BioRowSpan span, std::size_t table_len) {
    if (span.end() > table_len)
      return fail(BioMmcifWriteError::Structure{
          errors::BioStructureError::RowSpanOutOfBounds{span.start, span.len, static_cast<std::uint64_t>(table_len)}});
    return span;
  }

  Result<void, BioMmcifWriteError> atom_sites() {
    bool calc = false, tls = false;
    for (const BioAtomRow& a : s_.atoms()) {
      calc = calc || a.calc_flag == BioCalcFlag::Determined || a.calc_flag == BioCalcFlag::Calculated ||
             a.calc_flag == BioCalcFlag::Dummy;
      tls = tls || a.tls_group_id >= 0;
    }
    const bool dfrac = s_.source_state().has_d_fraction;
    std::vector<std::string_view> names;
    if (p_.group_pdb) names.push_back("group_PDB");
    for (std::string_view n : {"id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id", "label_asym_id",
                               "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
                               "occupancy", "B_iso_or_equiv", "pdbx_formal_charge"})
      names.push_back(n);
    if (p_.auth_all) {
      names.push_back("auth_atom_id");
      names.push_back("auth_comp_id");
    }
    for (std::string_view n : {"auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"}) names.push_back(n);
    if (calc) names.push_back("calc_flag");
    if (tls) names.push_back("pdbx_tls_group_id");
    if (dfrac) names.push_back("ccp4_deuterium_fraction");

    struct AnisoRow {
      std::size_t atom;
      std::string id, model;
    };
    std::vector<std::string> values;
    values.reserve(s_.atoms().size() * names.size());
    std::vector<AnisoRow> aniso;
    std::int32_t counter = 0;
    const auto& positions = s_.coordinates().positions;
    for (const BioModelRow& m : s_.models()) {
      const std::string model = m.source_model_number ? mmcif_int_text(*m.source_model_number) : "0";
      QM_TRY(const BioRowSpan chains, checked(m.chain_span, s_.chains().size()));
      for (std::uint64_t c = chains.start; c < chains.end(); ++c) {
        const BioChainRow& chain = s_.chains()[c];
        const std::string auth_asym =
            mmcif_text_token(chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view());
        QM_TRY(const BioRowSpan residues, checked(chain.residue_span, s_.residues().size()));
        for (std::uint64_t ri = residues.start; ri < residues.end(); ++ri) {
          const BioResidueRow& r = s_.residues()[ri];
          const std::string_view group = is_hetatm(r) ? "HETATM" : "ATOM";
          const std::string label_seq = r.source.label_seq_id ? mmcif_int_text(*r.source.label_seq_id) : ".";
          const bool has_auth = r.source.seq_id && r.source.seq_id->seq_num != k_missing_seq_num;
          const std::string auth_seq = has_auth ? mmcif_int_text(r.source.seq_id->seq_num) : "?";
          const std::string entity = entity_text(r);
          const std::string comp = mmcif_text_token(name_text(r.name.raw()));
          const std::string asym =
              r.source.subchain_id && !r.source.subchain_id->empty() ? mmcif_text_token(*r.source.subchain_id) : ".";
          std::string ins = "?";
          if (r.source.seq_id && r.source.seq_id->ins_code && *r.source.seq_id->ins_code != ' ')
            ins = mmcif_text_token(io::optional_char_text(r.source.seq_id->ins_code));
          QM_TRY(const BioRowSpan atoms, checked(r.atom_span, s_.atoms().size()));
          for (std::uint64_t ai = atoms.start; ai < atoms.end(); ++ai) {
            const BioAtomRow& a = s_.atoms()[ai];
            if (counter == std::numeric_limits<std::int32_t>::max())
              return fail(BioMmcifWriteError::Structure{
                  errors::BioStructureError::RowIndexTooLarge{std::numeric_limits<std::uint64_t>::max()}});
            std::string id = mmcif_int_text(++counter);
            const std::string symbol = a.element.is_dummy() ? "*" : upper_symbol(a.element);
            const std::string atom_name = mmcif_text_token(name_text(a.name.raw()));
            if (p_.group_pdb) values.emplace_back(group);
            values.push_back(id);
            values.push_back(symbol);
            values.push_back(atom_name);
            values.push_back(a.altloc ? mmcif_text_token(io::optional_char_text(a.altloc)) : std::string("."));
            values.push_back(comp);
            values.push_back(asym);
            values.push_back(entity);
            values.push_back(label_seq);
            values.push_back(ins);
            const double nan = std::numeric_limits<double>::quiet_NaN();
            const Position pos = ai < positions.size() ? positions[ai] : Position{nan, nan, nan};
            for (const double v : pos) values.push_back(mmcif_real(v));
            values.push_back(mmcif_real6(a.occupancy));
            values.push_back(mmcif_real6(a.b_iso));
            values.push_back(a.formal_charge != 0 ? mmcif_int_text(a.formal_charge) : "?");
            if (p_.auth_all) {
              values.push_back(atom_name);
              values.push_back(comp);
            }
            values.push_back(auth_seq);
            values.push_back(auth_asym);
            values.push_back(model);
            if (calc) {
              switch (a.calc_flag) {
                case BioCalcFlag::Determined: values.emplace_back("d"); break;
                case BioCalcFlag::Calculated: values.emplace_back("c"); break;
                case BioCalcFlag::Dummy: values.emplace_back("dum"); break;
                default: values.emplace_back("."); break;
              }
            }
            if (tls) values.push_back(a.tls_group_id >= 0 ? mmcif_int_text(a.tls_group_id) : "?");
            if (dfrac) values.push_back(mmcif_real6(a.fraction));
            bool anisotropic = false;
            for (const double u : a.anisou) anisotropic = anisotropic || !(u == 0.0);
            if (anisotropic) aniso.push_back({static_cast<std::size_t>(ai), std::move(id), model});
          }
        }
      }
    }
    auto loop = block_.init_loop("_atom_site.", names);
    if (!loop) return fail(mmcif_cif_error(std::move(loop).error()));
    auto installed = (*loop)->set_string_values(std::move(values));
    if (!installed) return fail(mmcif_cif_error(std::move(installed).error()));

    if (aniso.empty()) {
      block_.remove_atom_site_anisotrop();
      return {};
    }
    const bool several_models = s_.models().size() >= 2;
    std::vector<std::string_view> aniso_names{"id", "type_symbol", "U[1][1]", "U[2][2]", "U[3][3]", "U[1][2]",
                                              "U[1][3]", "U[2][3]"};
    if (several_models) aniso_names.push_back("pdbx_PDB_model_num");
    std::vector<std::string> aniso_values;
    aniso_values.reserve(aniso.size() * aniso_names.size());
    for (AnisoRow& row : aniso) {
      const BioAtomRow& a = s_.atoms()[row.atom];
      aniso_values.push_back(std::move(row.id));
      aniso_values.push_back(a.element.is_dummy() ? "*" : upper_symbol(a.element));
      for (const double u : a.anisou) aniso_values.push_back(mmcif_real6(u));
      if (several_models) aniso_values.push_back(std::move(row.model));
    }
    auto aloop = block_.init_loop("_atom_site_anisotrop.", aniso_names);
    if (!aloop) return fail(mmcif_cif_error(std::move(aloop).error()));
    auto ainstalled = (*aloop)->set_string_values(std::move(aniso_values));
    if (!ainstalled) return fail(mmcif_cif_error(std::move(ainstalled).error()));
    return {};
  }

  // ---- shared texts -------------------------------------------------------------------------

  static std::string or_question(std::string_view t) { return t.empty() ? std::string("?") : mmcif_text_token(t); }
  static std::string or_dot(std::string_view t) { return t.empty() ? std::string(".") : mmcif_text_token(t); }
  static std::string real_or(double v, std::string_view marker) {
    return std::isnan(v) ? std::string(marker) : mmcif_real(v);
  }
  // Counts hold -1 when unknown.
  static std::string count_or(std::int64_t v, std::string_view marker) {
    return v == -1 ? std::string(marker) : mmcif_int_text(v);
  }
  static std::string char_or(std::optional<std::uint8_t> c, std::string_view marker) {
    return c && *c != 0 ? mmcif_text_token(io::optional_char_text(c)) : std::string(marker);
  }
  static std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
      if (!out.empty()) out += ',';
      out += p;
    }
    return out;
  }
  static void push_transform(std::vector<std::string>& row, const BioTransform& t) {
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) row.push_back(mmcif_real(t.matrix[r][c]));
      row.push_back(mmcif_real(t.translation[r]));
    }
  }
  static constexpr std::array<std::string_view, 12> k_transform_names{
      "matrix[1][1]", "matrix[1][2]", "matrix[1][3]", "vector[1]", "matrix[2][1]", "matrix[2][2]",
      "matrix[2][3]", "vector[2]",    "matrix[3][1]", "matrix[3][2]", "matrix[3][3]", "vector[3]"};

  // Subchain id -> the author chain holding it in the first model; a later chain wins.
  Result<std::map<std::string, std::string, std::less<>>, BioMmcifWriteError> strand_map() const {
    std::map<std::string, std::string, std::less<>> strand_of;
    std::string_view previous;
    bool first = true;
    QM_TRY_VOID(first_model_residues([&](const BioChainRow& chain, const BioResidueRow& r) {
      const std::string_view sub = r.source.subchain_id ? std::string_view(*r.source.subchain_id) : std::string_view();
      if (!sub.empty() && (first || sub != previous))
        strand_of[std::string(sub)] = chain.source.auth_chain_id ? std::string(chain.source.auth_chain_id->raw()) : "";
      previous = sub;
      first = false;
    }));
    return strand_of;
  }

  struct RefNumbers {
    std::optional<std::int32_t> label_begin, label_end;
    PdbSeqId auth_begin, auth_end;
  };

  // The numbers of one reference row: those stored, else the label numbers found through the
  // residues of the first model in the subchain and the author numbers through those of the chain.
  Result<RefNumbers, BioMmcifWriteError> ref_numbers(const BioEntityDbRef& db, std::string_view subchain,
                                                     std::string_view chain_id) const {
    RefNumbers n{db.label_seq_begin, db.label_seq_end, db.seq_begin, db.seq_end};
    const auto known = [](const PdbSeqId& id) { return id.seq_num != k_missing_seq_num; };
    const bool need_label = !n.label_begin || !n.label_end;
    const bool need_auth = !known(n.auth_begin) || !known(n.auth_end);
    if (!need_label && !need_auth) return n;
    std::vector<BioResidueRow> in_subchain, in_chain;
    QM_TRY_VOID(first_model_residues([&](const BioChainRow& chain, const BioResidueRow& r) {
      if (r.source.subchain_id && *r.source.subchain_id == subchain) in_subchain.push_back(r);
      const std::string_view auth = chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view();
      if (auth == chain_id) in_chain.push_back(r);
    }));
    const auto structure_error = [](errors::BioStructureError e) { return BioMmcifWriteError::Structure{std::move(e)}; };
    if (need_label && !in_subchain.empty()) {
      for (auto [label, auth] : {std::pair{&n.label_begin, &n.auth_begin}, std::pair{&n.label_end, &n.auth_end}}) {
        if (*label || !known(*auth)) continue;
        auto found = auth_seq_id_to_label(in_subchain, *auth);
        if (!found) return fail(structure_error(std::move(found).error()));
        *label = *found;
      }
    }
    if (need_auth && !in_chain.empty()) {
      for (auto [label, auth] : {std::pair{&n.label_begin, &n.auth_begin}, std::pair{&n.label_end, &n.auth_end}}) {
        if (known(*auth) || !*label) continue;
        auto found = label_seq_id_to_auth(in_chain, *label);
        if (!found) return fail(structure_error(std::move(found).error()));
        if (*found) *auth = **found;
      }
    }
    return n;
  }

  // ---- references of the entities ------------------------------------------------------------

  Result<void, BioMmcifWriteError> struct_refs() {
    QM_TRY(const auto strand_of, strand_map());
    std::vector<std::vector<std::string>> refs, seqs;
    std::int64_t ref_id = 0, align_id = 0;
    const auto opt_int = [](std::optional<std::int32_t> v) { return v ? mmcif_int_text(*v) : std::string("?"); };
    for (const BioEntityRow& e : s_.entities()) {
      for (const BioEntityDbRef& db : e.dbrefs) {
        const std::string id = mmcif_int_text(++ref_id);
        refs.push_back({id, mmcif_text_token(e.source.source_entity_id), or_dot(db.db_name), or_dot(db.id_code),
                        or_question(db.accession_code), or_question(db.isoform)});
        for (const std::string& sub : e.subchains) {
          const auto found = strand_of.find(sub);
          if (found == strand_of.end()) continue;
          QM_TRY(const RefNumbers n, ref_numbers(db, sub, found->second));
          seqs.push_back({mmcif_int_text(++align_id), id, mmcif_text_token(found->second), entry_id_,
                          opt_int(n.label_begin), opt_int(n.label_end), or_question(db.accession_code),
                          seq_number_text(db.db_begin), seq_number_text(db.db_end), seq_number_text(n.auth_begin),
                          ins_code_text(n.auth_begin), seq_number_text(n.auth_end), ins_code_text(n.auth_end)});
        }
      }
    }
    constexpr std::array<std::string_view, 6> ref_names{"id",      "entity_id",         "db_name",
                                                        "db_code", "pdbx_db_accession", "pdbx_db_isoform"};
    QM_TRY_VOID(mmcif_loop(block_, "_struct_ref.", ref_names, std::move(refs)));
    constexpr std::array<std::string_view, 13> seq_names{
        "align_id",          "ref_id",       "pdbx_strand_id",          "pdbx_PDB_id_code",
        "seq_align_beg",     "seq_align_end", "pdbx_db_accession",      "db_align_beg",
        "db_align_end",      "pdbx_auth_seq_align_beg", "pdbx_seq_align_beg_ins_code",
        "pdbx_auth_seq_align_end", "pdbx_seq_align_end_ins_code"};
    return mmcif_loop(block_, "_struct_ref_seq.", seq_names, std::move(seqs));
  }

  // ---- experiment, diffraction, reflections --------------------------------------------------

  Result<void, BioMmcifWriteError> exptl() {
    const BioMetadata& m = s_.metadata();
    if (!m.experiments.empty()) {
      std::vector<std::vector<std::string>> rows;
      for (const BioExperimentInfo& x : m.experiments)
        rows.push_back({entry_id_, mmcif_text_token(x.method), count_or(x.number_of_crystals, "?")});
      constexpr std::array<std::string_view, 3> names{"entry_id", "method", "crystals_number"};
      QM_TRY_VOID(mmcif_loop(block_, "_exptl.", names, std::move(rows)));
    } else if (const auto stored = s_.source_state().info.find("_exptl.method");
               stored != s_.source_state().info.end()) {
      std::vector<std::vector<std::string>> rows;
      std::string_view rest = stored->second;
      for (;;) {
        const std::size_t cut = rest.find("; ");
        rows.push_back({entry_id_, mmcif_text_token(rest.substr(0, cut))});
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
      }
      constexpr std::array<std::string_view, 2> names{"entry_id", "method"};
      QM_TRY_VOID(mmcif_loop(block_, "_exptl.", names, std::move(rows)));
    }
    if (m.crystals.empty()) return {};
    std::vector<std::vector<std::string>> crystals, grow;
    bool any_growth = false;
    for (const BioExperimentalCrystalInfo& c : m.crystals) {
      crystals.push_back({mmcif_text_token(c.id), or_question(c.description)});
      any_growth = any_growth || !c.ph_range.empty() || !std::isnan(c.ph);
      grow.push_back({mmcif_text_token(c.id), real_or(c.ph, "?"), or_question(c.ph_range)});
    }
    constexpr std::array<std::string_view, 2> crystal_names{"id", "description"};
    QM_TRY_VOID(mmcif_loop(block_, "_exptl_crystal.", crystal_names, std::move(crystals)));
    if (!any_growth) return {};
    constexpr std::array<std::string_view, 3> grow_names{"crystal_id", "pH", "pdbx_pH_range"};
    return mmcif_loop(block_, "_exptl_crystal_grow.", grow_names, std::move(grow));
  }

  Result<void, BioMmcifWriteError> diffrn() {
    std::vector<std::vector<std::string>> diffrns, detectors, radiations, sources;
    for (const BioExperimentalCrystalInfo& c : s_.metadata().crystals) {
      for (const BioDiffractionInfo& d : c.diffractions) {
        const std::string id = mmcif_text_token(d.id);
        diffrns.push_back({id, mmcif_text_token(c.id), real_or(d.temperature, "?")});
        detectors.push_back({id, or_question(d.collection_date), or_question(d.detector), or_question(d.detector_make),
                             or_question(d.optics)});
        radiations.push_back({id, or_question(d.scattering_type), char_or(d.mono_or_laue, "?"),
                              or_question(d.monochromator)});
        sources.push_back({id, or_question(d.source), or_question(d.source_type), or_question(d.synchrotron),
                           or_question(d.beamline), or_question(d.wavelengths)});
      }
    }
    if (diffrns.empty()) return {};
    constexpr std::array<std::string_view, 3> diffrn_names{"id", "crystal_id", "ambient_temp"};
    QM_TRY_VOID(mmcif_loop(block_, "_diffrn.", diffrn_names, std::move(diffrns)));
    constexpr std::array<std::string_view, 5> detector_names{"diffrn_id", "pdbx_collection_date", "detector", "type",
                                                             "details"};
    QM_TRY_VOID(mmcif_loop(block_, "_diffrn_detector.", detector_names, std::move(detectors)));
    constexpr std::array<std::string_view, 4> radiation_names{"diffrn_id", "pdbx_scattering_type",
                                                              "pdbx_monochromatic_or_laue_m_l", "monochromator"};
    QM_TRY_VOID(mmcif_loop(block_, "_diffrn_radiation.", radiation_names, std::move(radiations)));
    constexpr std::array<std::string_view, 6> source_names{"diffrn_id",
                                                           "source",
                                                           "type",
                                                           "pdbx_synchrotron_site",
                                                           "pdbx_synchrotron_beamline",
                                                           "pdbx_wavelength_list"};
    return mmcif_loop(block_, "_diffrn_source.", source_names, std::move(sources));
  }

  static void push_reflections(std::vector<std::string>& row, const BioReflectionsInfo& r) {
    for (const double v : {r.resolution_high, r.resolution_low, r.completeness, r.redundancy, r.r_merge, r.r_sym,
                           r.mean_i_over_sigma})
      row.push_back(real_or(v, "?"));
  }

  Result<void, BioMmcifWriteError> reflns() {
    const auto& experiments = s_.metadata().experiments;
    if (experiments.empty()) return {};
    std::vector<std::vector<std::string>> rows, shells;
    std::int64_t ordinal = 0, shell_ordinal = 0;
    for (const BioExperimentInfo& x : experiments) {
      const std::string ids = or_dot(joined(x.diffraction_ids));
      std::vector<std::string> row{entry_id_, mmcif_int_text(++ordinal), ids, count_or(x.unique_reflections, "?")};
      push_reflections(row, x.reflections);
      rows.push_back(std::move(row));
      for (const BioReflectionsInfo& shell : x.shells) {
        std::vector<std::string> srow{mmcif_int_text(++shell_ordinal), ids};
        push_reflections(srow, shell);
        shells.push_back(std::move(srow));
      }
    }
    constexpr std::array<std::string_view, 11> names{
        "entry_id",          "pdbx_ordinal",      "pdbx_diffrn_id",       "number_obs",
        "d_resolution_high", "d_resolution_low",  "percent_possible_obs", "pdbx_redundancy",
        "pdbx_Rmerge_I_obs", "pdbx_Rsym_value",   "pdbx_netI_over_sigmaI"};
    QM_TRY_VOID(mmcif_loop(block_, "_reflns.", names, std::move(rows)));
    if (shells.empty()) return {};
    constexpr std::array<std::string_view, 9> shell_names{
        "pdbx_ordinal",    "pdbx_diffrn_id", "d_res_high",      "d_res_low",          "percent_possible_all",
        "pdbx_redundancy", "Rmerge_I_obs",   "pdbx_Rsym_value", "meanI_over_sigI_obs"};
    return mmcif_loop(block_, "_reflns_shell.", shell_names, std::move(shells));
  }

  // ---- refinement ------------------------------------------------------------------------------

  // The three reflection counts of a refinement or a shell; a count derived from the others is
  // written only when it is a count at all (no negative difference).
  static std::array<std::string, 3> refine_counts(const BioBasicRefinementInfo& b, std::string_view obs_marker,
                                                  std::string_view free_marker) {
    std::array<std::string, 3> out;
    const std::int64_t all = b.reflection_count, work = b.work_set_count, free = b.rfree_set_count;
    if (all != -1) out[0] = mmcif_int_text(all);
    else if (work >= 0 && free >= 0) out[0] = mmcif_int_text(work + free);
    else out[0] = std::string(obs_marker);
    if (work != -1) out[1] = mmcif_int_text(work);
    else if (all >= 0 && free >= 0 && all - free >= 0) out[1] = mmcif_int_text(all - free);
    else out[1] = "?";
    out[2] = count_or(free, free_marker);
    return out;
  }

  Result<void, BioMmcifWriteError> refine() {
    const BioMetadata& m = s_.metadata();
    const auto& refs = m.refinement;
    if (refs.empty()) return {};
    using Real = double BioBasicRefinementInfo::*;
    using Top = double BioRefinementInfo::*;
    const auto some_basic = [&](Real f) {
      return std::any_of(refs.begin(), refs.end(), [&](const BioRefinementInfo& r) { return !std::isnan(r.basic.*f); });
    };
    const auto some_top = [&](Top f) {
      return std::any_of(refs.begin(), refs.end(), [&](const BioRefinementInfo& r) { return !std::isnan(r.*f); });
    };
    const bool has_free_count = std::any_of(refs.begin(), refs.end(),
                                            [](const BioRefinementInfo& r) { return r.basic.rfree_set_count != -1; });
    const bool has_cv = std::any_of(refs.begin(), refs.end(),
                                    [](const BioRefinementInfo& r) { return !r.cross_validation_method.empty(); });
    const bool has_rfree_sel = std::any_of(refs.begin(), refs.end(),
                                           [](const BioRefinementInfo& r) { return !r.rfree_selection_method.empty(); });
    const bool has_aniso =
        std::any_of(refs.begin(), refs.end(), [](const BioRefinementInfo& r) { return !std::isnan(r.aniso_b[0]); });

    std::vector<std::string_view> names{"entry_id",          "pdbx_refine_id",        "ls_d_res_high",
                                        "ls_d_res_low",      "ls_percent_reflns_obs", "ls_number_reflns_obs",
                                        "ls_number_reflns_R_work"};
    struct BasicCol {
      std::string_view name;
      Real field;
    };
    struct TopCol {
      std::string_view name;
      Top field;
    };
    const BasicCol r_cols[] = {{"ls_R_factor_obs", &BioBasicRefinementInfo::r_all},
                               {"ls_R_factor_R_work", &BioBasicRefinementInfo::r_work},
                               {"ls_R_factor_R_free", &BioBasicRefinementInfo::r_free}};
    const TopCol dpi_cols[] = {{"pdbx_overall_SU_R_Blow_DPI", &BioRefinementInfo::dpi_blow_r},
                               {"pdbx_overall_SU_R_free_Blow_DPI", &BioRefinementInfo::dpi_blow_rfree},
                               {"overall_SU_R_Cruickshank_DPI", &BioRefinementInfo::dpi_cruickshank_r},
                               {"pdbx_overall_SU_R_free_Cruickshank_DPI", &BioRefinementInfo::dpi_cruickshank_rfree}};
    const BasicCol cc_cols[] = {{"correlation_coeff_Fo_to_Fc", &BioBasicRefinementInfo::cc_fo_fc_work},
                                {"correlation_coeff_Fo_to_Fc_free", &BioBasicRefinementInfo::cc_fo_fc_free},
                                {"pdbx_average_fsc_work", &BioBasicRefinementInfo::fsc_work},
                                {"pdbx_average_fsc_free", &BioBasicRefinementInfo::fsc_free},
                                {"correlation_coeff_I_to_Fcsqd_work", &BioBasicRefinementInfo::cc_intensity_work},
                                {"correlation_coeff_I_to_Fcsqd_free", &BioBasicRefinementInfo::cc_intensity_free}};
    if (has_free_count) names.push_back("ls_number_reflns_R_free");
    bool r_present[3], dpi_present[4], cc_present[6];
    for (std::size_t i = 0; i < 3; ++i)
      if ((r_present[i] = some_basic(r_cols[i].field))) names.push_back(r_cols[i].name);
    if (has_cv) names.push_back("pdbx_ls_cross_valid_method");
    if (has_rfree_sel) names.push_back("pdbx_R_Free_selection_details");
    const bool has_mean_b = some_top(&BioRefinementInfo::mean_b);
    if (has_mean_b) names.push_back("B_iso_mean");
    if (has_aniso)
      for (std::string_view n : {"aniso_B[1][1]", "aniso_B[2][2]", "aniso_B[3][3]", "aniso_B[1][2]", "aniso_B[1][3]",
                                 "aniso_B[2][3]"})
        names.push_back(n);
    for (std::size_t i = 0; i < 4; ++i)
      if ((dpi_present[i] = some_top(dpi_cols[i].field))) names.push_back(dpi_cols[i].name);
    for (std::size_t i = 0; i < 6; ++i)
      if ((cc_present[i] = some_basic(cc_cols[i].field))) names.push_back(cc_cols[i].name);
    if (!m.solved_by.empty()) names.push_back("pdbx_method_to_determine_struct");
    if (!m.starting_model.empty()) names.push_back("pdbx_starting_model");

    std::vector<std::vector<std::string>> rows, analyze, restraints, shells;
    for (const BioRefinementInfo& r : refs) {
      const std::string refine_id = mmcif_text_token(r.id);
      const auto counts = refine_counts(r.basic, ".", ".");
      std::vector<std::string> row{entry_id_,
                                   refine_id,
                                   real_or(r.basic.resolution_high, "."),
                                   real_or(r.basic.resolution_low, "."),
                                   real_or(r.basic.completeness, "."),
                                   counts[0],
                                   counts[1]};
      if (has_free_count) row.push_back(counts[2]);
      for (std::size_t i = 0; i < 3; ++i)
        if (r_present[i]) row.push_back(real_or(r.basic.*r_cols[i].field, "?"));
      if (has_cv) row.push_back(or_question(r.cross_validation_method));
      if (has_rfree_sel) row.push_back(or_question(r.rfree_selection_method));
      if (has_mean_b) row.push_back(real_or(r.mean_b, "?"));
      if (has_aniso)
        for (const double v : r.aniso_b) row.push_back(real_or(v, "?"));
      for (std::size_t i = 0; i < 4; ++i)
        if (dpi_present[i]) row.push_back(real_or(r.*dpi_cols[i].field, "?"));
      for (std::size_t i = 0; i < 6; ++i)
        if (cc_present[i]) row.push_back(real_or(r.basic.*cc_cols[i].field, "?"));
      if (!m.solved_by.empty()) row.push_back(or_question(m.solved_by));
      if (!m.starting_model.empty()) row.push_back(or_question(m.starting_model));
      rows.push_back(std::move(row));
      if (!std::isnan(r.luzzati_error)) analyze.push_back({entry_id_, refine_id, mmcif_real(r.luzzati_error)});
      for (const BioRefinementRestraint& x : r.restr_stats)
        restraints.push_back({refine_id, mmcif_text_token(x.name), count_or(x.count, "?"), real_or(x.weight, "?"),
                              or_question(x.function), real_or(x.dev_ideal, "?")});
    }
    // The optional pairs of the shell loop: present when any bin of any refinement has either value.
    const std::pair<Real, Real> shell_pairs[] = {
        {&BioBasicRefinementInfo::fsc_work, &BioBasicRefinementInfo::fsc_free},
        {&BioBasicRefinementInfo::cc_fo_fc_work, &BioBasicRefinementInfo::cc_fo_fc_free},
        {&BioBasicRefinementInfo::cc_intensity_work, &BioBasicRefinementInfo::cc_intensity_free}};
    const std::array<std::string_view, 2> shell_pair_names[] = {
        {"pdbx_fsc_work", "pdbx_fsc_free"},
        {"correlation_coeff_Fo_to_Fc", "correlation_coeff_Fo_to_Fc_free"},
        {"correlation_coeff_I_to_Fcsqd_work", "correlation_coeff_I_to_Fcsqd_free"}};
    bool pair_present[3] = {false, false, false};
    for (const BioRefinementInfo& r : refs)
      for (const BioBasicRefinementInfo& b : r.bins)
        for (std::size_t i = 0; i < 3; ++i)
          pair_present[i] = pair_present[i] || !std::isnan(b.*shell_pairs[i].first) || !std::isnan(b.*shell_pairs[i].second);
    std::vector<std::string_view> shell_names{"pdbx_refine_id",       "d_res_high",      "d_res_low",
                                              "percent_reflns_obs",   "number_reflns_obs", "number_reflns_R_work",
                                              "number_reflns_R_free", "R_factor_obs",    "R_factor_R_work",
                                              "R_factor_R_free"};
    for (std::size_t i = 0; i < 3; ++i)
      if (pair_present[i]) shell_names.insert(shell_names.end(), shell_pair_names[i].begin(), shell_pair_names[i].end());
    for (const BioRefinementInfo& r : refs) {
      const std::string refine_id = mmcif_text_token(r.id);
      for (const BioBasicRefinementInfo& b : r.bins) {
        const auto counts = refine_counts(b, "?", "?");
        std::vector<std::string> row{refine_id,          real_or(b.resolution_high, "."), real_or(b.resolution_low, "?"),
                                     real_or(b.completeness, "?"), counts[0], counts[1], counts[2],
                                     real_or(b.r_all, "?"), real_or(b.r_work, "?"), real_or(b.r_free, "?")};
        for (std::size_t i = 0; i < 3; ++i)
          if (pair_present[i]) {
            row.push_back(real_or(b.*shell_pairs[i].first, "?"));
            row.push_back(real_or(b.*shell_pairs[i].second, "?"));
          }
        shells.push_back(std::move(row));
      }
    }
    QM_TRY_VOID(mmcif_loop(block_, "_refine.", names, std::move(rows)));
    constexpr std::array<std::string_view, 3> analyze_names{"entry_id", "pdbx_refine_id",
                                                            "Luzzati_coordinate_error_obs"};
    QM_TRY_VOID(mmcif_loop(block_, "_refine_analyze.", analyze_names, std::move(analyze)));
    constexpr std::array<std::string_view, 6> restr_names{"pdbx_refine_id", "type", "number", "weight",
                                                          "pdbx_restraint_function", "dev_ideal"};
    QM_TRY_VOID(mmcif_loop(block_, "_refine_ls_restr.", restr_names, std::move(restraints)));
    return mmcif_loop(block_, "_refine_ls_shell.", shell_names, std::move(shells));
  }

  // ---- title and keywords ---------------------------------------------------------------------

  void title_keywords() {
    const auto& info = s_.source_state().info;
    if (const auto title = info.find("_struct.title"); title != info.end()) {
      block_.set_pair("_struct.entry_id", entry_id_, "_struct.");
      block_.set_pair("_struct.title", mmcif_text_token(title->second), "_struct.");
    }
    const auto kw = info.find("_struct_keywords.pdbx_keywords");
    const auto text = info.find("_struct_keywords.text");
    if (kw == info.end() && text == info.end()) return;
    constexpr std::string_view cat = "_struct_keywords.";
    block_.set_pair("_struct_keywords.entry_id", entry_id_, cat);
    if (kw != info.end()) block_.set_pair(kw->first, mmcif_text_token(kw->second), cat);
    if (text != info.end()) block_.set_pair(text->first, mmcif_text_token(text->second), cat);
  }

  // ---- NCS, ORIGX ----------------------------------------------------------------------------

  Result<void, BioMmcifWriteError> ncs() {
    const auto& ops = s_.ncs_operators();
    if (ops.empty()) return {};
    std::vector<std::vector<std::string>> rows;
    if (const auto identity = ncs_oper_identity_id(s_.source_state())) {
      const bool listed =
          std::any_of(ops.begin(), ops.end(), [&](const BioNcsOperator& op) { return op.id == *identity; });
      if (!listed) {
        std::vector<std::string> row{mmcif_text_token(*identity), "given"};
        push_transform(row, BioTransform{});
        rows.push_back(std::move(row));
      }
    }
    for (const BioNcsOperator& op : ops) {
      std::vector<std::string> row{mmcif_text_token(op.id), op.given ? "given" : "generate"};
      push_transform(row, op.transform);
      rows.push_back(std::move(row));
    }
    std::vector<std::string_view> names{"id", "code"};
    names.insert(names.end(), k_transform_names.begin(), k_transform_names.end());
    return mmcif_loop(block_, "_struct_ncs_oper.", names, std::move(rows));
  }

  [[nodiscard]] bool has_origx() const noexcept {
    return s_.source_state().has_origx && !(s_.source_state().origx == BioTransform{});
  }

  void origx() {
    if (!has_origx()) return;
    constexpr std::string_view cat = "_database_PDB_matrix.";
    const BioTransform& t = s_.source_state().origx;
    block_.set_pair("_database_PDB_matrix.entry_id", entry_id_, cat);
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c)
        block_.set_pair("_database_PDB_matrix.origx[" + std::to_string(r + 1) + "][" + std::to_string(c + 1) + "]",
                        mmcif_real(t.matrix[r][c]), cat);
    for (std::size_t r = 0; r < 3; ++r)
      block_.set_pair("_database_PDB_matrix.origx_vector[" + std::to_string(r + 1) + "]", mmcif_real(t.translation[r]),
                      cat);
  }

  // ---- residue and atom references -----------------------------------------------------------

  // The residue (and atom) an address names in a model, or nothing.
  Result<std::optional<AtomAddressMatch>, BioMmcifWriteError> resolve(const AtomAddress& address,
                                                                      BioModelId model = 0) const {
    auto found = find_atom_by_address(s_, model, address, true);
    if (!found) return fail(BioMmcifWriteError::Structure{std::move(found).error()});
    return *found;
  }

  [[nodiscard]] std::string auth_seq_text(const BioResidueRow& r) const {
    const bool has = r.source.seq_id && r.source.seq_id->seq_num != k_missing_seq_num;
    return has ? mmcif_int_text(r.source.seq_id->seq_num) : std::string("?");
  }

  // auth_asym_id, label_asym_id, label_comp_id, label_seq_id, auth_seq_id, PDB_ins_code.
  [[nodiscard]] std::array<std::string, 6> residue_columns(BioResidueId index) const {
    const BioResidueRow& r = s_.residues()[index];
    const BioChainRow& chain = s_.chains()[r.chain_id];
    return {mmcif_text_token(chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view()),
            or_dot(r.source.subchain_id.value_or("")),
            mmcif_text_token(name_text(r.name.raw())),
            r.source.label_seq_id ? mmcif_int_text(*r.source.label_seq_id) : std::string("?"),
            auth_seq_text(r),
            char_or(r.source.seq_id ? r.source.seq_id->ins_code : std::nullopt, "?")};
  }

  // label_asym_id, label_comp_id, label_seq_id, label_atom_id, alt id, auth_asym_id, auth_seq_id,
  // PDB_ins_code: the label texts from the structure, the chain and insertion code as recorded.
  [[nodiscard]] std::array<std::string, 8> partner_columns(const AtomAddressMatch& m, const AtomAddress& address) const {
    const BioResidueRow& r = s_.residues()[m.residue];
    const BioAtomRow* atom = m.atom ? &s_.atoms()[*m.atom] : nullptr;
    return {or_dot(r.source.subchain_id.value_or("")),
            mmcif_text_token(name_text(r.name.raw())),
            r.source.label_seq_id ? mmcif_int_text(*r.source.label_seq_id) : std::string("."),
            atom ? mmcif_text_token(name_text(atom->name.raw())) : std::string("?"),
            atom ? char_or(atom->altloc, "?") : std::string("?"),
            mmcif_text_token(address.chain_name.raw()),
            auth_seq_text(r),
            char_or(address.residue.insertion_code, "?")};
  }

  // ---- secondary structure -------------------------------------------------------------------

  Result<void, BioMmcifWriteError> helices() {
    if (s_.helices().empty()) return {};
    std::vector<std::vector<std::string>> rows;
    for (const BioHelix& h : s_.helices()) {
      QM_TRY(const auto begin, resolve(h.start));
      QM_TRY(const auto end, resolve(h.end));
      if (!begin || !end) continue;
      std::vector<std::string> row{"HELX_P", "H" + mmcif_int_text(static_cast<std::int64_t>(rows.size() + 1))};
      for (std::string& t : residue_columns(begin->residue)) row.push_back(std::move(t));
      for (std::string& t : residue_columns(end->residue)) row.push_back(std::move(t));
      row.push_back(mmcif_int_text(static_cast<std::int64_t>(h.pdb_helix_class)));
      row.push_back(count_or(h.length, "?"));
      rows.push_back(std::move(row));
    }
    const bool any = !rows.empty();
    constexpr std::array<std::string_view, 16> names{
        "conf_type_id",     "id",
        "beg_auth_asym_id", "beg_label_asym_id", "beg_label_comp_id", "beg_label_seq_id", "beg_auth_seq_id",
        "pdbx_beg_PDB_ins_code",
        "end_auth_asym_id", "end_label_asym_id", "end_label_comp_id", "end_label_seq_id", "end_auth_seq_id",
        "pdbx_end_PDB_ins_code",
        "pdbx_PDB_helix_class", "pdbx_PDB_helix_length"};
    QM_TRY_VOID(mmcif_loop(block_, "_struct_conf.", names, std::move(rows)));
    if (any) block_.set_pair("_struct_conf_type.id", "HELX_P");
    return {};
  }

  Result<void, BioMmcifWriteError> sheets() {
    if (s_.sheets().empty()) return {};
    std::vector<std::vector<std::string>> sheet_rows, order_rows, range_rows, hbond_rows;
    for (const BioSheet& sheet : s_.sheets()) {
      const std::string id = or_dot(sheet.name);
      sheet_rows.push_back({id, mmcif_int_text(static_cast<std::int64_t>(sheet.strands.size()))});
      for (std::size_t k = 1; k < sheet.strands.size(); ++k) {
        const std::int32_t sense = sheet.strands[k].sense;
        if (sense == 0) continue;
        order_rows.push_back({id, mmcif_int_text(static_cast<std::int64_t>(k)),
                              mmcif_int_text(static_cast<std::int64_t>(k + 1)), sense > 0 ? "parallel" : "anti-parallel"});
      }
      for (std::size_t k = 0; k < sheet.strands.size(); ++k) {
        const BioStrand& strand = sheet.strands[k];
        QM_TRY(const auto begin, resolve(strand.start));
        QM_TRY(const auto end, resolve(strand.end));
        if (!begin || !end) continue;
        std::vector<std::string> row{id, mmcif_int_text(static_cast<std::int64_t>(k + 1))};
        for (std::string& t : residue_columns(begin->residue)) row.push_back(std::move(t));
        for (std::string& t : residue_columns(end->residue)) row.push_back(std::move(t));
        range_rows.push_back(std::move(row));
      }
      for (std::size_t k = 1; k < sheet.strands.size(); ++k) {
        const BioStrand& strand = sheet.strands[k];
        if (strand.hbond_atom2.logical_atom_name.empty()) continue;
        QM_TRY(const auto first, resolve(strand.hbond_atom1));
        if (!first) continue;
        QM_TRY(const auto second, resolve(strand.hbond_atom2));
        if (!second) continue;
        std::vector<std::string> row{id, mmcif_int_text(static_cast<std::int64_t>(k)),
                                     mmcif_int_text(static_cast<std::int64_t>(k + 1))};
        for (std::string& t : residue_columns(first->residue)) row.push_back(std::move(t));
        row.push_back(mmcif_text_token(strand.hbond_atom1.logical_atom_name));
        for (std::string& t : residue_columns(second->residue)) row.push_back(std::move(t));
        row.push_back(mmcif_text_token(strand.hbond_atom2.logical_atom_name));
        hbond_rows.push_back(std::move(row));
      }
    }
    constexpr std::array<std::string_view, 2> sheet_names{"id", "number_strands"};
    QM_TRY_VOID(mmcif_loop(block_, "_struct_sheet.", sheet_names, std::move(sheet_rows)));
    constexpr std::array<std::string_view, 4> order_names{"sheet_id", "range_id_1", "range_id_2", "sense"};
    QM_TRY_VOID(mmcif_loop(block_, "_struct_sheet_order.", order_names, std::move(order_rows)));
    constexpr std::array<std::string_view, 14> range_names{
        "sheet_id",         "id",
        "beg_auth_asym_id", "beg_label_asym_id", "beg_label_comp_id", "beg_label_seq_id", "beg_auth_seq_id",
        "pdbx_beg_PDB_ins_code",
        "end_auth_asym_id", "end_label_asym_id", "end_label_comp_id", "end_label_seq_id", "end_auth_seq_id",
        "pdbx_end_PDB_ins_code"};
    QM_TRY_VOID(mmcif_loop(block_, "_struct_sheet_range.", range_names, std::move(range_rows)));
    constexpr std::array<std::string_view, 17> hbond_names{
        "sheet_id",           "range_id_1",           "range_id_2",           "range_1_auth_asym_id",
        "range_1_label_asym_id", "range_1_label_comp_id", "range_1_label_seq_id", "range_1_auth_seq_id",
        "range_1_PDB_ins_code", "range_1_label_atom_id", "range_2_auth_asym_id", "range_2_label_asym_id",
        "range_2_label_comp_id", "range_2_label_seq_id", "range_2_auth_seq_id",  "range_2_PDB_ins_code",
        "range_2_label_atom_id"};
    return mmcif_loop(block_, "_pdbx_struct_sheet_hbond.", hbond_names, std::move(hbond_rows));
  }

  // ---- connections, cis peptides, modified residues ------------------------------------------

  static std::string_view connection_kind_text(BioConnectionKind k) {
    switch (k) {
      case BioConnectionKind::Covale: return "covale";
      case BioConnectionKind::Disulf: return "disulf";
      case BioConnectionKind::Hydrog: return "hydrog";
      case BioConnectionKind::MetalC: return "metalc";
      case BioConnectionKind::Unknown: break;
    }
    return ".";
  }

  // "k_abc" with the shifts as single digits around 5, or "k_a_b_c" when one does not fit.
  static std::string symmetry_code(std::int32_t op, const std::array<std::int32_t, 3>& shift) {
    std::string out = mmcif_int_text(std::int64_t{op} + 1) + "_";
    const bool digits = std::all_of(shift.begin(), shift.end(), [](std::int32_t v) { return v >= -5 && v <= 4; });
    for (std::size_t i = 0; i < 3; ++i) {
      if (!digits && i > 0) out += '_';
      out += mmcif_int_text(std::int64_t{5} + shift[i]);
    }
    return out;
  }

  Result<void, BioMmcifWriteError> connections() {
    const auto& conns = s_.connections();
    const bool link_column =
        std::any_of(conns.begin(), conns.end(), [](const BioConnection& c) { return !c.link_id.empty(); });
    const BioCrystalInfo placeholder{};
    const BioCrystalInfo& crystal = s_.crystal() ? *s_.crystal() : placeholder;
    std::vector<std::vector<std::string>> rows;
    std::array<bool, 4> used{};
    for (const BioConnection& c : conns) {
      QM_TRY(const auto one, resolve(c.partner1));
      QM_TRY(const auto two, resolve(c.partner2));
      if (!one || !two) continue;
      // Without both atoms, or without any image the connection allows, there is no place to name.
      std::string symmetry = "?", distance = "?";
      if (one->atom && two->atom) {
        const auto& positions = s_.coordinates().positions;
        const NearestImage image =
            nearest_image_distance(crystal, positions[*one->atom], positions[*two->atom], c.asu);
        if (std::isfinite(image.dist_sq)) {
          symmetry = symmetry_code(image.sym_idx, image.pbc_shift);
          const double d = std::sqrt(image.dist_sq);
          distance = d < 1e8 ? io::format_fixed(d, 4) : io::format_cif_general(d, 6);
        }
      }
      std::vector<std::string> row{or_question(c.name), std::string(connection_kind_text(c.kind))};
      for (std::string& t : partner_columns(*one, c.partner1)) row.push_back(std::move(t));
      row.emplace_back("1_555");
      for (std::string& t : partner_columns(*two, c.partner2)) row.push_back(std::move(t));
      row.push_back(std::move(symmetry));
      row.emplace_back("?");
      row.push_back(std::move(distance));
      if (link_column) row.push_back(or_question(c.link_id));
      rows.push_back(std::move(row));
      if (c.kind != BioConnectionKind::Unknown) used[static_cast<std::size_t>(c.kind)] = true;
    }
    std::vector<std::string_view> names{
        "id",                       "conn_type_id",           "ptnr1_label_asym_id",     "ptnr1_label_comp_id",
        "ptnr1_label_seq_id",       "ptnr1_label_atom_id",    "pdbx_ptnr1_label_alt_id", "ptnr1_auth_asym_id",
        "ptnr1_auth_seq_id",        "pdbx_ptnr1_PDB_ins_code", "ptnr1_symmetry",         "ptnr2_label_asym_id",
        "ptnr2_label_comp_id",      "ptnr2_label_seq_id",     "ptnr2_label_atom_id",     "pdbx_ptnr2_label_alt_id",
        "ptnr2_auth_asym_id",       "ptnr2_auth_seq_id",      "pdbx_ptnr2_PDB_ins_code", "ptnr2_symmetry",
        "details",                  "pdbx_dist_value"};
    if (link_column) names.push_back("ccp4_link_id");
    QM_TRY_VOID(mmcif_loop(block_, "_struct_conn.", names, std::move(rows)));
    std::vector<std::vector<std::string>> types;
    for (std::size_t k = 0; k < used.size(); ++k)
      if (used[k]) types.push_back({std::string(connection_kind_text(static_cast<BioConnectionKind>(k)))});
    constexpr std::array<std::string_view, 1> type_names{"id"};
    return mmcif_loop(block_, "_struct_conn_type.", type_names, std::move(types));
  }

  Result<void, BioMmcifWriteError> cis_peptides() {
    std::vector<std::vector<std::string>> rows;
    const auto& models = s_.models();
    for (const BioCisPep& cp : s_.cispeps()) {
      std::size_t model = 0;
      if (models.size() >= 2) {
        model = models.size();
        for (std::size_t i = 0; i < models.size(); ++i)
          if (models[i].source_model_number == cp.model_num) {
            model = i;
            break;
          }
        if (model == models.size()) continue;
      }
      QM_TRY(const auto c, resolve(cp.partner_c, static_cast<BioModelId>(model)));
      QM_TRY(const auto n, resolve(cp.partner_n, static_cast<BioModelId>(model)));
      if (!c || !n) continue;
      const auto pc = partner_columns(*c, cp.partner_c);
      const auto pn = partner_columns(*n, cp.partner_n);
      const auto number = [](const AtomAddress& a) {
        return a.residue.sequence_number ? mmcif_int_text(*a.residue.sequence_number) : std::string("?");
      };
      rows.push_back({mmcif_int_text(static_cast<std::int64_t>(rows.size() + 1)),
                      mmcif_int_text(models[model].source_model_number.value_or(0)), pc[0], pc[2], pc[1], pc[5],
                      number(cp.partner_c), pc[7], pn[0], pn[2], pn[1], pn[5], number(cp.partner_n), pn[7],
                      char_or(cp.only_altloc, "."), real_or(cp.reported_angle, "?")});
    }
    if (rows.empty()) return {};
    constexpr std::array<std::string_view, 16> names{
        "pdbx_id",           "pdbx_PDB_model_num",  "label_asym_id",        "label_seq_id",
        "label_comp_id",     "auth_asym_id",        "auth_seq_id",          "pdbx_PDB_ins_code",
        "pdbx_label_asym_id_2", "pdbx_label_seq_id_2", "pdbx_label_comp_id_2", "pdbx_auth_asym_id_2",
        "pdbx_auth_seq_id_2", "pdbx_PDB_ins_code_2", "label_alt_id",        "pdbx_omega_angle"};
    return mmcif_loop(block_, "_struct_mon_prot_cis.", names, std::move(rows));
  }

  Result<void, BioMmcifWriteError> modified_residues() {
    const auto& mods = s_.mod_residues();
    if (mods.empty()) return {};
    const bool mod_column = std::any_of(mods.begin(), mods.end(), [](const BioModRes& m) { return !m.mod_id.empty(); });
    std::vector<std::vector<std::string>> rows;
    for (const BioModRes& m : mods) {
      const std::string_view name = name_text(m.res_id.name.raw());
      std::vector<std::string> row{mmcif_int_text(static_cast<std::int64_t>(rows.size() + 1)),
                                   mmcif_text_token(m.chain_name.raw()),
                                   m.res_id.sequence_number ? mmcif_int_text(*m.res_id.sequence_number) : "?",
                                   char_or(m.res_id.insertion_code, "?"),
                                   or_dot(name),
                                   or_question(name),
                                   or_question(m.parent_comp_id),
                                   or_question(m.details)};
      if (mod_column) row.push_back(or_question(m.mod_id));
      rows.push_back(std::move(row));
    }
    std::vector<std::string_view> names{"id",           "auth_asym_id",  "auth_seq_id",    "PDB_ins_code",
                                        "auth_comp_id", "label_comp_id", "parent_comp_id", "details"};
    if (mod_column) names.push_back("ccp4_mod_id");
    return mmcif_loop(block_, "_pdbx_struct_mod_residue.", names, std::move(rows));
  }

  // ---- fractional transform, polymer sequence ------------------------------------------------

  void scale() {
    const auto& crystal = s_.crystal();
    if (!has_origx() && !(crystal && crystal->explicit_matrices)) return;
    const BioTransform f = crystal ? crystal->fractional : BioTransform{};
    constexpr std::string_view cat = "_atom_sites.";
    block_.set_pair("_atom_sites.entry_id", entry_id_, cat);
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c)
        block_.set_pair("_atom_sites.fract_transf_matrix[" + std::to_string(r + 1) + "][" + std::to_string(c + 1) + "]",
                        mmcif_real(f.matrix[r][c]), cat);
      block_.set_pair("_atom_sites.fract_transf_vector[" + std::to_string(r + 1) + "]", mmcif_real(f.translation[r]),
                      cat);
    }
  }

  Result<void, BioMmcifWriteError> entity_poly_seq() {
    std::vector<std::vector<std::string>> rows;
    for (const BioEntityRow& e : s_.entities()) {
      if (e.kind != EntityKind::Polymer) continue;
      const std::string id = mmcif_text_token(e.source.source_entity_id);
      std::int64_t num = 0;
      for (const std::string& position : e.full_sequence) {
        const std::string n = mmcif_int_text(++num);
        const bool several = position.find(',') != std::string::npos;
        const std::string hetero = several ? "y" : e.reflects_microhetero ? "n" : "?";
        std::string_view rest = position;
        for (;;) {
          const std::size_t cut = rest.find(',');
          // An empty piece (",," or a trailing comma) is no monomer name: it is written unknown.
          rows.push_back({id, n, or_question(rest.substr(0, cut)), hetero});
          if (cut == std::string_view::npos) break;
          rest.remove_prefix(cut + 1);
        }
      }
    }
    constexpr std::array<std::string_view, 4> names{"entity_id", "num", "mon_id", "hetero"};
    return mmcif_loop(block_, "_entity_poly_seq.", names, std::move(rows));
  }

  const BioStructure& s_;
  const BioMmcifWriteParams& p_;
  CifBlock& block_;
  std::string entry_id_;
};

}  // namespace

Result<std::string, BioMmcifWriteError> write_mmcif_structure(const BioStructure& s, const BioMmcifWriteParams& params) {
  io::CifDoc doc;
  doc.blocks.emplace_back();
  if (!s.models().empty()) QM_TRY_VOID(MmcifBlockWriter(s, params, doc.blocks.front()).run());
  io::CifWriteOptions options;
  options.align_pairs = params.align_pairs;
  options.align_loops = params.align_loops;
  options.prefer_pairs = params.prefer_pairs;
  options.compact = params.compact;
  options.misuse_hash = params.misuse_hash;
  auto text = io::write_cif_document(doc, options);
  if (!text) return fail(mmcif_cif_error(std::move(text).error()));
  return *std::move(text);
}

Result<void, BioMmcifWriteError> write_mmcif_file(const BioStructure& s, const BioMmcifWriteParams& params,
                                                  const std::string& path) {
  QM_TRY(const std::string text, write_mmcif_structure(s, params));
  auto written = platform::replace_file(path, text);
  if (!written) {
    const platform::IoFailure& f = written.error();
    return fail(BioMmcifWriteError::FileWrite{path, errors::OsError{f.code, f.message()}});
  }
  return {};
}

}  // namespace quillmere::bio
