// Sorted compile-time name tables. Every table of names (worksheet functions,
// VBA built-ins, WorksheetFunction members, statement words, the words that
// are not callable) is looked up here, so a name costs one binary search
// wherever it sits in its table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvel {

// The name an entry is sorted by: the entry itself, a pair's first member,
// or a record's `name` field.
constexpr std::string_view entry_name(std::string_view s) { return s; }

template <class A, class B>
constexpr std::string_view entry_name(const std::pair<A, B>& p) {
  return p.first;
}

template <class T>
  requires requires(const T& t) { std::string_view(t.name); }
constexpr std::string_view entry_name(const T& t) {
  return t.name;
}

// True when the names are in strictly increasing byte order; tables hold
// this in a static_assert so an insertion out of order fails to compile.
template <class Table>
constexpr bool names_sorted(const Table& table) {
  auto it = std::begin(table);
  auto end = std::end(table);
  if (it == end) return true;
  for (auto next = std::next(it); next != end; ++it, ++next) {
    if (!(entry_name(*it) < entry_name(*next))) return false;
  }
  return true;
}

// Index of `name` in a sorted table, or nullopt.
template <class Table>
constexpr std::optional<size_t> find_name(const Table& table, std::string_view name) {
  auto begin = std::begin(table);
  auto end = std::end(table);
  auto it = std::lower_bound(begin, end, name,
                             [](const auto& entry, std::string_view n) { return entry_name(entry) < n; });
  if (it == end || entry_name(*it) != name) return std::nullopt;
  return static_cast<size_t>(it - begin);
}

}  // namespace quorvel
