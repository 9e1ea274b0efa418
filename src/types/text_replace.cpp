/*
 * Copies the stretches between matches and the replacements into a new string; inserted text is
 * never searched again.
 */
#include "types/text_replace.h"

namespace quorvel {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match without moving pos, and the loop would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos);
    out += to;
    pos = at + from.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace quorvel
