// Argument extractors for sequences, optional file-name lists and the text dictionary.
#include "py_args.hpp"

namespace quillmere::py {

PyResult<std::size_t> check_sequence(PyObject* obj) {
  if (PyUnicode_Check(obj)) return fail(PyError::type_error("Can't extract `str` to `Vec`"));
  if (!PySequence_Check(obj)) return fail(not_an_instance(obj, "Sequence"));
  const Py_ssize_t size = PyObject_Size(obj);
  if (size < 0) {
    PyErr_Clear();  // the length only sizes the reservation
    return std::size_t{0};
  }
  return static_cast<std::size_t>(size);
}

PyResult<std::optional<std::vector<std::optional<std::string>>>> extract_str_list_argument(PyObject* obj) {
  if (obj == Py_None) return std::nullopt;
  auto items = extract_sequence<std::optional<std::string>>(
      obj, [](const PyRef& item) -> PyResult<std::optional<std::string>> {
        if (item.get() == Py_None) return std::nullopt;
        return extract_owned_string_argument(item.get());
      });
  if (!items) return std::unexpected(std::move(items).error());
  return *std::move(items);
}

PyResult<std::optional<StringMap>> extract_string_map_argument(PyObject* obj) {
  if (obj == Py_None) return std::nullopt;
  if (!PyDict_Check(obj)) return fail(not_an_instance(obj, "dict"));
  StringMap map;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // PyDict_Next reads the dictionary's own storage and runs no Python code, so the dictionary
  // cannot change while it is read.
  while (PyDict_Next(obj, &pos, &key, &value)) {
    QM_PY_TRY(std::string k, extract_owned_string_argument(key));
    QM_PY_TRY(std::string v, extract_owned_string_argument(value));
    map.emplace(std::move(k), std::move(v));
  }
  return map;
}

}  // namespace quillmere::py
