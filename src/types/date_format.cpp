/*
 * Turns date patterns into lists of tokens and writes serial day numbers out through them.
 * is_date_pattern is a quick scan that only looks for a date code. parse_date_pattern splits the
 * whole pattern, giving nothing when a piece is unknown, then goes over the tokens again to settle
 * which m codes mean minutes. format_date takes that finished list, rounds the serial once to the
 * finest unit shown, and appends the text of each token in order. The helpers keep no state
 * between calls; the dialect passed in decides which codes exist.
 */
#include "types/date_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "types/numtext.h"
#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

// Abbreviations and the single month letter are cut from the front of these names, so each must
// start with its own short form.
constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The length of "AM/PM" or "A/P" at p[i], in any case; 0 when neither.
size_t am_pm_at(std::string_view p, size_t i) {
  // Needs i no greater than p.size(), since the subtraction is unsigned and would wrap. The word
  // must be given in lower case, as only the pattern's side is folded.
  auto word_at = [&](std::string_view word) {
    if (p.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (ascii_lower(p[i + k]) != word[k]) return false;
    return true;
  };
  if (word_at("am/pm")) return 5;
  return word_at("a/p") ? 3 : 0;
}

// Expects a letter already in lower case. The n code exists in the Vba dialect alone; elsewhere an
// n is an ordinary letter, which the parser rejects unless it is quoted or escaped.
bool is_code_letter(char lc, DateDialect dialect) {
  return lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || (lc == 'n' && dialect == DateDialect::Vba);
}

// The dialects differ on odd runs: "y" is the day of the year in Vba but a two-digit year in
// Sheet, and "yyy" is a four-digit year in Sheet but unknown in Vba. Runs of two and four agree;
// five or more are unknown in both.
std::optional<DatePart> year_code(size_t run, DateDialect dialect) {
  switch (dialect) {
    case DateDialect::Vba:
      if (run == 1) return DatePart::DayOfYear;
      break;
    case DateDialect::Sheet:
      if (run == 1) return DatePart::Year2;
      if (run == 3) return DatePart::Year4;
      break;
  }
  if (run == 2) return DatePart::Year2;
  if (run == 4) return DatePart::Year4;
  return std::nullopt;
}

// The run must be at least 1, because it indexes the tables as run - 1. An m comes back as a month
// here whatever surrounds it; parse_date_pattern turns it into minutes later, once the
// neighbouring tokens are known.
std::optional<DatePart> date_code(char letter, size_t run, DateDialect dialect) {
  switch (letter) {
    case 'y': return year_code(run, dialect);
    case 'm': {
      constexpr DatePart parts[] = {DatePart::Month, DatePart::Month2, DatePart::MonthAbbr, DatePart::MonthName,
                                    DatePart::MonthLetter};
      // Five m's, the month's first letter, are a code in Sheet only.
      const size_t known = dialect == DateDialect::Sheet ? 5 : 4;
      return run <= known ? std::optional<DatePart>(parts[run - 1]) : std::nullopt;
    }
    case 'd': {
      constexpr DatePart parts[] = {DatePart::Day, DatePart::Day2, DatePart::WeekdayAbbr, DatePart::WeekdayName};
      return run <= 4 ? std::optional<DatePart>(parts[run - 1]) : std::nullopt;
    }
    case 'h': return run <= 2 ? std::optional<DatePart>(run == 1 ? DatePart::Hour : DatePart::Hour2) : std::nullopt;
    case 'n': return run <= 2 ? std::optional<DatePart>(run == 1 ? DatePart::Minute : DatePart::Minute2) : std::nullopt;
    case 's': return run <= 2 ? std::optional<DatePart>(run == 1 ? DatePart::Second : DatePart::Second2) : std::nullopt;
    default: return std::nullopt;
  }
}

bool is_hour(DatePart p) { return p == DatePart::Hour || p == DatePart::Hour2 || p == DatePart::ElapsedHours; }
bool is_second(DatePart p) {
  return p == DatePart::Second || p == DatePart::Second2 || p == DatePart::ElapsedSeconds;
}

// "[h]", "[hh]", "[m]", "[mm]", "[s]" or "[ss]" at p[i]: the token and the
// pattern's length, else none.
std::optional<std::pair<DateToken, size_t>> elapsed_at(std::string_view p, size_t i) {
  if (p[i] != '[' || i + 1 >= p.size()) return std::nullopt;
  const char lc = ascii_lower(p[i + 1]);
  DatePart part;
  if (lc == 'h') part = DatePart::ElapsedHours;
  else if (lc == 'm') part = DatePart::ElapsedMinutes;
  else if (lc == 's') part = DatePart::ElapsedSeconds;
  else return std::nullopt;
  size_t run = 1;
  while (i + 1 + run < p.size() && ascii_lower(p[i + 1 + run]) == lc) ++run;
  // Only one or two letters followed directly by the bracket pass: "[hh]" gives run 2 and length
  // 4, while "[hhh]" and "[hm]" give none. The run is kept as the least number of digits to show.
  if (run > 2 || i + 1 + run >= p.size() || p[i + 1 + run] != ']') return std::nullopt;
  return std::pair{DateToken{part, {}, static_cast<uint8_t>(run)}, run + 2};
}

// The zeros after the point at p[i] that make a fraction of a second (one
// to three), when the last token is a second; 0 when they make none.
size_t second_fraction_at(std::string_view p, size_t i, const std::vector<DateToken>& tokens) {
  // The second must be the very last token. In "ss .00" the space has already become a literal, so
  // the point makes no fraction and the zeros after it fail the parse.
  if (tokens.empty() || !is_second(tokens.back().part)) return 0;
  size_t zeros = 0;
  while (i + 1 + zeros < p.size() && p[i + 1 + zeros] == '0') ++zeros;
  return zeros;
}

// Elapsed times need this: a day count near the 64-bit limit times 86400 no longer fits 64 bits.
// Digits come lowest first and are put in front; the do loop makes zero read "0" rather than
// nothing.
std::string u128_text(unsigned __int128 v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

// Widens only: "7" to width 3 gives "007", and digits already longer than the width stay whole.
std::string padded(std::string digits, size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string two_digits(int64_t n) {
  std::string s = format_int(n);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// Returns the length in bytes of a character that stands for itself, or 0 for one that needs
// quoting or has a meaning of its own. A space, "-", "/" or ":" gives 1; a character beyond ASCII
// gives its whole UTF-8 sequence, so it is never split.
size_t pattern_literal_at(std::string_view p, size_t i) {
  const auto c = static_cast<unsigned char>(p[i]);
  if (c >= 0x80) {
    size_t next = i;
    utf8_next(p, next);
    return next - i;
  }
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 0;
  constexpr std::string_view kCodes = "\"\\;@&!<>*?[]%#,.";
  return kCodes.find(static_cast<char>(c)) == std::string_view::npos ? 1 : 0;
}

// A true result does not mean the pattern parses, only that a code letter or an AM/PM mark stands
// outside quotes and escapes. The d in a quoted "day" does not count, and an unclosed quote
// answers false.
bool is_date_pattern(std::string_view p, DateDialect dialect) {
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = ascii_lower(p[i]);
    if (c == '"') {
      size_t close = p.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\') {
      // Steps over the escaped character, so "\d" does not count as a day code.
      ++i;
    } else if (is_code_letter(c, dialect) || am_pm_at(p, i) != 0) {
      return true;
    }
  }
  return false;
}

// An empty pattern gives an empty list, not a failure. Each branch must move i forward or return,
// or the loop would not end.
std::optional<std::vector<DateToken>> parse_date_pattern(std::string_view p, DateDialect dialect) {
  std::vector<DateToken> tokens;
  // Adjacent literal pieces, whether quoted, escaped or bare, are joined into one token.
  auto literal = [&](std::string_view text) {
    if (tokens.empty() || tokens.back().part != DatePart::Literal) tokens.push_back(DateToken{});
    tokens.back().text += text;
  };
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    const char lc = ascii_lower(c);
    if (c == '"') {
      size_t close = p.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      literal(p.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\') {
      // Takes the whole UTF-8 character after the backslash, not one byte. A backslash at the end
      // has nothing to escape and fails the parse.
      size_t b = ++i;
      if (b >= p.size()) return std::nullopt;
      utf8_next(p, i);
      literal(p.substr(b, i - b));
    } else if (const size_t word = am_pm_at(p, i)) {
      // The case of the first letter decides for the whole mark. The token holds the morning text,
      // and format_date changes it for the afternoon.
      const bool upper = c == 'A';
      tokens.push_back(DateToken{DatePart::AmPm, word == 5 ? (upper ? "AM" : "am") : (upper ? "A" : "a")});
      i += word;
    } else if (c == '[' && dialect == DateDialect::Sheet) {
      std::optional<std::pair<DateToken, size_t>> elapsed = elapsed_at(p, i);
      // In Sheet a bracket can only open an elapsed time; any other bracketed text fails the
      // parse.
      if (!elapsed) return std::nullopt;
      tokens.push_back(std::move(elapsed->first));
      i += elapsed->second;
    } else if (const size_t zeros = c == '.' && dialect == DateDialect::Sheet ? second_fraction_at(p, i, tokens) : 0) {
      if (zeros > 3) return std::nullopt;
      tokens.push_back(DateToken{DatePart::SecondFraction, {}, static_cast<uint8_t>(zeros)});
      i += 1 + zeros;
    } else if (is_code_letter(lc, dialect)) {
      size_t run = 1;
      while (i + run < p.size() && ascii_lower(p[i + run]) == lc) ++run;
      std::optional<DatePart> part = date_code(lc, run, dialect);
      if (!part) return std::nullopt;
      tokens.push_back(DateToken{*part, {}});
      i += run;
    } else if (c == '.' || c == ',') {
      // pattern_literal_at counts the point and comma as codes and would refuse them, so they are
      // taken as literals before it is asked.
      literal(p.substr(i, 1));
      ++i;
    } else if (size_t n = pattern_literal_at(p, i)) {
      literal(p.substr(i, n));
      i += n;
    } else {
      return std::nullopt;
    }
  }
  // m and mm after an hour or before a second are minutes.
  DatePart previous = DatePart::Literal;
  for (size_t k = 0; k < tokens.size(); ++k) {
    DatePart& part = tokens[k].part;
    if (part == DatePart::Literal) continue;
    if (part == DatePart::Month || part == DatePart::Month2) {
      // In "d/m/yyyy h:mm" the first m follows a day and precedes a year, so it stays a month; the
      // second follows an hour and becomes minutes. In "mm:ss" the look ahead finds the second.
      // Literals are skipped both ways, and the search stops at the first other token.
      bool minute = is_hour(previous);
      for (size_t j = k + 1; j < tokens.size() && !minute; ++j) {
        if (tokens[j].part == DatePart::Literal) continue;
        minute = is_second(tokens[j].part);
        break;
      }
      if (minute) part = part == DatePart::Month ? DatePart::Minute : DatePart::Minute2;
    }
    previous = part;
  }
  return tokens;
}

std::string format_date(double x, std::span<const DateToken> tokens) {
  // Time of day in ticks of the finest fraction of a second shown.
  uint8_t fraction_digits = 0;
  // The cap of 3 keeps the index inside kTicksPerSecond.
  for (const DateToken& t : tokens)
    if (t.part == DatePart::SecondFraction) fraction_digits = std::max(fraction_digits, std::min<uint8_t>(t.digits, 3));
  constexpr int64_t kTicksPerSecond[] = {1, 10, 100, 1000};
  const int64_t per_second = kTicksPerSecond[fraction_digits];
  const int64_t per_day = 86400 * per_second;
  const double day_part = std::trunc(x);
  int64_t day = saturate<int64_t>(day_part);
  // Rounding once, in the finest unit shown, lets a carry reach every larger unit. The fraction's
  // size is used, so -1.25 is day -1 at 6:00.
  int64_t ticks = saturate<int64_t>(std::round(std::fabs(x - day_part) * 86400.0 * static_cast<double>(per_second)));
  // Rounding can fill the day: 0.999999999 in whole seconds gives 86400 ticks, which becomes day 1
  // at 0:00. Negative serials carry away from zero, and the limit checks keep the day from
  // overflowing.
  if (ticks >= per_day) {
    ticks -= per_day;
    if (x < 0 && day > std::numeric_limits<int64_t>::min()) --day;
    else if (x >= 0 && day < std::numeric_limits<int64_t>::max()) ++day;
  }
  const int64_t secs = ticks / per_second;
  const std::string fraction = padded(format_int(ticks % per_second), fraction_digits);
  // Elapsed seconds from serial 0, whole days included; a negative serial
  // shows its sign once, before the first elapsed time.
  const unsigned __int128 elapsed =
      static_cast<unsigned __int128>(day < 0 ? -static_cast<__int128>(day) : static_cast<__int128>(day)) * 86400u +
      static_cast<unsigned __int128>(secs);
  // A negative serial that rounds to nothing, such as -0.0000001 in whole seconds, shows no sign.
  // The ticks are tested too because less than one second leaves elapsed at 0.
  bool sign_due = x < 0 && (elapsed != 0 || ticks != 0);
  const Ymd ymd = serial_to_ymd(day);
  // One AM/PM mark anywhere puts all clock hours of the pattern on twelve hours: 0 shows as 12 and
  // 13 as 1. Elapsed hours are not affected.
  const bool twelve =
      std::any_of(tokens.begin(), tokens.end(), [](const DateToken& t) { return t.part == DatePart::AmPm; });
  const int64_t hour = secs / 3600;
  const int64_t shown_hour = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
  // Serial 1 is a Sunday in this date system.
  const int64_t weekday = ((day % 7 - 1) % 7 + 7) % 7;
  // A month outside 1 to 12 gets an empty name instead of an index outside the table.
  const std::string_view month_name = ymd.month >= 1 && ymd.month <= 12 ? kMonthNames[ymd.month - 1] : "";
  std::string out;
  auto elapsed_in = [&](const DateToken& t, unsigned per_unit) {
    if (std::exchange(sign_due, false)) out += '-';
    out += padded(u128_text(elapsed / per_unit), t.digits);
  };
  for (const DateToken& t : tokens) {
    switch (t.part) {
      case DatePart::Literal: out += t.text; break;
      case DatePart::DayOfYear:
        // Counts from 1 January of the same year, plus one, so 1 February gives 32.
        out += format_int(days_from_civil(ymd.year, ymd.month, ymd.day) - days_from_civil(ymd.year, 1, 1) + 1);
        break;
      // The added 100 keeps the two digits non-negative for a year below zero.
      case DatePart::Year2: out += two_digits((ymd.year % 100 + 100) % 100); break;
      case DatePart::Year4: {
        std::string y = format_int(ymd.year);
        if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
        out += y;
        break;
      }
      case DatePart::Month: out += format_int(ymd.month); break;
      case DatePart::Month2: out += two_digits(ymd.month); break;
      case DatePart::MonthAbbr: out += month_name.substr(0, 3); break;
      case DatePart::MonthName: out += month_name; break;
      case DatePart::MonthLetter: out += month_name.substr(0, 1); break;
      case DatePart::Day: out += format_int(ymd.day); break;
      case DatePart::Day2: out += two_digits(ymd.day); break;
      case DatePart::WeekdayAbbr: out += kDayNames[weekday].substr(0, 3); break;
      case DatePart::WeekdayName: out += kDayNames[weekday]; break;
      case DatePart::Hour: out += format_int(shown_hour); break;
      case DatePart::Hour2: out += two_digits(shown_hour); break;
      case DatePart::Minute: out += format_int(secs / 60 % 60); break;
      case DatePart::Minute2: out += two_digits(secs / 60 % 60); break;
      case DatePart::Second: out += format_int(secs % 60); break;
      case DatePart::Second2: out += two_digits(secs % 60); break;
      // The fraction was padded to the widest one shown, and a shorter token takes its leading
      // digits: 7 ticks of a thousandth are "007", shown as "00" by two zeros.
      case DatePart::SecondFraction: out += "." + fraction.substr(0, t.digits); break;
      // Whole days count here: serial 1.5 is 129600 seconds, so "[h]" shows 36 where "h" shows 12.
      case DatePart::ElapsedHours: elapsed_in(t, 3600); break;
      case DatePart::ElapsedMinutes: elapsed_in(t, 60); break;
      case DatePart::ElapsedSeconds: elapsed_in(t, 1); break;
      case DatePart::AmPm:
        // Tests the hour of the 24-hour clock, as the shown hour no longer tells morning from
        // afternoon.
        if (hour < 12) {
          out += t.text;
        } else {
          for (char c : t.text) out += c == 'A' ? 'P' : c == 'a' ? 'p' : c;
        }
        break;
    }
  }
  return out;
}

}  // namespace quorvel
