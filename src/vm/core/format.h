// The interpreter's two ways of turning a value into text: the VBA text form
// and the number formatting behind the Format function.
#pragma once

#include <string>
#include <string_view>

#include "types/variant.h"

namespace quorvel {

// Display text, except Null gives "", an Array its elements joined by ", "
// and a Record "[Record]".
std::string vba_to_str(const Variant& v);

// Numbers under a pattern of digit placeholders (0 #), grouping comma, point,
// percent and literals ("text", \x, $ + - ( ) and space) are rounded half
// away from zero on their shortest digits and laid out as the pattern says;
// under any other pattern only a thousands separator (any comma) and a count
// of decimals are honoured.
std::string format_vba(const Variant& v, std::string_view pattern);

}  // namespace quorvel
