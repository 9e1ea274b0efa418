#include "io/zip_archive.h"

#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct ZipFileCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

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
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (static_cast<size_t>(end - p) <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

Result<std::string> zip_read_text(zip* za, std::string_view name, ReadBudget& budget) {
  std::string n(name);
  zip_int64_t idx = zip_name_locate(za, n.c_str(), 0);
  if (idx < 0) return fail(n + ": specified file not found in archive");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) < 0)
    return fail(n + ": " + zip_strerror(za));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return fail(n + ": unsupported Zip archive: Password required to decrypt file");
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return fail(n + ": unsupported Zip archive: Compression method not supported");
  std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0));
  if (!zf) return fail(n + ": " + zip_strerror(za));

  uint64_t cap = budget.part_cap;
  if (budget.remaining < cap) cap = budget.remaining;
  // The declared size is only a hint: it sizes the first buffer, within the cap.
  uint64_t hint = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  std::string out;
  uint64_t got = 0;
  bool at_end = false;
  zip_int64_t failed = 0;
  // Reads into fresh space without zero-filling it first.
  auto read_more = [&](uint64_t room) {
    out.resize_and_overwrite(static_cast<size_t>(got + room), [&](char* buf, size_t) {
      uint64_t stop = got + room;
      while (got < stop) {
        zip_int64_t r = zip_fread(zf.get(), buf + got, stop - got);
        if (r < 0) {
          failed = r;
          break;
        }
        if (r == 0) {
          at_end = true;
          break;
        }
        got += static_cast<uint64_t>(r);
      }
      return static_cast<size_t>(got);
    });
  };
  read_more(std::min<uint64_t>(std::max<uint64_t>(hint, 1 << 16), cap));
  while (!at_end && failed == 0 && got < cap) {
    // Right after the declared size, a small read usually just meets the end.
    uint64_t room = got == hint ? uint64_t{1} << 12 : std::max<uint64_t>(got, 1 << 16);
    read_more(std::min<uint64_t>(cap - got, room));
  }
  if (failed < 0) return fail(read_error_text(zf.get()));
  if (!at_end) {
    // At the cap: one more read either meets the end (and so the CRC check)
    // or shows that the entry is longer than the cap.
    char extra;
    zip_int64_t r = zip_fread(zf.get(), &extra, 1);
    if (r < 0) return fail(read_error_text(zf.get()));
    if (r > 0 && cap < budget.part_cap) {
      budget.exhausted = true;
      return fail("workbook parts exceed " + std::to_string(kLoadBudget >> 20) + " MiB in total");
    }
  }
  budget.remaining -= got;
  if (!utf8_well_formed(out)) return fail("stream did not contain valid UTF-8");
  return out;
}

Result<std::string> zip_build(const std::vector<ZipOut>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!mem) {
    std::string msg = zip_error_text(&err);
    zip_error_fini(&err);
    return fail(msg);
  }
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  if (!za) {
    std::string msg = zip_error_text(&err);
    zip_error_fini(&err);
    zip_source_free(mem);
    return fail(msg);
  }
  zip_error_fini(&err);
  zip_source_keep(mem);
  auto abandon = [&](std::string msg) {
    zip_discard(za);
    zip_source_free(mem);
    return fail(std::move(msg));
  };
  for (const ZipOut& e : entries) {
    zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    if (!s) return abandon(zip_strerror(za));
    std::string name(e.name);
    zip_int64_t idx = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(s);
      return abandon(zip_strerror(za));
    }
    auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, i, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, e.stored ? 0 : 6) < 0 ||
        zip_file_set_dostime(za, i, kDosTime, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0644u) << 16) < 0)
      return abandon(zip_strerror(za));
  }
  if (zip_close(za) < 0) return abandon(zip_strerror(za));

  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(mem, &st) < 0 || zip_source_open(mem) < 0) {
    std::string msg = zip_error_strerror(zip_source_error(mem));
    zip_source_free(mem);
    return fail(msg);
  }
  out.resize(static_cast<size_t>(st.size));
  zip_int64_t r = zip_source_read(mem, out.data(), out.size());
  bool ok = r >= 0 && static_cast<zip_uint64_t>(r) == st.size;
  std::string msg = ok ? std::string() : zip_error_strerror(zip_source_error(mem));
  zip_source_close(mem);
  zip_source_free(mem);
  if (!ok) return fail(msg);
  return out;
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

Result<void> replace_file(std::string_view path, std::string_view bytes) {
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
  if (had_old) (void)fchmod(fd, old.st_mode & 07777);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (::fsync(fd) < 0 && errno != EINVAL && errno != EROFS) return give_up(errno);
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
