// The calling convention of every slot, seen from a host compiled apart from the plug-in:
// this file declares the table itself, as the player does, and never sees abi/host_interface.h.
// The player calls each slot the Windows API way (__stdcall): arguments pushed right to
// left, the callee removes them. A slot built cdecl would leave them on the player's
// stack, 4 bytes an argument, on every call. Each slot is called through a small assembly
// routine that measures exactly that, checks the registers the callee must keep, and
// calls at every 4-byte stack alignment, since the player, built by another compiler,
// promises no more than that.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/module_writer.h"
#include "support/test_env.h"

namespace {

// What one call did. Filled by MeasuredCall.
struct CallRecord {
  std::uint32_t result;      // EAX
  std::int32_t leftOnStack;  // argument bytes the callee didn't remove; 0 for __stdcall
  std::uint32_t broken;      // a bit per rule the callee broke, kBroken* below
  std::uint32_t scratch[3];  // the routine's own: the stack pointer and control words before
};
static_assert(sizeof(CallRecord) == 24, "the assembly routine's offsets");

constexpr std::uint32_t kBrokenEbx = 1, kBrokenEsi = 2, kBrokenEdi = 4, kBrokenDirection = 8,
                        kBrokenX87Stack = 16, kBrokenX87Control = 32, kBrokenMxcsr = 64;

}  // namespace

// MeasuredCall(fn, argc, args, skew, record): aligns the stack to 16 bytes less skew,
// pushes args[argc-1] .. args[0] and calls fn with sentinels in EBX, ESI and EDI; then
// records the result, the bytes left on the stack, and the rules broken: callee-saved
// registers, the direction flag, an empty x87 stack, and unchanged x87 and SSE control
// bits (MXCSR's low six bits are sticky exception flags, which any arithmetic may set).
// It restores its own stack whatever the callee did.
extern "C" void __cdecl MeasuredCall(const void* fn, std::uint32_t argc, const std::uint32_t* args,
                                     std::uint32_t skew, CallRecord* record);
asm(R"(
  .text
  .globl _MeasuredCall
  .def _MeasuredCall; .scl 2; .type 32; .endef
_MeasuredCall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  andl $-16, %esp
  subl 20(%ebp), %esp
  movl 24(%ebp), %eax
  movl %esp, 12(%eax)
  fnstcw 16(%eax)
  stmxcsr 20(%eax)
  movl 12(%ebp), %ecx
  movl 16(%ebp), %edx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%edx,%ecx,4)
  jmp 1b
2:
  movl $0x13579BDF, %ebx
  movl $0x2468ACE0, %esi
  movl $0x0F1E2D3C, %edi
  call *8(%ebp)
  movl 24(%ebp), %ecx
  movl %eax, (%ecx)
  movl 12(%ecx), %edx
  subl %esp, %edx
  movl %edx, 4(%ecx)
  xorl %edx, %edx
  cmpl $0x13579BDF, %ebx
  je 3f
  orl $1, %edx
3:
  cmpl $0x2468ACE0, %esi
  je 4f
  orl $2, %edx
4:
  cmpl $0x0F1E2D3C, %edi
  je 5f
  orl $4, %edx
5:
  movl 12(%ecx), %esp
  pushfl
  popl %eax
  testl $0x400, %eax
  jz 6f
  orl $8, %edx
6:
  subl $28, %esp
  fnstenv (%esp)
  fldenv (%esp)
  movzwl 8(%esp), %eax
  addl $28, %esp
  cmpl $0xFFFF, %eax
  je 7f
  orl $16, %edx
7:
  subl $4, %esp
  fnstcw (%esp)
  movzwl (%esp), %eax
  movzwl 16(%ecx), %ebx
  cmpl %ebx, %eax
  je 8f
  orl $32, %edx
8:
  stmxcsr (%esp)
  movl (%esp), %eax
  xorl 20(%ecx), %eax
  testl $0xFFC0, %eax
  jz 9f
  orl $64, %edx
9:
  movl %edx, 8(%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace {

using trelkin::testing::ModuleFormat;
using trelkin::testing::ModuleRecipe;

// The player's own declaration of the table: three words, then twenty slots.
struct HostFileInfo {
  std::int32_t channels, rate, bits, bitrateKbps, durationMs;
};
struct HostWaveBlock {
  void* data;
  std::uint32_t length, recorded;
};
struct HostTable {
  std::uint32_t version, second, reserved;
  void(__stdcall* Init)();
  void(__stdcall* Quit)();
  std::uint32_t(__stdcall* GetCapabilities)();
  int(__stdcall* GetName)(wchar_t* name);
  int(__stdcall* SetEqualizer)(void* equalizer);
  int(__stdcall* ShowConfig)(HWND owner);
  int(__stdcall* GetFileTypeCount)();
  int(__stdcall* GetFileType)(int index, wchar_t* extension, wchar_t* description);
  int(__stdcall* IsValidFile)(const wchar_t* path);
  int(__stdcall* OpenFile)(const wchar_t* path, HostFileInfo* info);
  int(__stdcall* Seek)(std::int32_t ms);
  int(__stdcall* StartDecode)();
  int(__stdcall* Decode)(HostWaveBlock* block);
  void(__stdcall* StopDecode)();
  void(__stdcall* CloseFile)();
  int(__stdcall* GetTag)(void* tag);
  int(__stdcall* GetFileTag)(const wchar_t* path, void* tag);
  int(__stdcall* OpenStream)(void* stream, void* info, void* reserved);
  int(__stdcall* DecodeStream)(void* stream, void* block, void* info, void* reserved);
  void(__stdcall* CloseStream)();
};
static_assert(sizeof(HostTable) == 92, "three words and twenty slots");

std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The stack pointer where this is called. Between two statements of one function the
// compiler keeps it where it was, having removed whatever it pushed, so two readings differ
// only when a callee removed the wrong number of bytes.
__attribute__((always_inline)) inline std::uintptr_t StackPointer() {
  std::uintptr_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

// Cancels any dialog the calling thread opens, as soon as it is activated, so that a slot
// that shows one returns.
LRESULT CALLBACK CancelDialogs(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) PostMessageW(reinterpret_cast<HWND>(wParam), WM_COMMAND, IDCANCEL, 0);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Two functions alike but for the convention, for the measure itself.
__attribute__((noinline)) int __cdecl AddCdecl(int a, int b, int c) { return a + b * c; }
__attribute__((noinline)) int __stdcall AddStdcall(int a, int b, int c) { return a + b * c; }

TEST(MeasuredCall, TellsTheConventionsApart) {
  const std::uint32_t args[] = {1, 2, 3};
  for (const std::uint32_t skew : {0u, 4u, 8u, 12u}) {
    CallRecord record{};
    MeasuredCall(reinterpret_cast<const void*>(&AddCdecl), 3, args, skew, &record);
    EXPECT_EQ(record.result, 7u);
    EXPECT_EQ(record.leftOnStack, 12) << "cdecl leaves its 3 arguments";
    EXPECT_EQ(record.broken, 0u);
    record = CallRecord{};
    MeasuredCall(reinterpret_cast<const void*>(&AddStdcall), 3, args, skew, &record);
    EXPECT_EQ(record.result, 7u);
    EXPECT_EQ(record.leftOnStack, 0);
    EXPECT_EQ(record.broken, 0u);
  }
}

class SlotAbiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trelkin::testing::UsePrivateStore();
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L"\\/") + 1);
    path += L"trelkin.dll";
    dll_ = LoadLibraryW(path.c_str());
    ASSERT_NE(dll_, nullptr);
    const auto getDecoder =
        reinterpret_cast<HostTable*(__stdcall*)()>(reinterpret_cast<void*>(GetProcAddress(dll_, "mapGetDecoder")));
    ASSERT_NE(getDecoder, nullptr);
    CallRecord record{};
    MeasuredCall(reinterpret_cast<const void*>(getDecoder), 0, nullptr, 0, &record);
    EXPECT_EQ(record.leftOnStack, 0) << "mapGetDecoder";
    EXPECT_EQ(record.broken, 0u) << "mapGetDecoder";
    table_ = reinterpret_cast<HostTable*>(static_cast<std::uintptr_t>(record.result));
    ASSERT_NE(table_, nullptr);
    hook_ = SetWindowsHookExW(WH_CBT, CancelDialogs, nullptr, GetCurrentThreadId());
  }
  void TearDown() override {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (dll_) FreeLibrary(dll_);
  }

  HMODULE dll_ = nullptr;
  HostTable* table_ = nullptr;
  HHOOK hook_ = nullptr;
};

TEST_F(SlotAbiTest, EverySlotRemovesItsArgumentsAndKeepsTheCallersRegisters) {
  const std::string dir = trelkin::testing::ScratchDir();
  ModuleRecipe song = OneSecond(ModuleFormat::It);
  song.title = "Slots";
  song.orders = 2;
  const std::string narrow = dir + "\\slots.it";
  ASSERT_TRUE(trelkin::testing::WriteModuleFile(narrow, song));
  const std::wstring path(narrow.begin(), narrow.end());

  wchar_t name[64] = {}, extension[64] = {}, description[64] = {};
  int equalizer[10] = {};
  HostFileInfo info{};
  std::vector<unsigned char> pcm(4096);
  HostWaveBlock block{pcm.data(), 4096, 0};
  std::vector<unsigned char> tag(2560);
  const HostTable& t = *table_;

  const struct {
    const char* slot;
    const void* fn;
    std::vector<std::uint32_t> args;
    bool checkResult;
    std::uint32_t result;
  } calls[] = {
      // In the order the player uses them, so that each finds what it needs.
      {"Init", reinterpret_cast<const void*>(t.Init), {}, false, 0},
      {"GetCapabilities", reinterpret_cast<const void*>(t.GetCapabilities), {}, true, 25},
      {"GetName", reinterpret_cast<const void*>(t.GetName), {Word(name)}, true, 1},
      {"SetEqualizer", reinterpret_cast<const void*>(t.SetEqualizer), {Word(equalizer)}, true, 0},
      // The hook cancels the dialog where Wine has a display, and without one there is no
      // dialog: the result differs, the convention must not.
      {"ShowConfig", reinterpret_cast<const void*>(t.ShowConfig), {0}, false, 0},
      {"GetFileTypeCount", reinterpret_cast<const void*>(t.GetFileTypeCount), {}, true, 4},
      {"GetFileType", reinterpret_cast<const void*>(t.GetFileType), {1, Word(extension), Word(description)}, true, 1},
      {"IsValidFile", reinterpret_cast<const void*>(t.IsValidFile), {Word(path.c_str())}, true, 1},
      {"OpenFile", reinterpret_cast<const void*>(t.OpenFile), {Word(path.c_str()), Word(&info)}, true, 1},
      {"GetTag", reinterpret_cast<const void*>(t.GetTag), {Word(tag.data())}, true, 1},
      {"StartDecode", reinterpret_cast<const void*>(t.StartDecode), {}, true, 1},
      {"Decode", reinterpret_cast<const void*>(t.Decode), {Word(&block)}, true, 0},
      {"Seek", reinterpret_cast<const void*>(t.Seek), {500}, true, 500},
      {"StopDecode", reinterpret_cast<const void*>(t.StopDecode), {}, false, 0},
      {"CloseFile", reinterpret_cast<const void*>(t.CloseFile), {}, false, 0},
      {"GetFileTag", reinterpret_cast<const void*>(t.GetFileTag), {Word(path.c_str()), Word(tag.data())}, true, 1},
      {"OpenStream", reinterpret_cast<const void*>(t.OpenStream), {0, 0, 0}, true, 0},
      {"DecodeStream", reinterpret_cast<const void*>(t.DecodeStream), {0, 0, 0, 0}, true, 0xFFFFFFFFu},
      {"CloseStream", reinterpret_cast<const void*>(t.CloseStream), {}, false, 0},
      {"Quit", reinterpret_cast<const void*>(t.Quit), {}, false, 0},
  };
  ASSERT_EQ(std::size(calls), 20u);
  for (const auto& call : calls) {
    for (const std::uint32_t skew : {0u, 4u, 8u, 12u}) {
      SCOPED_TRACE(::testing::Message() << call.slot << ", stack at 16n-" << skew);
      ASSERT_NE(call.fn, nullptr);
      block.recorded = 0;
      CallRecord record{};
      MeasuredCall(call.fn, static_cast<std::uint32_t>(call.args.size()), call.args.data(), skew, &record);
      EXPECT_EQ(record.leftOnStack, 0) << "argument bytes left on the caller's stack";
      EXPECT_EQ(record.broken & (kBrokenEbx | kBrokenEsi | kBrokenEdi), 0u) << "callee-saved registers";
      EXPECT_EQ(record.broken & kBrokenDirection, 0u) << "direction flag left set";
      EXPECT_EQ(record.broken & kBrokenX87Stack, 0u) << "x87 registers left in use";
      EXPECT_EQ(record.broken & (kBrokenX87Control | kBrokenMxcsr), 0u) << "floating-point control words";
      if (call.checkResult) {
        EXPECT_EQ(record.result, call.result);
      }
    }
  }
  EXPECT_EQ(info.durationMs, 2000);
}

// The same table driven the ordinary way, through the player's own __stdcall pointer
// types, for a whole song: a slot that left its arguments behind would shift the stack
// by a few bytes on each of the thousand-odd calls, and the frame below would not survive.
TEST_F(SlotAbiTest, APlayerDeclaringItsOwnTypesPlaysAWholeSong) {
  const std::string dir = trelkin::testing::ScratchDir();
  ModuleRecipe song;
  song.format = ModuleFormat::Xm;
  song.title = "Whole song";
  song.orders = 4;
  const std::string narrow = dir + "\\song.xm";
  ASSERT_TRUE(trelkin::testing::WriteModuleFile(narrow, song));
  const std::wstring path(narrow.begin(), narrow.end());
  const HostTable& t = *table_;

  const std::uintptr_t before = StackPointer();
  t.Init();
  HostFileInfo info{};
  ASSERT_EQ(t.OpenFile(path.c_str(), &info), 1);
  EXPECT_EQ(info.channels, 2);
  ASSERT_EQ(t.StartDecode(), 1);
  std::vector<unsigned char> pcm(1024);
  long blocks = 0;
  for (;;) {
    HostWaveBlock block{pcm.data(), static_cast<std::uint32_t>(pcm.size()), 0};
    const int code = t.Decode(&block);
    ASSERT_NE(code, -1);
    if (code == 1) break;
    ++blocks;
    ASSERT_EQ(t.IsValidFile(path.c_str()), 1);
    ASSERT_EQ(t.GetCapabilities(), 25u);
  }
  EXPECT_GT(blocks, 1000);
  std::vector<unsigned char> tag(2560);
  EXPECT_EQ(t.GetTag(tag.data()), 1);
  EXPECT_EQ(t.Seek(1000), 1000);
  t.StopDecode();
  t.CloseFile();
  t.Quit();
  EXPECT_EQ(StackPointer(), before) << "the calls moved the stack";
}

}  // namespace
