// The VBA front end: one call turns a whole module's source into a Program.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "parser/ast.h"

namespace quorvel::vba {

struct ParseError {
  std::string message;
  SourceSpan span;  // the token at which parsing stopped, in code points
};

// Parses a whole module; stops at the first failure.
std::expected<Program, ParseError> parse_with_span(std::string_view source);

}  // namespace quorvel::vba
