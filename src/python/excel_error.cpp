// class ExcelError: a plain value class for worksheet errors on the Python side.

#include "python/module.h"

namespace quorvel::py {

namespace {

// The object owns one reference to code. Both ways of making one set it at once, and nothing
// replaces it later, so the hash stays fixed.
struct ExcelErrorObject {
  PyObject_HEAD
  PyObject* code;  // str
};

// An unchecked cast: callers must already know that the object is an ExcelError.
ExcelErrorObject* as_error(PyObject* o) { return reinterpret_cast<ExcelErrorObject*>(o); }

PyObject* ExcelError_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"code", nullptr};
    PyObject* code = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:ExcelError", const_cast<char**>(kw), &code)) return nullptr;
    if (!PyUnicode_Check(code)) {
      PyErr_Format(PyExc_TypeError, "argument 'code': '%.200s' object cannot be converted to 'str'",
                   Py_TYPE(code)->tp_name);
      return nullptr;
    }
    // Refuses text with no UTF-8 form, such as a lone surrogate, while the caller can still be
    // told. All checks come before the allocation, so no half-made object has to be undone.
    if (PyUnicode_AsUTF8(code) == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    // The parsed argument is only borrowed, so the object takes a reference of its own.
    Py_INCREF(code);
    as_error(self)->code = code;
    return self;
  });
}

void ExcelError_dealloc(PyObject* self) {
  // Instances of a heap type hold a reference to it. The type is read before the memory is freed
  // and released last, as tp_free is reached through it.
  PyTypeObject* tp = Py_TYPE(self);
  Py_XDECREF(as_error(self)->code);
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyObject* ExcelError_str(PyObject* self) { return Py_NewRef(as_error(self)->code); }

PyObject* ExcelError_repr(PyObject* self) { return PyUnicode_FromFormat("ExcelError('%U')", as_error(self)->code); }

Py_hash_t ExcelError_hash(PyObject* self) {
  Py_ssize_t n = 0;
  if (!PyUnicode_AsUTF8AndSize(as_error(self)->code, &n)) return -1;
  // Equal codes have equal UTF-8 lengths, so the hash agrees with equality: "#N/A" gives 4 and
  // "#VALUE!" 7. Different codes of one length share a hash and are told apart by the comparison.
  return static_cast<Py_hash_t>(n);
}

PyObject* ExcelError_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_EQ) {
    // NotImplemented lets Python ask the other operand, then fall back to identity; a plain str
    // never equals an ExcelError through this method.
    if (Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
    int eq = PyUnicode_Compare(as_error(self)->code, as_error(other)->code);
    // -1 also means "less than", so only a pending exception marks a failure.
    if (eq == -1 && PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(eq == 0);
  }
  if (op == Py_NE) {
    // Goes through the full == protocol, so != is its exact opposite for other types too.
    int eq = PyObject_RichCompareBool(self, other, Py_EQ);
    if (eq < 0) return nullptr;
    return PyBool_FromLong(!eq);
  }
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject* ExcelError_get_code(PyObject* self, void*) { return Py_NewRef(as_error(self)->code); }

// With no setter, code is read-only from Python.
PyGetSetDef ExcelError_getset[] = {
    {"code", ExcelError_get_code, nullptr, PyDoc_STR("The error string, e.g. ``\"#N/A\"``, ``\"#VALUE!\"``, ``\"#DIV/0!\"``."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char ExcelError_doc[] =
    "ExcelError(code)\n--\n\n"
    "Represents an Excel cell error value (#N/A, #VALUE!, #DIV/0!, etc.).\n"
    "Returned by ``get_cell`` and ``cells()`` for error cells, and accepted by\n"
    "``set_cell`` to store an error value.";

PyType_Slot ExcelError_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(ExcelError_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(ExcelError_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(ExcelError_repr)},
    {Py_tp_str, reinterpret_cast<void*>(ExcelError_str)},
    {Py_tp_hash, reinterpret_cast<void*>(ExcelError_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(ExcelError_richcompare)},
    {Py_tp_getset, ExcelError_getset},
    {Py_tp_doc, const_cast<char*>(ExcelError_doc)},
    {0, nullptr},
};

// Without the base-type flag Python code cannot subclass it, so the exact type tests in this file
// miss no instance.
PyType_Spec ExcelError_spec = {
    "quorvel.ExcelError",
    sizeof(ExcelErrorObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    ExcelError_slots,
};

}  // namespace

PyObject* create_excel_error_type(PyObject* module) {
  return PyType_FromModuleAndSpec(module, &ExcelError_spec, nullptr);
}

// Bypasses ExcelError_new and needs the type registry filled first. The text is made before the
// object, and Ref frees it if the allocation fails.
PyObject* new_excel_error(std::string_view code) {
  PyTypeObject* tp = types().excel_error;
  Ref text(new_str(code));
  if (!text) return nullptr;
  PyObject* self = tp->tp_alloc(tp, 0);
  if (!self) return nullptr;
  as_error(self)->code = text.release();
  return self;
}

// nullopt means "not an ExcelError"; a code that cannot be read gives an empty view instead. The
// view points into the str's own UTF-8 buffer, so it is valid only while the object lives.
std::optional<std::string_view> excel_error_code(PyObject* o) {
  if (!types().excel_error || Py_TYPE(o) != types().excel_error) return std::nullopt;
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(as_error(o)->code, &n);
  if (!s) {
    PyErr_Clear();
    return std::string_view();
  }
  return std::string_view(s, static_cast<size_t>(n));
}

}  // namespace quorvel::py
