// Values crossing the boundary: Variant to a new Python object, and a Python
// cell value to a Variant.
#pragma once

#include "python/pyutil.h"
#include "types/cell_map.h"
#include "types/result.h"
#include "types/variant.h"

namespace quorvel::py {

// New reference, or nullptr with an exception set (RecursionError for values
// nested deeper than the stack allows, MemoryError).
PyObject* variant_to_py(const Variant& v);

// None, bool (numpy bools too), int, float, str, ExcelError, in this order;
// anything else fails with "Unsupported cell value type". Never leaves a
// Python exception set.
Result<Variant> py_to_variant(PyObject* o);

// {(row, col): value} of every stored cell whose value is not Empty.
PyObject* cells_to_dict(const CellMap& cells);

}  // namespace quorvel::py
