// A small, forgiving XML pull parser for the parts of workbook packages.
// It keeps no element stack and never fails: any input yields events until it
// is used up. Names keep their prefixes; namespaces are not resolved. It
// counts the elements open, so a reader can tell a part cut short.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class XmlEvKind : uint8_t { Start, End, Empty, Text };

struct XmlAttr {
  std::string_view name;   // as written, prefix kept
  std::string_view value;  // entity-decoded
};

// One event. Its views stay valid until the next call of next_ev (they point
// into the input or into the parser's own buffers).
struct XmlEv {
  XmlEvKind kind = XmlEvKind::Text;
  std::string_view name;  // element name (tags)
  std::string_view text;  // decoded text (text events)
  const XmlAttr* attrs = nullptr;
  size_t attr_count = 0;

  bool is_open() const { return kind == XmlEvKind::Start || kind == XmlEvKind::Empty; }
};

class XmlIter {
 public:
  // The input must outlive the iterator; nothing is read until next_ev.
  // With `more`, the input is a first piece and more text may follow: an
  // event is given only once its end is in view, so events are the same
  // wherever the pieces are cut.
  explicit XmlIter(std::string_view input, bool more = false)
      : rest_(input), size_(input.size()), more_(more) {}
  // The next event, or null once the input is used up (and ever after), or,
  // while more may follow, once the next event is not whole yet.
  const XmlEv* next_ev();
  // Goes on with `input`, which starts with the bytes not yet consumed.
  void refill(std::string_view input, bool more) {
    base_ += size_ - rest_.size();
    rest_ = input;
    size_ = input.size();
    more_ = more;
  }
  // When the input goes on with exactly `open`, text holding no markup,
  // `close` and then the start of `next`, consumes up to `next` and returns
  // that text as written (xml_unescape not applied): a reader skips the
  // events of a shape it knows. Else consumes nothing. `closes` is what the
  // shape does to the elements open: its end tags less its start tags.
  std::optional<std::string_view> skip_wrapped_text(std::string_view open, std::string_view close,
                                                    std::string_view next, uint64_t closes);
  // The bytes in view not yet consumed, for a reader that reads a shape it
  // knows straight from them; skip(n, opened) consumes n of them, which
  // leave `opened` elements open (a start tag: 1; whole elements: 0).
  std::string_view view() const { return rest_; }
  void skip(size_t n, uint64_t opened = 0) {
    rest_.remove_prefix(n < rest_.size() ? n : rest_.size());
    searched_ = 0;
    open_ += opened;
  }
  // Once the input is used up: whether it ended inside an open element, or
  // inside a tag, comment, CDATA section or declaration (a part cut short).
  // End tags beyond the elements open count for nothing.
  bool ended_inside() const { return open_ > 0 || cut_; }
  // Whether an element has started: text without one (nothing, or only a
  // declaration, comments and blanks) is no XML document.
  bool has_root() const { return rooted_; }
  // Bytes not yet consumed, at the end of the input given last.
  size_t unread() const { return rest_.size(); }
  // Bytes of the input read so far (up to the end of the last event), over
  // every piece.
  size_t consumed() const { return base_ + size_ - rest_.size(); }

 private:
  bool read_tag();
  bool read_plain_tag();
  void decode_attr_values();

  std::string_view rest_;
  size_t size_;
  bool more_ = false;
  size_t base_ = 0;  // bytes of the pieces before the current one
  uint64_t open_ = 0;  // elements started and not ended
  bool cut_ = false;   // the input ended inside markup
  bool rooted_ = false;  // an element has started
  // An event not whole in view: bytes of it already searched for its end,
  // and for a tag, whether that search stopped inside a quoted value and
  // whether a value needs decoding.
  size_t searched_ = 0;
  char tag_quote_ = 0;
  bool tag_decode_ = false;
  XmlEv ev_;
  std::vector<XmlAttr> attrs_;
  std::vector<std::string> values_;  // decoded attribute values
  std::string text_;                 // decoded text of the current event
};

// Text as written in a document, decoded: entities and character references
// (anything unrecognised stays as is), and raw line ends, CR LF or a lone CR,
// made line feeds. A CR written as "&#13;" stays a CR.
std::string xml_unescape(std::string_view s);
void xml_unescape_append(std::string& out, std::string_view s);
// Whether xml_unescape changes the text: it holds a "&" or a CR.
inline bool xml_needs_decoding(std::string_view s) {
  // Most texts of a workbook are a few bytes: one pass beats two searches.
  if (s.size() < 32) {
    bool found = false;
    for (char c : s) found |= (c == '&') | (c == '\r');
    return found;
  }
  return std::memchr(s.data(), '&', s.size()) || std::memchr(s.data(), '\r', s.size());
}
// Raw line ends alone made line feeds (CDATA sections, where "&" is text).
void xml_line_ends_append(std::string& out, std::string_view s);

// "&", "<", ">", '"' and "'" replaced by their entities; nothing else changes.
void xml_escape_append(std::string& out, std::string_view s);
std::string xml_escape(std::string_view s);

// What a writer does with a character that XML 1.0 forbids in a document
// (most controls, U+FFFE, U+FFFF).
enum class XmlForbidden : uint8_t {
  Escape,  // as _xHHHH_, with an underscore that starts such a pattern as _x005F_
  Drop,    // left out
};

// xml_escape that keeps the document well-formed: forbidden characters
// handled as `how` says, ill-formed UTF-8 written as U+FFFD, and a CR as
// "&#13;" so that it reads back as itself.
void xml_text_append(std::string& out, std::string_view s, XmlForbidden how);

// The _xHHHH_ escapes of xlsx texts decoded; a lone surrogate gives U+FFFD.
std::string xlsx_text_decode(std::string_view s);

// XML's white space between markup: space, tab, line feed, carriage return.
inline bool xml_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether [p, end) starts with the literal: readers of a shape they know
// compare its fixed parts in a few instructions.
template <size_t N>
bool starts_with_literal(const char* p, const char* end, const char (&lit)[N]) {
  return static_cast<size_t>(end - p) >= N - 1 && std::memcmp(p, lit, N - 1) == 0;
}

// Byte classes of plain tags: name bytes (printable ASCII but for quotes and
// "=>/<&"), the four blanks, and everything else.
enum class TagByte : uint8_t { Other, Name, Blank };
inline constexpr std::array<TagByte, 256> kTagBytes = [] {
  std::array<TagByte, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[static_cast<size_t>(c)] = TagByte::Name;
  for (char c : {'"', '\'', '=', '>', '/', '<', '&'}) t[static_cast<unsigned char>(c)] = TagByte::Other;
  for (char c : {' ', '\t', '\n', '\r'}) t[static_cast<unsigned char>(c)] = TagByte::Blank;
  return t;
}();
inline TagByte tag_byte(char c) { return kTagBytes[static_cast<unsigned char>(c)]; }

// The end of the run of name bytes at q. Four bytes a step: names of
// workbook parts are long ("table:number-columns-repeated").
inline const char* skip_name_bytes(const char* q, const char* end) {
  auto name = [](char c) { return tag_byte(c) == TagByte::Name; };
  while (end - q >= 4 && name(q[0]) & name(q[1]) & name(q[2]) & name(q[3])) q += 4;
  while (q < end && name(*q)) ++q;
  return q;
}

// One attribute of a plain tag, as scan_plain_attrs hands it out.
struct PlainAttr {
  std::string_view name;
  std::string_view value;  // as written
  bool decode = false;     // whether xml_needs_decoding(value)
  int known = -1;          // the name's index among the known names given, or -1
};

// The attributes of a tag in its usual shape, read in one pass from just
// after the element's name: `(blanks name="value")* blanks` then ">" or
// "/>", with names of tag_byte Name bytes, and each attribute after a blank
// or the previous one's closing quote. on_attr(const PlainAttr&) returns
// false to refuse the tag. Gives the bytes read through the ">" and sets
// `empty` for "/>"; 0 for any other shape, a refused tag, or a tag not whole
// in `in`, which the general reader then takes. `known` names (of Name
// bytes) are compared whole before any byte-by-byte read: a reader passes
// the names it meets on most tags.
template <class OnAttr, size_t... N>
size_t scan_plain_attrs(std::string_view in, bool& empty, OnAttr&& on_attr, const char (&... known)[N]) {
  const char* p = in.data();
  const char* end = p + in.size();
  const char* q = p;
  for (;;) {
    while (q < end && tag_byte(*q) == TagByte::Blank) ++q;
    if (q == end) return 0;
    if (*q == '>' || *q == '/') break;
    if (q == p) return 0;  // a name runs on into something else
    PlainAttr a;
    const char* name = q;
    int k = 0;
    (void)((starts_with_literal(q, end, known) && end - q > static_cast<ptrdiff_t>(N - 1) && q[N - 1] == '='
                ? (a.known = k, q += N - 1, true)
                : (++k, false)) ||
           ...);
    if (a.known < 0) q = skip_name_bytes(q, end);
    if (q == name || end - q < 2 || *q != '=' || (q[1] != '"' && q[1] != '\'')) return 0;
    // Values are short: one pass finds the quote and what needs decoding.
    const char quote = q[1];
    const char* v = q + 2;
    const char* close = v;
    for (; close < end && *close != quote; ++close) a.decode |= (*close == '&') | (*close == '\r');
    if (close == end) return 0;
    a.name = std::string_view(name, static_cast<size_t>(q - name));
    a.value = std::string_view(v, static_cast<size_t>(close - v));
    if (!on_attr(a)) return 0;
    q = close + 1;
  }
  empty = *q == '/';
  if (empty) {
    if (end - q < 2 || q[1] != '>') return 0;
    ++q;
  }
  return static_cast<size_t>(q + 1 - p);
}

// The part of a name after its last ":".
inline std::string_view local_name(std::string_view name) {
  size_t p = name.rfind(':');
  return p == std::string_view::npos ? name : name.substr(p + 1);
}

// The first attribute whose whole name or local name is `wanted`, or null.
const XmlAttr* find_attr_ptr(const XmlEv& ev, std::string_view wanted);
// That attribute's value into `out`; false, `out` untouched, when there is none.
inline bool find_attr(const XmlEv& ev, std::string_view wanted, std::string_view& out) {
  const XmlAttr* a = find_attr_ptr(ev, wanted);
  if (a) out = a->value;
  return a != nullptr;
}
// Whether that first attribute holds "true", "TRUE" or "1".
bool attr_is_true(const XmlEv& ev, std::string_view wanted);

}  // namespace quorvel
