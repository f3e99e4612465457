// Loading the ring-system templates: every row through the SMARTS reader with its CX coordinates,
// then the rings of the element graph the pattern stands for.
#include "quillmere/depict/ring_templates.hpp"

#include <mutex>
#include <utility>

#include "generated/ring_template_text.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::depict {
namespace {

using TemplateError = Coordinate2DTemplateError;

// Held by both the loader and the test setter, so a load on one thread cannot read the string
// while another thread is replacing it.
std::mutex g_replacement_lock;
// No value means the built-in text is used. An empty string is still a value: it yields a library
// with no templates.
std::optional<std::string> g_replacement;

search::SmartsParseParams row_params() {
  search::SmartsParseParams p;
  p.allow_cxsmiles = true;
  p.strict_cxsmiles = true;
  p.parse_name = true;
  return p;
}

Result<RingSystemTemplate, TemplateError> load_row(std::string_view row, std::uint64_t index) {
  auto parsed = search::parse_smarts_with_params(row, row_params());
  if (!parsed) return fail(TemplateError::InvalidDefaultRow{.index = index, .source = std::move(parsed).error()});
  // The query is kept for the result, so the element atoms and plain bonds below are copies, made
  // in the query's own order.
  model::QueryGraph query = *std::move(parsed);
  std::vector<model::Atom> atoms;
  atoms.reserve(query.atoms.size());
  for (const model::QueryAtom& atom : query.atoms) {
    auto plain = atom.to_atom();
    if (!plain) return fail(TemplateError::NonElementIdentity{.index = index, .source = std::move(plain).error()});
    atoms.push_back(*std::move(plain));
  }
  std::vector<model::Bond> bonds;
  bonds.reserve(query.bonds.size());
  for (const model::QueryBond& bond : query.bonds) bonds.push_back(bond.bond);
  auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  if (!topology) return fail(TemplateError::InvalidTopology{.index = index, .source = std::move(topology).error()});
  auto rings = core::compute_ring_info_for_topology(*topology, false);
  if (!rings) return fail(TemplateError::RingInitialization{.index = index, .source = std::move(rings).error()});
  return RingSystemTemplate{std::move(query), *std::move(rings)};
}

}  // namespace

std::string_view built_in_ring_templates() noexcept { return detail::k_ring_template_text; }

Result<RingSystemTemplateLibrary, TemplateError> load_ring_system_templates_from(std::string_view text) {
  RingSystemTemplateLibrary library;
  std::uint64_t index = 0;
  while (!text.empty()) {
    // With no line feed left, lf is npos and substr takes the whole rest. Two rows that both end
    // in a line feed give two rows and no third, since text is then empty; a blank line in the
    // middle still goes to load_row.
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The first row that fails ends the load with its zero-based index; rows read before it are
    // dropped with the local library.
    QM_TRY(RingSystemTemplate loaded, load_row(line, index));
    const std::uint64_t atom_count = loaded.query.atoms.size();
    library.by_atom_count[atom_count].push_back(std::move(loaded));
    ++index;
  }
  return library;
}

Result<RingSystemTemplateLibrary, TemplateError> load_ring_system_templates() {
  // Copied under the lock and parsed after its release, so parsing blocks nobody. The local copy
  // also owns the bytes that the string_view below points into.
  std::optional<std::string> replacement;
  {
    const std::scoped_lock hold(g_replacement_lock);
    replacement = g_replacement;
  }
  return load_ring_system_templates_from(replacement ? std::string_view(*replacement) : detail::k_ring_template_text);
}

void replace_ring_templates_for_tests(std::optional<std::string> text) {
  const std::scoped_lock hold(g_replacement_lock);
  g_replacement = std::move(text);
}

}  // namespace quillmere::depict
