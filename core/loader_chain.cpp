#include "loader_chain.h"

#include <dumb.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dumb_tag_readers.h"
#include "module_file.h"

namespace trelkin {
namespace {

// The first bytes of a file: enough for every signature below, the MOD tag at 1080 the
// furthest.
constexpr std::size_t kModTagOffset = 1080;
constexpr std::size_t kHeadBytes = kModTagOffset + 4;

struct Head {
  unsigned char bytes[kHeadBytes];
  std::size_t size;  // fewer than kHeadBytes for a shorter file

  bool Has(std::size_t offset, const char* text) const {
    const std::size_t n = std::strlen(text);
    return size >= offset + n && std::memcmp(bytes + offset, text, n) == 0;
  }
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Each test is the check its reader makes before anything it keeps, so a file that
// fails it would be refused by that reader anyway.
bool IsDuh(const Head& h) { return h.Has(0, "DUH!"); }
bool IsIt(const Head& h) { return h.Has(0, "IMPM"); }
bool IsXm(const Head& h) { return h.Has(0, "Extended Module: "); }
bool IsS3m(const Head& h) { return h.size >= 48 && h.bytes[28] == 0x1A && h.bytes[29] == 16 && h.Has(44, "SCRM"); }

// The tags at 1080 that DUMB's MOD reader takes as a 31-sample module's: ProTracker's
// and its clones' fixed ones, "xCHN" (1-9 channels), "xxCH" (10-39 channels, as far as
// the reader's 64 go) and "TDZx" (1-9). Any other four bytes there make the reader
// assume the old 15-sample layout, which has no tag at all.
bool IsTaggedMod(const Head& h) {
  if (h.size < kHeadBytes) return false;
  const unsigned char* t = h.bytes + kModTagOffset;
  for (const char* tag : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OCTA", "OKTA", "16CN", "32CN"})
    if (std::memcmp(t, tag, 4) == 0) return true;
  if (t[2] == 'C' && t[3] == 'H') return t[0] >= '1' && t[0] <= '3' && IsDigit(t[1]);
  if (t[1] == 'C' && t[2] == 'H' && t[3] == 'N') return t[0] >= '1' && t[0] <= '9';
  if (t[0] == 'T' && t[1] == 'D' && t[2] == 'Z') return t[3] >= '1' && t[3] <= '9';
  return false;
}

// The signatures of the other audio files a player is offered. A 15-sample MOD starts
// with its 20-character song name, which none of these can be.
bool IsOtherAudio(const Head& h) {
  const unsigned char* b = h.bytes;
  if (h.Has(0, "RIFF") || h.Has(0, "FORM") || h.Has(0, "OggS") || h.Has(0, "fLaC") || h.Has(0, "MThd") ||
      h.Has(0, "MAC ") || h.Has(0, "wvpk") || h.Has(4, "ftyp"))
    return true;
  if (h.Has(0, "ID3") && h.size >= 4 && b[3] >= 2 && b[3] <= 4) return true;  // ID3v2.2 to 2.4
  // An MPEG audio frame: 11 bits of sync, then a version and a layer that exist.
  if (h.size >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x18) != 0x08 && (b[1] & 0x06) != 0)
    return true;
  // ASF (WMA): its header object's GUID.
  static const unsigned char kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
  return h.size >= sizeof kAsf && std::memcmp(b, kAsf, sizeof kAsf) == 0;
}

bool NamedMod(const char* path) {
  const std::size_t n = std::strlen(path);
  if (n < 4 || path[n - 4] != '.') return false;
  const char* e = path + n - 3;
  return (e[0] | 0x20) == 'm' && (e[1] | 0x20) == 'o' && (e[2] | 0x20) == 'd';
}

using ReadFunction = DUH* (*)(DUMBFILE*);

struct Reader {
  ReadFunction quick;
  ReadFunction runthrough;
  ReadFunction tags;

  ReadFunction For(LoadMode mode) const {
    switch (mode) {
      case LoadMode::Runthrough: return runthrough;
      case LoadMode::Tags: return tags;
      case LoadMode::Quick: break;
    }
    return quick;
  }
};

// These are the readers behind DUMB's dumb_load_* functions, which open the file, read
// it with them and close it.
constexpr Reader kDuh{read_duh, read_duh, read_duh};
constexpr Reader kIt{dumb_read_it_quick, dumb_read_it, dumb_read_it_tags};
constexpr Reader kXm{dumb_read_xm_quick, dumb_read_xm, dumb_read_xm_tags};
constexpr Reader kS3m{dumb_read_s3m_quick, dumb_read_s3m, dumb_read_s3m_tags};
constexpr Reader kMod{dumb_read_mod_quick, dumb_read_mod, dumb_read_mod_tags};

// The one reader for the file, or nullptr. A signature decides, in the order DUH, IT, XM,
// S3M, tagged MOD, and a file that carries one is read by that reader alone: a damaged
// XM must not come back from the MOD reader as noise. The old 15-sample MOD has no
// signature, and DUMB's MOD reader can only judge whether a file's contents fit that
// layout (patch 0035), so it is tried only for a file named .mod that isn't plainly
// another kind of audio.
const Reader* ReaderFor(const Head& h, const char* path) {
  if (IsDuh(h)) return &kDuh;
  if (IsIt(h)) return &kIt;
  if (IsXm(h)) return &kXm;
  if (IsS3m(h)) return &kS3m;
  if (IsTaggedMod(h)) return &kMod;
  if (NamedMod(path) && !IsOtherAudio(h)) return &kMod;
  return nullptr;
}

}  // namespace

// The file is opened once, as DUMB's own loaders open it ("rb", but only a regular
// file), and its head read to pick the reader, which is handed it from the start.
DUH* LoadModule(const char* path, LoadMode mode) {
  std::FILE* file = OpenModuleFile(path);
  if (!file) return nullptr;
  Head head;
  head.size = std::fread(head.bytes, 1, kHeadBytes, file);
  DUH* module = nullptr;
  const Reader* reader = std::ferror(file) ? nullptr : ReaderFor(head, path);
  if (reader && std::fseek(file, 0, SEEK_SET) == 0) {
    std::clearerr(file);
    if (DUMBFILE* in = dumbfile_open_stdfile(file)) {  // leaves the file open when closed
      module = reader->For(mode)(in);
      dumbfile_close(in);
    }
  }
  std::fclose(file);
  return module;
}

}  // namespace trelkin
