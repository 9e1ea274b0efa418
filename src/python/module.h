// What the binding's files share: the type registry filled by the module's
// execution step, and the entry points each file contributes.
#pragma once

#include <memory>

#include "python/pyutil.h"
#include "types/variant.h"

namespace quorvel {
struct Vm;
}

namespace quorvel::py {

// The module keeps no per-module state; the types it creates live here.
struct TypeRegistry {
  PyTypeObject* excel_error = nullptr;
  PyTypeObject* vm = nullptr;
  // The category of skipped-statement warnings, and their registries (the
  // warnings module's "once per location" records) by module file name.
  PyObject* skipped_statement_warning = nullptr;
  PyObject* warning_registries = nullptr;
};
TypeRegistry& types();

// ExcelError
PyObject* create_excel_error_type(PyObject* module);
PyObject* new_excel_error(std::string_view code);
// Code text of an ExcelError object, or nullopt when `o` is not one.
std::optional<std::string_view> excel_error_code(PyObject* o);

// Vm
PyObject* create_vm_type(PyObject* module);
// A fresh interpreter whose MsgBox fails only for on_msgbox == "error"
// (nullptr = omitted); nullptr with TypeError for a non-str.
std::unique_ptr<Vm> new_interpreter(PyObject* on_msgbox);
// A new Vm object owning the interpreter.
PyObject* wrap_interpreter(PyTypeObject* type, std::unique_ptr<Vm> vm);
// Parses and runs a Sub; SyntaxError or RuntimeError set on failure.
bool run_source(Vm& vm, std::string_view code, std::string_view macro_name);

}  // namespace quorvel::py
