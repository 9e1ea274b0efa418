// LAMBDA-applying functions.
#include "formula/functions/functions.h"

namespace quorvel::formula {

constexpr FuncSpec kLambdaApply[] = {
    {"LAMBDA", 0, kManyArgs},
};

const FuncTable kLambdaApplyFuncs = kLambdaApply;

// LAMBDA(parameters..., body): the text "#LAMBDA", never applied on its own.
Result<Variant> func_lambda() { return Variant(std::string("#LAMBDA")); }

}  // namespace quorvel::formula
