#include "loader_chain.h"

#include <dumb.h>

#include <cstdio>
#include <cstring>

#include "module_file.h"

namespace trelkin {
namespace {

// The first bytes of a file: enough for every signature below.
constexpr std::size_t kHeadBytes = 48;

struct Head {
  unsigned char bytes[kHeadBytes];
  std::size_t size;  // fewer than kHeadBytes for a shorter file
};

// Every reader but MOD's refuses a file that lacks its signature. Each test here is the
// check its reader makes before anything it keeps (DUH, IT and XM first of all; S3M
// after its title), so a reader whose test fails would refuse the file, and is skipped.
bool MayBeDuh(const Head& h) { return h.size >= 4 && std::memcmp(h.bytes, "DUH!", 4) == 0; }
bool MayBeIt(const Head& h) { return h.size >= 4 && std::memcmp(h.bytes, "IMPM", 4) == 0; }
bool MayBeXm(const Head& h) { return h.size >= 17 && std::memcmp(h.bytes, "Extended Module: ", 17) == 0; }
bool MayBeS3m(const Head& h) {
  return h.size >= 48 && h.bytes[28] == 0x1A && h.bytes[29] == 16 && std::memcmp(h.bytes + 44, "SCRM", 4) == 0;
}
bool MayBeMod(const Head&) { return true; }  // its reader takes almost anything

struct Loader {
  DUH* (*quick)(DUMBFILE*);
  DUH* (*runthrough)(DUMBFILE*);
  bool (*mayAccept)(const Head&);
};

// DUH first: its signature is unambiguous, and a DUH file may carry any name. These are
// the readers behind DUMB's dumb_load_* functions, which open the file, read it with
// them and close it.
constexpr Loader kLoaderChain[] = {
    {read_duh, read_duh, MayBeDuh},
    {dumb_read_it_quick, dumb_read_it, MayBeIt},
    {dumb_read_xm_quick, dumb_read_xm, MayBeXm},
    {dumb_read_s3m_quick, dumb_read_s3m, MayBeS3m},
    {dumb_read_mod_quick, dumb_read_mod, MayBeMod},
};

}  // namespace

// The file is opened once for the whole chain, as DUMB's own loaders open it ("rb", but
// only a regular file), and each reader is handed it from the start. Letting each dumb_load_* function open it
// again cost four opens and reads before a MOD file loaded.
DUH* LoadModule(const char* path, LoadMode mode) {
  std::FILE* file = OpenModuleFile(path);
  if (!file) return nullptr;
  Head head;
  head.size = std::fread(head.bytes, 1, kHeadBytes, file);
  const bool known = !std::ferror(file);  // unreadable: every reader tries, as if unread
  DUH* module = nullptr;
  for (const Loader& loader : kLoaderChain) {
    if (known && !loader.mayAccept(head)) continue;
    // From the top, with no error or end-of-file mark left by the reader before.
    if (std::fseek(file, 0, SEEK_SET) != 0) break;
    std::clearerr(file);
    DUMBFILE* in = dumbfile_open_stdfile(file);  // leaves the file open when closed
    if (!in) continue;
    module = (mode == LoadMode::Quick ? loader.quick : loader.runthrough)(in);
    dumbfile_close(in);
    if (module) break;
  }
  std::fclose(file);
  return module;
}

}  // namespace trelkin
