// Checks every structure-reading harness makes of a structure it read: coordinates are finite, the
// work the read did stays in proportion to the input, and what the PDB and mmCIF writers make of it
// reads back with the same atoms.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/bio/pdb_write.hpp"

namespace structure_checks {

using namespace quillmere;

[[noreturn]] inline void fault(std::string_view harness, std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "%.*s fuzz fault: %.*s\n  %.*s\n", static_cast<int>(harness.size()), harness.data(),
               static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

/// The rows and records a read made: atoms, residues, chains, models, sequence positions,
/// connections, assembly operators and the rest that can be many.
inline std::uint64_t work_of(const bio::BioStructure& s) {
  std::uint64_t n = s.atoms().size() + s.residues().size() + s.chains().size() + s.models().size() +
                    s.connections().size() + s.cispeps().size() + s.mod_residues().size() + s.helices().size() +
                    s.sheets().size() + s.ncs_operators().size();
  for (const bio::BioEntityRow& e : s.entities())
    n += 1 + e.full_sequence.size() + e.subchains.size() + e.dbrefs.size();
  for (const bio::BioAssembly& a : s.assemblies())
    for (const bio::BioAssemblyGenerator& g : a.generators)
      n += 1 + g.operators.size() + g.subchains.size() + g.chains.size();
  for (const bio::BioSheet& sheet : s.sheets()) n += sheet.strands.size();
  return n;
}

// Every record costs the input at least a few bytes; the allowance covers what one short input can
// name without bytes of its own (the default model, an assembly's identity operator).
constexpr std::uint64_t k_work_per_byte = 8;
constexpr std::uint64_t k_work_allowance = 4096;

/// A structure read from `input_size` bytes: finite coordinates and work in proportion.
inline void check_read(std::string_view harness, const bio::BioStructure& s, std::size_t input_size) {
  for (const bio::Position& p : s.coordinates().positions)
    for (const double v : p)
      if (!std::isfinite(v)) fault(harness, "coordinate is not finite", std::to_string(v));
  const std::uint64_t work = work_of(s);
  if (work > k_work_per_byte * input_size + k_work_allowance)
    fault(harness, "work out of proportion to the input",
          std::to_string(work) + " rows from " + std::to_string(input_size) + " bytes");
}

/// The atoms of two structures agree in count and, where the reader grouped them into as many
/// chains and residues (so that they come in the same order), in elements and positions to
/// `tolerance` plus `relative` of the value. Residues and chains that the text of a format cannot
/// tell apart (two chains of one name in a row) are merged on reading, which reorders atoms.
inline void check_same_atoms(std::string_view harness, const bio::BioStructure& a, const bio::BioStructure& b,
                             double tolerance, double relative, std::string_view text) {
  if (a.atoms().size() != b.atoms().size()) fault(harness, "written text has other atoms", text);
  if (a.residues().size() != b.residues().size() || a.chains().size() != b.chains().size()) return;
  for (std::size_t i = 0; i < a.atoms().size(); ++i) {
    if (a.atoms()[i].element != b.atoms()[i].element) fault(harness, "written text has another element", text);
    for (std::size_t k = 0; k < 3; ++k) {
      const double v = a.coordinates().positions[i][k], w = b.coordinates().positions[i][k];
      if (std::abs(v - w) > tolerance + relative * std::abs(v))
        fault(harness, "written text has another position", text);
    }
  }
}

/// What the mmCIF writer makes of a structure reads back with the same atoms (nine significant
/// digits), or the writer refuses a text no CIF token can hold (kind Cif).
inline void check_mmcif_written(std::string_view harness, const bio::BioStructure& s) {
  auto text = bio::write_mmcif_structure(s, {});
  if (!text) {
    if (text.error().get_if<errors::BioMmcifWriteError::Cif>() == nullptr)
      fault(harness, "mmCIF write failed", text.error().message());
    return;
  }
  auto back = bio::read_mmcif_text(*text, "written.cif");
  if (!back) fault(harness, "written mmCIF text does not read back", back.error().message() + "\n" + *text);
  check_same_atoms(harness, s, *back, 1e-300, 1e-8, *text);
}

/// What the PDB writer makes of a structure reads back with the same atoms, or the writer refuses
/// with a message (a value with no PDB column form: a long chain name, a wide number).
inline void check_pdb_written(std::string_view harness, const bio::BioStructure& s) {
  auto text = bio::write_pdb_structure(s, {});
  if (!text) {
    if (text.error().message().empty()) fault(harness, "PDB writer refusal has no message", text.error().debug());
    return;
  }
  auto back = bio::read_pdb(*text, "written.pdb", {});
  if (!back) fault(harness, "written PDB text does not read back", back.error().message() + "\n" + *text);
  check_same_atoms(harness, s, *back, 0.0005 + 1e-9, 0, *text);
}

}  // namespace structure_checks
