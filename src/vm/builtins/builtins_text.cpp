// Len, Left, Right, Mid, InStr, Trim, LTrim, RTrim, UCase, LCase, Replace,
// Chr, Asc, Split, Join, Format, Space, String. Positions and lengths count
// Unicode scalar values.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "types/numtext.h"
#include "types/unicode.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

// Implements the VBA text functions on UTF-8 strings. Positions and lengths arrive as character
// counts, and prefix_bytes turns them into byte offsets by stepping over whole characters, so a
// cut does not fall inside one. Searches that ignore case compare the UTF-32 forms made by
// upper_firsts, using find_u32. Replace and Split share find_hits, which returns matches as byte
// ranges of the text. Replace, Join, Split, Space and String check their result against a cap,
// since a short call can ask for a huge one.
constexpr VbaBuiltinSpec kText[] = {
    {"asc", VbaFunc::Asc, 1, 1, "Asc"},
    {"chr", VbaFunc::Chr, 1, 1, "Chr"},
    {"format", VbaFunc::Format, 1, 2, "Format"},
    {"instr", VbaFunc::InStr, 2, 3, "InStr"},
    {"join", VbaFunc::Join, 1, 2, "Join"},
    {"lcase", VbaFunc::LCase, 1, 1, "LCase"},
    {"left", VbaFunc::Left, 2, 2, "Left"},
    {"len", VbaFunc::Len, 1, 1, "Len"},
    {"ltrim", VbaFunc::LTrim, 1, 1, "LTrim"},
    {"mid", VbaFunc::Mid, 2, 3, "Mid"},
    {"replace", VbaFunc::Replace, 3, 6, "Replace"},
    {"right", VbaFunc::Right, 2, 2, "Right"},
    {"rtrim", VbaFunc::RTrim, 1, 1, "RTrim"},
    {"space", VbaFunc::Space, 1, 1, "Space"},
    {"split", VbaFunc::Split, 1, 4, "Split"},
    {"string", VbaFunc::String, 2, 2, "String"},
    {"trim", VbaFunc::Trim, 1, 1, "Trim"},
    {"ucase", VbaFunc::UCase, 1, 1, "UCase"},
};

const VbaBuiltinTable kTextBuiltins = kText;

namespace {

std::string cap_message(std::string_view func, unsigned __int128 bytes) {
  return std::string(func) + ": a text of " + count_text(bytes) + " bytes exceeds the limit of " +
         count_text(kBuiltinTextCap) + " bytes";
}

// Bytes taken by the first `n` characters of s.
size_t prefix_bytes(std::string_view s, uint64_t n) {
  size_t i = 0;
  // A count past the end stops at s.size(), so callers can pass the result to substr without a
  // check of their own.
  for (uint64_t k = 0; k < n && i < s.size(); ++k) utf8_next(s, i);
  return i;
}

std::string_view left_chars(std::string_view s, uint64_t n) { return s.substr(0, prefix_bytes(s, n)); }

std::string_view right_chars(std::string_view s, uint64_t n) {
  uint64_t len = utf8_length(s);
  // Without this return len - n would wrap for a count longer than the text.
  if (n >= len) return s;
  return s.substr(prefix_bytes(s, len - n));
}

std::string_view mid_chars(std::string_view s, uint64_t start, bool has_length, uint64_t length) {
  // A start of 0 counts as 1, which keeps the subtraction from wrapping. For "héllo" with start 3
  // and length 2, skip is 2 characters or 3 bytes, rest is "llo" and the result is "ll". A start
  // past the end leaves rest empty.
  uint64_t skip = (start > 1 ? start : 1) - 1;
  size_t from = prefix_bytes(s, skip);
  std::string_view rest = s.substr(from);
  return has_length ? left_chars(rest, length) : rest;
}

// Maps each character to exactly one, so an index into the result is also a character position in
// s. instr and find_hits depend on that.
std::u32string upper_firsts(std::string_view s) {
  std::u32string out;
  // The byte count is at least the character count, so the result does not have to grow.
  out.reserve(s.size());
  // Non-ASCII mappings go through the case library one character at a time;
  // texts repeat few distinct characters, so remember them.
  std::unordered_map<char32_t, char32_t> seen;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = utf8_next(s, i);
    if (cp < 0x80) {
      out.push_back(upper_first(cp));
      continue;
    }
    // Inserts only when cp is new; fresh then tells that its mapping still has to be looked up.
    auto [it, fresh] = seen.try_emplace(cp, cp);
    if (fresh) it->second = upper_first(cp);
    out.push_back(it->second);
  }
  return out;
}

// First 0-based position of `pat` in `text` at or after `from`, or npos;
// linear (prefix function).
size_t find_u32(const std::u32string& text, const std::u32string& pat, size_t from = 0) {
  // The pattern must not be empty: instr, replace and split each deal with that case before they
  // search.
  size_t m = pat.size();
  // The first test guards the subtraction in the second, which would wrap for a from past the end.
  if (from > text.size() || m > text.size() - from) return std::u32string::npos;
  // fail_at[i] is the length of the longest proper prefix of pat that also ends at i; for "ABAB"
  // it is 0, 0, 1, 2.
  std::vector<size_t> fail_at(m, 0);
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && pat[i] != pat[k]) k = fail_at[k - 1];
    if (pat[i] == pat[k]) ++k;
    fail_at[i] = k;
  }
  // k is how much of pat matches up to here, and a mismatch shortens k instead of moving i back.
  // With "ABAB" in "ABAABAB", k reaches 3, falls to 0 at the fourth character, which then matches
  // as a new start, and reaches 4 at i = 6, giving position 3.
  for (size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != pat[k]) k = fail_at[k - 1];
    if (text[i] == pat[k]) ++k;
    if (k == m) return i + 1 - m;
  }
  return std::u32string::npos;
}

Result<Variant> instr(Args args) {
  uint64_t start = 1;
  size_t ti = 0;
  // With three arguments the first is the start position, so the two texts move along by one.
  if (args.size() >= 3) {
    QV_TRY(double d, to_f64(args[0]));
    start = to_count(d);
    ti = 1;
  }
  std::string text = vba_to_str(args[ti]);
  std::string find = vba_to_str(args[ti + 1]);
  // An empty search text is found at the start position itself, even past the end of the text: a
  // start of 5 gives 5.
  if (find.empty()) return Variant(saturate<int64_t>(static_cast<double>(start)));
  uint64_t base = start > 1 ? start : 1;
  size_t from = prefix_bytes(text, base - 1);
  if (base - 1 >= utf8_length(text)) return Variant(int64_t{0});
  // The search always ignores case, since both sides are folded. For start 3, "abcabc" and "B",
  // the rest is "cabc", p is 2 and the result is 3 + 2 = 5.
  size_t p = find_u32(upper_firsts(std::string_view(text).substr(from)), upper_firsts(find));
  if (p == std::u32string::npos) return Variant(int64_t{0});
  // base - 1 + p is at most the text's length in characters.
  return Variant(static_cast<int64_t>(base + p));
}

std::string_view ltrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = i;
    if (!is_white_space(utf8_next(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view rtrim(std::string_view s) {
  // Walk forward, remembering where the last non-blank character ends.
  size_t end = 0;
  // A text of blanks only never moves end and comes out empty.
  for (size_t i = 0; i < s.size();) {
    if (!is_white_space(utf8_next(s, i))) end = i;
  }
  return s.substr(0, end);
}

// The compare argument at `at`: 0 (or absent, or -1) compares exactly,
// 1 compares as text, ignoring case.
Result<bool> text_compare(Args args, size_t at) {
  if (args.size() <= at) return false;
  QV_TRY(double d, to_f64(args[at]));
  int64_t mode = trunc_sat(d);
  if (mode == 0 || mode == -1) return false;
  if (mode == 1) return true;
  return fail(std::string(msg::kInvalidCall));
}

// Optional whole-number argument at `at`, `fallback` when absent.
Result<int64_t> whole_arg(Args args, size_t at, int64_t fallback) {
  if (args.size() <= at) return fallback;
  QV_TRY(double d, to_f64(args[at]));
  return trunc_sat(d);
}

struct Hit {
  size_t begin, end;  // bytes of the text
};

// Occurrences of a non-empty `pat` in `text`, left to right without overlap,
// at most `limit`; with `fold` characters compare by their upper-case forms.
std::vector<Hit> find_hits(std::string_view text, std::string_view pat, bool fold, uint64_t limit) {
  std::vector<Hit> hits;
  if (!fold) {
    // Searching on from the end of each hit keeps hits apart: "aa" occurs once in "aaa". An empty
    // pat would not advance at all, which is why callers must rule it out.
    for (size_t at = text.find(pat); at != std::string_view::npos && hits.size() < limit;
         at = text.find(pat, at + pat.size()))
      hits.push_back(Hit{at, at + pat.size()});
    return hits;
  }
  // Folding maps each character to one, so positions count characters;
  // offsets map them back to bytes.
  std::u32string t = upper_firsts(text), p = upper_firsts(pat);
  // offsets[k] is the byte where character k starts. For "aéb" it holds 0, 1, 3, 4, so a hit on
  // the second character covers bytes 1 to 3.
  std::vector<size_t> offsets;
  offsets.reserve(t.size() + 1);
  for (size_t i = 0; i < text.size();) {
    offsets.push_back(i);
    utf8_next(text, i);
  }
  // One entry more than there are characters, read when a hit reaches the end of the text.
  offsets.push_back(text.size());
  for (size_t at = find_u32(t, p); at != std::u32string::npos && hits.size() < limit;
       at = find_u32(t, p, at + p.size()))
    hits.push_back(Hit{offsets[at], offsets[at + p.size()]});
  return hits;
}

// Replace(text, find, with[, start[, count[, compare]]]): the text from
// `start` on, its first `count` occurrences of `find` replaced.
Result<Variant> replace(Args args) {
  std::string text = vba_to_str(args[0]);
  std::string find = vba_to_str(args[1]);
  std::string with = vba_to_str(args[2]);
  QV_TRY(int64_t start, whole_arg(args, 3, 1));
  // -1, also the default, means no bound on the replacements.
  QV_TRY(int64_t count, whole_arg(args, 4, -1));
  QV_TRY(bool fold, text_compare(args, 5));
  if (start < 1 || count < -1) return fail(std::string(msg::kInvalidCall));
  // Characters before start are left out of the result, not just of the search: "abcabc" from 3
  // with "b" replaced by "x" gives "caxc".
  std::string_view rest = std::string_view(text).substr(prefix_bytes(text, static_cast<uint64_t>(start - 1)));
  if (find.empty() || count == 0) return Variant(std::string(rest));
  std::vector<Hit> hits = find_hits(rest, find, fold, count < 0 ? UINT64_MAX : static_cast<uint64_t>(count));
  // The exact result size is known before anything is built. For "a,b,c" with "," replaced by "--"
  // it is 5 + 2 * 2 - 2 = 7. 128 bits hold the product, and adding before subtracting keeps the
  // unsigned value from going below zero.
  unsigned __int128 size = static_cast<unsigned __int128>(rest.size()) + static_cast<unsigned __int128>(hits.size()) * with.size();
  // Subtracted hit by hit because, when case is ignored, matches of the same pattern can differ in
  // byte length.
  for (const Hit& h : hits) size -= h.end - h.begin;
  if (size > kBuiltinTextCap) return fail(cap_message("Replace", size));
  std::string out;
  size_t from = 0;
  for (const Hit& h : hits) {
    out.append(rest.substr(from, h.begin - from));
    out += with;
    from = h.end;
  }
  out.append(rest.substr(from));
  return Variant(std::move(out));
}

// Surrogates, D800 to DFFF, are not characters and have no valid UTF-8 form.
bool is_scalar_value(uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

Result<Variant> chr(const Variant& v) {
  QV_TRY(double d, to_f64(v));
  uint32_t code = saturate<uint32_t>(d);
  if (!is_scalar_value(code)) return fail("Chr: invalid code " + format_int(code));
  std::string out;
  utf8_append(out, code);
  return Variant(std::move(out));
}

// Split(text[, delimiter[, limit[, compare]]]): at most `limit` pieces, the
// last holding the rest of the text.
Result<Variant> split(Args args) {
  std::string text = vba_to_str(args[0]);
  std::string delim = args.size() >= 2 ? vba_to_str(args[1]) : std::string(" ");
  QV_TRY(int64_t limit, whole_arg(args, 2, -1));
  QV_TRY(bool fold, text_compare(args, 3));
  if (limit < -1) return fail(std::string(msg::kInvalidCall));
  Array out;
  // Empty text gives an Array with no pieces, not one with a single empty piece.
  if (text.empty() || limit == 0) return Variant(std::move(out));
  uint64_t most = limit < 0 ? UINT64_MAX : static_cast<uint64_t>(limit);
  auto too_many = [] { return fail("Split: more than " + count_text(kBuiltinArrayCap) + " pieces"); };
  // The pieces and hits are cut from this view, so text must stay unchanged while they are in use.
  // The branch without a delimiter may move text away because it returns without reading s again.
  std::string_view s = text;
  auto push = [&](size_t begin, size_t end) -> bool {
    if (out.size() >= kBuiltinArrayCap) return false;
    // The last piece allowed holds the rest of the text.
    out.emplace_back(s.substr(begin, out.size() + 1 == most ? std::string_view::npos : end - begin));
    return true;
  };
  if (delim.empty()) {
    // No delimiter to cut at: the whole text is the one piece.
    out.emplace_back(std::move(text));
    return Variant(std::move(out));
  }
  size_t from = 0;
  // A limit of n pieces needs n - 1 cuts: "a,b,c" with limit 2 is cut once, into "a" and "b,c".
  // Stopping at kBuiltinArrayCap hits bounds the work and still yields one piece too many, so push
  // refuses it and the call fails instead of dropping text.
  for (const Hit& h : find_hits(s, delim, fold, std::min<uint64_t>(most - 1, kBuiltinArrayCap))) {
    if (!push(from, h.begin)) return too_many();
    from = h.end;
  }
  if (!push(from, s.size())) return too_many();
  return Variant(std::move(out));
}

Result<Variant> join(Args args) {
  std::string delim = args.size() >= 2 ? vba_to_str(args[1]) : std::string(" ");
  const Array* list = args[0].get_if<Array>();
  // Anything but an Array is returned as its text, and the delimiter plays no part.
  if (!list) return Variant(vba_to_str(args[0]));
  std::string out;
  std::string piece;
  for (size_t i = 0; i < list->size(); ++i) {
    piece = vba_to_str((*list)[i]);
    const uint64_t sep = i ? delim.size() : 0;
    // Checked before appending, so out never grows past the cap. The first piece has no delimiter
    // before it, and sep is then 0.
    QV_TRY_VOID(check_text_cap("Join", static_cast<unsigned __int128>(out.size()) + sep + piece.size()));
    if (i) out += delim;
    out += piece;
  }
  return Variant(std::move(out));
}

// The unit must not be empty: 0 bytes would pass the cap and leave the loop to run count times.
// Space passes a blank and String a single character.
Result<Variant> repeat(std::string_view func, uint64_t count, std::string_view unit) {
  // The product is taken in 128 bits so that a huge count cannot wrap to a small size and slip
  // past the cap before reserve.
  unsigned __int128 bytes = static_cast<unsigned __int128>(count) * unit.size();
  if (bytes > kBuiltinTextCap) return fail(cap_message(func, bytes));
  std::string out;
  out.reserve(static_cast<size_t>(bytes));
  for (uint64_t i = 0; i < count; ++i) out += unit;
  return Variant(std::move(out));
}

Result<Variant> string_of(Args args) {
  QV_TRY(double n, to_f64(args[0]));
  std::string unit;
  // Text supplies its first character, any other value is taken as a character code: "65" repeats
  // "6", while the number 65 repeats "A".
  if (const std::string* s = args[1].get_if<std::string>()) {
    if (s->empty()) return fail(std::string(msg::kInvalidCall));
    size_t i = 0;
    utf8_next(*s, i);
    // utf8_next has moved i past the first character, so this takes all of its bytes.
    unit = s->substr(0, i);
  } else {
    QV_TRY(Variant c, chr(args[1]));
    unit = std::move(c.as<std::string>());
  }
  return repeat("String", to_count(n), unit);
}

}  // namespace

// Takes the size a text would have, so a caller can refuse it before building it, as join does.
Result<void> check_text_cap(std::string_view what, unsigned __int128 bytes) {
  if (bytes > kBuiltinTextCap) return fail(cap_message(what, bytes));
  return {};
}

Result<Variant> builtin_len(Args args) {
  const Variant& v = args[0];
  if (const std::string* s = v.get_if<std::string>()) return Variant(static_cast<int64_t>(utf8_length(*s)));
  if (v.is_empty()) return Variant(int64_t{0});
  return Variant(static_cast<int64_t>(utf8_length(display_text(v))));
}

Result<Variant> builtin_left(Args args) {
  std::string text = vba_to_str(args[0]);
  QV_TRY(double n, to_f64(args[1]));
  return Variant(left_chars(text, to_count(n)));
}

Result<Variant> builtin_right(Args args) {
  std::string text = vba_to_str(args[0]);
  QV_TRY(double n, to_f64(args[1]));
  return Variant(right_chars(text, to_count(n)));
}

Result<Variant> builtin_mid(Args args) {
  std::string text = vba_to_str(args[0]);
  QV_TRY(double start, to_f64(args[1]));
  uint64_t length = 0;
  if (args.size() >= 3) {
    QV_TRY(double l, to_f64(args[2]));
    length = to_count(l);
  }
  // The presence of the third argument is passed on its own, because a length of 0 is a real
  // request for an empty text.
  return Variant(mid_chars(text, to_count(start), args.size() >= 3, length));
}

Result<Variant> builtin_instr(Args args) { return instr(args); }

Result<Variant> builtin_trim(Args args) { return Variant(trim_white_space(vba_to_str(args[0]))); }

Result<Variant> builtin_ltrim(Args args) { return Variant(ltrim(vba_to_str(args[0]))); }

Result<Variant> builtin_rtrim(Args args) { return Variant(rtrim(vba_to_str(args[0]))); }

Result<Variant> builtin_ucase(Args args) { return Variant(to_upper(vba_to_str(args[0]))); }

Result<Variant> builtin_lcase(Args args) { return Variant(to_lower(vba_to_str(args[0]))); }

Result<Variant> builtin_replace(Args args) { return replace(args); }

Result<Variant> builtin_chr(Args args) { return chr(args[0]); }

// Handles only a valid Integer code. On false nothing has been appended, and the caller still has
// to deal with the value.
bool append_chr(std::string& out, const Variant& code) {
  // Inside this range an Integer reads through to_f64 and saturate as itself.
  const int64_t* i = code.get_if<int64_t>();
  // The range tests come first, so the cast to 32 bits cannot turn a larger number into a valid
  // code.
  if (!i || *i < 0 || *i > 0x10FFFF || !is_scalar_value(static_cast<uint32_t>(*i))) return false;
  utf8_append(out, static_cast<char32_t>(*i));
  return true;
}

Result<Variant> builtin_asc(Args args) {
  std::string text = vba_to_str(args[0]);
  if (text.empty()) return fail(std::string(msg::kAscEmpty));
  size_t i = 0;
  // The result is the Unicode scalar value, not a byte: "é" gives 233.
  return Variant(static_cast<int64_t>(utf8_next(text, i)));
}

Result<Variant> builtin_split(Args args) { return split(args); }

Result<Variant> builtin_join(Args args) { return join(args); }

Result<Variant> builtin_format(Args args) {
  // A missing format reaches format_vba as an empty string, so leaving it out and passing "" act
  // alike.
  QV_TRY(std::string text, format_vba(args[0], args.size() >= 2 ? vba_to_str(args[1]) : std::string()));
  return Variant(std::move(text));
}

Result<Variant> builtin_space(Args args) {
  QV_TRY(double n, to_f64(args[0]));
  return repeat("Space", to_count(n), " ");
}

Result<Variant> builtin_string(Args args) { return string_of(args); }

}  // namespace quorvel
