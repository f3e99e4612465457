// The 166 MACCS keys: 136 matched from the key table against one prepared target, the rest from
// the elements, the aromatic rings and the fragment count.
#include <algorithm>
#include <variant>

#include "fingerprint_patterns.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/paths.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::fingerprints {

namespace {

using E = MaccsFingerprintError;
using detail::k_maccs_key_rows;
using detail::MaccsKeyRow;

// The key table compiled in table order, or the error of the first row that failed.
Result<const std::vector<search::CompiledQuery>*, E> compiled_maccs_patterns() {
  using Outcome = std::variant<std::vector<search::CompiledQuery>, E>;
  static const Outcome outcome = []() -> Outcome {
    std::vector<search::CompiledQuery> out;
    out.reserve(k_maccs_key_rows.size());
    for (const MaccsKeyRow& row : k_maccs_key_rows) {
      auto parsed = search::parse_smarts_with_params(row.smarts, search::SmartsParseParams{});
      if (!parsed) return E::Smarts{errors::Box<errors::SmartsParseError>(std::move(parsed).error())};
      auto compiled = search::compile_query(*std::move(parsed));
      if (!compiled) return E::QueryCompile{std::move(compiled).error()};
      out.push_back(*std::move(compiled));
    }
    return out;
  }();
  if (const auto* e = std::get_if<E>(&outcome)) return fail(e->copy());
  return &std::get<std::vector<search::CompiledQuery>>(outcome);
}

// Rows with thresholds are counted up to 1000 matches; the others need one.
bool counted(const MaccsKeyRow& row) noexcept { return row.threshold_count != 0; }

// The largest count a counted row's thresholds ask for (at most the search's usual 1000).
std::uint64_t largest_threshold(const MaccsKeyRow& row) noexcept {
  std::uint64_t largest = 1;
  for (std::uint32_t t = 0; t < row.threshold_count; ++t)
    largest = std::max<std::uint64_t>(largest, detail::k_maccs_thresholds[row.first_threshold + t].count);
  return std::min<std::uint64_t>(largest, 1000);
}

// The order keys are matched in: the single-match keys below 120, the counted keys below 121
// (118, 120), the single-match keys from 120 on, then the other counted keys.
int phase(const MaccsKeyRow& row) noexcept {
  if (row.key < 120) return counted(row) ? 1 : 0;
  if (row.key <= 120) return 1;
  return counted(row) ? 3 : 2;
}

}  // namespace

Result<Fingerprint, MaccsFingerprintError> maccs_raw_fingerprint(const model::Topology& topology,
                                                                const core::SourceRingInfo* rings,
                                                                std::optional<MaccsValence> valence) {
  if (auto valid = model::validate_topology(topology); !valid) return fail(E::Topology{std::move(valid).error()});
  QM_TRY(const std::vector<search::CompiledQuery>* patterns, compiled_maccs_patterns());
  Fingerprint fp(k_maccs_raw_bits);
  const std::uint64_t n = topology.atom_count();
  if (n == 0) return fp;

  std::optional<core::SourceRingInfo> found_rings;
  if (rings == nullptr) {
    auto computed = core::compute_ring_info_for_topology(topology, false);
    if (!computed) return fail(E::Rings{std::move(computed).error()});
    rings = &found_rings.emplace(*std::move(computed));
  }
  std::optional<core::ValenceRows> found_valence;
  search::ValenceRowsView rows;
  if (valence) {
    rows = {valence->explicit_valence, valence->implicit_hydrogens};
  } else {
    auto computed = core::assign_valences_with_mode(topology, false);
    if (!computed) return fail(E::Valence{errors::Box<errors::ValenceError>(std::move(computed).error())});
    rows = search::ValenceRowsView::of(found_valence.emplace(*std::move(computed)));
  }
  const auto context = [](errors::PreparedTargetError e) {
    return fail(E::QueryContext{errors::Box<errors::PreparedTargetError>(std::move(e))});
  };
  auto prepared = search::prepare_match_target(topology, *rings, rows);
  if (!prepared) return context(std::move(prepared).error());
  if (auto extents = search::check_ring_info_extents(n, topology.bond_count(), *rings); !extents)
    return context(std::move(extents).error());
  const search::MatchTarget target = search::MatchTarget::of(topology, rings, rows);

  for (const model::Atom& atom : topology.atoms()) {
    for (std::uint8_t key : detail::k_maccs_element_keys[atom.element.atomic_number()])
      if (key != 0) fp.set(key);
  }

  search::SubstructMatchParams single;
  single.max_matches = 1;
  search::SubstructMatchParams counting;
  counting.max_matches = 1000;
  for (int p = 0; p < 4; ++p) {
    for (std::size_t i = 0; i < k_maccs_key_rows.size(); ++i) {
      const MaccsKeyRow& row = k_maccs_key_rows[i];
      if (phase(row) != p) continue;
      // A counted key needs matches only up to its largest threshold: more set no further bit.
      if (counted(row)) counting.max_matches = largest_threshold(row);
      auto matches = search::find_substruct_matches_generic(target, (*patterns)[i], counted(row) ? counting : single,
                                                            *prepared);
      if (!matches) return fail(E::Match{errors::Box<errors::SubstructMatchError>(std::move(matches).error())});
      const std::uint64_t count = matches->size();
      if (!counted(row)) {
        if (count != 0) fp.set(row.key);
        continue;
      }
      for (std::uint32_t t = 0; t < row.threshold_count; ++t) {
        const detail::MaccsKeyThreshold& at = detail::k_maccs_thresholds[row.first_threshold + t];
        if (count >= at.count) fp.set(at.key);
      }
    }
  }

  // Key 125: two rings made of aromatic bonds only.
  std::uint32_t aromatic_rings = 0;
  const core::CompactIndexRows& bond_rings = rings->bond_rings();
  for (std::uint64_t r = 0; r < bond_rings.row_count() && aromatic_rings < 2; ++r) {
    bool aromatic = true;
    for (std::uint64_t b : bond_rings.row(r)) aromatic = aromatic && topology.bond(BondId{b}).is_aromatic;
    aromatic_rings += aromatic ? 1 : 0;
  }
  if (aromatic_rings >= 2) fp.set(125);

  // Key 166: more than one fragment.
  auto components = core::find_connected_components(topology);
  if (!components) return fail(E::Paths{std::move(components).error()});
  if (components->components.row_count() >= 2) fp.set(166);
  return fp;
}

Result<Fingerprint, MaccsFingerprintError> maccs_fingerprint(const model::Topology& topology,
                                                            const core::SourceRingInfo* rings,
                                                            std::optional<MaccsValence> valence, std::uint64_t n_bits) {
  if (n_bits != k_maccs_public_bits) {
    return fail(E::UnsupportedOption{
        "MaccsFingerprintParams.n_bits",
        "the raw MACCS vector has 167 bits whose bit 0 is never set; only the exact 166-bit public projection is "
        "offered"});
  }
  if (topology.atom_count() == 0) return Fingerprint(k_maccs_public_bits);
  QM_TRY(Fingerprint raw, maccs_raw_fingerprint(topology, rings, valence));
  Fingerprint fp(k_maccs_public_bits);
  for (std::uint32_t bit : raw.on_bits())
    if (bit != 0) fp.set(bit - 1);
  return fp;
}

}  // namespace quillmere::fingerprints
