// The module definition: one execution step that adds the functions and
// classes in a fixed order, each also listed in __all__.
#include "python/module.h"

namespace quorvel::py {

TypeRegistry& types() {
  static TypeRegistry registry;
  return registry;
}

namespace {

PyObject* quorvel_hello(PyObject*, PyObject*) {
  return PyUnicode_FromString("Hello from quorvel: VBA macros and worksheet formulas, no office application needed.");
}

PyMethodDef hello_def = {"hello", quorvel_hello, METH_NOARGS, "hello()\n--\n\n"};

// Sets module.<name> = obj (stealing it) and appends name to __all__.
int add_exported(PyObject* module, const char* name, PyObject* obj) {
  Ref owned(obj);
  if (!owned) return -1;
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return -1;
  }
  if (PyModule_AddObjectRef(module, name, owned.get()) < 0) return -1;
  Ref text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
  return 0;
}

int add_function(PyObject* module, PyMethodDef* def) {
  Ref module_name(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  return add_exported(module, def->ml_name, PyCFunction_NewEx(def, nullptr, module_name.get()));
}

int quorvel_exec(PyObject* module) {
  return guarded_int([&]() -> int {
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, "quorvel: execution step needs a module object");
      return -1;
    }
    if (add_function(module, &hello_def) < 0) return -1;
    PyObject* excel_error = create_excel_error_type(module);
    if (!excel_error) return -1;
    types().excel_error = reinterpret_cast<PyTypeObject*>(excel_error);
    Py_INCREF(excel_error);  // the registry keeps its own reference
    if (add_exported(module, "ExcelError", excel_error) < 0) return -1;
    return 0;
  });
}

PyModuleDef_Slot quorvel_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(quorvel_exec)},
    {0, nullptr},
};

PyModuleDef quorvel_module = {
    PyModuleDef_HEAD_INIT, "quorvel", "", 0, nullptr, quorvel_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace quorvel::py

PyMODINIT_FUNC PyInit_quorvel(void) { return PyModuleDef_Init(&quorvel::py::quorvel_module); }
