// Shared helpers of the stereo tests: molecules read from SMILES and their CIP labels as one line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/stereo/cip_labels.hpp"

namespace quillmere::stereo::testing {

/// The finished molecule of a SMILES text (sanitized, stereo perceived); empty on failure.
inline model::Topology cip_topology(std::string_view smiles) {
  auto m = smiles::parse_smiles(smiles, smiles::SmilesParseParams{}, true);
  EXPECT_TRUE(m) << smiles << ": " << (m ? "" : m.error().message());
  if (!m) return {};
  return std::move(m->topology);
}

inline std::string stored_text(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* v = props.get(key);
  if (!v || !v->as_string()) return {};
  return std::string(v->as_string()->view());
}

/// "a1=S[2,0,3] b4=E[1,6]": the labelled atoms and bonds with their neighbour orders.
inline std::string label_line(const model::Topology& t) {
  std::string out;
  const auto add = [&](char what, std::uint64_t i, const model::PropertyStore& props) {
    const std::string code = stored_text(props, model::keys::k_cip_code);
    if (code.empty()) return;
    if (!out.empty()) out += ' ';
    out += what + std::to_string(i) + "=" + code + stored_text(props, model::keys::k_cip_neighbor_order);
  };
  for (const model::Atom& a : t.atoms()) add('a', index(a.id), a.properties.props);
  for (const model::Bond& b : t.bonds()) add('b', index(b.id), b.properties());
  return out;
}

/// The labels the labeller gives a topology, or its error message.
inline std::string labels_of(const model::Topology& t, const CipLabelOptions& options = {}) {
  auto r = assign_cip_labels(t, model::PropertyStore{}, options);
  if (!r) return r.error().message();
  return label_line(r->topology ? *r->topology : t);
}

inline std::string labels_of(std::string_view smiles, const CipLabelOptions& options = {}) {
  return labels_of(cip_topology(smiles), options);
}

/// An n by n square grid of carbon atoms joined by single bonds.
inline model::Topology carbon_grid(std::uint64_t n) {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  const auto carbon = types::Element::from_atomic_number(6).value_or(types::Element{});
  for (std::uint64_t i = 0; i < n * n; ++i) atoms.push_back(model::Atom{AtomId{i}, carbon, {}});
  const auto join = [&](std::uint64_t a, std::uint64_t b) {
    model::Bond bond;
    bond.id = BondId{bonds.size()};
    bond.begin = AtomId{a};
    bond.end = AtomId{b};
    bond.order = types::BondOrder::Single;
    bonds.push_back(std::move(bond));
  };
  for (std::uint64_t r = 0; r < n; ++r) {
    for (std::uint64_t c = 0; c < n; ++c) {
      if (c + 1 < n) join(r * n + c, r * n + c + 1);
      if (r + 1 < n) join(r * n + c, (r + 1) * n + c);
    }
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t);
  return t ? *std::move(t) : model::Topology{};
}

}  // namespace quillmere::stereo::testing
