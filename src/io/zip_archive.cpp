#include "io/zip_archive.h"

#include <cxxabi.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/quiet_thread.h"
#include "types/interrupt.h"
#include "types/unicode.h"

namespace quorvel {

namespace {

// 1980-01-01 00:00:00 in DOS form.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

std::string zip_error_text(zip_error_t* err) { return zip_error_strerror(err); }

std::string open_error_text(zip_error_t* err) {
  int code = zip_error_code_zip(err);
  switch (code) {
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return "unsupported Zip archive: " + zip_error_text(err);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
      return "i/o error: " + os_error_text(zip_error_code_system(err));
    case ZIP_ER_MEMORY:
      return "i/o error: " + os_error_text(ENOMEM);
    default:
      return "invalid Zip archive: " + zip_error_text(err);
  }
}

std::string read_error_text(zip_file_t* zf) {
  zip_error_t* err = zip_file_get_error(zf);
  switch (zip_error_code_zip(err)) {
    case ZIP_ER_CRC: return "Invalid checksum";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return "corrupt deflate stream";
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: return os_error_text(zip_error_code_system(err));
    case ZIP_ER_MEMORY: return os_error_text(ENOMEM);
    default: return zip_error_text(err);
  }
}

}  // namespace

void ZipCloser::operator()(zip* za) const { zip_discard(za); }

std::string os_error_text(int err) {
  char buf[256];
  const char* s = strerror_r(err, buf, sizeof buf);
  std::string out = s;
  out += " (os error ";
  out += std::to_string(err);
  out += ')';
  return out;
}

Result<ZipHandle> zip_open_file(std::string_view path) {
  std::string p(path);
  FILE* f = std::fopen(p.c_str(), "rbe");
  if (!f) return fail(os_error_text(errno));
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return fail("i/o error: " + os_error_text(EISDIR));
  }
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    // libzip takes an empty file for an empty archive.
    std::fclose(f);
    return fail("invalid Zip archive: Not a zip archive");
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_filep_create(f, 0, -1, &err);
  if (!src) {
    std::fclose(f);
    std::string msg = open_error_text(&err);
    zip_error_fini(&err);
    return fail(msg);
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);  // closes the file
    std::string msg = open_error_text(&err);
    zip_error_fini(&err);
    return fail(msg);
  }
  zip_error_fini(&err);
  return ZipHandle(za);
}

bool utf8_well_formed(std::string_view s) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* p = begin;
  const unsigned char* end = p + s.size();
  while (p < end) {
    // ASCII runs 32 bytes at a time, then eight at a time.
    while (end - p >= 32) {
      uint64_t w[4];
      std::memcpy(w, p, 32);
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
      p += 32;
    }
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    // Any other byte starts a character: utf8_next steps over it, or over
    // one byte of an ill-formed one, which it gives as U+FFFD.
    size_t i = static_cast<size_t>(p - begin);
    size_t start = i;
    if (utf8_next(s, i) == 0xFFFD && i - start != 3) return false;
    p = begin + i;
  }
  return true;
}

void ZipFileClose::operator()(zip_file_t* zf) const { zip_fclose(zf); }

namespace {

// Bytes inflated per piece of a streamed part.
constexpr uint64_t kPiece = 256u << 10;

// Length of the tail of s that starts a character whose remaining bytes are
// not in s yet (0 to 3).
size_t cut_character(std::string_view s) {
  size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return len > back ? back : 0;
  }
  return 0;
}

}  // namespace

// zlib for small entries; ISA-L, about twice as fast but with 85 KiB of
// state, for entries of more than a piece, where inflating is most of a load.
struct RawInflater {
  struct Step {
    uint64_t produced = 0;
    bool end = false;    // the deflate stream is complete
    bool error = false;  // the data is not a valid deflate stream
  };

  // Null when neither can be set up.
  static std::unique_ptr<RawInflater, RawInflaterFree> make(uint64_t declared_size) {
    std::unique_ptr<RawInflater, RawInflaterFree> inf(new RawInflater);
    if (declared_size > kPiece) {
      inf->isal = std::make_unique<inflate_state>();
      isal_inflate_init(inf->isal.get());
      inf->isal->crc_flag = ISAL_DEFLATE;
      return inf;
    }
    if (inflateInit2(&inf->zs, -15) != Z_OK) return nullptr;  // nothing to end
    inf->zs_live = true;
    return inf;
  }
  ~RawInflater() {
    if (zs_live) inflateEnd(&zs);
  }

  uint64_t avail_in() const { return isal ? isal->avail_in : zs.avail_in; }
  void set_input(const char* in, uint32_t n) {
    if (isal) {
      isal->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in));
      isal->avail_in = n;
    } else {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
      zs.avail_in = n;
    }
  }
  // Inflates into [out, out + room) from the input set.
  Step step(char* out, uint32_t room) {
    Step s;
    if (isal) {
      isal->next_out = reinterpret_cast<uint8_t*>(out);
      isal->avail_out = room;
      int rc = isal_inflate(isal.get());
      s.produced = room - isal->avail_out;
      s.error = rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT && rc != ISAL_OUT_OVERFLOW;
      s.end = !s.error && isal->block_state == ISAL_BLOCK_FINISH;
      return s;
    }
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = room;
    int rc = inflate(&zs, Z_NO_FLUSH);
    s.produced = room - zs.avail_out;
    s.end = rc == Z_STREAM_END;
    // Z_BUF_ERROR only says no progress was possible; the caller judges it.
    s.error = rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR;
    return s;
  }

  std::unique_ptr<inflate_state> isal;
  z_stream_s zs{};
  bool zs_live = false;
};

void RawInflaterFree::operator()(RawInflater* inflater) const { delete inflater; }

namespace {

// Raw bytes read from a deflated entry at a time.
constexpr uint64_t kPacked = 64u << 10;

}  // namespace

ZipPartStream::ZipPartStream(std::unique_ptr<zip_file_t, ZipFileClose> zf, ReadBudget& budget)
    : zf_(std::move(zf)), budget_(&budget), cap_(budget.remaining) {}

namespace {

// Finds the entry and says whether it is in a form read here; st is filled
// for a readable one, and `message` says why another is not.
EntryForm stat_entry(zip* za, const std::string& name, zip_uint64_t& index, zip_stat_t& st, std::string& message) {
  zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
  if (idx < 0) {
    message = name + ": specified file not found in archive";
    return EntryForm::Absent;
  }
  index = static_cast<zip_uint64_t>(idx);
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) < 0) {
    message = name + ": " + zip_strerror(za);
    return EntryForm::Readable;  // a damaged entry fails when it is opened
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    message = name + ": unsupported Zip archive: Password required to decrypt file";
    return EntryForm::Unread;
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
    message = name + ": unsupported Zip archive: Compression method not supported";
    return EntryForm::Unread;
  }
  return EntryForm::Readable;
}

}  // namespace

std::string load_budget_message() {
  return "workbook parts exceed " + std::to_string(kLoadBudget >> 20) + " MiB in total";
}

EntryForm zip_entry_form(zip* za, std::string_view name, std::string* why) {
  zip_uint64_t index = 0;
  zip_stat_t st;
  std::string message;
  EntryForm form = stat_entry(za, std::string(name), index, st, message);
  // The message names the entry first.
  if (why) *why = message.substr(std::min(message.size(), name.size() + 2));
  return form;
}

Result<ZipPartStream> ZipPartStream::open(zip* za, std::string_view name, ReadBudget& budget) {
  std::string n(name);
  zip_uint64_t index = 0;
  zip_stat_t st;
  std::string message;
  if (stat_entry(za, n, index, st, message) != EntryForm::Readable || !message.empty()) return fail(message);
  // Deflated entries are inflated here: libzip's own inflate and CRC cost
  // most of a load. Anything unusual keeps the libzip path.
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  bool raw = (st.valid & kNeeded) == kNeeded && st.comp_method == ZIP_CM_DEFLATE && st.encryption_method == ZIP_EM_NONE;
  std::unique_ptr<RawInflater, RawInflaterFree> inflater;
  if (raw) inflater = RawInflater::make(st.size);
  raw = inflater != nullptr;
  std::unique_ptr<zip_file_t, ZipFileClose> zf;
  if (raw) zf.reset(zip_fopen_index(za, index, ZIP_FL_COMPRESSED));
  if (!zf) {
    raw = false;
    inflater.reset();
    zf.reset(zip_fopen_index(za, index, 0));
  }
  if (!zf) return fail(n + ": " + zip_strerror(za));
  ZipPartStream part(std::move(zf), budget);
  part.za_ = za;
  part.index_ = index;
  if (st.valid & ZIP_STAT_SIZE) part.size_ = st.size;
  if (st.valid & ZIP_STAT_CRC) part.crc_ = st.crc;
  part.checks_size_ = (st.valid & ZIP_STAT_SIZE) != 0;
  part.checks_crc_ = (st.valid & ZIP_STAT_CRC) != 0;
  if (raw) {
    part.inflater_ = std::move(inflater);
    part.packed_ = std::make_unique_for_overwrite<char[]>(kPacked);
  }
  if (st.valid & ZIP_STAT_SIZE) part.hint_ = std::min<uint64_t>(st.size, part.cap_);
  return part;
}

uint64_t ZipPartStream::inflate_some(char* out, uint64_t want, bool& at_end, bool& fault) {
  RawInflater& inf = *inflater_;
  uint64_t n = 0;  // want is at most a piece
  while (n < want) {
    if (inf.avail_in() == 0 && !packed_end_) {
      zip_int64_t r = zip_fread(zf_.get(), packed_.get(), kPacked);
      if (r < 0) {
        fault = true;
        break;
      }
      packed_end_ = r == 0;
      inf.set_input(packed_.get(), static_cast<uint32_t>(r));
    }
    uint64_t in_before = inf.avail_in();
    RawInflater::Step s = inf.step(out + n, static_cast<uint32_t>(want - n));
    n += s.produced;
    if (s.error) {
      fault = true;
      break;
    }
    if (s.end) {
      at_end = true;
      break;
    }
    // Nothing taken and nothing given: the raw data ended early, or the
    // inflater is stuck on it; either way the libzip path decides.
    if (s.produced == 0 && inf.avail_in() == in_before) {
      fault = true;
      break;
    }
  }
  inflated_ += n;
  crc_got_ = libdeflate_crc32(crc_got_, out, static_cast<size_t>(n));
  if (inflated_ > size_ || (at_end && (crc_got_ != crc_ || inflated_ != size_))) fault = true;
  return n;
}

Result<void> ZipPartStream::fall_back() {
  inflater_.reset();
  packed_.reset();
  zf_.reset(zip_fopen_index(za_, index_, 0));
  if (!zf_) return fail(std::string(zip_get_name(za_, index_, 0) ? zip_get_name(za_, index_, 0) : "") + ": " +
                        zip_strerror(za_));
  char skip[4096];
  crc_got_ = 0;
  for (uint64_t left = got_; left > 0;) {
    zip_int64_t r = zip_fread(zf_.get(), skip, std::min<uint64_t>(left, sizeof skip));
    if (r < 0) return fail(read_error_text(zf_.get()));
    if (r == 0) return fail("corrupt deflate stream");
    crc_got_ = libdeflate_crc32(crc_got_, skip, static_cast<size_t>(r));
    left -= static_cast<uint64_t>(r);
  }
  return {};
}

Result<uint64_t> ZipPartStream::fill(char* out, uint64_t want, bool& at_end) {
  if (inflater_) {
    bool fault = false;
    uint64_t n = inflate_some(out, want, at_end, fault);
    if (!fault) return n;
    at_end = false;
    QV_TRY_VOID(fall_back());
  }
  uint64_t n = 0;
  while (n < want) {
    zip_int64_t r = zip_fread(zf_.get(), out + n, want - n);
    if (r < 0) return fail(read_error_text(zf_.get()));
    if (r == 0) {
      at_end = true;
      break;
    }
    n += static_cast<uint64_t>(r);
  }
  // libzip hands out an entry whose recorded data is empty as empty text,
  // whatever its recorded size and checksum: they are checked here.
  crc_got_ = libdeflate_crc32(crc_got_, out, static_cast<size_t>(n));
  if (at_end && checks_crc_ && crc_got_ != crc_) return fail("Invalid checksum");
  if (at_end && checks_size_ && got_ + n != size_) return fail("the data does not match its recorded size");
  return n;
}

Result<void> ZipPartStream::detect_encoding(std::string& buf, size_t start) {
  std::string_view head(buf.data() + start, buf.size() - start);
  if (head.size() < 2) {
    if (done_) encoding_ = Encoding::Utf8;
    return {};
  }
  auto b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
  if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
    encoding_ = b0 == 0xFF ? Encoding::Utf16Le : Encoding::Utf16Be;
    buf.erase(start, 2);  // the mark itself is no text
    return {};
  }
  // XML holds no NUL: one in the first two bytes is UTF-16 without its mark.
  if (b0 == 0 || b1 == 0) return fail("UTF-16 text without a byte-order mark");
  encoding_ = Encoding::Utf8;
  return {};
}

Result<void> ZipPartStream::convert_utf16(std::string& buf, size_t start) {
  utf16_carry_.append(buf, start);
  buf.resize(start);
  size_t whole = utf16_carry_.size() & ~size_t{1};
  const bool big = encoding_ == Encoding::Utf16Be;
  if (!done_ && whole >= 2) {
    // A high surrogate at the cut waits for its pair.
    auto hi = static_cast<unsigned char>(utf16_carry_[whole - (big ? 2 : 1)]);
    if (hi >= 0xD8 && hi <= 0xDB) whole -= 2;
  }
  if ((done_ && whole != utf16_carry_.size()) ||
      !utf16_append_utf8(buf, std::string_view(utf16_carry_).substr(0, whole), big))
    return fail("invalid UTF-16 text");
  utf16_carry_.erase(0, whole);
  return {};
}

Result<void> ZipPartStream::read_into(std::string& buf) {
  if (done_) return {};
  uint64_t room = std::min(kPiece, cap_ - got_);
  size_t start = buf.size();
  bool at_end = false;
  Result<uint64_t> got = 0;
  // Reads into fresh space without zero-filling it first.
  buf.resize_and_overwrite(start + static_cast<size_t>(room), [&](char* p, size_t) {
    got = fill(p + start, room, at_end);
    return start + static_cast<size_t>(got ? *got : 0);
  });
  if (!got) return fail(std::move(got).error());
  got_ += *got;
  if (at_end) {
    done_ = true;
  } else if (got_ == cap_) {
    // At the budget: one more read either meets the end (and so the CRC
    // check) or shows that the entry is longer than the budget allows.
    char extra;
    QV_TRY(uint64_t r, fill(&extra, 1, at_end));
    if (r > 0) {
      budget_->exhausted = true;
      return fail(load_budget_message());
    }
    done_ = true;
  }
  if (encoding_ == Encoding::Unknown) QV_TRY_VOID(detect_encoding(buf, start));
  if (encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be) {
    QV_TRY_VOID(convert_utf16(buf, start));
    if (done_) budget_->remaining -= got_;
    return {};
  }
  // The new bytes and the cut character carried from the last piece.
  std::string_view fresh(buf.data() + (start - unchecked_), buf.size() - (start - unchecked_));
  unchecked_ = done_ ? 0 : cut_character(fresh);
  if (!utf8_well_formed(fresh.substr(0, fresh.size() - unchecked_)))
    return fail("stream did not contain valid UTF-8");
  if (done_) budget_->remaining -= got_;
  return {};
}

Result<std::string> zip_read_text(zip* za, std::string_view name, ReadBudget& budget) {
  QV_TRY(ZipPartStream part, ZipPartStream::open(za, name, budget));
  // The declared size is the archive's word only: room beyond a few pieces
  // is taken as the text arrives.
  constexpr uint64_t kReserveAtMost = 64 * kPiece;
  std::string out;
  out.reserve(static_cast<size_t>(std::min(part.size_hint(), kReserveAtMost)));
  while (!part.done()) {
    if (Result<void> r = part.read_into(out); !r) return fail(std::string(name) + ": " + r.error());
  }
  return out;
}

void DeflateCompressorFree::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kMadeByUnix = (3 << 8) | 20;
constexpr uint32_t kUnixFileMode = (S_IFREG | 0644u) << 16;
// Sizes and offsets that still fit the classic (non-64-bit) records.
constexpr uint64_t kZipLimit = UINT32_MAX;
constexpr uint64_t kMaxEntries = UINT16_MAX;

void put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string too_large() { return "workbook too large to save: an archive entry would exceed 4 GiB"; }

}  // namespace

namespace {

constexpr int kDeflateLevel = 6;
// Texts from this size on are compressed on a thread of their own when a
// stop may come: one call takes a second for a sheet of millions of cells.
constexpr size_t kDeflateAsideFrom = 4u << 20;

// A large part compressed on a thread of its own. Whoever drops the last
// reference frees the text, so a save that stops need not wait for it.
struct DeflateJob {
  std::string data;
  std::string packed;
  uint32_t crc = 0;
  bool failed = false;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;

  void run() {
    try {
      crc = libdeflate_crc32(0, data.data(), data.size());
      std::unique_ptr<libdeflate_compressor, DeflateCompressorFree> c(libdeflate_alloc_compressor(kDeflateLevel));
      size_t n = 0;
      if (c) {
        size_t room = libdeflate_deflate_compress_bound(c.get(), data.size());
        packed.resize_and_overwrite(room, [&](char* p, size_t) {
          n = libdeflate_deflate_compress(c.get(), data.data(), data.size(), p, room);
          return n;
        });
      }
      failed = n == 0;
    } catch (abi::__forced_unwind&) {
      throw;  // the thread is being ended: passed on at once, as the runtime requires
    } catch (...) {
      failed = true;  // out of memory
    }
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
  }
};

}  // namespace

Result<void> ZipWriter::add(std::string_view name, std::string_view data, bool stored) {
  if (entries.size() >= kMaxEntries || name.size() > UINT16_MAX) return fail("workbook too large to save");
  if (data.size() > kZipLimit || out.size() > kZipLimit) return fail(too_large());
  if (!stored && !compressor) {
    compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor) return fail(os_error_text(ENOMEM));
  }
  Central e;
  e.name = std::string(name);
  e.crc = libdeflate_crc32(0, data.data(), data.size());
  e.size = static_cast<uint32_t>(data.size());
  e.offset = static_cast<uint32_t>(out.size());
  e.stored = stored;

  size_t header = out.size();
  size_t body = header + 30 + name.size();
  size_t room = stored ? data.size() : libdeflate_deflate_compress_bound(compressor.get(), data.size());
  size_t packed = 0;
  // Compressed straight into the archive, without zero-filling the room first.
  out.resize_and_overwrite(body + room, [&](char* buf, size_t) {
    if (stored) {
      if (!data.empty()) std::memcpy(buf + body, data.data(), data.size());
      packed = data.size();
    } else {
      packed = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), buf + body, room);
    }
    return body + packed;
  });
  if (!stored && packed == 0) return fail("deflate failed");
  if (packed > kZipLimit) return fail(too_large());
  e.packed = static_cast<uint32_t>(packed);
  put_local_header(e);
  entries.push_back(std::move(e));
  return {};
}

Result<void> ZipWriter::add_owned(std::string_view name, std::string data, StopPoll& stop) {
  if (data.size() < kDeflateAsideFrom) return add(name, data);
  if (entries.size() >= kMaxEntries || name.size() > UINT16_MAX) return fail("workbook too large to save");
  if (data.size() > kZipLimit || out.size() > kZipLimit) return fail(too_large());
  auto job = std::make_shared<DeflateJob>();
  job->data = std::move(data);
  std::thread worker = start_quiet_thread([job] { job->run(); });
  if (!worker.joinable()) {
    job->run();
  } else {
    std::unique_lock lock(job->m);
    while (!job->cv.wait_for(lock, std::chrono::nanoseconds(kStopAskNs), [&] { return job->done; })) {
      lock.unlock();
      bool go = stop.keep_going();
      lock.lock();
      if (!go) {
        lock.unlock();
        worker.detach();
        return fail(std::string(kInterrupted));
      }
    }
    lock.unlock();
    worker.join();
  }
  if (job->failed) return fail("deflate failed");
  if (job->packed.size() > kZipLimit) return fail(too_large());
  Central e;
  e.name = std::string(name);
  e.crc = job->crc;
  e.size = static_cast<uint32_t>(job->data.size());
  e.packed = static_cast<uint32_t>(job->packed.size());
  e.offset = static_cast<uint32_t>(out.size());
  out.resize(out.size() + 30 + name.size());
  out += job->packed;
  put_local_header(e);
  entries.push_back(std::move(e));
  return {};
}

void ZipWriter::put_local_header(const Central& e) {
  char* h = out.data() + e.offset;
  put32(h, kLocalHeaderSig);
  put16(h + 4, kVersionNeeded);
  put16(h + 6, 0);  // flags
  put16(h + 8, e.stored ? kMethodStore : kMethodDeflate);
  put16(h + 10, kDosTime);
  put16(h + 12, kDosDate);
  put32(h + 14, e.crc);
  put32(h + 18, e.packed);
  put32(h + 22, e.size);
  put16(h + 26, static_cast<uint16_t>(e.name.size()));
  put16(h + 28, 0);  // extra field
  std::memcpy(h + 30, e.name.data(), e.name.size());
}

Result<std::string> ZipWriter::finish() {
  uint64_t dir_at = out.size();
  for (const Central& e : entries) {
    char h[46];
    put32(h, kCentralHeaderSig);
    put16(h + 4, kMadeByUnix);
    put16(h + 6, kVersionNeeded);
    put16(h + 8, 0);  // flags
    put16(h + 10, e.stored ? kMethodStore : kMethodDeflate);
    put16(h + 12, kDosTime);
    put16(h + 14, kDosDate);
    put32(h + 16, e.crc);
    put32(h + 20, e.packed);
    put32(h + 24, e.size);
    put16(h + 28, static_cast<uint16_t>(e.name.size()));
    put16(h + 30, 0);  // extra field
    put16(h + 32, 0);  // comment
    put16(h + 34, 0);  // disk
    put16(h + 36, 0);  // internal attributes
    put32(h + 38, kUnixFileMode);
    put32(h + 42, e.offset);
    out.append(h, sizeof h);
    out.append(e.name);
  }
  uint64_t dir_size = out.size() - dir_at;
  if (dir_at > kZipLimit || dir_size > kZipLimit) return fail(too_large());
  char end[22];
  put32(end, kEndSig);
  put16(end + 4, 0);  // this disk
  put16(end + 6, 0);  // disk of the directory
  put16(end + 8, static_cast<uint16_t>(entries.size()));
  put16(end + 10, static_cast<uint16_t>(entries.size()));
  put32(end + 12, static_cast<uint32_t>(dir_size));
  put32(end + 16, static_cast<uint32_t>(dir_at));
  put16(end + 20, 0);  // comment
  out.append(end, sizeof end);
  entries.clear();
  return std::move(out);
}

Result<std::string> zip_build(const std::vector<ZipOut>& entries) {
  ZipWriter w;
  for (const ZipOut& e : entries) QV_TRY_VOID(w.add(e.name, e.data, e.stored));
  return w.finish();
}

// Links followed before a save, as many as the system itself follows.
constexpr int kMaxLinkHops = 40;

Result<std::string> resolve_save_target(std::string_view path) {
  std::string target(path);
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) < 0) {
      if (errno == ENOENT) return target;  // a new file, or a dangling link's target
      return fail(os_error_text(errno));
    }
    if (S_ISREG(st.st_mode)) return target;
    if (!S_ISLNK(st.st_mode)) return fail("not a regular file: " + std::string(path));
    if (hop == kMaxLinkHops) return fail(os_error_text(ELOOP));
    // The link's size is a hint only; the text read is what counts.
    std::string link(static_cast<size_t>(st.st_size > 0 && st.st_size < 4096 ? st.st_size : 4096) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
      if (n < 0) return fail(os_error_text(errno));
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      if (link.size() >= (1u << 20)) return fail(os_error_text(ENAMETOOLONG));
      link.resize(link.size() * 2);
    }
    if (link.starts_with('/')) {
      target = std::move(link);
    } else {
      size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
}

// Bytes written between two looks for a stop.
constexpr size_t kWriteChunk = 8u << 20;

Result<void> replace_file(std::string_view path, std::string_view bytes, StopPoll* stop) {
  QV_TRY(std::string target, resolve_save_target(path));
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  struct stat old {};
  bool had_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string tmp;
  int fd = -1;
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  (static_cast<uint64_t>(getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&tmp);
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    char name[40];
    std::snprintf(name, sizeof name, ".qv-%016llx.tmp", static_cast<unsigned long long>(seed));
    tmp = dir + name;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (fd < 0) return fail(os_error_text(EEXIST));
  auto give_up = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  };
  // A stop leaves no new file behind, and nothing renamed.
  auto stopped = [&](bool now) {
    if (!stop || stop->keep_going(now)) return false;
    ::close(fd);
    ::unlink(tmp.c_str());
    return true;
  };
  if (had_old) (void)fchmod(fd, old.st_mode & 07777);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, std::min(left, kWriteChunk));
    if (w < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    p += w;
    left -= static_cast<size_t>(w);
    if (stopped(false)) return fail(std::string(kInterrupted));
  }
  if (::fsync(fd) < 0 && errno != EINVAL && errno != EROFS) return give_up(errno);
  // The last moment a stop can still keep the previous file.
  if (stopped(true)) return fail(std::string(kInterrupted));
  if (::close(fd) < 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  }
  if (::rename(tmp.c_str(), target.c_str()) < 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  }
  return {};
}

}  // namespace quorvel
