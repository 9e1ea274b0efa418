// LAMBDA-applying functions.
#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr FuncSpec kLambdaApply[] = {
    {"LAMBDA", 0, kManyArgs},
};

const FuncTable kLambdaApplyFuncs = kLambdaApply;

// LAMBDA(parameters..., body): the text "#LAMBDA"; only the functions that
// receive its call node apply it.
Result<Variant> func_lambda() { return Variant(std::string("#LAMBDA")); }

}  // namespace quorvel::formula
