// Biological assemblies: the operator list, assembly rows, their generators and properties.
#include <algorithm>
#include <map>

#include "mmcif/mmcif_staging.hpp"

namespace quillmere::bio::mmcif {

namespace {

using errors::MmcifAssemblyError;
using errors::MmcifOperationRangeError;

constexpr std::uint64_t k_operators_per_value = 4;
constexpr std::uint64_t k_operator_allowance = 1024;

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

// One list of items, from `pos` to `end`: items end at a comma, a range is two numbers around a dash.
Result<std::vector<ExprItem>, MmcifOperationRangeError> parse_list(std::string_view text, std::size_t pos,
                                                                   std::size_t end) {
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
      // Blanks around an id are layout ("1, 2" names operators 1 and 2).
      std::string_view id = text.substr(pos, std::min(item_end, text.size()) - pos);
      while (!id.empty() && is_cif_blank(id.front())) id.remove_prefix(1);
      while (!id.empty() && is_cif_blank(id.back())) id.remove_suffix(1);
      items.push_back(ExprItem{std::string(id), false, 0, 0});
    }
    if (item_end >= end) break;
    pos = item_end + 1;
  }
  return items;
}

// The factors of an operation expression: a plain list is one factor; "(1-60)(61-88)" is the
// product of two, each operator of the first applied after each of the second. Text after the last
// group is not read.
Result<std::vector<std::vector<ExprItem>>, MmcifOperationRangeError> parse_expression(std::string_view text) {
  std::vector<std::vector<ExprItem>> factors;
  if (text.empty() || text[0] != '(') {
    QM_TRY(std::vector<ExprItem> items, parse_list(text, 0, text.size()));
    factors.push_back(std::move(items));
    return factors;
  }
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == '(') {
    const std::size_t close = text.find(')', pos);
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    QM_TRY(std::vector<ExprItem> items, parse_list(text, pos + 1, end));
    factors.push_back(std::move(items));
    if (close == std::string_view::npos) break;
    pos = close + 1;
    while (pos < text.size() && is_cif_blank(text[pos])) ++pos;
  }
  return factors;
}

// The number of values a block holds: what the operators expanded from it are measured against.
std::uint64_t block_value_count(const CifBlock& block) noexcept {
  std::uint64_t n = 0;
  for (const io::CifItem& item : block.items) {
    if (item.pair() != nullptr)
      ++n;
    else if (const io::CifLoop* loop = item.loop())
      n += loop->values.size();
  }
  return n;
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
  // Expressions are expanded whole (a product of groups included), but a short expression can name
  // far more operators than the file holds values; past this many over all assemblies the read
  // fails, so that the work stays in proportion to the input.
  const std::uint64_t limit = k_operators_per_value * block_value_count(block) + k_operator_allowance;
  std::uint64_t budget = limit;
  auto too_many = [&](std::string_view expression) {
    return MmcifAssemblyError::TooManyOperators{std::string(expression), limit};
  };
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
      const std::string_view expression = content(*gen, g, 1);
      auto factors = parse_expression(expression);
      if (!factors) return fail(MmcifAssemblyError::OperationExpr{std::move(factors).error()});
      // Each factor's operators, in expression order. Ids with no operator are dropped, so only the
      // numbered operators inside a range count.
      std::vector<std::vector<const Operator*>> resolved;
      std::uint64_t product = 1;
      for (const std::vector<ExprItem>& items : *factors) {
        std::vector<const Operator*> found;
        for (const ExprItem& item : items) {
          if (!item.is_range) {
            if (const Operator* op = find_op(item.id)) found.push_back(op);
          } else {
            for (auto it = numbered.lower_bound(item.first); it != numbered.end() && it->first <= item.last; ++it)
              found.push_back(&ops[it->second]);
          }
          if (found.size() > budget) return fail(too_many(expression));
        }
        if (!found.empty() && product > budget / found.size()) return fail(too_many(expression));
        product = found.empty() ? 0 : product * found.size();
        resolved.push_back(std::move(found));
      }
      budget -= product;
      generator.operators.reserve(product);
      // Odometer over the factors: the last factor varies fastest.
      std::vector<std::size_t> at(resolved.size(), 0);
      for (std::uint64_t k = 0; k < product; ++k) {
        BioAssemblyOperator op = copy(*resolved[0][at[0]]);
        for (std::size_t f = 1; f < resolved.size(); ++f) {
          const Operator& next = *resolved[f][at[f]];
          op.transform = op.transform.combine(next.transform);
          op.name = *op.name + "x" + next.id;
          if (op.operator_type != next.type) op.operator_type = std::string();
        }
        generator.operators.push_back(std::move(op));
        for (std::size_t f = resolved.size(); f-- > 0;) {
          if (++at[f] < resolved[f].size()) break;
          at[f] = 0;
        }
      }
      a.generators.push_back(std::move(generator));
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace quillmere::bio::mmcif
