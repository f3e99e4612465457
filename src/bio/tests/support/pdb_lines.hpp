// PDB record lines for the reader tests, written in the published fixed columns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillmere::bio::testing {

struct AtomLine {
  std::string_view record = "ATOM";
  int serial = 1;
  std::string_view name = " CA ";  // the four raw columns 13-16
  char altloc = ' ';
  std::string_view residue = "ALA";
  std::string_view chain = "A";
  int seq = 1;
  char icode = ' ';
  double x = 0, y = 0, z = 0;
  double occupancy = 1, b = 10;
  std::string_view element = " C";
  std::string_view charge = "  ";
};

/// An 80-column ATOM or HETATM line with its line feed.
inline std::string atom_line(const AtomLine& a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-6.6s%5d %-4.4s%c%3.3s %1.1s%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2.2s%2.2s\n",
                std::string(a.record).c_str(), a.serial, std::string(a.name).c_str(), a.altloc,
                std::string(a.residue).c_str(), std::string(a.chain).c_str(), a.seq, a.icode, a.x, a.y, a.z,
                a.occupancy, a.b, std::string(a.element).c_str(), std::string(a.charge).c_str());
  return buf;
}

/// `text` padded with blanks to 80 columns, then a line feed.
inline std::string card(std::string_view text) {
  std::string s(text);
  if (s.size() < 80) s.resize(80, ' ');
  return s + "\n";
}

}  // namespace quillmere::bio::testing
