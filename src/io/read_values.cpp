// Value texts of workbook files: numbers, references, dates and durations.
#include <cmath>

#include "io/readers.h"
#include "types/address.h"
#include "types/numtext.h"
#include "types/serial.h"

namespace quorvel {

// The shift by 20 turns bytes into MiB, so the budget of 1024 << 20 bytes is printed as 1024.
std::string text_budget_message() {
  return "workbook text exceeds " + std::to_string(kTextBudget >> 20) + " MiB in total";
}

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tested before the multiplication, which could already wrap. At v = 1844674407370955161 a
    // digit 5 still fits and gives UINT64_MAX, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Parsed at 64 bits first, so 4294967296 is seen whole and refused instead of wrapping to 0.
std::optional<uint32_t> parse_u32(std::string_view s) {
  auto v = parse_u64(s);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<SheetCell> parse_number_cell(std::string_view s) {
  // Short plain integers are exact either way; skip the float parse.
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  // Eighteen digits stay below 10^18 and so fit int64_t, which is why the loop needs no overflow
  // check. A lone "-" or an empty text has no digits and goes on to the float parse.
  if (s.size() > i && s.size() - i <= 18) {
    int64_t v = 0;
    size_t j = i;
    for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) v = v * 10 + (s[j] - '0');
    // A character that is no digit, such as the point in "12.5", stops j early; v is then dropped
    // and the whole text is parsed as a float.
    if (j == s.size()) return SheetCell(i ? -v : v);
  }
  auto d = parse_stored_float(s);
  if (!d) return std::nullopt;
  if (auto w = whole_int64(*d)) return SheetCell(*w);
  return SheetCell(*d);
}

std::optional<std::pair<uint32_t, uint32_t>> parse_cell_ref(std::string_view text) {
  // Plain ASCII without blanks or "$": upper-casing and trimming change
  // nothing but the letters' case, so fold directly.
  bool plain = !text.empty();
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u <= 0x20 || c == '$') {
      plain = false;
      break;
    }
  }
  // An empty text comes here too, as do blanks, "$" and non-ASCII bytes, which parse_cell_addr
  // judges.
  if (!plain) {
    auto a = parse_cell_addr(text);
    if (!a) return std::nullopt;
    return std::pair{a->row, a->col};
  }
  size_t digit = 0;
  uint32_t col = 0;
  while (digit < text.size() && (text[digit] < '0' || text[digit] > '9')) {
    char c = text[digit];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Column letters count in base 26 with digits 1 to 26 and no zero: A is 65 - 64 = 1, and "AB"
    // gives 1 * 26 + 2 = 28.
    col = col * 26u + (static_cast<uint32_t>(static_cast<unsigned char>(c)) - 64u);
    ++digit;
  }
  // Both halves are required: "12" has no letters and "AB" has no digits.
  if (digit == 0 || digit == text.size()) return std::nullopt;
  std::optional<uint32_t> row = parse_row_digits(text.substr(digit));
  if (!row) return std::nullopt;
  return std::pair{*row, col};
}

std::optional<Rect> parse_merge_ref(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto a = parse_cell_ref(text.substr(0, colon));
  auto b = parse_cell_ref(text.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  // The corners are stored as written, first then second, and are not put in order: the columns of
  // "B2:D5" are 2 and 4, those of "D5:B2" are 4 and 2.
  return Rect{a->first, a->second, b->first, b->second};
}

namespace {

// Reads exactly n digits at s[i]; advances i.
bool fixed_digits(std::string_view s, size_t& i, size_t n, uint32_t& out) {
  // Needs i <= s.size(), since the subtraction is unsigned. On failure i stays where it was, but
  // out may hold a partial value.
  if (s.size() - i < n) return false;
  out = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[i + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint32_t>(c - '0');
  }
  i += n;
  return true;
}

// "HH:MM[:SS[.fff]]" as a fraction of a day (may reach 1 at 24:00).
bool parse_clock(std::string_view s, size_t& i, double& seconds) {
  uint32_t h, m, sec = 0;
  if (!fixed_digits(s, i, 2, h) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!fixed_digits(s, i, 2, m) || h > 24 || m > 59) return false;
  double frac = 0;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!fixed_digits(s, i, 2, sec) || sec > 59) return false;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      size_t start = ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == start) return false;
      std::string digits = "0.";
      // At most 15 fraction digits are used and the rest are dropped without rounding, though i
      // has moved past them all.
      digits.append(s.substr(start, std::min<size_t>(i - start, 15)));
      frac = parse_float_text(digits).value_or(0.0);
    }
  }
  // Hour 24 passes the range check above only to be allowed here as the exact end of the day;
  // 24:00:01 is refused.
  if (h == 24 && (m != 0 || sec != 0 || frac != 0)) return false;
  // For example, 06:30:15.5 gives 21600 + 1800 + 15.5 = 23415.5 seconds; days_to_cell does the
  // division into a day fraction.
  seconds = h * 3600.0 + m * 60.0 + sec + frac;
  return true;
}

// "Z", "+hh:mm", "-hhmm" or "+hh": accepted and ignored.
bool skip_zone(std::string_view s, size_t& i) {
  // Having no zone is fine. Success is reported only at the end of the text, so this call is also
  // the callers' check for trailing characters.
  if (i == s.size()) return true;
  if (s[i] == 'Z' || s[i] == 'z') return ++i == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  uint32_t h, m;
  if (!fixed_digits(s, i, 2, h)) return false;
  if (i < s.size() && s[i] == ':') ++i;
  if (i < s.size() && !fixed_digits(s, i, 2, m)) return false;
  return i == s.size();
}

SheetCell days_to_cell(int64_t days, double seconds) {
  // Midnight keeps the cell an integer, which date_cell needs to make a Date of it. With 21600
  // seconds, day 45322 becomes 45322.25; a time of 24:00 has 86400 seconds and so gives a double,
  // though a whole one.
  if (seconds == 0) return SheetCell(days);
  return SheetCell(static_cast<double>(days) + seconds / 86400.0);
}

}  // namespace

std::optional<SheetCell> parse_iso_datetime_cell(std::string_view s) {
  size_t i = 0;
  double seconds = 0;
  // Time of day only.
  if (s.size() >= 5 && s[2] == ':') {
    // A time alone counts from day 0: "12:00:00" gives 0.5 and "00:00" the integer 0.
    if (!parse_clock(s, i, seconds) || !skip_zone(s, i)) return std::nullopt;
    return days_to_cell(0, seconds);
  }
  bool neg = false;
  // Either sign is stepped over, but only "-" sets neg.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) neg = s[i++] == '-';
  size_t ystart = i;
  int64_t year = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - ystart < 9) year = year * 10 + (s[i++] - '0');
  // The year takes at least four digits and the loop above stops after nine, so it cannot
  // overflow; a tenth digit is then found where the "-" must be and the text is refused.
  if (i - ystart < 4 || i >= s.size() || s[i] != '-') return std::nullopt;
  if (neg) year = -year;
  ++i;
  uint32_t month, day;
  if (!fixed_digits(s, i, 2, month) || i >= s.size() || s[i] != '-') return std::nullopt;
  ++i;
  if (!fixed_digits(s, i, 2, day) || month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian rule is used for 1900 as well, so "1900-02-29" is refused although the serials
  // count that day. It also works for negative years, as a remainder of 0 has no sign to mind.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + ((month == 2 && leap) ? 1u : 0u)) return std::nullopt;
  if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
    ++i;
    if (!parse_clock(s, i, seconds)) return std::nullopt;
  }
  // Runs for a date without a time too, so "2024-01-31Z" is accepted.
  if (!skip_zone(s, i)) return std::nullopt;
  int64_t days = days_from_civil(year, month, day) - kSerialEpochDays;
  // Serials count 1900-02-29 as a day, so later dates are one higher.
  if (days >= 60) ++days;
  return days_to_cell(days, seconds);
}

std::optional<SheetCell> parse_iso_duration_cell(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] != 'P') return std::nullopt;
  ++i;
  // in_time tells on which side of the "T" a unit stands, and any whether some amount was read at
  // all.
  bool in_time = false, any = false;
  double days = 0, seconds = 0;
  while (i < s.size()) {
    if (s[i] == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      ++i;
      continue;
    }
    size_t start = i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    // A number must be there and a unit letter must follow it, so "PT5" and "PTH" both fail.
    if (i == start || i >= s.size()) return std::nullopt;
    auto v = parse_float_text(s.substr(start, i - start));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    char unit = s[i++];
    if (!in_time && unit == 'D') days += *v;
    else if (!in_time && unit == 'W') days += *v * 7;
    else if (in_time && unit == 'H') seconds += *v * 3600;
    else if (in_time && unit == 'M') seconds += *v * 60;
    else if (in_time && unit == 'S') seconds += *v;
    else return std::nullopt;
    any = true;
  }
  // "P" and "PT" name no amount and are refused rather than read as zero.
  if (!any) return std::nullopt;
  // "PT12H30M00S" gives 45000 / 86400, about 0.5208 of a day. Years, and months before the "T",
  // were refused above, having no fixed number of days.
  double total = days + seconds / 86400.0;
  if (neg) total = -total;
  // Each amount was finite, but their products and sums may still overflow to infinity.
  if (!std::isfinite(total)) return std::nullopt;
  // "PT24H" thus becomes the integer 1, not the double 1.0.
  if (auto w = whole_int64(total)) return SheetCell(*w);
  return SheetCell(total);
}

SheetCell rebase_days(SheetCell v, int64_t shift) {
  // With no shift even a double that holds a whole number stays a double, so date_cell leaves it a
  // number.
  if (shift == 0) return v;
  if (const int64_t* days = std::get_if<int64_t>(&v)) {
    int64_t sum;
    // A sum outside int64_t is not stored wrapped; the line below adds the two as doubles, losing
    // low digits but keeping the size.
    if (!__builtin_add_overflow(*days, shift, &sum)) return SheetCell(sum);
    return SheetCell(static_cast<double>(*days) + static_cast<double>(shift));
  }
  if (const double* days = std::get_if<double>(&v)) {
    double sum = *days + static_cast<double>(shift);
    if (auto w = whole_int64(sum)) return SheetCell(*w);
    return SheetCell(sum);
  }
  return v;
}

SheetCell date_cell(SheetCell v, int64_t shift) {
  v = rebase_days(std::move(v), shift);
  const int64_t* days = std::get_if<int64_t>(&v);
  // The range is tested after the shift, so it applies to the 1900 count. Only integers can become
  // a Date: 45322.25, zero and negative days come back as numbers.
  if (!days || *days < 1 || *days > kLastDateSerial) return v;
  return Date{*days};
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The codes of a number format, one at a time, telling minutes from months:
// an m is minutes right after an hour or right before a second, so an m
// not after an hour waits for the next code to be judged.
struct FormatCodes {
  bool date = false, time = false;
  char last = 0;
  bool month_waits = false;

  void code(char c) {
    // Any next code but a second settles a waiting m as a month. In "mm:ss" the s clears the wait
    // and sets only time, so the format has no date.
    if (month_waits && c != 's') date = true;
    month_waits = false;
    switch (c) {
      case 'm':
        if (last == 'h') time = true;
        else month_waits = true;
        break;
      case 'h':
      case 's': time = true; break;
      default: date = true; break;
    }
    last = c;
  }

  DateKind kind() const {
    // An m still waiting at the end had no second after it and is a month, so "mmm" is a Date. A
    // time without a date gives None.
    if (!date && !month_waits) return DateKind::None;
    return time ? DateKind::DateTime : DateKind::Date;
  }
};

// Whether `code` holds `marker` (lower case) at i, in any case.
bool marker_at(std::string_view code, size_t i, std::string_view marker) {
  if (code.size() - i < marker.size()) return false;
  for (size_t k = 0; k < marker.size(); ++k)
    if (ascii_lower(code[i + k]) != marker[k]) return false;
  return true;
}

}  // namespace

DateKind date_kind(std::string_view code) {
  FormatCodes codes;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = ascii_lower(code[i]);
    if (c == '"') {
      size_t close = code.find('"', i + 1);
      // An unclosed quote ends the scan, and the codes met before it still count; an unclosed
      // bracket below does the same.
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal text, a width or a fill
      continue;
    }
    if (c == '[') {
      size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      // [h], [mm], [ss]: elapsed time; [Red], [$-409], [>100]: no code.
      std::string_view inside = code.substr(i + 1, close - i - 1);
      // The empty test matters: find_first_not_of also returns npos for "[]", and inside[0] would
      // then read past the view.
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        // Elapsed minutes are minutes wherever they stand: read as hours.
        codes.code(ascii_lower(inside[0]) == 's' ? 's' : 'h');
      }
      i = close;
      continue;
    }
    if (c == 'a') {
      // AM/PM and A/P name the half of the day.
      for (std::string_view marker : {std::string_view("am/pm"), std::string_view("a/p")}) {
        if (marker_at(code, i, marker)) {
          // Set directly instead of through code(), so the marker neither settles a waiting m nor
          // hides an hour from the m after it.
          codes.time = true;
          i += marker.size() - 1;
          break;
        }
      }
      continue;
    }
    // Separators leave the state alone, which is how the m in "h:mm" still finds the hour as its
    // last code.
    if (c != 'd' && c != 'm' && c != 'y' && c != 'h' && c != 's') continue;
    // A run of one letter is one code.
    while (i + 1 < code.size() && ascii_lower(code[i + 1]) == c) ++i;
    codes.code(c);
  }
  return codes.kind();
}

void store_cell(CellMap& cells, uint32_t row, uint32_t col, Variant value) {
  CellKey key{row, col};
  if (!cells.empty()) {
    auto last = std::prev(cells.end());
    // The last key is the largest, so a cell past it is appended with the end as hint, without a
    // search from the root. This is the path taken by cells arriving in ascending order.
    if (last->first < key) {
      cells.emplace_hint(cells.end(), key, CellContent{std::nullopt, std::move(value)});
      return;
    }
    if (last->first == key) {
      last->second.value = std::move(value);
      return;
    }
  }
  // Reached by an empty map and by a position before the last cell; this does the ordinary lookup
  // and replaces an entry already there.
  cells.insert_or_assign(key, CellContent{std::nullopt, std::move(value)});
}

}  // namespace quorvel
