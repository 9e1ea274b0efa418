/*
 * Tests a sheet name against one rule after another and fails with the first one broken, quoting
 * the name in the message.
 */
#include "types/sheet_name.h"

#include <string>

#include "types/unicode.h"

namespace quorvel {

Result<void> check_sheet_name(std::string_view name) {
  auto refuse = [&](std::string_view why) -> Result<void> {
    return fail("Sheet name '" + std::string(name) + "' cannot be saved as .xlsx: " + std::string(why));
  };
  // Must come first: front() and back() below need a non-empty name.
  if (name.empty()) return fail("A sheet with an empty name cannot be saved as .xlsx");
  // Counts code points, not bytes, so 31 two-byte letters pass.
  if (utf8_length(name) > 31) return refuse("it is longer than 31 characters");
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos) return refuse("it holds one of : \\ / ? * [ ]");
  if (name.front() == '\'' || name.back() == '\'') return refuse("it begins or ends with an apostrophe");
  return {};
}

}  // namespace quorvel
