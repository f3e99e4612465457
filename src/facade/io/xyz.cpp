// XYZ reading and writing.
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/facade/io/xyz.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/facade/molecule/perception_ops.hpp"
#include "quillmere/io/file_access.hpp"
#include "quillmere/io/float_prefix.hpp"
#include "quillmere/io/mol_write_lines.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::facade {

namespace {

using errors::MolecularIoError;
using errors::XyzReadError;
using errors::XyzWriteError;

constexpr std::size_t k_xyz_reserved_atoms = 4096;

bool is_xyz_separator(char c) noexcept { return c == ' ' || c == '\t'; }
bool is_xyz_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// XyzLines split at "\n", each without one "\r" just before it.
class XyzLines {
 public:
  explicit XyzLines(std::string_view text) noexcept : text_(text) {}
  [[nodiscard]] bool next(std::string_view& line) noexcept {
    if (done_) return false;
    const std::size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      line = text_.substr(pos_);
      done_ = true;
      // A text ending in a line feed has no further (empty) line.
      return !(line.empty() && pos_ > 0);
    }
    line = text_.substr(pos_, nl - pos_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos_ = nl + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// The count line: blanks, one whole count with an optional "+", blanks; a blank line counts no atoms.
// Any other byte, a NUL or a tab included, is refused.
Result<std::uint32_t, XyzReadError> read_xyz_atom_count(std::string_view line) {
  const std::string_view text = line;
  for (char c : text) {
    if (!is_xyz_digit(c) && c != ' ' && c != '+') return fail(XyzReadError::AtomCount{errors::excerpt(line)});
  }
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0u;
  if (text[i] == '+') ++i;
  const std::size_t digits_from = i;
  std::uint64_t count = 0;
  for (; i < text.size() && is_xyz_digit(text[i]); ++i) {
    count = count * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Read as 0, a count too large would turn the block into an empty molecule.
    if (count > 0xFFFFFFFFu) return fail(XyzReadError::AtomCountRange{errors::excerpt(line)});
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == digits_from || i != text.size()) return fail(XyzReadError::AtomCount{errors::excerpt(line)});
  return static_cast<std::uint32_t>(count);
}

// The general conversion's verdict on a refused field, for the error's source.
errors::ParseFloatError general_xyz_float_error(std::string_view text) {
  if (text.empty()) return errors::ParseFloatError{errors::ParseFloatErrorKind::Empty};
  return errors::ParseFloatError{errors::ParseFloatErrorKind::Invalid};
}

struct XyzAtomFields {
  std::string_view symbol, x, y, z;
};

// Symbol, x and y must each be followed by a separator; z runs to the end less trailing separators.
std::optional<XyzAtomFields> split_xyz_atom_line(std::string_view line) {
  std::size_t i = 0;
  const auto field = [&](std::string_view& out) {
    while (i < line.size() && is_xyz_separator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_xyz_separator(line[i])) ++i;
    if (i >= line.size()) return false;
    out = line.substr(start, i - start);
    return true;
  };
  XyzAtomFields f;
  if (!field(f.symbol) || !field(f.x) || !field(f.y)) return std::nullopt;
  while (i < line.size() && is_xyz_separator(line[i])) ++i;
  if (i >= line.size()) return std::nullopt;
  std::string_view z = line.substr(i);
  while (!z.empty() && is_xyz_separator(z.back())) z.remove_suffix(1);
  f.z = z;
  return f;
}

std::string_view trim_xyz_separators(std::string_view s) noexcept {
  while (!s.empty() && is_xyz_separator(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xyz_separator(s.back())) s.remove_suffix(1);
  return s;
}

Result<Molecule, MolecularIoError> xyz_read_error(XyzReadError e) {
  return fail(MolecularIoError::XyzRead{std::move(e)});
}

// Appends `value` in fixed notation with `precision` decimals, right-aligned in `width` columns.
void append_xyz_coordinate(std::string& out, double value, std::uint32_t precision, std::size_t width) {
  std::vector<char> buf(precision + 400);
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, static_cast<int>(precision));
  const auto len = static_cast<std::size_t>(r.ptr - buf.data());
  if (len < width) out.append(width - len, ' ');
  out.append(buf.data(), len);
}

}  // namespace

Result<double, XyzReadError> parse_xyz_coordinate(std::string_view text, std::uint64_t line) {
  // A decimal exponent is taken, as the other coordinate readers take it ("1.0e-05"); a NUL is a
  // foreign byte like any other.
  const std::string_view body = text;
  for (char c : body) {
    if (!is_xyz_digit(c) && c != '+' && c != ',' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return fail(XyzReadError::Coordinate{
          .value = errors::excerpt(text), .line = line, .source = general_xyz_float_error(text)});
    }
  }
  // One whole number ("1,5" is no 1). A digit string beyond the double range would become an
  // infinite coordinate, which no XYZ text can hold: refused like any other field that is no number.
  const std::optional<double> value = io::parse_float_whole(body);
  if (!value || !std::isfinite(*value)) {
    return fail(XyzReadError::Coordinate{
        .value = errors::excerpt(text), .line = line, .source = general_xyz_float_error(text)});
  }
  if (!model::coordinate_in_range(*value)) return fail(XyzReadError::CoordinateRange{errors::excerpt(text), line});
  return *value;
}

Result<Molecule, MolecularIoError> parse_xyz_block(std::string_view text) {
  if (text.empty()) return xyz_read_error(XyzReadError::EmptyBlock{});
  XyzLines lines(text);
  std::string_view line;
  std::ignore = lines.next(line);
  auto count = read_xyz_atom_count(line);
  if (!count) return xyz_read_error(std::move(count).error());
  std::string_view comment;
  const bool has_comment = lines.next(comment);

  std::vector<model::Atom> atoms;
  model::Conformer3D conformer{.id = 0, .coords = {}, .is_3d = true, .props = {}};
  atoms.reserve(std::min<std::size_t>(*count, k_xyz_reserved_atoms));
  conformer.coords.reserve(std::min<std::size_t>(*count, k_xyz_reserved_atoms));
  for (std::uint64_t k = 0; k < *count; ++k) {
    const std::uint64_t number = k + 2;
    if (!lines.next(line)) return xyz_read_error(XyzReadError::UnexpectedEof{});
    const std::optional<XyzAtomFields> f = split_xyz_atom_line(line);
    if (!f) return xyz_read_error(XyzReadError::MissingCoordinates{number});
    model::Point3D p;
    for (auto [field, slot] : {std::pair{f->x, &p.x}, std::pair{f->y, &p.y}, std::pair{f->z, &p.z}}) {
      auto v = parse_xyz_coordinate(field, number);
      if (!v) return xyz_read_error(std::move(v).error());
      *slot = *v;
    }
    std::string symbol(f->symbol);
    if (symbol.size() == 2 && symbol[1] >= 'A' && symbol[1] <= 'Z')
      symbol[1] = static_cast<char>(symbol[1] - 'A' + 'a');
    const std::optional<types::Element> element = types::Element::from_symbol(symbol);
    if (!element)
      return xyz_read_error(XyzReadError::AtomSymbol{"Element '" + errors::excerpt(symbol) + "' not found"});
    // XYZ lists every atom it has, hydrogens included, and no bonds: nothing may be added by valence.
    model::Atom atom{AtomId{k}, *element};
    atom.properties.no_implicit = true;
    atoms.push_back(std::move(atom));
    conformer.coords.push_back(p);
  }
  while (lines.next(line)) {
    if (!trim_xyz_separators(line).empty()) return xyz_read_error(XyzReadError::AtomSymbol{"More lines than expected"});
  }

  auto topology = model::Topology::from_parts(std::move(atoms), {}, {}, {});
  if (!topology)
    return xyz_read_error(XyzReadError::Topology{errors::Box<errors::TopologyError>(std::move(topology).error())});
  PropertiesBlock properties;
  if (*count > 0 && has_comment && !comment.empty()) {
    if (auto r = properties.props.insert(types::PropertyText(model::keys::k_file_comments),
                                         model::PropertyValue::of_string(types::PropertyText(comment)));
        !r) {
      return xyz_read_error(XyzReadError::MoleculeProperty{std::move(r).error()});
    }
  }
  model::CoordinateBlock coordinates;
  if (*count > 0) {
    coordinates.conformers_3d.push_back(std::move(conformer));
    coordinates.source_coordinate_dim = types::CoordinateDimension::ThreeD;
    if (auto v = coordinates.validate(topology->atom_count()); !v) {
      return xyz_read_error(XyzReadError::Coordinates{errors::Box<errors::CoordinatesError>(std::move(v).error())});
    }
  }
  auto molecule = Molecule::from_parts(std::move(*topology), std::move(coordinates), std::move(properties));
  if (!molecule)
    return fail(MolecularIoError::Construction{errors::Box<errors::OperationError>(std::move(molecule).error())});
  // An atom without bonds or hydrogens keeps the electrons its element leaves unpaired, as every
  // text form of it says ("[O]" is a diradical in SMILES and in a Mol block alike): with none, the
  // molecule would come back with them through every writer.
  if (auto r = assign_radicals_(*molecule); !r)
    return fail(MolecularIoError::Construction{errors::Box<errors::OperationError>(std::move(r).error())});
  return std::move(*molecule);
}

Result<std::string, XyzWriteError> molecule_to_xyz(const model::Topology& topology,
                                                   const model::CoordinateBlock& coordinates,
                                                   const PropertiesBlock& properties, const XyzWriteParams& params) {
  const std::uint64_t n = topology.atom_count();
  if (auto v = coordinates.validate(n); !v) {
    return fail(XyzWriteError::Coordinates{errors::Box<errors::CoordinatesError>(std::move(v).error())});
  }
  const auto& two = coordinates.conformers_2d;
  const auto& three = coordinates.conformers_3d;
  if (two.empty() && three.empty()) return std::string{};

  // The chosen conformer as (dimension, position in its list).
  std::optional<std::pair<types::CoordinateDimension, std::size_t>> chosen;
  const auto matches = [&](types::CoordinateDimension d, std::size_t k) {
    if (!params.conformer_id) return true;
    return (d == types::CoordinateDimension::TwoD ? two[k].id : three[k].id) == *params.conformer_id;
  };
  if (coordinates.source_conformer_order) {
    std::size_t k2 = 0, k3 = 0;
    for (types::CoordinateDimension d : *coordinates.source_conformer_order) {
      const std::size_t k = d == types::CoordinateDimension::TwoD ? k2++ : k3++;
      if (matches(d, k)) {
        chosen = std::pair{d, k};
        break;
      }
    }
  } else {
    if (!two.empty() && !three.empty()) {
      return fail(XyzWriteError::Coordinates{
          errors::Box<errors::CoordinatesError>(errors::CoordinatesError::MissingSourceConformerOrder{})});
    }
    const auto d = two.empty() ? types::CoordinateDimension::ThreeD : types::CoordinateDimension::TwoD;
    const std::size_t size = two.empty() ? three.size() : two.size();
    for (std::size_t k = 0; k < size; ++k) {
      if (matches(d, k)) {
        chosen = std::pair{d, k};
        break;
      }
    }
  }
  if (!chosen) return fail(XyzWriteError::ConformerNotFound{params.conformer_id.value_or(0)});
  const auto point_at = [&](std::uint64_t i) {
    if (chosen->first == types::CoordinateDimension::ThreeD) return three[chosen->second].coords[i];
    const model::Point2D q = two[chosen->second].coords[i];
    return model::Point3D{q.x, q.y, 0.0};
  };
  // "nan" or "inf" in a coordinate field is text no XYZ reader takes back.
  for (std::uint64_t i = 0; i < n; ++i) {
    const model::Point3D p = point_at(i);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      const std::uint64_t id =
          chosen->first == types::CoordinateDimension::TwoD ? two[chosen->second].id : three[chosen->second].id;
      return fail(XyzWriteError::NonFiniteCoordinate{.atom = i, .conformer = id});
    }
  }

  std::string out = std::to_string(n) + "\n";
  std::string comment;
  if (const model::PropertyValue* name = properties.props.get(model::keys::k_name)) {
    comment = core::format_property_value(*name);
  } else if (properties.name) {
    comment = *properties.name;
  }
  // The reader ends the comment line at a line feed only; a carriage return stays part of it.
  out += io::mol_write_detail::up_to_line_break(comment, "\n", "the name", "the comment line", nullptr);
  out += '\n';
  const std::uint32_t precision = std::min(params.precision, k_max_xyz_precision);
  const std::size_t width = static_cast<std::size_t>(precision) + 5;
  for (std::uint64_t i = 0; i < n; ++i) {
    const model::Point3D p = point_at(i);
    const std::string_view symbol = topology.atom(AtomId{i}).element.symbol();
    out += symbol;
    if (symbol.size() < 3) out.append(3 - symbol.size(), ' ');
    for (double v : {p.x, p.y, p.z}) {
      out += ' ';
      append_xyz_coordinate(out, v, precision, width);
    }
    out += '\n';
  }
  return out;
}

Result<void, errors::MolecularIoError> write_xyz_file(std::string_view path, const Molecule& molecule,
                                                      const XyzWriteParams& params) {
  QM_TRY(std::string expanded, io::expand_home_path(path));
  auto text = molecule_to_xyz(molecule.topology(), molecule.coordinates(), molecule.properties(), params);
  if (!text) return fail(MolecularIoError::XyzWrite{std::move(text).error()});
  if (text->empty()) return fail(MolecularIoError::NoRecord{"XYZ"});
  return io::write_whole_file(expanded, *text);
}

}  // namespace quillmere::facade
