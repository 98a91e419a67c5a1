/* A qemu TCG plug-in that counts the guest instructions a program runs: qemu-user's
 * count is the same from run to run, whatever the host is doing, which CPU time under
 * emulation is not. Each translated block adds its length to a counter of its own each
 * time it runs (inline, no call), so counting costs little. At the end the total goes to
 * stderr as "insns N"; with out=FILE, each block's start address, its instructions and
 * its runs go to FILE too ("ADDRESS INSNS RUNS", hexadecimal address), for
 * tools/arm-bench-symbols.py to attribute to functions.
 *
 *   qemu-arm -plugin libinsncount.so[,out=FILE] PROGRAM...
 *
 * Built by tools/arm-bench.sh with the build machine's compiler against qemu-plugin.h,
 * the installed qemu's API (tools/fetch-qemu-plugin-header.sh). */

#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

struct Block {
  uint64_t address;
  uint64_t insns;
  uint64_t runs; /* qemu adds 1 to this inline each time the block runs */
};

/* Blocks are allocated in chunks that never move, as qemu holds a pointer to each
 * block's counter for as long as its translation lives. */
enum { kChunkBlocks = 4096 };
struct Chunk {
  struct Block blocks[kChunkBlocks];
  size_t used;
  struct Chunk* next;
};

static struct Chunk* chunks;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char* outPath;
static int failed;

static struct Block* NewBlock(void) {
  if (!chunks || chunks->used == kChunkBlocks) {
    struct Chunk* c = calloc(1, sizeof *c);
    if (!c) return NULL;
    c->next = chunks;
    chunks = c;
  }
  return &chunks->blocks[chunks->used++];
}

static void Translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  pthread_mutex_lock(&lock);
  struct Block* b = NewBlock();
  if (b) {
    b->address = qemu_plugin_tb_vaddr(tb);
    b->insns = qemu_plugin_tb_n_insns(tb);
  } else {
    failed = 1;
  }
  pthread_mutex_unlock(&lock);
  if (b) qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->runs, 1);
}

static void Exit(qemu_plugin_id_t id, void* data) {
  (void)id;
  (void)data;
  uint64_t total = 0;
  FILE* out = outPath ? fopen(outPath, "w") : NULL;
  if (outPath && !out) failed = 1;
  for (struct Chunk* c = chunks; c; c = c->next) {
    for (size_t i = 0; i < c->used; ++i) {
      const struct Block* b = &c->blocks[i];
      total += b->insns * b->runs;
      if (out && b->runs) fprintf(out, "%" PRIx64 " %" PRIu64 " %" PRIu64 "\n", b->address, b->insns, b->runs);
    }
  }
  if (out && fclose(out) != 0) failed = 1;
  char line[64];
  /* A count that misses blocks is no count: say so rather than print a smaller one. */
  if (failed) {
    snprintf(line, sizeof line, "insns failed\n");
  } else {
    snprintf(line, sizeof line, "insns %" PRIu64 "\n", total);
  }
  fputs(line, stderr);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                           char** argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0 && argv[i][4]) {
      outPath = strdup(argv[i] + 4);
    } else {
      fprintf(stderr, "insn_count: unknown argument %s\n", argv[i]);
      return -1;
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, Translated);
  qemu_plugin_register_atexit_cb(id, Exit, NULL);
  return 0;
}
