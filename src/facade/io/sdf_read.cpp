// Mol blocks and SD records read into molecules: the io library's records finished by the molecule
// constructor, and the reader's failures given as record errors.
#include "quillmere/facade/io/sdf_read.hpp"

#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/mol_post.hpp"
#include "quillmere/io/sdf_stream.hpp"

#include <variant>

namespace quillmere::facade {
namespace {

// `query_refusal` makes what a query record gives: the text readers refuse it as a record that is
// no molecule, the file readers as a record of the other graph kind. It is made only for such a
// record, not built and dropped for every molecule.
// The block and what was found for it are moved from where the caller holds them.
template <class Refusal>
Result<Molecule, errors::SdfError> finished_sdf_molecule(io::MolBlockContents&& contents, core::ReadDerived&& derived,
                                                         Refusal query_refusal) {
  auto* concrete = std::get_if<io::ConcreteMolBlock>(&contents);
  if (concrete == nullptr) [[unlikely]]
    return fail(query_refusal());
  return molecule_from_concrete_block(std::move(*concrete), std::move(derived));
}

errors::SdfError query_record() { return errors::SdfError::QueryRecord{}; }
errors::SdfError query_graph_kind() {
  return errors::SdfError::WrongGraphKind{.expected = "molecule", .actual = "query_graph"};
}

}  // namespace

Result<Molecule, errors::SdfError> molecule_from_sdf_record(io::SdfRecord record) {
  return finished_sdf_molecule(std::move(record.graph), std::move(record.derived), query_record);
}

Result<Molecule, errors::SdfError> molecule_from_sdf_text(std::string_view text, const io::SdfReadParams& params) {
  auto record = io::parse_sdf_record(text, params);
  if (!record) return fail(sdf_error_from_read(std::move(record).error()));
  return molecule_from_sdf_record(*std::move(record));
}

Result<Molecule, errors::SdfError> molecule_from_mol_block_text(std::string_view text,
                                                                const io::SdfReadParams& params) {
  bool wedges = false;
  io::MolBlockLineCursor cursor;
  auto contents = io::parse_mol_block(text, params.strict_parsing, wedges, cursor);
  if (!contents) return fail(sdf_error_from_read(std::move(contents).error()));
  // The record is finished where it is made and its block moved to the molecule from there, not
  // moved again through a returned record and by-value hand-overs.
  io::MolPostRecord record{
      .contents = *std::move(contents), .derived = {}, .data_fields = {}, .wedge_bonds_seen = wedges};
  if (auto built = io::build_molecule_in_place(record, params); !built)
    return fail(sdf_error_from_read(std::move(built).error()));
  return finished_sdf_molecule(std::move(record.contents), std::move(record.derived), query_record);
}

Result<Molecule, errors::MolecularIoError> read_first_sdf_molecule(std::string_view path,
                                                                   const io::SdfReadParams& params) {
  QM_TRY(io::SdfRecordStream stream, io::SdfRecordStream::open(path, params));
  // Read where it is made; the molecule keeps the data items, the record's own list is not wanted.
  std::optional<io::MolPostRecord> record;
  auto found = stream.next_into(record, false);
  if (!found) return fail(errors::MolecularIoError::Sdf{sdf_error_from_read(std::move(found).error())});
  if (!*found) return fail(errors::MolecularIoError::NoRecord{"SDF"});
  auto molecule = finished_sdf_molecule(std::move(record->contents), std::move(record->derived), query_graph_kind);
  if (!molecule) return fail(errors::MolecularIoError::Sdf{std::move(molecule).error()});
  return *std::move(molecule);
}

}  // namespace quillmere::facade
