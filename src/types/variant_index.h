// Switching on a std::variant by the name of its alternative: `case
// alt<Node, Binary>:` keeps the jump table of a switch on index(), while
// inserting or reordering alternatives can never re-route a case.
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace quorvel {

namespace detail {
template <class T, class V>
struct alt_index;

template <class T, class... Ts>
struct alt_index<T, std::variant<Ts...>> {
  static constexpr size_t count = (size_t{std::is_same_v<T, Ts>} + ... + 0);
  static_assert(count == 1, "type must be exactly one alternative of the variant");
  static constexpr size_t value = [] {
    size_t i = 0;
    ((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
};
}  // namespace detail

// Index of T in the variant type V; a compile error unless T occurs once.
template <class V, class T>
inline constexpr size_t alt = detail::alt_index<T, std::remove_cvref_t<V>>::value;

}  // namespace quorvel
