// Helpers shared by the declaration and object-model forms (parse_forms*.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/parse_internal.h"

namespace quorvel::vba {

// A sorted table of words and the enum each stands for.
template <class E, size_t N>
using WordTable = std::array<std::pair<std::string_view, E>, N>;

template <class E, size_t N>
constexpr bool words_sorted(const WordTable<E, N>& table) {
  for (size_t i = 1; i < N; ++i) {
    if (!(table[i - 1].first < table[i].first)) return false;
  }
  return true;
}

template <class E, size_t N>
std::optional<E> find_word(const WordTable<E, N>& table, std::string_view word) {
  auto it = std::lower_bound(table.begin(), table.end(), word,
                             [](const auto& entry, std::string_view w) { return entry.first < w; });
  if (it == table.end() || it->first != word) return std::nullopt;
  return it->second;
}

// The named-argument scan of Sort, PasteSpecial, Protect and Unprotect: reads
// to the end of the statement (a colon ends it too, so the statement after
// it is parsed). For each `name :=`, read_value(name) reads the value; other
// tokens, positional arguments included, are stepped over.
template <class ReadValue>
Result<void> scan_named_args(Parser& p, ReadValue read_value) {
  while (!p.at_stmt_end()) {
    if (!p.at(TokKind::Ident)) {
      p.advance();
      continue;
    }
    std::string name = p.advance().text;
    if (!p.at(TokKind::ColonEq)) continue;
    p.advance();
    QV_TRY_VOID(read_value(name));
    if (p.at(TokKind::Comma)) p.advance();
  }
  return {};
}

// Reads the value of every named argument as an expression; the value of
// `special` (the last one written) goes to `kept`.
Result<void> scan_args_keeping(Parser& p, std::string_view special, std::optional<Expr>& kept);

// The Sort key's A1 reader: (column, row), the reverse of parse_cell_addr
// of types/address.h, whose rules it shares ("$B$1" is column 2, row 1).
std::optional<std::pair<uint32_t, uint32_t>> parse_sort_key_addr(std::string_view text);

}  // namespace quorvel::vba
