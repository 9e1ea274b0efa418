// ZIP access for workbook packages through libzip: opening a file's archive,
// reading one part as text within the load's budget, building an archive in memory,
// and replacing a file through a temporary file beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/stop_poll.h"
#include "types/result.h"

struct zip;
struct zip_file;
typedef struct zip_file zip_file_t;
struct libdeflate_compressor;

namespace quorvel {

inline constexpr uint64_t kLoadBudget = 1024ull << 20;  // bytes read per load

// "No such file or directory (os error 2)".
std::string os_error_text(int err);

struct ZipCloser {
  void operator()(zip* za) const;
};
using ZipHandle = std::unique_ptr<zip, ZipCloser>;

// Opens the file and its archive (central directory). Failures give the
// file-system text or "invalid Zip archive: ...", "unsupported Zip archive:
// ...", "i/o error: ...".
Result<ZipHandle> zip_open_file(std::string_view path);

// Reads budget for one load: a total over all parts. A part is read whole or
// not at all: one that would pass the total fails, it is never cut.
struct ReadBudget {
  uint64_t remaining = kLoadBudget;
  bool exhausted = false;
};

// "workbook parts exceed 1024 MiB in total".
std::string load_budget_message();

// How an archive holds an entry: not at all, in a form no reader here takes
// (another compression method, encryption), or in one it reads.
// `why`, when given, is set to why an entry is not read ("specified file
// not found in archive", "unsupported Zip archive: ...").
enum class EntryForm : uint8_t { Absent, Unread, Readable };
EntryForm zip_entry_form(zip* za, std::string_view name, std::string* why = nullptr);

// The decompressed text of one entry, read whole within the budget and
// checked as UTF-8 (or read from UTF-16, as ZipPartStream says). Stored and
// Deflated entries only; other methods and encrypted entries are refused
// before the entry is opened. The CRC and size are checked at the end. Every
// failure names the part ("xl/workbook.xml: Invalid checksum").
Result<std::string> zip_read_text(zip* za, std::string_view name, ReadBudget& budget);

struct ZipFileClose {
  void operator()(zip_file_t* zf) const;
};

// Inflates raw deflate data; defined with the reader.
struct RawInflater;
struct RawInflaterFree {
  void operator()(RawInflater* inflater) const;
};

// One entry read in pieces, with the checks of zip_read_text: the load's
// budget, the CRC and size at the end, UTF-8 (a character cut between pieces
// is checked once whole). A part in UTF-16 that starts with its byte-order
// mark is handed out as UTF-8 (without the mark); one without the mark, or
// with an unpaired surrogate, fails.
class ZipPartStream {
 public:
  // Fails as zip_read_text does when the entry is missing or unreadable.
  static Result<ZipPartStream> open(zip* za, std::string_view name, ReadBudget& budget);
  // Appends the next piece to buf. Afterwards the last held_back() bytes of
  // buf are the start of a character still cut off: not text yet.
  Result<void> read_into(std::string& buf);
  bool done() const { return done_; }
  size_t held_back() const { return unchecked_; }
  // Bytes of the entry read so far.
  uint64_t size() const { return got_; }
  // The size the archive declares, within the budget: a hint only.
  uint64_t size_hint() const { return hint_; }

 private:
  ZipPartStream(std::unique_ptr<zip_file_t, ZipFileClose> zf, ReadBudget& budget);
  // Up to `want` bytes into out, from whichever path the entry is read by.
  Result<uint64_t> fill(char* out, uint64_t want, bool& at_end);
  // Deflated entries: inflated here from the raw bytes, the CRC and size
  // checked at the end. Any fault sets `fault` for a fall back to libzip.
  uint64_t inflate_some(char* out, uint64_t want, bool& at_end, bool& fault);
  // Reopens the entry through libzip and skips the bytes already handed out,
  // so an unusual entry behaves (and fails) exactly as libzip reads it.
  Result<void> fall_back();
  // Tells the text's encoding from its first bytes, at buf[start...].
  Result<void> detect_encoding(std::string& buf, size_t start);
  // The UTF-16 bytes just read into buf from `start` replaced by their UTF-8.
  Result<void> convert_utf16(std::string& buf, size_t start);

  enum class Encoding : uint8_t { Unknown, Utf8, Utf16Le, Utf16Be };

  std::unique_ptr<zip_file_t, ZipFileClose> zf_;
  std::unique_ptr<RawInflater, RawInflaterFree> inflater_;
  std::unique_ptr<char[]> packed_;
  zip* za_ = nullptr;
  uint64_t index_ = 0;
  uint64_t size_ = 0;  // declared size of the entry
  uint32_t crc_ = 0;   // declared CRC of the entry
  bool checks_size_ = false, checks_crc_ = false;  // whether the archive declares them
  uint32_t crc_got_ = 0;  // of the bytes read so far
  uint64_t inflated_ = 0;  // bytes of a deflated entry inflated so far
  bool packed_end_ = false;
  ReadBudget* budget_;
  uint64_t cap_;
  uint64_t got_ = 0;
  uint64_t hint_ = 0;
  size_t unchecked_ = 0;
  bool done_ = false;
  Encoding encoding_ = Encoding::Unknown;
  std::string utf16_carry_;  // an odd byte or a high surrogate, for the next piece
};

struct ZipOut {
  std::string_view name;
  std::string_view data;
  bool stored = false;  // else Deflate level 6
};

struct DeflateCompressorFree {
  void operator()(libdeflate_compressor* c) const;
};

// Builds an archive in memory an entry at a time. Each entry is compressed as
// it is added, so the caller can drop its text before making the next one.
// Entries are dated 1980-01-01 00:00 with Unix mode 0644; the same entries
// always give the same bytes.
struct ZipWriter {
  struct Central {
    std::string name;
    uint32_t crc = 0;
    uint32_t packed = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    bool stored = false;
  };
  std::string out;
  std::vector<Central> entries;
  std::unique_ptr<libdeflate_compressor, DeflateCompressorFree> compressor;

  Result<void> add(std::string_view name, std::string_view data, bool stored = false);
  // Adds a deflated entry whose text the writer takes. A large one is
  // compressed on a thread of its own while this one hears `stop`; on a stop
  // that thread is left to end and free the text, and this fails with
  // kInterrupted at once.
  Result<void> add_owned(std::string_view name, std::string data, StopPoll& stop);
  // The archive's bytes; the writer is spent afterwards.
  Result<std::string> finish();

 private:
  // The local header of entry e at out[e.offset], its name after it.
  void put_local_header(const Central& e);
};

// The bytes of an archive holding the entries in order, as ZipWriter makes
// them.
Result<std::string> zip_build(const std::vector<ZipOut>& entries);

// The file a save writes: `path` with its symlinks followed to the final
// target (which need not exist yet). An existing target that is not a regular
// file fails with a message naming `path`.
Result<std::string> resolve_save_target(std::string_view path);

// Writes bytes to a new file beside the resolved target and renames it over
// that target, so a failed save leaves the previous file intact. A stop
// heard through `stop` while it writes removes the new file and fails with
// kInterrupted.
Result<void> replace_file(std::string_view path, std::string_view bytes, StopPoll* stop = nullptr);

// Fast UTF-8 well-formedness check.
bool utf8_well_formed(std::string_view s);

}  // namespace quorvel
