// Parses a module, runs one of its Subs on a Vm and reads variables back.
#pragma once

#include <string>
#include <string_view>

#include "parser/parser.h"
#include "types/variant.h"
#include "vm/core/vm.h"

namespace quorvel::testing {

// "" on success, else the parse or run failure ("parse: ..." for the former).
inline std::string run_source(Vm& vm, std::string_view source, std::string_view sub = "main") {
  auto program = vba::parse_with_span(source);
  if (!program) return "parse: " + program.error().message;
  auto r = run_sub(vm, *program, sub);
  return r ? std::string() : r.error();
}

// Debug text of a variable, or "<absent>".
inline std::string var_text(const Vm& vm, std::string_view name) {
  const Variant* v = vm.vars.find(name);
  return v ? debug_text(*v) : "<absent>";
}

}  // namespace quorvel::testing
