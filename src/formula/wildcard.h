// "*" and "?" patterns over characters: a byte of an ASCII text or a code
// point. There is no escape character.
//
// The pattern is cut at its stars into pieces. Each piece is taken at its
// leftmost place after the one before and never tried again further right: a
// later place can only leave less text for the pieces that follow. Nothing
// backtracks, so a match costs text x pattern at worst and about the text's
// length in practice.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel::formula {

namespace wildcard_detail {

template <class Char>
using View = std::basic_string_view<Char>;

// Whether `piece` matches t at `at`; the caller checks that it fits.
template <class Char>
bool piece_at(View<Char> t, size_t at, View<Char> piece) {
  for (size_t k = 0; k < piece.size(); ++k) {
    if (piece[k] != Char('?') && piece[k] != t[at + k]) return false;
  }
  return true;
}

// Leftmost place at or after `from` where `piece` matches and ends by `end`.
template <class Char>
std::optional<size_t> find_piece(View<Char> t, size_t from, size_t end, View<Char> piece) {
  if (from > end || end - from < piece.size()) return std::nullopt;
  if (piece.find(Char('?')) == View<Char>::npos) {
    size_t at = t.substr(0, end).find(piece, from);
    if (at == View<Char>::npos) return std::nullopt;
    return at;
  }
  for (size_t at = from; at <= end - piece.size(); ++at) {
    if (piece_at(t, at, piece)) return at;
  }
  return std::nullopt;
}

// Pieces of `p` from `pos` on, each after a star, found in turn in t[from, end).
template <class Char>
bool pieces_in_order(View<Char> t, size_t from, size_t end, View<Char> p, size_t pos) {
  while (pos < p.size()) {
    size_t star = p.find(Char('*'), pos);
    if (star == View<Char>::npos) star = p.size();
    View<Char> piece = p.substr(pos, star - pos);
    pos = star + 1;
    if (piece.empty()) continue;
    auto at = find_piece(t, from, end, piece);
    if (!at) return false;
    from = *at + piece.size();
  }
  return true;
}

}  // namespace wildcard_detail

// Whether the whole of t matches the pattern.
template <class Char>
bool wildcard_full_match(std::basic_string_view<Char> t, std::basic_string_view<Char> p) {
  using namespace wildcard_detail;
  const size_t first_star = p.find(Char('*'));
  if (first_star == View<Char>::npos) return t.size() == p.size() && piece_at(t, 0, p);
  const size_t last_star = p.rfind(Char('*'));
  View<Char> first = p.substr(0, first_star);
  View<Char> last = p.substr(last_star + 1);
  if (t.size() < first.size() + last.size()) return false;
  if (!piece_at(t, 0, first) || !piece_at(t, t.size() - last.size(), last)) return false;
  // The middle pieces, between the first star and the last, fit in between.
  View<Char> middle = p.substr(0, last_star);
  return pieces_in_order(t, first.size(), t.size() - last.size(), middle, first_star + 1);
}

// The leftmost start g from `from` up to t's length (both included) at which
// some leading part of t[g..] (the empty part included) matches the pattern.
template <class Char>
std::optional<size_t> wildcard_search(std::basic_string_view<Char> t, std::basic_string_view<Char> p,
                                      size_t from) {
  using namespace wildcard_detail;
  if (from > t.size()) return std::nullopt;
  const size_t first_star = p.find(Char('*'));
  View<Char> first = p.substr(0, first_star == View<Char>::npos ? p.size() : first_star);
  auto g = find_piece(t, from, t.size(), first);
  if (!g || first_star == View<Char>::npos) return g;
  // Only the first place of the first piece needs trying: if the rest is not
  // found after it, it is not found after any later place either.
  if (!pieces_in_order(t, *g + first.size(), t.size(), p, first_star + 1)) return std::nullopt;
  return g;
}

}  // namespace quorvel::formula
