#include "python/convert.h"

#include <datetime.h>

#include <cstring>
#include <vector>

#include "python/module.h"
#include "types/serial.h"
#include "types/stack_guard.h"

namespace quorvel::py {

namespace {

constexpr const char* kUnsupported = "Unsupported cell value type";

// The datetime C API, imported on first use.
PyDateTime_CAPI* datetime_api() {
  static PyDateTime_CAPI* api = nullptr;
  if (!api) api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  return api;
}

PyObject* date_to_py(int64_t serial) {
  if (serial >= 1) {
    Ymd ymd = serial_to_ymd(serial);
    if (ymd.year >= 1 && ymd.year <= 9999) {
      PyDateTime_CAPI* api = datetime_api();
      if (!api) return nullptr;
      PyObject* d = api->Date_FromDate(ymd.year, static_cast<int>(ymd.month), static_cast<int>(ymd.day),
                                       api->DateType);
      if (d) return d;
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) return nullptr;
      PyErr_Clear();
    }
  }
  return new_str(serial_to_display(serial));
}

// A numpy boolean scalar, recognised by its type's name and module so numpy
// is never imported here.
bool is_numpy_bool(PyObject* o) {
  PyTypeObject* tp = Py_TYPE(o);
  const char* full = tp->tp_name;
  // Static types carry "module.name" in tp_name.
  if (std::strcmp(full, "numpy.bool_") == 0 || std::strcmp(full, "numpy.bool") == 0) return true;
  if (std::strcmp(full, "bool_") != 0 && std::strcmp(full, "bool") != 0) return false;
  Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

ExcelError error_of_code(std::string_view code) {
  // Any code but these six, "#VALUE!" included, is the Value error.
  if (code == "#VALUE!") return ExcelError::Value;
  std::optional<ExcelError> e = error_from_code(code);
  return e ? *e : ExcelError::Value;
}

}  // namespace

PyObject* variant_to_py(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer:
      return PyLong_FromLongLong(v.as<int64_t>());
    case Kind::Float:
      return PyFloat_FromDouble(v.as<double>());
    case Kind::Str:
      return new_str(v.as<std::string>());
    case Kind::Boolean:
      return PyBool_FromLong(v.as<bool>() ? 1 : 0);
    case Kind::Date:
      return date_to_py(v.as<Date>().serial);
    case Kind::Error:
      return new_excel_error(error_code(v.as<ExcelError>()));
    case Kind::Empty:
    case Kind::Null:
      Py_RETURN_NONE;
    case Kind::Array: {
      if (stack_exhausted()) {
        PyErr_SetString(PyExc_RecursionError, "Value too deeply nested to convert");
        return nullptr;
      }
      const Array& items = v.as<Array>();
      Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
      if (!list) return nullptr;
      for (size_t i = 0; i < items.size(); ++i) {
        PyObject* item = variant_to_py(items[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    case Kind::Record: {
      if (stack_exhausted()) {
        PyErr_SetString(PyExc_RecursionError, "Value too deeply nested to convert");
        return nullptr;
      }
      Ref dict(PyDict_New());
      if (!dict) return nullptr;
      for (const auto& [name, field] : v.as<Record>().fields) {
        Ref key(new_str(name));
        if (!key) return nullptr;
        Ref value(variant_to_py(field));
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
      }
      return dict.release();
    }
  }
  Py_RETURN_NONE;
}

Result<Variant> py_to_variant(PyObject* o) {
  if (o == Py_None) return Variant();
  if (PyBool_Check(o)) return Variant(o == Py_True);
  if (is_numpy_bool(o)) {
    int truth = PyObject_IsTrue(o);
    if (truth >= 0) return Variant(truth == 1);
    PyErr_Clear();
  }
  if (!PyFloat_Check(o)) {
    // int and any object with __index__; floats are left to the next step.
    long long n = PyLong_AsLongLong(o);
    if (!(n == -1 && PyErr_Occurred())) return Variant(static_cast<int64_t>(n));
    PyErr_Clear();
  }
  {
    double d = PyFloat_AsDouble(o);
    if (!(d == -1.0 && PyErr_Occurred())) return Variant(d);
    PyErr_Clear();
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (s) return Variant(std::string(s, static_cast<size_t>(n)));
    PyErr_Clear();
  }
  if (std::optional<std::string_view> code = excel_error_code(o)) return Variant(error_of_code(*code));
  return fail(kUnsupported);
}

PyObject* cells_to_dict(const CellMap& cells) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  // Keys share their int objects: the row while it lasts (the map is
  // row-major), and the columns of the first few thousand.
  constexpr uint32_t kCachedCols = 4096;
  std::vector<Ref> col_ints;
  Ref row_int;
  uint32_t row_of_int = 0;
  for (const auto& [pos, content] : cells) {
    if (content.value.is_empty()) continue;
    if (!row_int || row_of_int != pos.row) {
      row_int = Ref(PyLong_FromUnsignedLong(pos.row));
      if (!row_int) return nullptr;
      row_of_int = pos.row;
    }
    Ref col_int;
    if (pos.col < kCachedCols) {
      if (col_ints.size() <= pos.col) col_ints.resize(pos.col + 1);
      Ref& cached = col_ints[pos.col];
      if (!cached) {
        cached = Ref(PyLong_FromUnsignedLong(pos.col));
        if (!cached) return nullptr;
      }
      col_int = Ref::borrow(cached.get());
    } else {
      col_int = Ref(PyLong_FromUnsignedLong(pos.col));
      if (!col_int) return nullptr;
    }
    Ref key(PyTuple_Pack(2, row_int.get(), col_int.get()));
    if (!key) return nullptr;
    Ref value(variant_to_py(content.value));
    if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace quorvel::py
