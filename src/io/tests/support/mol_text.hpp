// Small Mol block texts for the reader tests: atom and bond lines in their fixed columns and a block
// assembled from them.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::io::test {

/// An atom line: coordinates, symbol, then mass difference, charge code, parity and hydrogen count;
/// the other fields are written as zeros.
inline std::string atom_line(double x, double y, double z, std::string_view symbol, int mass = 0, int charge = 0,
                             int parity = 0, int hydrogens = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3.3s%2d%3d%3d%3d  0  0  0  0  0  0  0  0", x, y, z,
                std::string(symbol).c_str(), mass, charge, parity, hydrogens);
  return buf;
}

/// A bond line: atom numbers (1-based), type and stereo code.
inline std::string bond_line(int a, int b, int type, int stereo = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3d%3d%3d%3d  0  0  0", a, b, type, stereo);
  return buf;
}

/// The counts line of a V2000 block.
inline std::string counts_line(int atoms, int bonds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3d%3d  0  0  0  0  0  0  0  0999 V2000", atoms, bonds);
  return buf;
}

/// A whole block: title, program line, an empty comment, the counts, the lines given, "M  END".
/// `property_lines` come after the bonds.
inline std::string mol_block(std::initializer_list<std::string> atoms, std::initializer_list<std::string> bonds,
                             std::initializer_list<std::string_view> property_lines = {},
                             std::string_view program = "  quillmer          2D", std::string_view title = "test") {
  std::string out(title);
  out += '\n';
  out += program;
  out += "\n\n";
  out += counts_line(static_cast<int>(atoms.size()), static_cast<int>(bonds.size()));
  out += '\n';
  for (const std::string& a : atoms) out += a + '\n';
  for (const std::string& b : bonds) out += b + '\n';
  for (std::string_view p : property_lines) {
    out += p;
    out += '\n';
  }
  out += "M  END\n";
  return out;
}

/// A V3000 block: the header, a V3000 counts line, each line of `ctab` behind "M  V30 ", "M  END".
inline std::string v3000_block(std::initializer_list<std::string_view> ctab,
                               std::string_view program = "  quillmer          2D", std::string_view title = "test") {
  std::string out(title);
  out += '\n';
  out += program;
  out += "\n\n  0  0  0     0  0            999 V3000\n";
  for (std::string_view line : ctab) {
    out += "M  V30 ";
    out += line;
    out += '\n';
  }
  out += "M  END\n";
  return out;
}

/// The lines of a whole V3000 connection table: BEGIN CTAB, COUNTS (atoms, bonds, `sgroups`), the
/// ATOM and BOND blocks when they have lines, `blocks` (LINKNODE lines, SGROUP and COLLECTION
/// blocks) and END CTAB. Hand the result to `v3000_text`.
inline std::vector<std::string> v3000_ctab(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds,
                                           const std::vector<std::string>& blocks = {}, int sgroups = 0) {
  std::vector<std::string> out{"BEGIN CTAB", "COUNTS " + std::to_string(atoms.size()) + " " +
                                                 std::to_string(bonds.size()) + " " + std::to_string(sgroups) + " 0 0"};
  const auto block = [&](std::string_view name, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    out.push_back("BEGIN " + std::string(name));
    out.insert(out.end(), lines.begin(), lines.end());
    out.push_back("END " + std::string(name));
  };
  block("ATOM", atoms);
  block("BOND", bonds);
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.push_back("END CTAB");
  return out;
}

/// A V3000 block of the given table lines (each behind "M  V30 ").
inline std::string v3000_text(const std::vector<std::string>& ctab,
                              std::string_view program = "  quillmer          2D") {
  std::string out = "test\n";
  out += program;
  out += "\n\n  0  0  0     0  0            999 V3000\n";
  for (const std::string& line : ctab) out += "M  V30 " + line + "\n";
  out += "M  END\n";
  return out;
}

}  // namespace quillmere::io::test
