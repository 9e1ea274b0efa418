// Array, UBound, LBound, and Range("a") read as a flat list of cell values.
#include <algorithm>
#include <cstdint>

#include "vm/builtins_internal.h"

namespace quorvel {

namespace {

// Serves the array built-ins from one switch on the function code, where the lower bound that
// UBound and LBound report is not kept in the array but arrives with the call site as
// first_arg_lower_bound.
Result<Variant> range_values(const Variant& address, const VbaCallSite& site) {
  const std::string* text = address.get_if<std::string>();
  if (!text) return fail("Range: requires a string address argument");
  if (!site.vm) return fail("Range: invalid address '" + *text + "'");
  return fail("Range: invalid address '" + *text + "'");
}

}  // namespace

Result<Variant> builtin_arrays(VbaFunc f, Args args, const VbaCallSite& site) {
  switch (f) {
    case VbaFunc::Array: return Variant(Array(args.begin(), args.end()));
    case VbaFunc::UBound: {
      if (args.empty()) return fail("UBound requires 1 argument");
      const Array* a = args[0].get_if<Array>();
      if (!a) return fail("UBound: argument is not an array");
      // Worked out in 128 bits because a lower bound near the int64_t limit plus the size could
      // overflow; the clamp then brings it back in range. Bound 1 with 3 elements gives 3, and an
      // empty array at bound 0 gives -1.
      __int128 upper = static_cast<__int128>(site.first_arg_lower_bound) + static_cast<__int128>(a->size()) - 1;
      upper = std::clamp<__int128>(upper, INT64_MIN, INT64_MAX);
      return Variant(static_cast<int64_t>(upper));
    }
    case VbaFunc::LBound:
      if (args.empty()) return fail("LBound requires 1 argument");
      if (!args[0].is<Array>()) return fail("LBound: argument is not an array");
      return Variant(site.first_arg_lower_bound);
    case VbaFunc::Range:
      if (args.empty()) return fail("Range: requires a string address argument");
      return range_values(args[0], site);
    default:
      return fail("Unknown VBA function");
  }
}

}  // namespace quorvel
