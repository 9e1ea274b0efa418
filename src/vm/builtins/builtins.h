// The interpreter's built-in functions and the WorksheetFunction members it
// computes itself. The evaluator evaluates the arguments (left to right, the
// first failure returned before the name is looked at) and hands the values
// over here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"
#include "types/variant.h"
#include "vm/builtins/builtin_names.h"

namespace quorvel {

struct Vm;

// What a built-in reads besides its argument values.
struct VbaCallSite {
  // UBound/LBound: the lower bound recorded for the first argument when that
  // argument is a plain variable name (`array_lower_bound_of`), else 0.
  int64_t first_arg_lower_bound = 0;
  // Range("a") reads the active sheet of this interpreter; without one no
  // address resolves.
  Vm* vm = nullptr;
};

// A call `name(args)` that is neither a user Function nor an array index:
// name is lower-case as stored by the parser; "wsf_x" routes to eval_wsf("x").
// Also called with no arguments for the bare identifiers now, date and time.
Result<Variant> eval_vba_func(std::string_view name, std::span<const Variant> args, const VbaCallSite& site);

// The same for a built-in already looked up with find_vba_builtin.
Result<Variant> eval_vba_builtin(VbaFunc f, std::span<const Variant> args, const VbaCallSite& site);
std::optional<VbaFunc> find_vba_builtin(std::string_view name);

// WorksheetFunction.member(args) with already evaluated arguments.
Result<Variant> eval_wsf(std::string_view member, std::span<const Variant> args);

// True when `name` is one of the built-ins (not the "wsf_" members).
bool is_vba_builtin(std::string_view name);

// Numbers of a list of values, arrays flattened one level; non-numbers dropped.
std::vector<double> flat_nums(std::span<const Variant> values);
// Values of a list, arrays flattened one level.
std::vector<Variant> flat_all(std::span<const Variant> values);
// Criterion test of CountIf and SumIf.
bool wsf_criteria_match(const Variant& value, const Variant& criterion);

// Appends Chr(code)'s character to `out` when `code` is an Integer naming a
// Unicode scalar value, the text Chr gives for it; false otherwise, with
// `out` untouched, leaving the call to Chr itself.
bool append_chr(std::string& out, const Variant& code);

// The number Val reads from the front of a text.
double parse_vba_val_prefix(std::string_view text);

// Clock, UTC; 0 before 1970.
int64_t unix_epoch_days();
int64_t unix_seconds_of_day();

// Largest text, in bytes, that a built-in builds from a user's count.
inline constexpr uint64_t kBuiltinTextCap = 64ull << 20;
// Fails, naming `what`, when a text of `bytes` would pass kBuiltinTextCap.
Result<void> check_text_cap(std::string_view what, unsigned __int128 bytes);
// Largest array a built-in builds (Split pieces, Range cells).
inline constexpr uint64_t kBuiltinArrayCap = 16ull << 20;

}  // namespace quorvel
