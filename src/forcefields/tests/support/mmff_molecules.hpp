// Test helpers for the MMFF tests: a molecule from SMILES prepared and typed for MMFF, and fixture
// parameter texts written in the texts' own form (comment lines, tab-separated fields, CR LF).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/forcefields/mmff/mol_properties.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::forcefields::mmff_test {

/// `smiles` sanitized, prepared and typed; an empty property set after a failed expectation.
inline MmffProperties typed(std::string_view smiles) {
  const test_support::SanitizedMolecule m = test_support::sanitized(smiles);
  auto prepared = prepare_mmff_molecule(m.topology, false, nullptr);
  EXPECT_TRUE(prepared) << smiles << ": " << (prepared ? "" : prepared.error().message());
  if (!prepared) return {};
  auto rows = type_mmff_atoms(*prepared);
  EXPECT_TRUE(rows) << smiles << ": " << (rows ? "" : rows.error().message());
  if (!rows) return {};
  MmffProperties p;
  p.atoms = *std::move(rows);
  p.is_valid = true;
  for (const MmffAtomProperties& r : p.atoms) p.is_valid = p.is_valid && r.atom_type != 0;
  p.topology = std::move(prepared->topology);
  p.ring_info = std::move(prepared->ring_info);
  return p;
}

/// The atom types of `typed(smiles)`, by atom index.
inline std::vector<int> types_of(std::string_view smiles) {
  std::vector<int> out;
  for (const MmffAtomProperties& r : typed(smiles).atoms) out.push_back(r.atom_type);
  return out;
}

/// A parameter text: the lines given, each ended by CR LF, after a short comment block.
inline std::string fixture_text(std::initializer_list<std::string_view> lines) {
  std::string text = "*\r\n* fixture written for the tests\r\n*\r\n";
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace quillmere::forcefields::mmff_test
