// Argument extractors for sequences, optional file-name lists and the text dictionary.
#include "runtime/py_args.hpp"

namespace quillmere::py {

PyResult<std::size_t> check_sequence(PyObject* obj) {
  // A `str` passes the sequence test below, so it must be refused first; otherwise "abc" would be
  // read as the three items "a", "b" and "c".
  if (PyUnicode_Check(obj)) return fail(PyError::type_error("Can't extract `str` to `Vec`"));
  if (!PySequence_Check(obj)) return fail(not_an_instance(obj, "Sequence"));
  const Py_ssize_t size = PyObject_Size(obj);
  // An exception left pending here would be taken for an iteration error by `extract_sequence`,
  // which checks `PyErr_Occurred` after its loop.
  if (size < 0) {
    PyErr_Clear();  // the length only sizes the reservation
    return std::size_t{0};
  }
  return static_cast<std::size_t>(size);
}

PyResult<std::array<double, 3>> extract_xyz_argument(PyObject* obj, const char* argument) {
  // The checks run inside a lambda so that each early return reaches the single place below where
  // the error gets its argument label.
  auto read = [&]() -> PyResult<std::array<double, 3>> {
    if (PySequence_Check(obj) == 0) return fail(not_an_instance(obj, "Sequence"));
    const Py_ssize_t size = PySequence_Size(obj);
    if (size < 0) return fail(PyError::fetch());
    if (size != 3)
      return fail(PyError::value_error("expected a sequence of length 3 (got " + std::to_string(size) + ")"));
    std::array<double, 3> xyz{};
    for (Py_ssize_t i = 0; i < 3; ++i) {
      PyRef item = PyRef::steal(PySequence_GetItem(obj, i));
      // The length was read once, so an object that shrinks meanwhile fails here with its own
      // exception.
      if (!item) return fail(PyError::fetch());
      QM_PY_TRY(xyz[static_cast<std::size_t>(i)], extract_f64_argument(item.get()));
    }
    return xyz;
  };
  auto xyz = read();
  if (!xyz) return fail(make_argument_error(argument, std::move(xyz).error()));
  return xyz;
}

PyResult<std::optional<std::vector<std::optional<std::string>>>> extract_str_list_argument(PyObject* obj) {
  // None as the whole argument gives an absent list, while `[None, "a"]` gives two entries, the
  // first of them empty.
  if (obj == Py_None) return std::nullopt;
  auto items =
      extract_sequence<std::optional<std::string>>(obj, [](const PyRef& item) -> PyResult<std::optional<std::string>> {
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
    // `key` and `value` are borrowed from the dictionary, so the map keeps its own strings. Should
    // two keys yield equal text, `emplace` keeps the first one met.
    map.emplace(std::move(k), std::move(v));
  }
  return map;
}

}  // namespace quillmere::py
