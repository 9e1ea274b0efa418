// LAMBDA-applying functions.
#include "formula/functions/functions.h"

namespace quorvel::formula {

// A LAMBDA evaluated on its own is no value of its own: only the functions
// that receive its call node apply it.
Result<Variant> func_lambda() { return Variant(std::string("#LAMBDA")); }

}  // namespace quorvel::formula
