// Biological assemblies: the operator list, assembly rows, their generators and properties.
#include <algorithm>
#include <map>

#include "mmcif/mmcif_staging.hpp"

namespace quillmere::bio::mmcif {

namespace {

using errors::MmcifAssemblyError;
using errors::MmcifOperationRangeError;

struct Operator {
  std::string id, type;
  BioTransform transform;
};

// One item of an operation expression: an id as written, or a range of numbers.
struct ExprItem {
  std::string id;
  bool is_range = false;
  std::int32_t first = 0, last = 0;
};

Result<std::int32_t, MmcifOperationRangeError> range_bound(std::string_view text, std::size_t at) {
  while (at < text.size() && is_cif_blank(text[at])) ++at;
  std::int64_t v = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    v = v * 10 + (text[at] - '0');
    if (v > std::numeric_limits<std::int32_t>::max())
      return fail(MmcifOperationRangeError::SourceUndefinedIntegerOverflow{});
  }
  return static_cast<std::int32_t>(v);
}

Result<std::vector<ExprItem>, MmcifOperationRangeError> parse_expression(std::string_view text) {
  std::size_t pos = 0, end = text.size();
  if (!text.empty() && text[0] == '(') {
    pos = 1;
    const std::size_t close = text.find(')');
    end = close == std::string_view::npos ? text.size() : close;
  }
  std::vector<ExprItem> items;
  while (true) {
    std::size_t item_end = text.find(',', pos);
    if (item_end == std::string_view::npos || item_end > end) item_end = end;
    const std::size_t dash = text.find('-', pos);
    if (dash != std::string_view::npos && dash < item_end) {
      QM_TRY(const std::int32_t first, range_bound(text, pos));
      QM_TRY(const std::int32_t last, range_bound(text, dash + 1));
      if (last == std::numeric_limits<std::int32_t>::max())
        return fail(MmcifOperationRangeError::SourceUndefinedRangeIncrement{});
      items.push_back(ExprItem{{}, true, first, last});
    } else {
      items.push_back(ExprItem{std::string(text.substr(pos, std::min(item_end, text.size()) - pos)), false, 0, 0});
    }
    if (item_end >= end) break;
    pos = item_end + 1;
  }
  return items;
}

}  // namespace

Result<std::vector<BioAssembly>, MmcifAssemblyError> read_mmcif_assemblies(const CifBlock& block) {
  auto cif = [](CifReadError e) { return MmcifAssemblyError::Cif{std::move(e)}; };
  auto prop = find_table(block, "_pdbx_struct_assembly_prop.", {"biol_id", "type", "value"});
  if (!prop) return fail(cif(std::move(prop).error()));
  auto gen = find_table(block, "_pdbx_struct_assembly_gen.", {"assembly_id", "oper_expression", "asym_id_list"});
  if (!gen) return fail(cif(std::move(gen).error()));
  auto oper = find_transform_table(block, "_pdbx_struct_oper_list.", "matrix", "vector", {"id", "type"});
  if (!oper) return fail(cif(std::move(oper).error()));
  std::vector<Operator> ops;
  // The first operator of each id that is a number written without leading zeros, so that a
  // range is resolved in work bounded by the operator list, however wide it is.
  std::map<std::int32_t, std::size_t> numbered;
  for (std::size_t r = 0, n = oper->row_count(); r < n; ++r) {
    Operator op{std::string(content(*oper, r, 12)), std::string(content(*oper, r, 13)), read_mmcif_transform(*oper, r)};
    const std::string& id = op.id;
    const bool digits = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool canonical = !id.empty() && id.size() <= 10 && digits && (id == "0" || id[0] != '0');
    if (canonical) {
      const std::int64_t v = std::stoll(id);
      if (v <= std::numeric_limits<std::int32_t>::max()) numbered.try_emplace(static_cast<std::int32_t>(v), ops.size());
    }
    ops.push_back(std::move(op));
  }
  auto find_op = [&](std::string_view id) -> const Operator* {
    for (const Operator& op : ops)
      if (op.id == id) return &op;
    return nullptr;
  };
  auto copy = [](const Operator& op) { return BioAssemblyOperator{op.id, op.type, op.transform}; };

  auto asm_table = find_table(block, "_pdbx_struct_assembly.",
                              {"id", "details", "method_details", "oligomeric_details", "oligomeric_count"});
  if (!asm_table) return fail(cif(std::move(asm_table).error()));
  std::vector<BioAssembly> out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t r = 0, n = asm_table->row_count(); r < n; ++r) {
    BioAssembly a;
    a.name = std::string(content(*asm_table, r, 0));
    const std::string_view details = content(*asm_table, r, 1);
    bool software = false;
    if (details.empty()) {
    } else if (details == "author_defined_assembly") {
      a.author_determined = true;
    } else if (details == "software_defined_assembly") {
      a.software_determined = software = true;
    } else if (details == "author_and_software_defined_assembly") {
      a.author_determined = a.software_determined = software = true;
    } else if (details == "complete icosahedral assembly") {
      a.special_kind = BioAssemblySpecialKind::CompleteIcosahedral;
    } else if (details == "representative helical assembly") {
      a.special_kind = BioAssemblySpecialKind::RepresentativeHelical;
    } else if (details == "complete point assembly") {
      a.special_kind = BioAssemblySpecialKind::CompletePoint;
    } else {
      continue;
    }
    if (software) a.software_name = std::string(content(*asm_table, r, 2));
    a.oligomeric_details = std::string(content(*asm_table, r, 3));
    if (const std::string_view count = raw(*asm_table, r, 4); !is_null(count)) {
      auto v = io::cif_value_as_i32(count);
      if (!v) return fail(cif(std::move(v).error()));
      a.oligomeric_count = *v;
    }
    a.buried_surface_area = a.surface_area = a.solvent_free_energy_change = nan;
    for (std::size_t p = 0, pn = prop->row_count(); p < pn; ++p) {
      if (!present(*prop, p, 0) || content(*prop, p, 0) != a.name) continue;
      const double value = f64_or_nan(*prop, p, 2);
      const std::string_view type = content(*prop, p, 1);
      if (type == "ABSA (A^2)") a.buried_surface_area = value;
      if (type == "SSA (A^2)") a.surface_area = value;
      if (type == "MORE") a.solvent_free_energy_change = value;
    }
    for (std::size_t g = 0, gn = gen->row_count(); g < gn; ++g) {
      if (!present(*gen, g, 0) || content(*gen, g, 0) != a.name) continue;
      BioAssemblyGenerator generator;
      generator.subchains = split_commas(content(*gen, g, 2));
      auto items = parse_expression(content(*gen, g, 1));
      if (!items) return fail(MmcifAssemblyError::OperationExpr{std::move(items).error()});
      for (const ExprItem& item : *items) {
        if (!item.is_range) {
          if (const Operator* op = find_op(item.id)) generator.operators.push_back(copy(*op));
          continue;
        }
        // Ids with no operator are dropped, so only the numbered operators inside the range count.
        for (auto it = numbered.lower_bound(item.first); it != numbered.end() && it->first <= item.last; ++it)
          generator.operators.push_back(copy(ops[it->second]));
      }
      a.generators.push_back(std::move(generator));
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace quillmere::bio::mmcif
