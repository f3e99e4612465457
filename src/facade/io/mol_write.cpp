/*
 * Turns a molecule into mol block or SDF text and writes that text to files. The text functions
 * hand the io library a view of the molecule together with a layout callback, which bends certain
 * straight double-bond ends before computing 2D coordinates. The file functions build on the text
 * functions: they resolve the path, produce the complete text, and only then write, so a molecule
 * that cannot be written never reaches the file step. Failures of the text step are wrapped into
 * the file functions' own error type.
 */
#include "quillmere/facade/io/mol_write.hpp"

#include "quillmere/facade/value/molecule_ref.hpp"

#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/io/file_access.hpp"

#include <filesystem>
#include <system_error>

namespace quillmere::facade {

namespace {

// An end of a configured double bond whose one other bond is single, and which the perception calls
// SP (boron in C-B=C: two neighbours, no lone pair): the layout draws it straight, and a straight
// end shows no configuration, so the block would read back with the bond's geometry open.
bool straight_configured_end(const model::Topology& topology, const model::Bond& bond, AtomId end) {
  // Reads the stored hybridization, so an atom not marked SP is left alone whatever its bonds look
  // like.
  if (topology.atom(end).properties.hybridization != types::Hybridization::Sp) return false;
  const auto neighbours = topology.neighbors(end);
  // Two neighbours means the configured bond itself plus exactly one other.
  if (neighbours.size() != 2) return false;
  for (const model::AdjacencyEntry& e : neighbours) {
    // The configured bond is skipped by id, and the other must be single. In C-B=C the boron
    // passes; the middle atom of C=C=C has a second double bond, fails here and stays straight.
    if (e.bond != bond.id && topology.bond(e.bond).order != types::BondOrder::Single) return false;
  }
  return true;
}

}  // namespace

Result<model::Conformer2D, errors::Coordinate2DError> layout_for_writing(const model::Topology& topology,
                                                                         const model::PropertyStore& props) {
  // Such an end is laid out as an SP2 one, bent, so that the drawing holds the configuration.
  std::optional<model::Topology> bent;
  // Only double bonds with a stated configuration matter; for the others there is none that a
  // straight drawing could lose.
  for (const model::Bond& b : topology.bonds()) {
    if (b.order != types::BondOrder::Double ||
        (b.stereo != types::BondStereo::E && b.stereo != types::BondStereo::Z && b.stereo != types::BondStereo::Cis &&
         b.stereo != types::BondStereo::Trans))
      continue;
    // Both ends are tested against the unchanged input topology, so bending one cannot affect the
    // test of the other.
    for (const AtomId end : {b.begin, b.end}) {
      if (!straight_configured_end(topology, b, end)) continue;
      // The copy is made at the first end that needs it and reused for later ones. The caller's
      // topology is never altered, and without such an end nothing is copied.
      if (!bent) bent = topology;
      bent->mutable_atom_field(end, &model::AtomProperties::hybridization) = types::Hybridization::Sp2;
    }
  }
  return depict::compute_2d_coordinates(bent ? *bent : topology, props, depict::Coordinate2DParams{});
}

Result<std::string, errors::MolWriteError> molecule_to_mol_block(const Molecule& molecule,
                                                                 const io::MolBlockWriteParams& params,
                                                                 WriteNotes* notes) {
  // The layout is passed as a function, so the io library can call it when it needs coordinates.
  // The view borrows from `molecule`, which outlives the call.
  return io::molecule_to_mol_block(molecule_ref(molecule), params, &layout_for_writing, notes);
}

Result<std::string, errors::MolWriteError> molecule_to_sdf(const Molecule& molecule,
                                                           const io::MolBlockWriteParams& params, WriteNotes* notes) {
  return io::molecule_to_sdf(molecule_ref(molecule), params, &layout_for_writing, notes);
}

Result<std::string, errors::MolWriteError> molecule_to_sdf_2d(const Molecule& molecule,
                                                              const io::MolBlockWriteParams& params,
                                                              WriteNotes* notes) {
  return io::molecule_to_sdf_2d(molecule_ref(molecule), params, &layout_for_writing, notes);
}

Result<std::string, errors::MolWriteError> molecule_to_sdf_3d(const Molecule& molecule,
                                                              const io::MolBlockWriteParams& params,
                                                              WriteNotes* notes) {
  return io::molecule_to_sdf_3d(molecule_ref(molecule), params, &layout_for_writing, notes);
}

namespace {

// Lets the file writers use QM_TRY on a text result: success passes the string through by move,
// failure becomes the MolWrite case.
Result<std::string, errors::MolecularIoError> mol_write_text(Result<std::string, errors::MolWriteError> text) {
  if (!text)
    return fail(errors::MolecularIoError::MolWrite{errors::Box<errors::MolWriteError>(std::move(text).error())});
  return *std::move(text);
}

// A directory failure that carries no operating-system number.
errors::MolecularIoError directory_failure(std::string path, errors::IoErrorKind kind, std::string_view text) {
  return errors::MolecularIoError::Io{.path = std::move(path), .source = errors::IoError::Error{kind, text}};
}

// True when the name holds nothing but white space, which includes the empty name, since the loop
// then never runs.
bool is_blank_file_name(std::string_view name) {
  // Unicode white space in UTF-8: the ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A,
  // U+2028, U+2029, U+202F, U+205F and U+3000.
  std::size_t i = 0;
  while (i < name.size()) {
    // Plain char may be signed, which would make bytes such as 0xe2 negative and break the
    // comparisons below.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
      ++i;
      continue;
    }
    // Each step advances by one whole encoded character, so `rest` begins at a character boundary.
    // A truncated sequence matches no prefix and counts as not blank.
    const std::string_view rest = name.substr(i);
    auto starts = [&](std::string_view s) { return rest.starts_with(s); };
    if (starts("\xc2\x85") || starts("\xc2\xa0")) {
      i += 2;
      continue;
    }
    if (starts("\xe1\x9a\x80") || starts("\xe2\x80\xa8") || starts("\xe2\x80\xa9") || starts("\xe2\x80\xaf") ||
        starts("\xe2\x81\x9f") || starts("\xe3\x80\x80")) {
      i += 3;
      continue;
    }
    // Covers U+2000 to U+200A, which differ only in the third byte: U+2003 is e2 80 83, and 0x83
    // lies within 0x80 to 0x8a. The size test must come first, as it guards the indexing.
    if (rest.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(rest[1]) == 0x80 &&
        static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8a) {
      i += 3;
      continue;
    }
    // One character that is not blank settles it, so " a.sdf" is accepted, leading space included.
    return false;
  }
  return true;
}

}  // namespace

Result<void, errors::MolecularIoError> write_mol_file(std::string_view path, const Molecule& molecule,
                                                      const io::MolBlockWriteParams& params, WriteNotes* notes) {
  QM_TRY(const std::string full, io::expand_home_path(path));
  // The text is finished before the file is touched, so a molecule that fails to convert leaves an
  // existing file at that path as it was.
  QM_TRY(const std::string text, mol_write_text(molecule_to_mol_block(molecule, params, notes)));
  return io::write_whole_file(full, text);
}

Result<void, errors::MolecularIoError> write_sdf_file(std::string_view path, const Molecule& molecule,
                                                      const io::MolBlockWriteParams& params, WriteNotes* notes) {
  QM_TRY(const std::string full, io::expand_home_path(path));
  QM_TRY(const std::string text, mol_write_text(molecule_to_sdf(molecule, params, notes)));
  return io::write_whole_file(full, text);
}

Result<std::string, errors::MolecularIoError> write_sdf_file_in_directory(std::string_view directory,
                                                                          std::optional<std::string_view> file_name,
                                                                          const Molecule& molecule,
                                                                          const io::MolBlockWriteParams& params,
                                                                          WriteNotes* notes) {
  QM_TRY(const std::string dir, io::expand_home_path(directory));
  std::error_code ec;
  // The error_code overload reports failure through `ec` instead of throwing. It follows symbolic
  // links, so a link to a directory passes the check below.
  const std::filesystem::file_status status = std::filesystem::status(dir, ec);
  if (ec || !std::filesystem::exists(status)) {
    return fail(directory_failure(dir, errors::IoErrorKind::NotFound, "directory does not exist"));
  }
  if (!std::filesystem::is_directory(status)) {
    return fail(directory_failure(dir, errors::IoErrorKind::NotADirectory, "path is not a directory"));
  }
  // Only an absent name takes the default; a name given as empty is kept and rejected by the next
  // check.
  const std::string_view name = file_name.value_or(k_default_sdf_file_name);
  if (is_blank_file_name(name)) {
    return fail(errors::MolecularIoError::Parameter{.name = "file_name", .detail = "file_name cannot be empty"});
  }
  // The caller's own name, joined unchanged: an absolute name replaces the directory.
  const std::string target = (std::filesystem::path(dir) / std::filesystem::path(std::string(name))).string();
  // Conversion comes after the directory and name checks, so a bad target is reported before any
  // text is built.
  QM_TRY(const std::string text, mol_write_text(molecule_to_sdf(molecule, params, notes)));
  QM_TRY_VOID(io::write_whole_file(target, text));
  // Gives the caller the joined path, with the directory's home prefix already expanded.
  return target;
}

}  // namespace quillmere::facade
