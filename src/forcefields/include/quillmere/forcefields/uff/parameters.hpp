// The UFF parameter table: eleven numbers per atom-type label, read from the embedded text of the
// published 1992 set with its GMP columns, and the process-wide cache that keeps the parsed table.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::forcefields {

using errors::UffParameterTableError;

/// One row of the table. `theta0` is held in radians (the text gives degrees).
struct UffAtomParameters {
  double r1 = 0.0;      // valence bond radius, angstrom
  double theta0 = 0.0;  // natural angle, radians
  double x1 = 0.0;      // van der Waals distance, angstrom
  double D1 = 0.0;      // van der Waals well depth, kcal/mol
  double zeta = 0.0;    // van der Waals shape parameter
  double Z1 = 0.0;      // effective charge
  double V1 = 0.0;      // sp3 torsional barrier, kcal/mol
  double U1 = 0.0;      // sp2 torsional barrier, kcal/mol
  double GMP_Xi = 0.0;  // GMP electronegativity, eV
  double GMP_Hardness = 0.0;
  double GMP_Radius = 0.0;
  friend bool operator==(const UffAtomParameters&, const UffAtomParameters&) = default;
};

/// Rows by label, compared byte by byte. Immutable once built; typing hands out pointers to rows,
/// valid while the caller holds the table.
using UffParameterTable = std::map<std::string, UffAtomParameters, std::less<>>;

/// The embedded text: a header line and 127 rows, tab-separated, CR LF line ends.
[[nodiscard]] std::string_view uff_parameter_text() noexcept;

/// Parses a parameter text. Lines end in a line feed (one carriage return before it is dropped; a
/// last piece without a line feed is ignored); lines beginning with "#" are skipped but counted.
/// Fields are split at tabs, empty fields skipped; a label is followed by the eleven numbers, and
/// later fields are ignored. A repeated label replaces the earlier row. Reports `EmptyLine`,
/// `MalformedLine` (with the count of fields found) and `ParseFloat` (naming the column).
[[nodiscard]] Result<UffParameterTable, UffParameterTableError> parse_uff_parameter_table(std::string_view text);

/// The parsed embedded table, shared: parsed by the first caller under a write lock, then handed
/// out under a read lock. A parse failure is returned and not kept, so the next call parses again.
[[nodiscard]] Result<std::shared_ptr<const UffParameterTable>, UffParameterTableError> load_uff_parameter_table();

}  // namespace quillmere::forcefields
