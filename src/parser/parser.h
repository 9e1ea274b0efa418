// The VBA front end: one call turns a whole module's source into a Program.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "parser/ast.h"

namespace quorvel::vba {

struct ParseError {
  std::string message;
  SourceSpan span;  // the token at which parsing stopped, in code points
  // Where that token stands: its 1-based line, the 1-based columns (in
  // code points) of its first character and of the one past it on that
  // line (0 when it ends on a later line), and the line's text without its
  // line break.
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_column = 0;
  std::string line_text;
  std::optional<std::string> vb_name;  // the module's name, when read before the failure
};

// Parses a whole module; stops at the first failure.
std::expected<Program, ParseError> parse_with_span(std::string_view source);

}  // namespace quorvel::vba
