/*
 * Tests reading and writing of Zip archives: small archives are built in memory, often damaged
 * byte by byte, written to a temporary file and opened again. Parts are read either in one call or
 * through a stream that appends pieces, and the outcome is compared as text, error messages
 * included. A budget object passed by reference limits the bytes read over several parts, so its
 * state after a read is checked too. The rest covers header fields of written archives, replacing
 * a file, and the UTF-8 check.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <zip.h>

#include "io/readers.h"
#include "io/workbook_io.h"
#include "io/zip_archive.h"
#include "io_test_util.h"

namespace quorvel {
namespace {

using namespace testing_io;

// Goes through a file because zip_open_file takes a path. The budget is a copy, so tests that look
// at what remains call zip_read_text themselves.
Result<std::string> read_part(const std::string& archive_bytes, const std::string& part, ReadBudget budget = {}) {
  std::string path = write_temp("part.zip", archive_bytes);
  QV_TRY(ZipHandle za, zip_open_file(path));
  return zip_read_text(za.get(), part, budget);
}

// The "ok: " prefix lets one comparison cover both outcomes without taking a part's text for an
// error.
std::string error_of(const Result<std::string>& r) { return r ? "ok: " + *r : r.error(); }

TEST(ZipRead, ReadsStoredAndDeflatedEntries) {
  std::string body(100000, 'x');
  // true as third field stores the entry as it is; without it the entry is deflated.
  std::string zip = make_zip({{"a.txt", "hello", true}, {"b.txt", body}});
  EXPECT_EQ(error_of(read_part(zip, "a.txt")), "ok: hello");
  auto b = read_part(zip, "b.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, body);
}

TEST(ZipRead, Faults) {
  std::string good = make_zip({{"p.xml", "<a>payload</a>", true}});

  std::string bad_crc = good;
  // The entry is stored, so its text can be found in the archive. The recorded checksum is left as
  // it was and no longer fits.
  bad_crc[bad_crc.find("payload")] = 'P';
  EXPECT_EQ(error_of(read_part(bad_crc, "p.xml")), "p.xml: Invalid checksum");

  std::string bzip2 = good;
  // In the Zip format method 12 is bzip2; the flag value 1 used further down marks an entry as
  // encrypted.
  patch_entries(bzip2, 12, 0);
  EXPECT_EQ(error_of(read_part(bzip2, "p.xml")), "p.xml: unsupported Zip archive: Compression method not supported");

  std::string encrypted = good;
  patch_entries(encrypted, 0, 1);
  EXPECT_EQ(error_of(read_part(encrypted, "p.xml")), "p.xml: unsupported Zip archive: Password required to decrypt file");

  EXPECT_EQ(error_of(read_part(good, "q.xml")), "q.xml: specified file not found in archive");

  std::string deflated = make_zip({{"p.xml", std::string(5000, 'y') + "tail"}});
  // The data follows the 30 fixed bytes of the local header and the 5 of the name p.xml. Bytes of
  // FF then announce a deflate block of the reserved type 3, which no inflater can read.
  size_t data_at = find_headers(deflated, kLocalSig)[0] + 30 + 5;
  for (size_t i = 0; i < 8; ++i) deflated[data_at + i] = static_cast<char>(0xFF);
  EXPECT_EQ(error_of(read_part(deflated, "p.xml")), "p.xml: corrupt deflate stream");

  // E9 opens a three-byte sequence that never comes. The checksum fits, so the UTF-8 check has to
  // find it.
  std::string latin1 = make_zip({{"p.xml", "caf\xE9", true}});
  EXPECT_EQ(error_of(read_part(latin1, "p.xml")), "p.xml: stream did not contain valid UTF-8");
}

// Absent parts and parts in a form not read are skipped by the readers; any
// other part is read, and its damage fails the load.
TEST(ZipRead, EntryForms) {
  std::string good = make_zip({{"p.xml", "<a>payload</a>", true}});
  std::string bad_crc = good;
  bad_crc[bad_crc.find("payload")] = 'P';
  std::string bzip2 = good;
  patch_entries(bzip2, 12, 0);
  std::string encrypted = good;
  patch_entries(encrypted, 0, 1);
  // A wrong checksum still counts as Readable, since damage only shows once the data is read;
  // method and encryption decide the form beforehand.
  const struct {
    const std::string* zip;
    const char* name;
    EntryForm want;
  } cases[] = {
      {&good, "p.xml", EntryForm::Readable}, {&good, "q.xml", EntryForm::Absent},
      {&bad_crc, "p.xml", EntryForm::Readable}, {&bzip2, "p.xml", EntryForm::Unread},
      {&encrypted, "p.xml", EntryForm::Unread},
  };
  for (const auto& c : cases) {
    auto za = zip_open_file(write_temp("forms.zip", *c.zip));
    ASSERT_TRUE(za);
    EXPECT_EQ(zip_entry_form(za->get(), c.name), c.want) << c.name;
  }
}

TEST(ZipRead, OpeningFailures) {
  std::string text = write_temp("plain.xlsx", "just some text, long enough to be looked at as an archive\n");
  auto r = zip_open_file(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid Zip archive: Not a zip archive");

  auto empty = zip_open_file(write_temp("empty.xlsx", ""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid Zip archive: Not a zip archive");

  auto missing = zip_open_file(temp_dir() + "/no/such.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  auto dir = zip_open_file(temp_dir());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "i/o error: Is a directory (os error 21)");
}

// A part is read whole or fails: the budget never cuts one short.
TEST(ZipRead, BudgetNeverCutsAPart) {
  std::string zip = make_zip({{"p.xml", "0123456789A", true}});
  std::string bad = zip;
  // Changes the eleventh byte, the first one past a budget of 10. With 10 the budget error must
  // win over the checksum, and with 11 the checksum error appears. In accent the same limit falls
  // inside the two-byte character, which must not be reported as bad UTF-8.
  bad[bad.find("0123456789A") + 10] = 'B';
  std::string accent = make_zip({{"p.xml", "abcdefghi\xC3\xA9", true}});
  const struct {
    const std::string* zip;
    uint64_t budget;
    const char* want;
  } cases[] = {
      {&zip, 10, "p.xml: workbook parts exceed 1024 MiB in total"},
      {&bad, 10, "p.xml: workbook parts exceed 1024 MiB in total"},
      {&accent, 10, "p.xml: workbook parts exceed 1024 MiB in total"},
      {&zip, 11, "ok: 0123456789A"},
      {&bad, 11, "p.xml: Invalid checksum"},
  };
  for (const auto& c : cases) {
    ReadBudget budget;
    budget.remaining = c.budget;
    EXPECT_EQ(error_of(read_part(*c.zip, "p.xml", budget)), c.want) << c.budget;
  }
}

TEST(ZipRead, PartsPastSixtyFourMebibytesReadWhole) {
  // One byte more than 64 MiB, and that byte is the z, so a cut at the limit shows in both size
  // and last character.
  std::string big((64u << 20) + 1, ' ');
  big.back() = 'z';
  std::string zip = make_zip({{"p.xml", big}});
  auto r = read_part(zip, "p.xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), big.size());
  EXPECT_EQ(r->back(), 'z');
}

TEST(ZipRead, PiecesKeepCharactersWhole) {
  // An odd offset puts a two-byte character across each piece's end.
  std::string body = "x";
  for (int i = 0; i < 300000; ++i) body += "\xC3\xA9";
  std::string zip = make_zip({{"p.xml", body}});
  auto whole = read_part(zip, "p.xml");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, body);

  auto za = zip_open_file(write_temp("pieces.zip", zip));
  ASSERT_TRUE(za);
  ReadBudget budget;
  auto part = ZipPartStream::open(za->get(), "p.xml", budget);
  ASSERT_TRUE(part);
  std::string buf;
  ASSERT_TRUE(part->read_into(buf));
  EXPECT_FALSE(part->done());
  // Characters start at odd offsets, so a piece with an even end leaves a lead byte without its
  // partner. It is held back until the next read completes it.
  EXPECT_EQ(part->held_back(), 1u);
  while (!part->done()) ASSERT_TRUE(part->read_into(buf));
  EXPECT_EQ(part->held_back(), 0u);
  EXPECT_EQ(buf, body);
  // The held-back byte must be charged once, not again when it is delivered.
  EXPECT_EQ(budget.remaining, kLoadBudget - body.size());

  // Damage past the first piece is still found.
  std::string late = body;
  // Odd offsets hold lead bytes, so this leaves a lone continuation byte. The archive is built
  // from the changed text, so its checksum fits.
  late[400001] = 'y';
  EXPECT_EQ(error_of(read_part(make_zip({{"p.xml", late}}), "p.xml")), "p.xml: stream did not contain valid UTF-8");
  // Ends on a lead byte: what is still held back at the end of the part is an error.
  std::string cut = body.substr(0, body.size() - 1);
  EXPECT_EQ(error_of(read_part(make_zip({{"p.xml", cut}}), "p.xml")), "p.xml: stream did not contain valid UTF-8");
}

TEST(ZipRead, Utf16PiecesKeepSurrogatePairsWhole) {
  // After the mark and "xy", each piece ends inside a surrogate pair.
  std::string body = "xy";
  // The mark and "xy" take 6 bytes and a pair takes 4, so a cut at a multiple of 4 falls between
  // two halves.
  for (int i = 0; i < 200000; ++i) body += "\xF0\x9F\x98\x80";
  for (bool big : {false, true}) {
    auto r = read_part(make_zip({{"p.xml", utf16(body, big)}}), "p.xml");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, body) << big;
  }
  // The budget counts the bytes of the part as stored.
  ReadBudget budget;
  std::string zip = make_zip({{"p.xml", utf16("abc", false)}});
  std::string path = write_temp("budget16.zip", zip);
  auto za = zip_open_file(path);
  ASSERT_TRUE(za);
  auto small = zip_read_text(za->get(), "p.xml", budget);
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, "abc");
  // Two bytes of mark and three units of two bytes make 8, though the text returned has 3.
  EXPECT_EQ(budget.remaining, kLoadBudget - 8);
}

TEST(ZipRead, LoadBudgetIsShared) {
  std::string zip = make_zip({{"a", std::string(60, 'a')}, {"b", std::string(60, 'b')}});
  std::string path = write_temp("budget.zip", zip);
  auto za = zip_open_file(path);
  ASSERT_TRUE(za);
  ReadBudget budget;
  // The first part leaves 40, too little for the 60 of the second. The entries are deflated to far
  // less, so it is the unpacked bytes that count.
  budget.remaining = 100;
  EXPECT_TRUE(zip_read_text(za->get(), "a", budget));
  auto second = zip_read_text(za->get(), "b", budget);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "b: workbook parts exceed 1024 MiB in total");
  EXPECT_TRUE(budget.exhausted);
}

TEST(ZipRead, DeflatedEntryFaults) {
  // Small entries and entries of more than one piece take different
  // inflaters; varied text, so faults can sit past the first piece.
  for (size_t size : {100000u, 700000u}) {
    std::string body;
    // 7919 and 100003 are primes, so the numbers differ for i below 100003 and the text does not
    // shrink to almost nothing.
    for (int i = 0; body.size() < size; ++i) body += "<c r=\"A" + std::to_string(i * 7919 % 100003) + "\"/>";
    std::string good = make_zip({{"p.xml", body}});
    auto whole = read_part(good, "p.xml");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, body);

    size_t local = find_headers(good, kLocalSig)[0];
    size_t central = find_headers(good, kCentralSig)[0];
    // Adds `delta` to a 32-bit field of both headers (CRC 14/16, packed 18/20,
    // size 22/24).
    auto patched = [&](size_t local_at, size_t central_at, int64_t delta) {
      std::string b = good;
      for (size_t at : {local + local_at, central + central_at}) {
        // A negative delta wraps as unsigned, and the sum wraps back: adding -1 takes one away.
        // The loop below writes the low byte first, as Zip fields are stored.
        auto v = static_cast<uint32_t>(get_u32(b, at) + static_cast<uint32_t>(delta));
        for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
      }
      return b;
    };
    std::string late = good;
    // Past the 35 bytes of header and name, three quarters into the packed data, whose length is
    // read from offset 18.
    late[local + 30 + 5 + (get_u32(good, local + 18) * 3 / 4)] ^= 0x55;
    // A recorded size wrong in either direction has its own message, while a packed size 100 too
    // short is reported as a checksum error. Both inflaters must agree on this.
    const struct {
      std::string zip;
      std::string error;
    } cases[] = {
        {patched(14, 16, 1), "p.xml: Invalid checksum"},
        {patched(22, 24, 1), "p.xml: the data does not match its recorded size"},
        {patched(22, 24, -1), "p.xml: the data does not match its recorded size"},
        {patched(18, 20, -100), "p.xml: Invalid checksum"},
        {late, "p.xml: Invalid checksum"},
    };
    for (const auto& c : cases) {
      auto r = read_part(c.zip, "p.xml");
      EXPECT_EQ(r ? "ok, " + std::to_string(r->size()) + " bytes" : r.error(), c.error) << size;
    }
  }
}

TEST(ZipWrite, EntryOptions) {
  std::string zip = make_zip({{"mimetype", "abc", true}, {"x.xml", std::string(1000, 'q')}});
  std::string path = write_temp("opts.zip", zip);
  int err = 0;
  // Opened with libzip directly, so the entries are judged without the project's own reader.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  ASSERT_EQ(zip_get_num_entries(za, 0), 2);
  const zip_uint16_t methods[] = {ZIP_CM_STORE, ZIP_CM_DEFLATE};
  for (zip_uint64_t i = 0; i < 2; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
    EXPECT_EQ(st.comp_method, methods[i]);
    zip_uint8_t opsys;
    zip_uint32_t attrs;
    ASSERT_EQ(zip_file_get_external_attributes(za, i, 0, &opsys, &attrs), 0);
    EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
    // For Unix the upper 16 bits hold the file mode; the mask drops the file type and keeps the
    // permissions.
    EXPECT_EQ((attrs >> 16) & 07777, 0644u);
  }
  zip_discard(za);
  // DOS time 0 and date 33 in every local and central header.
  for (size_t at : find_headers(zip, kLocalSig)) {
    // Date 33 is 1 times 32 plus 1, month 1 and day 1 of 1980. The central header has one more
    // two-byte field in front, so its offsets are two higher.
    EXPECT_EQ(get_u16(zip, at + 10), 0);
    EXPECT_EQ(get_u16(zip, at + 12), 33);
  }
  for (size_t at : find_headers(zip, kCentralSig)) {
    EXPECT_EQ(get_u16(zip, at + 12), 0);
    EXPECT_EQ(get_u16(zip, at + 14), 33);
  }
  // The first local header is 30 bytes long with the name right behind it, so this shows that
  // mimetype is the first entry.
  EXPECT_EQ(zip.substr(30, 8), "mimetype");
}

TEST(ZipWrite, ReplaceFileKeepsOldFileOnFailure) {
  std::string path = write_temp("keep.bin", "old");
  ASSERT_TRUE(replace_file(path, "new"));
  EXPECT_EQ(read_file(path), "new");
  auto r = replace_file(temp_dir() + "/missing/dir/x.xlsx", "z");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  // A target that is a directory is refused before anything is written.
  std::string dir = temp_dir() + "/adir";
  // The result is not checked, as the directory may exist already and serves the test just as
  // well.
  mkdir(dir.c_str(), 0755);
  auto d = replace_file(dir, "z");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "not a regular file: " + dir);
}

TEST(Utf8, WellFormed) {
  // The refused rows are a cut sequence, overlong forms (C0 80, E0 80 80), a surrogate, a value
  // just past 10FFFF (F4 90 80 80), a byte that UTF-8 never uses, and a stray continuation byte
  // behind eight ASCII ones, where a check in blocks of eight must still look at the rest.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii text, longer than eight", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},
      {"\xC3", false},
      {"\xC0\x80", false},
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xFF", false},
      {"abcdefgh\x80", false},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(utf8_well_formed(s), want) << s;
}

}  // namespace
}  // namespace quorvel
