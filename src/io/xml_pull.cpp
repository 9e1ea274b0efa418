#include "io/xml_pull.h"

#include <algorithm>
#include <cstring>

#include "types/unicode.h"

namespace quorvel {

namespace {

bool is_ascii_ws(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Byte length of a leading White_Space code point at s[0], or 0.
size_t ws_len_front(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return is_ascii_ws(c) ? 1 : 0;
  size_t i = 0;
  char32_t cp = utf8_next(s, i);
  return is_white_space(cp) ? i : 0;
}

// Byte length of a trailing White_Space code point, or 0.
size_t ws_len_back(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s.back());
  if (c < 0x80) return is_ascii_ws(c) ? 1 : 0;
  size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t i = start;
  char32_t cp = utf8_next(s, i);
  return (i == s.size() && is_white_space(cp)) ? s.size() - start : 0;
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
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty()) return false;
  uint64_t v = 0;
  for (char ch : body) {
    int d = base == 16 ? hex_digit(ch) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
    if (d < 0) return false;
    v = v * base + static_cast<unsigned>(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  utf8_append(out, static_cast<char32_t>(v));
  return true;
}

}  // namespace

std::string_view trim_ws_start(std::string_view s) {
  while (!s.empty()) {
    size_t n = ws_len_front(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  return s;
}

std::string_view trim_ws_end(std::string_view s) {
  while (!s.empty()) {
    size_t n = ws_len_back(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim_ws(std::string_view s) { return trim_ws_end(trim_ws_start(s)); }

void xml_unescape_append(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      return;
    }
    out.append(s.substr(i, amp - i));
    // The ";" must come within the 12 bytes after the "&".
    std::string_view window = s.substr(amp + 1, 12);
    size_t semi = window.find(';');
    if (semi != std::string_view::npos && decode_entity(window.substr(0, semi), out)) {
      i = amp + 1 + semi + 1;
      continue;
    }
    out.push_back('&');
    i = amp + 1;
  }
}

std::string xml_unescape(std::string_view s) {
  std::string out;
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
      default: continue;
    }
    out.append(s.substr(i, j - i));
    out.append(rep);
    i = j + 1;
  }
  out.append(s.substr(i));
}

std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  xml_escape_append(out, s);
  return out;
}

const XmlAttr* find_attr_ptr(const XmlEv& ev, std::string_view wanted) {
  for (size_t i = 0; i < ev.attr_count; ++i) {
    const XmlAttr& a = ev.attrs[i];
    if (a.name == wanted || local_name(a.name) == wanted) return &a;
  }
  return nullptr;
}

bool attr_is_true(const XmlEv& ev, std::string_view wanted) {
  const XmlAttr* a = find_attr_ptr(ev, wanted);
  return a && (a->value == "true" || a->value == "TRUE" || a->value == "1");
}

std::string_view XmlIter::decode(std::string_view raw, std::string& buf) {
  if (raw.find('&') == std::string_view::npos) return raw;
  buf.clear();
  xml_unescape_append(buf, raw);
  return buf;
}

const XmlEv* XmlIter::next_ev() {
  constexpr auto npos = std::string_view::npos;
  for (;;) {
    if (rest_.empty()) return nullptr;
    ev_.name = {};
    ev_.attrs = nullptr;
    ev_.attr_count = 0;
    if (rest_[0] != '<') {
      size_t p = rest_.find('<');
      std::string_view raw = rest_.substr(0, p);
      rest_ = p == npos ? std::string_view() : rest_.substr(p);
      ev_.kind = XmlEvKind::Text;
      ev_.text = decode(raw, text_);
      return &ev_;
    }
    std::string_view s = rest_.substr(1);
    if (s.starts_with('/')) {
      s.remove_prefix(1);
      size_t p = s.find('>');
      ev_.kind = XmlEvKind::End;
      ev_.name = trim_ws(s.substr(0, p));
      rest_ = p == npos ? std::string_view() : s.substr(p + 1);
      return &ev_;
    }
    if (s.starts_with("!--")) {
      // The search starts at the "!", so "<!-->" closes itself.
      size_t p = s.find("-->");
      rest_ = p == npos ? std::string_view() : s.substr(p + 3);
      continue;
    }
    if (s.starts_with("![CDATA[")) {
      s.remove_prefix(8);
      size_t p = s.find("]]>");
      std::string_view raw = s.substr(0, p);
      rest_ = p == npos ? std::string_view() : s.substr(p + 3);
      if (raw.empty()) continue;
      ev_.kind = XmlEvKind::Text;
      ev_.text = raw;
      return &ev_;
    }
    if (s.starts_with('?') || s.starts_with('!')) {
      size_t p = s.find('>');
      rest_ = p == npos ? std::string_view() : s.substr(p + 1);
      continue;
    }
    rest_ = s;
    read_tag();
    return &ev_;
  }
}

void XmlIter::read_tag() {
  const char* p = rest_.data();
  const char* end = p + rest_.size();
  const char* q = p;
  // The first ">" outside quotes ends the tag.
  while (q < end) {
    char c = *q;
    if (c == '>') break;
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(q + 1, c, static_cast<size_t>(end - q - 1));
      q = close ? static_cast<const char*>(close) + 1 : end;
      continue;
    }
    ++q;
  }
  std::string_view content(p, static_cast<size_t>(q - p));
  rest_ = q < end ? std::string_view(q + 1, static_cast<size_t>(end - q - 1)) : std::string_view();

  content = trim_ws_end(content);
  ev_.kind = XmlEvKind::Start;
  if (content.ends_with('/')) {
    content.remove_suffix(1);
    content = trim_ws_end(content);
    ev_.kind = XmlEvKind::Empty;
  }
  size_t name_len = 0;
  while (name_len < content.size() && !is_name_end(content[name_len])) ++name_len;
  ev_.name = content.substr(0, name_len);

  attrs_.clear();
  size_t to_decode = 0;
  std::string_view rest = trim_ws_start(content.substr(name_len));
  while (!rest.empty()) {
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string_view name = trim_ws(rest.substr(0, eq));
    if (name.empty()) break;
    std::string_view after = trim_ws_start(rest.substr(eq + 1));
    if (after.empty() || (after[0] != '"' && after[0] != '\'')) break;
    size_t close = after.find(after[0], 1);
    std::string_view raw = after.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (raw.find('&') != std::string_view::npos) ++to_decode;
    attrs_.push_back(XmlAttr{name, raw});
    rest = close == std::string_view::npos ? std::string_view() : trim_ws_start(after.substr(close + 1));
  }
  if (to_decode > 0) {
    if (values_.size() < to_decode) values_.resize(to_decode);
    size_t k = 0;
    for (XmlAttr& a : attrs_) {
      if (a.value.find('&') == std::string_view::npos) continue;
      a.value = decode(a.value, values_[k++]);
    }
  }
  ev_.attrs = attrs_.data();
  ev_.attr_count = attrs_.size();
}

}  // namespace quorvel
