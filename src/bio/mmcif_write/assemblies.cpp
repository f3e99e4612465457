// The assembly and symmetry blocks: the biological assemblies with their operators, the NCS
// operators, ORIGX and the fractional transform.
#include <algorithm>
#include <cmath>

#include "mmcif_write/block_writer.hpp"

namespace quillmere::bio::mmcif_write {

namespace {

// Writes the assemblies with their operators, the NCS operators, ORIGX and the fractional
// transform. assemblies() fills four tables in one pass, with oligomeric_count_of deriving a count
// when none is recorded and generator_asyms naming the subchains each generator covers. Operators
// are pooled over all assemblies, and generator rows refer to them by number. origx() and scale()
// write single values instead of loops, and both depend on has_origx().
std::int32_t oligomeric_count_of(const BioAssembly& a, std::string_view lower) {
  if (a.oligomeric_count != 0) return a.oligomeric_count;
  static constexpr std::array<std::string_view, 20> prefixes{
      "mono",      "di",       "tri",       "tetra",    "penta",    "hexa",    "hepta",
      "octa",      "nona",     "deca",      "undeca",   "dodeca",   "trideca", "tetradeca",
      "pentadeca", "hexadeca", "heptadeca", "octadeca", "nonadeca", "eicosa"};
  // The length test asks for exactly five characters after the prefix, as in "dimeric", which
  // gives 2. It also keeps "tetradecameric" from matching "tetra": the word has 14 characters,
  // which fits only "tetradeca" and gives 14.
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    if (lower.size() == prefixes[i].size() + 5 && lower.starts_with(prefixes[i]))
      return static_cast<std::int32_t>(i + 1);
  // Without a matching word, a number at the start is used after any white space (character codes
  // 9 to 13 and the space). "24-meric" gives 24, and text without leading digits gives 0.
  std::size_t k = 0;
  while (k < lower.size() && (lower[k] == ' ' || (lower[k] >= 9 && lower[k] <= 13))) ++k;
  // The loop stops once the value passes the 32-bit range, so the 64-bit sum cannot overflow
  // however many digits follow.
  std::int64_t n = 0;
  while (k < lower.size() && lower[k] >= '0' && lower[k] <= '9' && n <= INT32_MAX) n = n * 10 + (lower[k++] - '0');
  // A count past the 32-bit range is no count at all.
  return n > INT32_MAX ? 0 : static_cast<std::int32_t>(n);
}

// Relies on a default-built transform being the identity.
bool is_identity(const BioTransform& t) { return t == BioTransform{}; }

}  // namespace

Result<void, BioMmcifWriteError> MmcifBlockWriter::assemblies() {
  if (s_.assemblies().empty()) return {};
  std::vector<std::vector<std::string>> asm_rows, prop_rows, gen_rows, oper_rows;
  // Kept outside the assembly loop so that assemblies share operators. An operator's id is its
  // position here plus one, so entries must not be reordered or removed.
  std::vector<BioTransform> distinct;
  for (const BioAssembly& a : s_.assemblies()) {
    std::string details;
    // The author and software flags take precedence, and the special kind is used only when
    // neither is set.
    if (a.author_determined && a.software_determined)
      details = "author_and_software_defined_assembly";
    else if (a.author_determined)
      details = "author_defined_assembly";
    else if (a.software_determined)
      details = "software_defined_assembly";
    else {
      // These texts carry their own quotes because details goes into the row without passing
      // through mmcif_text_token.
      switch (a.special_kind) {
        case BioAssemblySpecialKind::CompleteIcosahedral:
          details = "'complete icosahedral assembly'";
          break;
        case BioAssemblySpecialKind::RepresentativeHelical:
          details = "'representative helical assembly'";
          break;
        case BioAssemblySpecialKind::CompletePoint:
          details = "'complete point assembly'";
          break;
        case BioAssemblySpecialKind::NotApplicable:
          details = "?";
          break;
      }
    }
    // Lowercase is needed for the prefix match, and the lowered text is also what gets written.
    std::string lower = a.oligomeric_details;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::int32_t count = oligomeric_count_of(a, lower);
    const std::string id = mmcif_text_token(a.name);
    asm_rows.push_back({id, details, a.software_name.empty() ? "?" : mmcif_text_token(a.software_name),
                        lower.empty() ? "?" : mmcif_text_token(lower), count != 0 ? mmcif_int_text(count) : "?"});
    // NaN marks a value that was not recorded and gives no row, while a recorded zero is written.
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
        // Transforms within 1e-9 count as the same operator. If assembly 1 uses the identity and a
        // rotation, they become 1 and 2, and a second assembly with only that rotation gets the
        // expression "2" and adds no operator row.
        for (std::size_t i = 0; i < distinct.size(); ++i)
          if (distinct[i].approx(op.transform, 1e-9)) {
            found = i;
            break;
          }
        if (found == distinct.size()) {
          distinct.push_back(op.transform);
          std::string type;
          // The type is settled by the first assembly that uses the operator. Later uses only
          // refer to its number, even if their own flags would give another type.
          if (op.operator_type && !op.operator_type->empty())
            type = mmcif_text_token(*op.operator_type);
          else if (is_identity(op.transform))
            type = "'identity operation'";
          else if (a.author_determined || a.software_determined)
            type = "'crystal symmetry operation'";
          else
            type = ".";
          std::vector<std::string> row{mmcif_int_text(static_cast<std::int64_t>(distinct.size())), type};
          // Each matrix row is followed by its vector component, the order in which oper_names
          // lists them.
          for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c) row.push_back(mmcif_real(op.transform.matrix[r][c]));
            row.push_back(mmcif_real(op.transform.translation[r]));
          }
          oper_rows.push_back(std::move(row));
        }
        if (!expression.empty()) expression += ',';
        expression += mmcif_int_text(static_cast<std::int64_t>(found + 1));
      }
      // A generator without operators still gets its row, with "." as the expression.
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
      "id",           "type",         "matrix[1][1]", "matrix[1][2]", "matrix[1][3]", "vector[1]",    "matrix[2][1]",
      "matrix[2][2]", "matrix[2][3]", "vector[2]",    "matrix[3][1]", "matrix[3][2]", "matrix[3][3]", "vector[3]"};
  return mmcif_loop(block_, "_pdbx_struct_oper_list.", oper_names, std::move(oper_rows));
}

// The generator's subchains, else those of the first model's chains it names.
Result<std::string, BioMmcifWriteError> MmcifBlockWriter::generator_asyms(const BioAssemblyGenerator& g) const {
  std::string out;
  for (const std::string& sub : g.subchains) {
    if (!out.empty()) out += ',';
    out += sub;
  }
  // The chains are consulted only when the generator's own subchains give no text.
  if (out.empty() && !s_.models().empty()) {
    const BioChainRow* chain_now = nullptr;
    std::string previous;
    bool any = false;
    QM_TRY_VOID(first_model_residues([&](const BioChainRow& chain, const BioResidueRow& r) {
      const std::string_view auth = chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view();
      if (std::find(g.chains.begin(), g.chains.end(), auth) == g.chains.end()) return;
      const std::string sub = r.source.subchain_id.value_or("");
      // Residues arrive one at a time, so a name is added only when the chain or subchain changes:
      // residues in A, A, B, B give "A,B".
      if (&chain == chain_now && sub == previous) return;
      chain_now = &chain;
      previous = sub;
      // An empty subchain id can leave the text empty after the first entry, so the flag, not the
      // text, decides whether a comma is due.
      if (any) out += ',';
      out += sub;
      any = true;
    }));
  }
  return out.empty() ? std::string("?") : mmcif_text_token(out);
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::ncs() {
  const auto& ops = s_.ncs_operators();
  if (ops.empty()) return {};
  std::vector<std::vector<std::string>> rows;
  if (const auto identity = ncs_oper_identity_id(s_.source_state())) {
    // The identity row goes first, marked "given", but only if no listed operator already has its
    // id, which would otherwise appear twice. Without any operators the method has returned before
    // this.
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
  // push_transform appends its cells after id and code, so the transform names must come last and
  // in its order.
  names.insert(names.end(), k_transform_names.begin(), k_transform_names.end());
  return mmcif_loop(block_, "_struct_ncs_oper.", names, std::move(rows));
}

bool MmcifBlockWriter::has_origx() const noexcept {
  // An ORIGX equal to the identity is treated like an absent one. scale() uses this answer too, so
  // a change here affects both categories.
  return s_.source_state().has_origx && !(s_.source_state().origx == BioTransform{});
}

void MmcifBlockWriter::origx() {
  if (!has_origx()) return;
  constexpr std::string_view cat = "_database_PDB_matrix.";
  const BioTransform& t = s_.source_state().origx;
  block_.set_pair("_database_PDB_matrix.entry_id", entry_id_, cat);
  // Item names count from 1, so r = 0 and c = 2 is written as origx[1][3].
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      block_.set_pair("_database_PDB_matrix.origx[" + std::to_string(r + 1) + "][" + std::to_string(c + 1) + "]",
                      mmcif_real(t.matrix[r][c]), cat);
  for (std::size_t r = 0; r < 3; ++r)
    block_.set_pair("_database_PDB_matrix.origx_vector[" + std::to_string(r + 1) + "]", mmcif_real(t.translation[r]),
                    cat);
}

void MmcifBlockWriter::scale() {
  const auto& crystal = s_.crystal();
  // The transform is written if the crystal's matrices were given explicitly, and also whenever
  // ORIGX is written.
  if (!has_origx() && !(crystal && crystal->explicit_matrices)) return;
  // ORIGX may be present without a crystal, and the default transform is then written.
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

}  // namespace quillmere::bio::mmcif_write
