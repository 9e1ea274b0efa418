/*
 * Tests a pull reader for XML and the text helpers around it, mostly by turning events into
 * one-line strings and comparing lists of them with what is expected. The same input is read once
 * as a whole and then again in pieces, so a result that depends on where a buffer ends shows up as
 * a difference. In the fed form the caller drops what the reader has consumed, appends new bytes,
 * calls refill and then drains next_ev until it returns null. Other tests cover the plain-tag
 * scanner, the skipping calls, attribute lookups, and escaping in both directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/xml_pull.h"
#include "io/zip_archive.h"

namespace quorvel {
namespace {

// Declared ahead of its definition because the collectors below call it. It copies name, text and
// attributes into a string, so a line stays valid after the iterator moves on or its buffer
// changes.
std::string event_line(const XmlEv* ev);

// Events as one line each: "S a b=1 c=2", "E a", "M a" (empty element), "T x".
std::vector<std::string> events(std::string_view xml) {
  std::vector<std::string> out;
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) out.push_back(event_line(ev));
  // One more call after the null: a reader that starts again or repeats its last event adds a line
  // here and fails the comparison.
  if (it.next_ev() != nullptr) out.push_back("!more after end");
  return out;
}

// The same, fed in pieces of `piece` bytes as a streamed part is; each line
// also carries the offset where the event ends.
std::vector<std::string> events_in_pieces(std::string_view xml, size_t piece, bool offsets) {
  std::vector<std::string> out;
  std::string buf;
  XmlIter it(std::string_view(), true);
  size_t pos = 0;
  // The body runs at least once, so an empty input still gets a refill that says no more is
  // coming. piece must be at least 1, or pos never advances on a non-empty input.
  for (bool more = true; more;) {
    // Keeps just the unread tail: with 10 bytes in buf and 3 unread, the first 7 go. unread must
    // not exceed buf.size(), or the unsigned subtraction wraps.
    buf.erase(0, buf.size() - it.unread());
    size_t n = std::min(piece, xml.size() - pos);
    buf.append(xml.substr(pos, n));
    pos += n;
    // Turns false together with the last bytes, so the final refill both adds them and tells the
    // reader that an unfinished event will get no continuation.
    more = pos < xml.size();
    it.refill(buf, more);
    // The offsets are compared with those of a whole read, so consumed has to count from the start
    // of the input and not from the start of buf, whose front is cut away as reading goes on.
    while (const XmlEv* ev = it.next_ev())
      out.push_back(event_line(ev) + (offsets ? " @" + std::to_string(it.consumed()) : ""));
  }
  if (it.next_ev() != nullptr) out.push_back("!more after end");
  return out;
}

std::vector<std::string> events_with_offsets(std::string_view xml) {
  std::vector<std::string> out;
  XmlIter it(xml);
  while (const XmlEv* ev = it.next_ev()) out.push_back(event_line(ev) + " @" + std::to_string(it.consumed()));
  return out;
}

std::string event_line(const XmlEv* ev) {
  {
    std::string line;
    switch (ev->kind) {
      case XmlEvKind::Start: line = "S "; break;
      case XmlEvKind::End: line = "E "; break;
      case XmlEvKind::Empty: line = "M "; break;
      case XmlEvKind::Text: line = "T "; break;
    }
    // Nothing is quoted or escaped in the line, so a space can belong to a name: "E a b" is an end
    // tag whose name is "a b".
    if (ev->kind == XmlEvKind::Text) {
      line += ev->text;
    } else {
      line += ev->name;
      for (size_t i = 0; i < ev->attr_count; ++i) {
        line += ' ';
        line += ev->attrs[i].name;
        line += '=';
        line += ev->attrs[i].value;
      }
    }
    return line;
  }
}

// xml is a C string, so an input cannot contain a NUL byte: its length is taken up to the first
// one. want is the full list of event lines, in order.
struct Case {
  const char* xml;
  std::vector<std::string> want;
};

// Malformed markup gives events instead of an error. An attribute without quotes or without a name
// ends the attribute list, so in the row with x="1" y=2 z="3" the well-formed z is lost too, yet
// the tag is still reported. A comment between two texts yields no event but splits them. A lone
// opening bracket is a start with an empty name, and an empty CDATA section gives nothing.
TEST(XmlPull, EdgeList) {
  const Case cases[] = {
      {"<a>x</a>", {"S a", "T x", "E a"}},
      {"<a/>", {"M a"}},
      {"<a />", {"M a"}},
      {"<a / >", {"M a"}},
      {"<a b='1' c=\"2\"/>", {"M a b=1 c=2"}},
      {"<a b=\"x>y\">", {"S a b=x>y"}},
      {"<a x=\"1\" y=2 z=\"3\">", {"S a x=1"}},
      {"<a =\"1\">", {"S a"}},
      {"</a b >", {"E a b"}},
      {"a<!-- c -->b", {"T a", "T b"}},
      {"<!-->x", {"T x"}},
      {"<![CDATA[&lt;]]>", {"T &lt;"}},
      {"<![CDATA[]]>", {}},
      {"<?xml version=\"1.0\"?><r/>", {"M r"}},
      {"<", {"S "}},
      {"<a/>\n  <b/>", {"M a", "T \n  ", "M b"}},
      {"<a b=\"1", {"S a b=1"}},
      // More of the same rules.
      {"<>", {"S "}},
      {"< a>", {"S "}},
      {"<a b c=\"1\">", {"S a b c=1"}},
      {"<a b=\"1\" b=\"2\"/>", {"M a b=1 b=2"}},
      {"<a\tb = '1'\n/>", {"M a b=1"}},
      {"<a b=\"&amp;&lt;\"/>", {"M a b=&<"}},
      {"<a b=\"x\ty\"/>", {"M a b=x\ty"}},
      {"<!DOCTYPE x>t", {"T t"}},
      {"<!-- never closed", {}},
      {"<![CDATA[open", {"T open"}},
      {"</a", {"E a"}},
      {"<?pi", {}},
      {"x&gt;y<a:b r:id=\"3\">", {"T x>y", "S a:b r:id=3"}},
      {"\xEF\xBB\xBF<r/>", {"T \xEF\xBB\xBF", "M r"}},
      {"<a\xC2\xA0" "b/>", {"M a\xC2\xA0" "b"}},  // NBSP does not end a name
      {"<a b=\"1\"\xC2\xA0/>", {"M a b=1"}},  // but it is trimmed
      // Usual tags and their near misses read alike.
      {"<a b=\"1\"c=\"2\">", {"S a b=1 c=2"}},
      {"<a b='x\"y' c=\"'\">", {"S a b=x\"y c='"}},
      {"<a/ b=\"1\">", {"S a/ b=1"}},
      {"<a b=\"1\"/ >", {"M a b=1"}},
      {"<a\vb=\"1\">", {"S a\vb=\"1\""}},
      {"<a\fb=\"1\">", {"S a b=1"}},
      {"<a b=\"1\" =\"2\" c=\"3\">", {"S a b=1"}},
      {"<a b=\"x&amp;y\" c=\"z\"/>", {"M a b=x&y c=z"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The largest piece below is the full length, where one refill brings everything; a piece of 1
    // puts a cut between any two bytes, inside names, quotes and references. The empty row is read
    // whole only, as it leaves no piece size to try.
    EXPECT_EQ(events(c.xml), c.want) << c.xml;
    // Cut anywhere, the events are the same.
    for (size_t piece = 1; piece <= std::string_view(c.xml).size(); ++piece)
      EXPECT_EQ(events_in_pieces(c.xml, piece, false), c.want) << c.xml << " in pieces of " << piece;
  }
}

// Raw line ends in text and attribute values, CR LF or a lone CR, read as a
// line feed; a CR written as a character reference stays.
TEST(XmlPull, RawLineEndsBecomeLineFeeds) {
  // A CR LF pair counts once and a lone CR counts alone, so a, CR, CR, LF, b becomes a, LF, LF, b.
  // The pair is not joined across markup: a CR before a comment and an LF after it give a line
  // feed in both texts. In CDATA references stay as written while line ends still change.
  const Case cases[] = {
      {"a\r\nb<x/>", {"T a\nb", "M x"}},
      {"a\rb\r", {"T a\nb\n"}},
      {"a\r\r\nb\n\r", {"T a\n\nb\n\n"}},
      {"a\r<!-- c -->\nb", {"T a\n", "T \nb"}},
      {"a &amp;\r\nb", {"T a &\nb"}},
      {"a&#13;&#10;b&#xD;", {"T a\r\nb\r"}},
      {"<![CDATA[a\r\nb\r&amp;]]>", {"T a\nb\n&amp;"}},
      {"<a b=\"x\r\ny\" c='\r'/>", {"M a b=x\ny c=\n"}},
      {"<a b = \"x\r\ny&#13;\"/>", {"M a b=x\ny\r"}},
      {"<a\r\nb=\"1\"\r/>", {"M a b=1"}},
      {"</a\r\n>", {"E a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(events(c.xml), c.want) << c.xml;
    // Pieces of one byte part a CR from its LF, and the pair must still come out as one line feed,
    // not two.
    for (size_t piece = 1; piece <= std::string_view(c.xml).size(); ++piece)
      EXPECT_EQ(events_in_pieces(c.xml, piece, false), c.want) << c.xml << " in pieces of " << piece;
  }
  // Called on its own, xml_unescape folds raw line ends as well as decoding references, so its
  // callers need no separate step for them.
  EXPECT_EQ(xml_unescape("a\r\nb&lt;\r"), "a\nb<\n");
}

// The plain-tag scanner over the near misses of the usual shape: what it
// takes it reads as the events do; anything else it leaves to the general
// reader, which the events then show.
TEST(XmlPull, PlainTagScannerNearMisses) {
  // after_name starts right behind the element name. Refused rows include spaces around the equals
  // sign, which are legal XML: a refusal means "not the plain shape", not "malformed".
  const struct {
    const char* after_name;
    const char* want;  // the tag "<a" + after_name as an event line; null: refused
  } cases[] = {
      {">", "S a"},
      {"/>", "M a"},
      {" \t\r\n/>", "M a"},
      {" b=\"1\" c='2'>", "S a b=1 c=2"},
      {" b=\"1\"c=\"2\">", "S a b=1 c=2"},
      {"\tb=\"1\"\n/>", "M a b=1"},
      {" b='x\"y' c=\"'\">", "S a b=x\"y c='"},
      {" r:id=\"3\" x-y.z_1=\"\">", "S a r:id=3 x-y.z_1="},
      {" b=\"x>y\" c=\"<\">", "S a b=x>y c=<"},
      {" b=\"1\" b=\"2\"/>", "M a b=1 b=2"},
      {"b=\"1\">", nullptr},
      {"/ b=\"1\">", nullptr},
      {" b=\"1\"/ >", nullptr},
      {" b = \"1\">", nullptr},
      {" b=1>", nullptr},
      {" b c=\"1\">", nullptr},
      {" b=\"1\" =\"2\" c=\"3\">", nullptr},
      {"\vb=\"1\">", nullptr},
      {"\fb=\"1\">", nullptr},
      {" b\xC2\xA0=\"1\">", nullptr},
      {" b=\"1\"\xC2\xA0/>", nullptr},
      {" b=\"1", nullptr},
      {" b=\"1\"", nullptr},
      {" b=\"1\" /", nullptr},
  };
  for (const auto& c : cases) {
    std::string line;
    bool empty = false;
    // Returns the length read, closing bracket included, or zero for a refusal, and sets empty for
    // a self-closing tag. The callback gets the attributes in written order and returns true to go
    // on.
    size_t n = scan_plain_attrs(c.after_name, empty, [&](const PlainAttr& a) {
      EXPECT_EQ(a.decode, xml_needs_decoding(a.value)) << c.after_name;
      line += " " + std::string(a.name) + "=" + std::string(a.value);
      return true;
    });
    if (!c.want) {
      // For a refused tag only the zero is checked, not what the callback gathered or what empty
      // holds.
      EXPECT_EQ(n, 0u) << c.after_name;
      continue;
    }
    EXPECT_EQ(n, std::string_view(c.after_name).size()) << c.after_name;
    EXPECT_EQ((empty ? "M a" : "S a") + line, c.want) << c.after_name;
    // The general reader has to give the same line for the same tag, or the events would depend on
    // which of the two had read it.
    EXPECT_EQ(events(std::string("<a") + c.after_name), std::vector<std::string>{c.want}) << c.after_name;
  }
  // Values come as written, each saying whether it needs decoding.
  bool empty = false;
  std::string flags;
  scan_plain_attrs(" b=\"x&amp;y\" c=\"\r\" d=\"z\">", empty, [&](const PlainAttr& a) {
    flags += a.decode ? '1' : '0';
    return true;
  });
  // b holds a reference and c a raw CR, so both need decoding; d has neither.
  EXPECT_EQ(flags, "110");
  // Known names are read as any other, and say which they are.
  std::string known;
  // The names passed last are numbered by position, so b is 0 and bb is 1, and the others get -1.
  // bbb and b-c begin with a known name, so a match on the prefix alone would mislabel them.
  const char* tag = " bb=\"1\" b=\"2\" bbb=\"3\" b-c=\"4\">";
  size_t n = scan_plain_attrs(tag, empty, [&](const PlainAttr& a) {
    known += std::string(a.name) + ":" + std::to_string(a.known) + " ";
    return true;
  }, "b", "bb");
  EXPECT_EQ(n, std::string_view(tag).size());
  EXPECT_EQ(known, "bb:1 b:0 bbb:-1 b-c:-1 ");
  // A tag its caller refuses is not read.
  EXPECT_EQ(scan_plain_attrs(" b=\"1\">", empty, [](const PlainAttr&) { return false; }), 0u);
}

// Events far longer than a piece are searched for their end once, not again
// with every piece; what they read must not change wherever they are cut.
TEST(XmlPull, LongEventsAcrossManyPieces) {
  auto rep = [](const char* unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  // The fillings hold near misses of the end being searched for: hyphens and a bracket kept apart
  // by a space in the comment, the same for CDATA, closing brackets and the other quote inside a
  // value. A search resumed too far along would miss the real end. The comment filling is 9 times
  // 300, or 2700 bytes, so it spans about 169 pieces of 16.
  const std::string docs[] = {
      "<r>" + rep("text &amp; more\r\n", 300) + "</r>",
      "<r><!--" + rep("- -- -> x", 300) + "--><a/></r>",
      "<r><![CDATA[" + rep("] ]] ]>x", 300) + "]]></r>",
      "<r><?pi " + rep("? x", 300) + "?><a/></r>",
      "<r></" + rep("endname", 300) + "></r>",
      "<r><a b=\"x&amp;" + rep("y'>\r", 300) + "\" c='" + rep("\">z", 300) + "'/></r>",
      "<r><a b = \"" + rep("v>", 300) + "\" /></r>",
      "<r><" + rep("name", 300) + " b=\"1\"/></r>",
  };
  for (const std::string& doc : docs) {
    std::vector<std::string> whole = events_with_offsets(doc);
    // The repeated text line is 17 bytes long, so pieces of 17 cut it at the same spot, while 16,
    // 31 and 100 shift the cut from one line to the next.
    for (size_t piece : {16u, 17u, 31u, 100u})
      EXPECT_EQ(events_in_pieces(doc, piece, true), whole) << doc.substr(0, 40) << " in pieces of " << piece;
  }
}

TEST(XmlPull, PiecesGiveTheSameEventsAndOffsets) {
  std::string doc =
      "<?xml version=\"1.0\"?>\n<worksheet xmlns:r=\"urn:r\"><!-- a > comment --><sheetData>"
      "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"str\"><v>a&gt;b &amp; c</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> caf\xC3\xA9 \xE2\x82\xAC</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" foo=\"x>y\"><f>A1&lt;2</f><v>1.5e3</v></c><![CDATA[<raw>]]><c r=\"B2\"/></row>"
      "</sheetData><?pi x?><mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>\n";
  std::vector<std::string> whole = events_with_offsets(doc);
  // Guards the comparison below, which would also hold if both ways of reading gave an empty or
  // very short list.
  ASSERT_GT(whole.size(), 30u);
  for (size_t piece = 1; piece <= doc.size(); ++piece)
    EXPECT_EQ(events_in_pieces(doc, piece, true), whole) << "pieces of " << piece;
}

TEST(XmlPull, Unescape) {
  // A reference that cannot be decoded stays as written: surrogates, values over 10FFFF (1114112
  // is 110000 in hex), a minus sign, unknown or wrongly cased names. A plus sign is accepted. Ten
  // digits are read and eleven are not, even if they are leading zeros. 4294967296 has ten digits
  // but is 2 to the power 32, which must not wrap to 0. Decoding happens once, so an escaped
  // ampersand before "lt;" does not become a bracket.
  const std::pair<const char*, std::string> cases[] = {
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#xD800;", "&#xD800;"},
      {"&#1114112;", "&#1114112;"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#-65;", "&#-65;"},
      {"&#+65;&#x+41;", "AA"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&;", "&;"},
      {"&LT;", "&LT;"},
      {"&nbsp;", "&nbsp;"},
      {"&amp", "&amp"},
      {"&#0000000065;", "A"},
      {"&#00000000065;", "&#00000000065;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&a&lt;", "&a<"},
      {"&amp;lt;", "&lt;"},
      {"&quot;&apos;&gt;", "\"'>"},
      {"plain", "plain"},
      {"&amp;\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "&\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"&\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9;", "&\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9;"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(xml_unescape(in), want) << in;
  // The expected NUL is built by count, since a string made from the literal "\0" would be empty.
  EXPECT_EQ(xml_unescape("&#0;"), std::string(1, '\0'));
}

TEST(XmlPull, Escape) {
  // The five special characters are replaced and the control character passes through; escaping or
  // dropping those is left to xml_text_append.
  EXPECT_EQ(xml_escape("a&b<c>d\"e'f\x01"), "a&amp;b&lt;c&gt;d&quot;e&apos;f\x01");
}

TEST(XmlPull, TextsStayWellFormed) {
  struct TextCase {
    std::string in, escaped, dropped;
  };
  // Escape writes a forbidden character as _xHHHH_, so text that already looks like that gets its
  // first underscore written as _x005F_, or it would later decode to something else. Drop leaves
  // such text alone. In both modes CR becomes a reference, since a raw one reads back as a line
  // feed, and ill-formed bytes become U+FFFD one by one: an encoded surrogate gives three.
  const TextCase cases[] = {
      {"plain & <b>", "plain &amp; &lt;b&gt;", "plain &amp; &lt;b&gt;"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr&#13;", "tab\tlf\ncr&#13;"},
      {std::string("a\x01" "b\0c\x1F", 6), "a_x0001_b_x0000_c_x001F_", "abc"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", "_xFFFE_|_xFFFF_|\xEF\xBF\xBD", "||\xEF\xBF\xBD"},
      {"_x0041_ _X0041_ _x004_ _x00G1_ __x0041_", "_x005F_x0041_ _X0041_ _x004_ _x00G1_ __x005F_x0041_",
       "_x0041_ _X0041_ _x004_ _x00G1_ __x0041_"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // Ill-formed UTF-8 cannot be written as it is.
      {"a\xFF" "b\xED\xA0\x80", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const TextCase& c : cases) {
    std::string escaped, dropped;
    xml_text_append(escaped, c.in, XmlForbidden::Escape);
    xml_text_append(dropped, c.in, XmlForbidden::Drop);
    EXPECT_EQ(escaped, c.escaped) << c.in;
    EXPECT_EQ(dropped, c.dropped) << c.in;
    // The round trip undoes the writing in reverse: XML references first, then the _xHHHH_ forms.
    // Ill-formed input is left out because U+FFFD no longer tells which byte it replaced.
    if (utf8_well_formed(c.in)) {
      EXPECT_EQ(xlsx_text_decode(xml_unescape(escaped)), c.in) << c.in;
    }
  }
}

TEST(XmlPull, XlsxEscapesDecode) {
  // Decoding is one pass: _x005F_ becomes an underscore, and the x0041_ behind it does not start a
  // new escape. Surrogate halves are joined: D83D gives 3D, shifted by ten bits F400, plus 200
  // from DE00 and 10000 makes 1F600. A half without its partner becomes U+FFFD. Four hex digits
  // are needed, in either case.
  const std::pair<std::string, std::string> cases[] = {
      {"_x0041__x000a_", "A\n"},
      {"_x005F_x0041_", "_x0041_"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD83D_x", "\xEF\xBF\xBD" "x"},
      {"_xDE00_", "\xEF\xBF\xBD"},
      {"_x0000_", std::string(1, '\0')},
      {"_x41_ _x004G_ x0041_ _x0041", "_x41_ _x004G_ x0041_ _x0041"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(xlsx_text_decode(in), want) << in;
}

// The input must hold at least one event: the check records a null but does not stop the
// dereference. The iterator belongs to the caller and must outlive the use of the event.
const XmlEv& first_event(XmlIter& it) {
  const XmlEv* ev = it.next_ev();
  EXPECT_NE(ev, nullptr);
  return *ev;
}

TEST(XmlPull, AttributeLookups) {
  // "1", "true" and "TRUE" count as true and "True" does not. The first matching attribute
  // decides, so 0 followed by 1 is false.
  const std::pair<const char*, bool> truth[] = {
      {"<row hidden=\"True\"/>", false}, {"<row hidden=\"1\"/>", true},   {"<row hidden=\"TRUE\"/>", true},
      {"<row hidden=\"true\"/>", true},  {"<row/>", false},              {"<row x:hidden=\"1\"/>", true},
      {"<row hidden=\"0\" hidden=\"1\"/>", false},
  };
  for (const auto& [xml, want] : truth) {
    XmlIter it(xml);
    EXPECT_EQ(attr_is_true(first_event(it), "hidden"), want) << xml;
  }
  {
    // A wanted name without a prefix is compared with the local part, so x:t is found ahead of the
    // plain t.
    XmlIter it("<c x:t=\"s\" t=\"n\">");
    std::string_view v;
    ASSERT_TRUE(find_attr(first_event(it), "t", v));
    EXPECT_EQ(v, "s");
  }
  {
    XmlIter it("<sheet id=\"a\" r:id=\"b\"/>");
    std::string_view v;
    ASSERT_TRUE(find_attr(first_event(it), "id", v));
    EXPECT_EQ(v, "a");
  }
  {
    // A prefix in the wanted name asks for the full name, so space and y:space are passed over
    // although they come first.
    XmlIter it("<v space=\"preserve\" y:space=\"x\" xml:space=\"p\"/>");
    std::string_view v;
    ASSERT_TRUE(find_attr(first_event(it), "xml:space", v));
    EXPECT_EQ(v, "p");
  }
  // The last colon counts, and nothing behind it leaves an empty name.
  EXPECT_EQ(local_name("x:sheet"), "sheet");
  EXPECT_EQ(local_name("a:b:c"), "c");
  EXPECT_EQ(local_name("x:"), "");
  EXPECT_EQ(local_name("sheet"), "sheet");
}

TEST(XmlPull, DecodedValuesOfSeveralAttributesStayApart) {
  XmlIter it("<a p=\"&lt;1\" q=\"2\" r=\"&gt;3\" s=\"&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;\"/>");
  // Decoded values differ from the bytes of the input, so they need storage of their own. If
  // decoding s overwrote or moved what p and r refer to, those would change, so the values are
  // compared once the event is complete.
  const XmlEv& ev = first_event(it);
  ASSERT_EQ(ev.attr_count, 4u);
  EXPECT_EQ(ev.attrs[0].value, "<1");
  EXPECT_EQ(ev.attrs[1].value, "2");
  EXPECT_EQ(ev.attrs[2].value, ">3");
  EXPECT_EQ(ev.attrs[3].value, "&&&&&&&&&&&&");
}

TEST(XmlPull, DeepNestingNeedsNoStack) {
  std::string xml;
  for (int i = 0; i < 200000; ++i) xml += "<a>";
  // None of the elements is closed. A reader that called itself for each level would run out of
  // call stack.
  size_t n = 0;
  XmlIter it(xml);
  while (it.next_ev()) ++n;
  EXPECT_EQ(n, 200000u);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(XmlPull, SkipsOnlyTheExactWrappedShape) {
  // more tells the iterator that further bytes may follow. text uses null for a refusal because an
  // empty string is a real result, from an element with nothing in it.
  const struct {
    const char* input;
    bool more;
    const char* text;  // null: nothing skipped
  } cases[] = {
      {"<p>a &amp; b</p></c>", false, "a &amp; b"},
      {"<p></p></c>rest", false, ""},
      {"<p>a<b/>c</p></c>", false, nullptr},
      {"<p>a</p><p>b</p></c>", false, nullptr},
      {"<p>a</p> </c>", false, nullptr},
      {" <p>a</p></c>", false, nullptr},
      {"<p>a</p></", true, nullptr},  // the end tag not in view yet
      {"<p>a", true, nullptr},
  };
  for (const auto& c : cases) {
    XmlIter it(c.input, c.more);
    // The third string must follow directly but stays unread, which is why the next event is the
    // end of c. The 0 says that the skip closes no element other than the one it opens. The text
    // comes back undecoded.
    auto got = it.skip_wrapped_text("<p>", "</p>", "</c>", 0);
    EXPECT_EQ(got.has_value(), c.text != nullptr) << c.input;
    if (got && c.text) {
      EXPECT_EQ(*got, c.text) << c.input;
    }
    // Skipped: the next event is the end tag; else the input is untouched.
    size_t consumed_before = it.consumed();
    // The offset is taken before this call, which may itself move on in the refused cases.
    const XmlEv* ev = it.next_ev();
    if (c.text) {
      ASSERT_NE(ev, nullptr);
      EXPECT_EQ(ev->kind, XmlEvKind::End);
      EXPECT_EQ(ev->name, "c");
    } else {
      EXPECT_EQ(consumed_before, 0u) << c.input;
    }
  }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Whether the input, read whole or in pieces of every size, ends inside an
// open element or inside markup; skips count the elements they pass.
TEST(XmlPull, TellsAnInputCutShort) {
  // The count of open elements stops at zero. For an end tag x followed by a start tag a, a plain
  // sum would be -1 + 1 = 0 and look complete, yet a is still open. Markup left unfinished counts
  // as cut even when no element is open.
  const std::pair<const char*, bool> cases[] = {
      {"<a><b/>t</a>", false},
      {"<?xml version=\"1.0\"?>\n<a x=\"1\"><b>t</b></a>\n", false},
      {"", false},
      {"text only", false},
      {"<a/><b/>", false},
      {"</x><a></a></y>", false},  // end tags beyond the open ones count for nothing
      {"<a><!-- c --><![CDATA[d]]><?pi x?></a>", false},
      {"<a><b>t</b>", true},
      {"<a><b>t", true},
      {"</x><a>", true},
      {"<a></a><b x=\"1", true},
      {"<a></a><b", true},
      {"<a></a></b", true},
      {"<a></a><!-- c", true},
      {"<a></a><![CDATA[d", true},
      {"<a></a><?pi", true},
      {"<?xml version=", true},
  };
  for (const auto& [xml, cut] : cases) {
    XmlIter it(xml);
    // Drained first, because the answer is about the state at the end of the input.
    while (it.next_ev()) {
    }
    EXPECT_EQ(it.ended_inside(), cut) << xml;
    std::string_view text(xml);
    for (size_t piece = 1; piece <= text.size(); ++piece) {
      std::string buf;
      XmlIter part(std::string_view(), true);
      size_t pos = 0;
      for (bool more = true; more;) {
        // Feeds as events_in_pieces does; the count of open elements has to survive the refills.
        buf.erase(0, buf.size() - part.unread());
        size_t n = std::min(piece, text.size() - pos);
        buf.append(text.substr(pos, n));
        pos += n;
        more = pos < text.size();
        part.refill(buf, more);
        while (part.next_ev()) {
        }
      }
      EXPECT_EQ(part.ended_inside(), cut) << xml << " in pieces of " << piece;
    }
  }
  // The wrapped text skipped and the bytes a reader takes count too.
  XmlIter skipped("<c><p>x</p></c>");
  ASSERT_NE(skipped.next_ev(), nullptr);
  // Here the closing string takes in the end tag of c, whose start was read as an event, so 1 is
  // passed and the count returns to 0.
  ASSERT_TRUE(skipped.skip_wrapped_text("<p>", "</p></c>", "", 1));
  EXPECT_FALSE(skipped.ended_inside());
  XmlIter opened("<c>");
  // Three bytes are passed over as one opened element. The 1 adds to the count here, where in
  // skip_wrapped_text it takes away.
  opened.skip(3, 1);
  EXPECT_EQ(opened.next_ev(), nullptr);
  EXPECT_TRUE(opened.ended_inside());
}

}  // namespace
}  // namespace quorvel
