// The one way into and out of a procedure (calls.cpp): the names each call
// binds, the caller's values, objects and error handling set aside while it
// runs, and what comes back when it ends.
#pragma once

#include "parser/ast.h"
#include "vm/core/vm.h"

namespace quorvel {

// Installs the run's procedures, each with the names its calls bind, and
// counts the module's own names as bound for the whole run.
void install_procedures(Vm& vm, const vba::Program& program);

}  // namespace quorvel
