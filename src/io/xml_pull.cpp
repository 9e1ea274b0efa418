/*
 * Turns XML text into a stream of events by walking one view of unread input from front to back,
 * and holds the helpers that encode and decode the text in it. Each event is found by its opening
 * bytes, its end is searched for, and the view is then moved past it. Names, values and texts are
 * views into the input unless they need decoding, in which case they point into buffers the
 * iterator reuses. When an end is not in view and more input may follow, nothing is consumed: the
 * search position is kept, null is returned, and the caller refills and asks again. Tags go first
 * to a fast one-pass reader, then to a tolerant general one.
 */
#include "io/xml_pull.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "types/unicode.h"

namespace quorvel {

namespace {

// Printable ASCII is never white space: the common case needs one test.
bool plain_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x80;
}

bool is_name_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the decoded body of "&body;" and returns true, or returns false.
bool decode_entity(std::string_view body, std::string& out) {
  if (body.empty()) return false;
  if (body[0] != '#') {
    char c;
    if (body == "lt") c = '<';
    else if (body == "gt") c = '>';
    else if (body == "amp") c = '&';
    else if (body == "quot") c = '"';
    else if (body == "apos") c = '\'';
    else return false;
    out.push_back(c);
    return true;
  }
  body.remove_prefix(1);
  unsigned base = 10;
  if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  // One plus sign is let through, after the "x" if there is one: "#+65" and "#x+41" both give "A".
  // A second one fails as a digit.
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty()) return false;
  uint64_t v = 0;
  for (char ch : body) {
    int d = base == 16 ? hex_digit(ch) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
    if (d < 0) return false;
    v = v * base + static_cast<unsigned>(d);
    // Tested at every digit, so v is below 2^32 before each multiplication and the 64-bit sum
    // cannot wrap, however many digits come.
    if (v > 0xFFFFFFFFu) return false;
  }
  // Surrogates and values past the last code point are refused before anything is appended, so on
  // false `out` is unchanged and the caller can keep the reference as written.
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  utf8_append(out, static_cast<char32_t>(v));
  return true;
}

}  // namespace

void xml_line_ends_append(std::string& out, std::string_view s) {
  size_t i = 0;
  // `i` is the start of the run not copied yet. For "a\r\nb\rc" the runs are "a", "b" and "c",
  // giving "a\nb\nc".
  for (size_t cr; (cr = s.find('\r', i)) != std::string_view::npos; i = cr + 1) {
    out.append(s.substr(i, cr - i));
    out.push_back('\n');
    // Either a single 0x0d or a 0x0d 0x0a pair gives one line feed.
    if (cr + 1 < s.size() && s[cr + 1] == '\n') ++cr;
  }
  out.append(s.substr(i));
}

// One pass from left to right; what is decoded is not looked at again, so "&amp;lt;" gives "&lt;"
// and not "<". `s` must not view `out`, whose storage may move while it grows.
void xml_unescape_append(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find_first_of("&\r", i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      return;
    }
    out.append(s.substr(i, amp - i));
    if (s[amp] == '\r') {
      out.push_back('\n');
      i = amp + (amp + 1 < s.size() && s[amp + 1] == '\n' ? 2 : 1);
      continue;
    }
    // The ";" must come within the 12 bytes after the "&".
    std::string_view window = s.substr(amp + 1, 12);
    // The window is cut short near the end of `s`, and a ";" found in it leaves a body of 0 to 11
    // bytes.
    size_t semi = window.find(';');
    if (semi != std::string_view::npos && decode_entity(window.substr(0, semi), out)) {
      i = amp + 1 + semi + 1;
      continue;
    }
    // Only the "&" is copied, so the bytes after it are searched again: in "&a&lt;" the body
    // "a&lt" is unknown, but the second "&" still decodes to "<".
    out.push_back('&');
    i = amp + 1;
  }
}

std::string xml_unescape(std::string_view s) {
  std::string out;
  // Decoding never makes text longer, since each reference takes more bytes than its character, so
  // this one reservation is enough.
  out.reserve(s.size());
  xml_unescape_append(out, s);
  return out;
}

void xml_escape_append(std::string& out, std::string_view s) {
  size_t i = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    const char* rep;
    switch (s[j]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      // This continues the loop, not the switch: an ordinary byte just lengthens the pending run
      // that starts at `i`.
      default: continue;
    }
    out.append(s.substr(i, j - i));
    out.append(rep);
    i = j + 1;
  }
  // The run after the last replacement, or the whole text when nothing was replaced.
  out.append(s.substr(i));
}

std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  xml_escape_append(out, s);
  return out;
}

namespace {

bool xml_char_allowed(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The code unit of an _xHHHH_ escape at s[i], or -1.
int32_t escape_at(std::string_view s, size_t i) {
  // The length test comes first so that the reads up to s[i + 6] stay in range. `i` may equal the
  // size but not exceed it, or the unsigned difference would wrap.
  if (s.size() - i < 7 || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  int32_t v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_digit(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

void append_escape(std::string& out, uint32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // Four digits, highest first: 0x1F gives "_x001F_". Only the low 16 bits are written.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  out.push_back('_');
}

}  // namespace

void xml_text_append(std::string& out, std::string_view s, XmlForbidden how) {
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      // utf8_next moves `i` past what it read, which is why this branch has no increment of its
      // own while the ASCII one below does.
      char32_t c = utf8_next(s, i);
      if (xml_char_allowed(c)) utf8_append(out, c);
      else if (how == XmlForbidden::Escape) append_escape(out, c);
      continue;
    }
    ++i;
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A raw CR would be read back as a line feed.
      case '\r': out += "&#13;"; break;
      case '_':
        // A literal escape pattern keeps its text through a round trip.
        if (how == XmlForbidden::Escape && escape_at(s, i - 1) >= 0) out += "_x005F_";
        else out.push_back('_');
        break;
      default:
        // Tab and line feed pass here, while the other controls below 0x20 are escaped or dropped;
        // CR was handled above.
        if (xml_char_allowed(b)) out.push_back(static_cast<char>(b));
        else if (how == XmlForbidden::Escape) append_escape(out, b);
        break;
    }
  }
}

std::string xlsx_text_decode(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int32_t unit = escape_at(s, i);
    if (unit < 0) {
      out.push_back(s[i++]);
      continue;
    }
    i += 7;
    auto c = static_cast<char32_t>(unit);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // `i` may now be at the end of the text; escape_at then gives -1 and the high half stays
      // alone.
      int32_t low = escape_at(s, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // A pair of escapes makes one character: _xD83D_ and _xDE00_ give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. A second escape that is not a low half is left for the next round.
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 7;
      }
    }
    utf8_append(out, c);  // lone surrogates become U+FFFD
  }
  return out;
}

// Order decides: asking for "id" returns an "r:id" that stands before a plain "id". Asking for
// "r:id" matches only that full name. The pointer leads into the event's attributes and lasts no
// longer than they do.
const XmlAttr* find_attr_ptr(const XmlEv& ev, std::string_view wanted) {
  for (size_t i = 0; i < ev.attr_count; ++i) {
    const XmlAttr& a = ev.attrs[i];
    if (a.name == wanted || local_name(a.name) == wanted) return &a;
  }
  return nullptr;
}

bool attr_is_true(const XmlEv& ev, std::string_view wanted) {
  const XmlAttr* a = find_attr_ptr(ev, wanted);
  // The comparison is exact, so "True" counts as false, and a missing attribute cannot be told
  // from a false one.
  return a && (a->value == "true" || a->value == "TRUE" || a->value == "1");
}

namespace {

bool ascii_ws(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims with the ASCII fast path; other bytes at an edge take the full rule.
std::string_view trim_both(const char* b, const char* e) {
  while (b < e && ascii_ws(*b)) ++b;
  while (e > b && ascii_ws(e[-1])) --e;
  std::string_view v(b, static_cast<size_t>(e - b));
  // The emptiness test must stay first, as front() and back() need at least one byte.
  if (!v.empty() && (static_cast<unsigned char>(v.front()) >= 0x80 || static_cast<unsigned char>(v.back()) >= 0x80))
    return trim_white_space(v);
  return v;
}

const char* skip_ws(const char* b, const char* e) {
  while (b < e && ascii_ws(*b)) ++b;
  if (b < e && static_cast<unsigned char>(*b) >= 0x80) {
    std::string_view v = trim_white_space_start(std::string_view(b, static_cast<size_t>(e - b)));
    // A trimmed view may come back with a null pointer when nothing is left; `e` is returned
    // instead, so callers can go on comparing against the end.
    return v.data() ? v.data() : e;
  }
  return b;
}

}  // namespace

// The result points to the one event object, overwritten by the next call. Comments, declarations
// and empty CDATA sections give no event; the loop just goes on behind them.
const XmlEv* XmlIter::next_ev() {
  constexpr auto npos = std::string_view::npos;
  // Longer than any markup opener ("<![CDATA["), so a cut inside one is
  // never taken for something else.
  constexpr size_t kMinPiece = 16;
  // An event not whole yet: the bytes searched for its end are not searched
  // again when more arrive, so a long one costs its length once.
  auto wait_for_more = [&](size_t searched) -> const XmlEv* {
    // The count is measured from the start of rest_, which stays where it is, so it still fits
    // after a refill that begins with the same bytes.
    searched_ = searched;
    return nullptr;
  };
  // Where to search again for an end of `len` bytes, `at` bytes into rest_.
  auto resume = [&](size_t at, size_t len) { return searched_ > at + len - 1 ? searched_ - at - (len - 1) : 0; };
  for (;;) {
    // While more may follow, a short tail waits even if it holds a whole event such as "</a>". It
    // comes out after a refill that lengthens it or says that nothing more follows.
    if (rest_.empty() || (more_ && rest_.size() < kMinPiece)) return nullptr;
    ev_.name = {};
    ev_.attrs = nullptr;
    ev_.attr_count = 0;
    const char* p = rest_.data();
    const char* end = p + rest_.size();
    if (*p != '<') {
      // The text runs to the next "<".
      const char* from = p + resume(0, 1);
      const auto* lt = static_cast<const char*>(std::memchr(from, '<', static_cast<size_t>(end - from)));
      // Giving the text now would split it in two at the cut, and could break a reference such as
      // "&amp;" apart.
      if (!lt && more_) return wait_for_more(rest_.size());
      searched_ = 0;
      const char* q = lt ? lt : end;
      std::string_view raw(p, static_cast<size_t>(q - p));
      rest_ = std::string_view(q, static_cast<size_t>(end - q));
      ev_.kind = XmlEvKind::Text;
      if (xml_needs_decoding(raw)) {
        text_.clear();
        xml_unescape_append(text_, raw);
        ev_.text = text_;
      } else {
        ev_.text = raw;
      }
      return &ev_;
    }
    std::string_view s = rest_.substr(1);
    if (s.starts_with('/')) {
      const char* b = s.data() + 1;
      const char* from = b + resume(2, 1);
      const auto* gt = static_cast<const char*>(std::memchr(from, '>', static_cast<size_t>(end - from)));
      const char* q = gt ? gt : end;
      if (q == end && more_) return wait_for_more(rest_.size());
      searched_ = 0;
      cut_ |= q == end;
      // The count is unsigned, so a stray end tag at zero must not lower it.
      if (open_ > 0) --open_;
      ev_.kind = XmlEvKind::End;
      // Most end tags are just the name: no blank or other byte at an edge.
      bool bare = b < q && plain_byte(*b) && plain_byte(q[-1]);
      ev_.name = bare ? std::string_view(b, static_cast<size_t>(q - b)) : trim_both(b, q);
      rest_ = q < end ? std::string_view(q + 1, static_cast<size_t>(end - q - 1)) : std::string_view();
      return &ev_;
    }
    if (s.starts_with("!--")) {
      // The search starts at the "!", so "<!-->" closes itself.
      size_t p2 = s.find("-->", resume(1, 3));
      if (p2 == npos && more_) return wait_for_more(rest_.size());
      searched_ = 0;
      cut_ |= p2 == npos;
      rest_ = p2 == npos ? std::string_view() : s.substr(p2 + 3);
      // Text on both sides of a comment arrives as two events: "a<!-- x -->b" gives "a", then "b".
      // A reader that wants the whole text has to join them.
      continue;
    }
    if (s.starts_with("![CDATA[")) {
      s.remove_prefix(8);
      // The body starts 9 bytes into rest_. With 30 bytes searched the search restarts at 30 - 9 -
      // 2 = 19, two bytes early, so a "]]" that ended one piece is matched with a ">" that starts
      // the next.
      size_t p2 = s.find("]]>", resume(9, 3));
      if (p2 == npos && more_) return wait_for_more(rest_.size());
      searched_ = 0;
      cut_ |= p2 == npos;
      std::string_view raw = s.substr(0, p2);
      rest_ = p2 == npos ? std::string_view() : s.substr(p2 + 3);
      if (raw.empty()) continue;
      ev_.kind = XmlEvKind::Text;
      ev_.text = raw;
      if (std::memchr(raw.data(), '\r', raw.size())) {
        text_.clear();
        xml_line_ends_append(text_, raw);
        ev_.text = text_;
      }
      return &ev_;
    }
    // Must come after the comment and CDATA tests, whose openers also start with "!" but which may
    // hold a ">" before their end.
    if (s.starts_with('?') || s.starts_with('!')) {
      size_t p2 = s.find('>', resume(1, 1));
      if (p2 == npos && more_) return wait_for_more(rest_.size());
      searched_ = 0;
      cut_ |= p2 == npos;
      rest_ = p2 == npos ? std::string_view() : s.substr(p2 + 1);
      continue;
    }
    std::string_view whole = rest_;
    rest_ = s;
    if (!read_tag()) {
      // The "<" is put back, so the next call sees the same tag from its start.
      rest_ = whole;
      return nullptr;
    }
    searched_ = 0;
    rooted_ = true;
    // An empty element has no end tag to lower the count again, so it is not counted.
    if (ev_.kind == XmlEvKind::Start) ++open_;
    return &ev_;
  }
}

std::optional<std::string_view> XmlIter::skip_wrapped_text(std::string_view open, std::string_view close,
                                                           std::string_view next, uint64_t closes) {
  // Every check is made before rest_ moves, so on failure next_ev can read the same bytes as
  // events. Example: with "<c>" already read, open "<v>", close "</v></c>" and closes 1 turn
  // "<v>5</v></c>" into "5" and leave one element fewer open.
  if (!rest_.starts_with(open)) return std::nullopt;
  std::string_view after = rest_.substr(open.size());
  size_t lt = after.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  std::string_view tail = after.substr(lt);
  if (!tail.starts_with(close) || !tail.substr(close.size()).starts_with(next)) return std::nullopt;
  rest_ = tail.substr(close.size());
  searched_ = 0;
  open_ -= std::min(open_, closes);
  return after.substr(0, lt);
}

// The usual tag, `name` then plain attributes, in ASCII, read in one pass;
// false, with nothing changed, for anything else.
bool XmlIter::read_plain_tag() {
  const char* p = rest_.data();
  const char* end = p + rest_.size();
  const char* q = p;
  q = skip_name_bytes(q, end);
  // Either there is no plain name here, or the end of the tag is not in view.
  if (q == p || q == end) return false;
  attrs_.clear();
  bool decode = false;
  bool empty = false;
  size_t n = scan_plain_attrs(std::string_view(q, static_cast<size_t>(end - q)), empty,
                              [&](const PlainAttr& a) {
                                decode |= a.decode;
                                attrs_.push_back(XmlAttr{a.name, a.value});
                                return true;
                              });
  // The scan may have handed out some attributes before it gave up, so they are dropped. Event and
  // rest_ are set only after this point.
  if (n == 0) {
    attrs_.clear();
    return false;
  }
  ev_.kind = empty ? XmlEvKind::Empty : XmlEvKind::Start;
  ev_.name = std::string_view(p, static_cast<size_t>(q - p));
  q += n;
  rest_ = std::string_view(q, static_cast<size_t>(end - q));
  if (decode) decode_attr_values();
  ev_.attrs = attrs_.data();
  ev_.attr_count = attrs_.size();
  return true;
}

void XmlIter::decode_attr_values() {
  // Sized first: the views taken below must not move.
  if (values_.size() < attrs_.size()) values_.resize(attrs_.size());
  size_t k = 0;
  for (XmlAttr& at : attrs_) {
    if (!xml_needs_decoding(at.value)) continue;
    // Buffers are used from the front, one for each value that needs decoding, and keep their
    // capacity from tag to tag.
    std::string& buf = values_[k++];
    buf.clear();
    xml_unescape_append(buf, at.value);
    at.value = buf;
  }
}

// False only when the tag's end is not in view and more may follow. A malformed tag still gives
// true, with the attributes read before the fault.
bool XmlIter::read_tag() {
  // A tag searched before is long or unusual: the general reader goes on.
  if (searched_ == 0 && read_plain_tag()) return true;
  const char* p = rest_.data();
  const char* end = p + rest_.size();
  const char* q = p;
  char open_quote = 0;
  bool amp = false;
  if (searched_ > 1) {
    q = p + (searched_ - 1);  // searched_ counts the "<" too
    // The quote state must come back with the position: without it, a ">" later in the same value
    // would end the tag.
    open_quote = tag_quote_;
    amp = tag_decode_;
  }
  // The first ">" outside quotes ends the tag.
  for (; q < end; ++q) {
    char c = *q;
    if (open_quote) {
      if (c == open_quote) open_quote = 0;
      else amp |= c == '&' || c == '\r';
    } else if (c == '>') {
      break;
    } else if (c == '"' || c == '\'') {
      open_quote = c;
    }
  }
  if (q >= end && more_) {
    searched_ = static_cast<size_t>(q - p) + 1;
    tag_quote_ = open_quote;
    tag_decode_ = amp;
    return false;
  }
  cut_ |= q >= end;
  rest_ = q < end ? std::string_view(q + 1, static_cast<size_t>(end - q - 1)) : std::string_view();

  // Content is [p, e): trimmed at the end, then a final "/" marks an empty element.
  const char* e = q;
  while (e > p && ascii_ws(e[-1])) --e;
  if (e > p && static_cast<unsigned char>(e[-1]) >= 0x80) {
    std::string_view t = trim_white_space_end(std::string_view(p, static_cast<size_t>(e - p)));
    e = p + t.size();
  }
  ev_.kind = XmlEvKind::Start;
  // Blanks were trimmed first, so "<a/ >" is also seen as empty. The second trim below takes the
  // blank in "<a />" away from the content.
  if (e > p && e[-1] == '/') {
    --e;
    while (e > p && ascii_ws(e[-1])) --e;
    if (e > p && static_cast<unsigned char>(e[-1]) >= 0x80) {
      std::string_view t = trim_white_space_end(std::string_view(p, static_cast<size_t>(e - p)));
      e = p + t.size();
    }
    ev_.kind = XmlEvKind::Empty;
  }
  const char* n = p;
  while (n < e && !is_name_end(*n)) ++n;
  ev_.name = std::string_view(p, static_cast<size_t>(n - p));

  attrs_.clear();
  const char* a = skip_ws(n, e);
  while (a < e) {
    const char* eq = a;
    while (eq < e && *eq != '=') ++eq;
    if (eq == e) break;
    std::string_view name = trim_both(a, eq);
    if (name.empty()) break;
    const char* v = skip_ws(eq + 1, e);
    // A value without quotes ends the list: x="1" y=2 z="3" keeps x alone.
    if (v == e || (*v != '"' && *v != '\'')) break;
    char quote = *v++;
    const char* close = v;
    while (close < e && *close != quote) ++close;
    attrs_.push_back(XmlAttr{name, std::string_view(v, static_cast<size_t>(close - v))});
    // A value whose closing quote is missing has been kept, running up to the end of the content.
    if (close == e) break;
    a = skip_ws(close + 1, e);
  }
  if (amp && !attrs_.empty()) decode_attr_values();
  ev_.attrs = attrs_.data();
  ev_.attr_count = attrs_.size();
  return true;
}

}  // namespace quorvel
