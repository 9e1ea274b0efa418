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

inline constexpr std::string_view kUnsupportedValue = "Unsupported cell value type";
inline constexpr std::string_view kDateTooEarly = "Dates before 1900-01-01 have no day serial";
inline constexpr std::string_view kDateHasTime =
    "A cell's Date holds whole days: a datetime with a time of day cannot be stored (store its .date())";

// None, bool (numpy bools too), datetime.date and datetime.datetime (one at
// midnight, as its day), int, float, str, ExcelError, in this order; anything
// else fails with kUnsupportedValue, a date before 1900 with kDateTooEarly, a
// datetime with a time of day (a pandas Timestamp's nanoseconds included)
// with kDateHasTime. Never leaves a Python exception set.
Result<Variant> py_to_variant(PyObject* o);

// {(row, col): value} of every stored cell whose value is not Empty, in
// row-major order.
PyObject* cells_to_dict(const CellMap& cells);

// cells_to_dict's quick path: key ints shared between keys, one str object
// per repeated text, the cycle collector held off. Off, every key and value
// is built anew; tests switch it by name (quorvel._set_quick_path("cells", ...))
// to compare the two.
extern bool cells_quick_path;

}  // namespace quorvel::py
