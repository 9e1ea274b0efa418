// What the binding's files share: the type registry filled by the module's
// execution step, and the entry points each file contributes.
#pragma once

#include "python/pyutil.h"
#include "types/variant.h"

namespace quorvel::py {

// The module keeps no per-module state; the types it creates live here.
struct TypeRegistry {
  PyTypeObject* excel_error = nullptr;
  PyTypeObject* vm = nullptr;
};
TypeRegistry& types();

// ExcelError
PyObject* create_excel_error_type(PyObject* module);
PyObject* new_excel_error(std::string_view code);
// Code text of an ExcelError object, or nullopt when `o` is not one.
std::optional<std::string_view> excel_error_code(PyObject* o);

}  // namespace quorvel::py
