// Sheet names other readers of saved workbooks refuse. The save checks
// them, and so does a macro that names or makes a sheet, so a workbook never
// holds a name it cannot save.
#pragma once

#include <string_view>

#include "types/result.h"

namespace quorvel {

// Fails, naming the sheet, for a name the .xlsx readers refuse: empty,
// longer than 31 characters, holding any of : \ / ? * [ ], or beginning or
// ending with an apostrophe.
Result<void> check_sheet_name(std::string_view name);

}  // namespace quorvel
