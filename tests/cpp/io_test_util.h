// Helpers for the io tests: temporary files and archives made on the spot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "io/zip_archive.h"
#include "types/unicode.h"
#include "types/workbook_sheet.h"

namespace quorvel {
// Dates in failure messages as their serials.
inline void PrintTo(const Date& d, std::ostream* os) { *os << "Date{" << d.serial << "}"; }
}  // namespace quorvel

namespace quorvel::testing_io {

// The static is filled by a lambda that runs on the first call, so later calls in the same process
// get the same directory and a reused file name overwrites the earlier file. mkdtemp rewrites the
// X's inside tmpl and returns a pointer into it, so the path is copied out before tmpl goes away.
inline std::string temp_dir() {
  static std::string dir = [] {
    std::string tmpl = ::testing::TempDir() + "qv_io_XXXXXX";
    char* d = mkdtemp(tmpl.data());
    EXPECT_NE(d, nullptr);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on file
// before the path is returned.
inline std::string write_temp(const std::string& name, const std::string& bytes) {
  std::string path = temp_dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A file that cannot be opened gives an empty string, not a failure.
inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Entry {
  std::string name;
  std::string data;
  bool stored = false;
};

// A failed build is recorded as a test failure and gives an empty string, so the caller still runs
// on.
inline std::string make_zip(const std::vector<Entry>& entries) {
  std::vector<ZipOut> outs;
  for (const Entry& e : entries) outs.push_back({e.name, e.data, e.stored});
  auto bytes = zip_build(outs);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string();
}

// The values a reader stored, as the file kinds; a read cell never holds a
// formula text.
inline std::map<CellKey, SheetCell> file_values(const CellMap& cells) {
  std::map<CellKey, SheetCell> out;
  for (const auto& [k, c] : cells) {
    EXPECT_FALSE(c.formula.has_value());
    const Variant& v = c.value;
    switch (v.kind()) {
      case Kind::Integer: out[k] = v.as<int64_t>(); break;
      case Kind::Float: out[k] = v.as<double>(); break;
      case Kind::Str: out[k] = v.as<std::string>(); break;
      case Kind::Boolean: out[k] = v.as<bool>(); break;
      case Kind::Date: out[k] = v.as<Date>(); break;
      // The cell is left out of the result too, so a comparison of whole maps also fails.
      default: ADD_FAILURE() << "a reader stored a " << kind_name(v.kind()); break;
    }
  }
  return out;
}

// A UTF-8 text as UTF-16 bytes, with its byte-order mark unless told not.
inline std::string utf16(std::string_view utf8, bool big_endian, bool mark = true) {
  std::string out;
  auto unit = [&](char16_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  };
  if (mark) unit(0xFEFF);
  // The loop has no step of its own: utf8_next moves i past the character it decodes.
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = utf8_next(utf8, i);
    if (cp >= 0x10000) {
      // Above U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600, whose upper bits
      // give 0xD83D and whose low ten bits give 0xDE00.
      unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Reads little-endian. The casts through unsigned char keep bytes from 0x80 up from being
// sign-extended over the others. The caller must leave four bytes from at onwards.
inline uint32_t get_u32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

inline void put_u16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline uint16_t get_u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Offsets of every header with the given signature.
inline std::vector<size_t> find_headers(const std::string& b, uint32_t signature) {
  std::vector<size_t> out;
  // Adding to i, not subtracting from the size, keeps strings shorter than four bytes from
  // wrapping round.
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (get_u32(b, i) == signature) out.push_back(i);
  return out;
}

// Read in little-endian order, these are the bytes PK 03 04 and PK 01 02.
inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;

// Sets the method (and flag bits) of every entry, local and central headers.
inline void patch_entries(std::string& b, uint16_t method, uint16_t or_flags) {
  for (size_t at : find_headers(b, kLocalSig)) {
    put_u16(b, at + 8, method);
    put_u16(b, at + 6, get_u16(b, at + 6) | or_flags);
  }
  // A central header has one more two-byte field ahead of the flags, so flags and method sit two
  // bytes further on than in a local header.
  for (size_t at : find_headers(b, kCentralSig)) {
    put_u16(b, at + 10, method);
    put_u16(b, at + 8, get_u16(b, at + 8) | or_flags);
  }
}

}  // namespace quorvel::testing_io
