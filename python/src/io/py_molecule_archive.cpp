// Molecule archive methods: `to_binary`, `from_binary`, the pickling hooks, the copy hooks and
// the module's reconstruction function, with the registration step that adds them.
#include <cstdint>
#include <span>
#include <string_view>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/io/molecule_archive.hpp"

namespace quillmere::py {
namespace bodies {
namespace {

PyResult<PyRef> archive_bytes(const facade::Molecule& molecule) {
  auto bytes = facade::molecule_to_binary(molecule);
  if (!bytes) return fail(library_error(bytes.error()));
  PyRef out = PyRef::steal(PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size())));
  if (!out) return fail(PyError::fetch());
  return out;
}

PyResult<PyRef> read_archive(std::string_view data) {
  auto molecule =
      facade::molecule_from_binary(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  if (!molecule) return fail(library_error(molecule.error()));
  return create_class_object<cls::Molecule>(*std::move(molecule));
}

// The reconstructor is looked up by name before encoding, so a broken import is reported even for
// a molecule that cannot be written.
PyResult<PyRef> reduce(const facade::Molecule& self) {
  PyRef module = PyRef::steal(PyImport_ImportModule("quillmere"));
  if (!module) return fail(PyError::fetch());
  PyRef function = PyRef::steal(PyObject_GetAttrString(module.get(), "_molecule_from_binary"));
  if (!function) return fail(PyError::fetch());
  module = PyRef();
  QM_PY_TRY(PyRef bytes, archive_bytes(self));
  PyRef args = PyRef::steal(PyTuple_Pack(1, bytes.get()));
  if (!args) return fail(PyError::fetch());
  PyRef pair = PyRef::steal(PyTuple_Pack(2, function.get(), args.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}

}  // namespace

PyResult<PyRef> Molecule_to_binary(const facade::Molecule& self) { return archive_bytes(self); }

PyResult<PyRef> Molecule_from_binary(std::string_view data) { return read_archive(data); }

PyResult<PyRef> Molecule___reduce__(const facade::Molecule& self) { return reduce(self); }

PyResult<PyRef> Molecule___reduce_ex__(const facade::Molecule& self, std::int64_t) { return reduce(self); }

// The blocks are immutable and shared: a copy that changes gets new blocks of its own, so sharing
// is as independent as an archive round trip and keeps what the archive does not carry (bond
// queries, for one).
PyResult<PyRef> Molecule___copy__(const facade::Molecule& self) {
  return create_class_object<cls::Molecule>(self.clone_handle());
}

PyResult<PyRef> Molecule___deepcopy__(const facade::Molecule& self, PyObject*) {
  return create_class_object<cls::Molecule>(self.clone_handle());
}

PyResult<PyRef> _molecule_from_binary(std::string_view data) { return read_archive(data); }

}  // namespace bodies

// The exception class first, then the reconstruction function that pickles name.
int register_serialization_items(PyObject* module) {
  auto added = add_group_exception_classes(module, "register_serialization_items");
  if (!added) {
    std::move(added).error().restore();
    return -1;
  }
  return add_module_function(module, &k_function__molecule_from_binary);
}

}  // namespace quillmere::py
