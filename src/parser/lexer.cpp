/*
 * Turns module text into tokens in one forward pass with no failure path: a character that starts
 * no token is stepped over. tokenize decodes the text to code points, records the line starts,
 * then switches on each character and adds tokens with their spans through Lexer; numbers and
 * words are handled after the switch. Names and keywords both come out as lower-case Ident tokens,
 * which the parser tells apart by text.
 */
#include "parser/lexer.h"

#include <array>
#include <charconv>

#include "types/numtext.h"
#include "types/unicode.h"

namespace quorvel::vba {

Tok Tok::make_int(int64_t v) {
  Tok t(TokKind::Int);
  t.int_value = v;
  return t;
}

Tok Tok::make_float(double v) {
  Tok t(TokKind::Float);
  t.float_value = v;
  return t;
}

Tok Tok::make_str(std::string s) {
  Tok t(TokKind::Str);
  t.text = std::move(s);
  return t;
}

Tok Tok::make_ident(std::string s) {
  Tok t(TokKind::Ident);
  t.text = std::move(s);
  return t;
}

// Only the payload that belongs to the kind is compared. Int 1 and Float 1.0 differ, because the
// kinds are checked first.
bool operator==(const Tok& a, const Tok& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TokKind::Int: return a.int_value == b.int_value;
    case TokKind::Float: return a.float_value == b.float_value;
    case TokKind::Str:
    case TokKind::Ident: return a.text == b.text;
    default: return true;
  }
}

namespace {

// ORDER TokKind
constexpr std::array<std::string_view, 25> kTokNames = {
    "Int",   "Float", "Str",       "Ident",  "Eq",     "Ne",     "Lt",    "Le",    "Gt",
    "Ge",    "Plus",  "Minus",     "Star",   "Slash",  "Amp",    "Backslash", "Caret", "LParen",
    "RParen", "Comma", "Dot",      "ColonEq", "Colon", "Newline", "Eof",
};

}  // namespace

// The enum value is the index, so a new kind needs its name at the same position in the table.
std::string_view tok_kind_name(TokKind k) { return kTokNames[static_cast<size_t>(k)]; }

std::string tok_debug(const Tok& t) {
  std::string out(tok_kind_name(t.kind));
  switch (t.kind) {
    case TokKind::Int: return out + "(" + format_int(t.int_value) + ")";
    case TokKind::Float: return out + "(" + format_debug_float(t.float_value) + ")";
    case TokKind::Str:
    case TokKind::Ident: return out + "(" + debug_quote(t.text) + ")";
    default: return out;
  }
}

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
// Letters outside ASCII take part in names like ASCII letters.
bool is_word_start(char32_t c) { return is_ascii_letter(c) || (c > 0x7f && is_alphabetic(c)); }
bool is_word_char(char32_t c) { return is_word_start(c) || is_digit(c) || c == '_'; }

bool is_month_word(const std::string& w) {
  static constexpr std::array<std::string_view, 24> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec",
      "january", "february", "march", "april", "june", "july", "august", "september",
      "october", "november", "december", "sept"};
  for (auto m : kMonths) {
    if (w == m) return true;
  }
  return false;
}

// Index of the closing '#' when the text after src[open] has the shape of a
// date or time literal (#1/2/2020#, #2020-01-02#, #12:30 PM#, #Jan 5, 2020#).
std::optional<size_t> date_literal_end(const std::u32string& src, size_t open) {
  size_t j = open + 1;
  // first holds until a digit or a word has been read; a separator or an am/pm word before that
  // rules the literal out.
  bool digit = false, separator = false, month = false, first = true;
  while (j < src.size()) {
    char32_t c = src[j];
    if (c == '#') break;
    if (is_digit(c)) {
      digit = true;
      first = false;
      ++j;
    } else if (is_ascii_letter(c)) {
      std::string w;
      while (j < src.size() && is_ascii_letter(src[j])) w += ascii_lower(static_cast<char>(src[j++]));
      // Month names may open the literal. The am/pm forms may only follow something, and any other
      // word means this '#' opens no date.
      if (is_month_word(w)) {
        month = true;
      } else if (first || !(w == "am" || w == "pm" || w == "a" || w == "p")) {
        return std::nullopt;
      }
      first = false;
    } else if (c == '/' || c == '-' || c == ':') {
      if (first) return std::nullopt;
      separator = true;
      ++j;
    } else if (c == ' ' || c == '\t' || c == ',' || c == '.') {
      ++j;
    } else {
      return std::nullopt;
    }
  }
  // Needs a closing '#', a digit, and either a separator or a month. "#1/2/2020#" passes with
  // digit and separator and gives index 9 when open is 0; "#Jan 5, 2020#" passes by its month;
  // "#1#" has neither and is refused.
  if (j >= src.size() || !digit || !(separator || month)) return std::nullopt;
  return j;
}

struct Lexer {
  const std::u32string& src;
  Tokens out;

  // Both vectors grow here together, so a token and its span share one index.
  void add(Tok t, size_t start, size_t end) {
    out.tokens.push_back(std::move(t));
    out.spans.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
  }

  // Runs of breaks collapse into one Newline, whose span is that of the first break. Blank and
  // comment-only lines therefore add no further token.
  void line_break(size_t start, size_t end) {
    if (!out.tokens.empty() && out.tokens.back().kind == TokKind::Newline) return;
    add(TokKind::Newline, start, end);
  }
};

// Number of characters a line break at src[i] takes (0 when none).
size_t line_break_len(const std::u32string& src, size_t i) {
  // The continuation case in tokenize may pass an index at the end of the text.
  if (i >= src.size()) return 0;
  if (src[i] == '\n') return 1;
  if (src[i] == '\r') return (i + 1 < src.size() && src[i + 1] == '\n') ? 2 : 1;
  return 0;
}

}  // namespace

Tokens tokenize(std::string_view source) {
  const std::u32string src = to_u32(source);
  Lexer lx{src, {}};
  const size_t n = src.size();
  // Lines are counted apart from the tokens: strings, comments and
  // continuations hold line breaks that no token marks.
  lx.out.line_starts.push_back(0);
  // A CR LF pair is one break: "a\r\nb" gives line starts 0 and 3.
  for (size_t at = 0; at < n;) {
    const size_t len = line_break_len(src, at);
    at += len == 0 ? 1 : len;
    if (len != 0) lx.out.line_starts.push_back(static_cast<uint32_t>(at));
  }
  size_t i = 0;
  while (i < n) {
    const char32_t c = src[i];
    const size_t start = i;
    // Every case but the default goes on with the outer loop, so only characters without a case
    // reach the number and word code below.
    switch (c) {
      case ' ':
      case '\t':
        ++i;
        continue;
      case '\n':
      case '\r': {
        size_t len = line_break_len(src, i);
        lx.line_break(i, i + len);
        i += len;
        continue;
      }
      case '"': {
        std::u32string text;
        ++i;
        while (i < n) {
          if (src[i] == '"') {
            // A doubled quote stands for one quote inside the literal: "a""b" gives a"b. A single
            // quote closes it, and so does the end of the text.
            if (i + 1 < n && src[i + 1] == '"') {
              text += U'"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          text += src[i++];
        }
        lx.add(Tok::make_str(from_u32(text)), start, i);
        continue;
      }
      case '\'':
        while (i < n && src[i] != '\r' && src[i] != '\n') ++i;
        continue;
      // clang-format off
      case '&': lx.add(TokKind::Amp, i, i + 1); ++i; continue;
      case '(': lx.add(TokKind::LParen, i, i + 1); ++i; continue;
      case ')': lx.add(TokKind::RParen, i, i + 1); ++i; continue;
      case '*': lx.add(TokKind::Star, i, i + 1); ++i; continue;
      case '+': lx.add(TokKind::Plus, i, i + 1); ++i; continue;
      case ',': lx.add(TokKind::Comma, i, i + 1); ++i; continue;
      case '-': lx.add(TokKind::Minus, i, i + 1); ++i; continue;
      case '.': lx.add(TokKind::Dot, i, i + 1); ++i; continue;
      case '/': lx.add(TokKind::Slash, i, i + 1); ++i; continue;
      case '\\': lx.add(TokKind::Backslash, i, i + 1); ++i; continue;
      case '^': lx.add(TokKind::Caret, i, i + 1); ++i; continue;
      case '=': lx.add(TokKind::Eq, i, i + 1); ++i; continue;
      // clang-format on
      case ':':
        // The two-character form is tested first, otherwise ":=" would come out as Colon and Eq.
        // The cases for '<' and '>' follow the same order.
        if (i + 1 < n && src[i + 1] == '=') {
          lx.add(TokKind::ColonEq, i, i + 2);
          i += 2;
        } else {
          lx.add(TokKind::Colon, i, i + 1);
          ++i;
        }
        continue;
      case '<':
        if (i + 1 < n && src[i + 1] == '>') {
          lx.add(TokKind::Ne, i, i + 2);
          i += 2;
        } else if (i + 1 < n && src[i + 1] == '=') {
          lx.add(TokKind::Le, i, i + 2);
          i += 2;
        } else {
          lx.add(TokKind::Lt, i, i + 1);
          ++i;
        }
        continue;
      case '>':
        if (i + 1 < n && src[i + 1] == '=') {
          lx.add(TokKind::Ge, i, i + 2);
          i += 2;
        } else {
          lx.add(TokKind::Gt, i, i + 1);
          ++i;
        }
        continue;
      case '_': {
        // A line continuation: drop it, the blanks after it and one line break.
        size_t j = i + 1;
        while (j < n && (src[j] == ' ' || src[j] == '\t')) ++j;
        // No Newline token is added, so the statement runs on into the next line. An underscore
        // inside a name never gets here, because the word loop below takes it.
        i = j + line_break_len(src, j);
        continue;
      }
      case '#':
        // Only the first date shape is recorded, with a span that covers both '#' signs. The '#'
        // itself gives no token and scanning goes on right after it, so the text between is still
        // split into ordinary tokens.
        if (!lx.out.date_literal) {
          if (auto end = date_literal_end(src, i)) {
            lx.out.date_literal = SourceSpan{static_cast<uint32_t>(i), static_cast<uint32_t>(*end + 1)};
          }
        }
        ++i;
        continue;
      default:
        break;
    }
    if (is_digit(c)) {
      while (i < n && is_digit(src[i])) ++i;
      // The dot belongs to the number only when a digit follows: "1.5" is one Float, while "1." is
      // an Int and then a Dot.
      bool fraction = i + 1 < n && src[i] == '.' && is_digit(src[i + 1]);
      if (fraction) {
        i += 1;
        while (i < n && is_digit(src[i])) ++i;
      }
      std::string text = from_u32(std::u32string_view(src).substr(start, i - start));
      // Digits without a fraction become an Int when parse_int_text yields a value; otherwise they
      // fall back to a Float.
      std::optional<int64_t> whole = fraction ? std::nullopt : parse_int_text(text);
      if (whole) {
        lx.add(Tok::make_int(*whole), start, i);
      } else {
        lx.add(Tok::make_float(parse_float_text(text).value_or(0.0)), start, i);
      }
      continue;
    }
    if (is_word_start(c)) {
      bool ascii = true;
      while (i < n && is_word_char(src[i])) {
        if (src[i] > 0x7f) ascii = false;
        ++i;
      }
      std::string word = from_u32(std::u32string_view(src).substr(start, i - start));
      // Lower-casing here is what lets the parser match keywords in any letter case. Words with
      // characters outside ASCII take the Unicode path.
      lx.add(Tok::make_ident(ascii ? ascii_lower(word) : to_lower(word)), start, i);
      continue;
    }
    ++i;  // any other character starts no token
  }
  // The closing Eof has an empty span at the end of the text, so a position can be given there
  // too.
  lx.add(TokKind::Eof, n, n);
  // lx.out is a member, so without the explicit move the return would copy it.
  return std::move(lx.out);
}

}  // namespace quorvel::vba
