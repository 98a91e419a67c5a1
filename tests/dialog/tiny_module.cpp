#include "tiny_module.h"

#include <windows.h>

#include <string>

namespace trelkin::testing {
namespace {

constexpr int kChannels = 4;
constexpr int kPatternRows = 64;  // a MOD pattern always holds 64; the break ends it early
constexpr int kSampleFrames = 32;

void Put(std::vector<unsigned char>& out, unsigned byte) { out.push_back(static_cast<unsigned char>(byte & 0xFF)); }

void PutBe16(std::vector<unsigned char>& out, unsigned value) {
  Put(out, value >> 8);
  Put(out, value);
}

void PutText(std::vector<unsigned char>& out, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) Put(out, i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
}

// One pattern cell: sample number, Amiga period, effect and its parameter.
void PutCell(std::vector<unsigned char>& out, unsigned sample, unsigned period, unsigned effect, unsigned param) {
  Put(out, (sample & 0xF0) | ((period >> 8) & 0x0F));
  Put(out, period);
  Put(out, ((sample & 0x0F) << 4) | (effect & 0x0F));
  Put(out, param);
}

}  // namespace

// Title, 31 sample headers (big-endian, lengths in words), order list, "M.K.", one pattern
// of 64 rows of four cells, the sample's bytes.
std::vector<unsigned char> TinyModule() {
  std::vector<unsigned char> out;
  PutText(out, "dialog test", 20);
  for (int i = 0; i < 31; ++i) {
    PutText(out, i == 0 ? "square" : "", 22);
    PutBe16(out, i == 0 ? kSampleFrames / 2 : 0);  // length
    Put(out, 0);                                   // finetune
    Put(out, i == 0 ? 64 : 0);                     // volume
    PutBe16(out, 0);                               // repeat start
    PutBe16(out, i == 0 ? kSampleFrames / 2 : 1);  // the whole sample; one word means no loop
  }
  Put(out, 1);  // one order
  Put(out, 0);  // restart position
  for (int i = 0; i < 128; ++i) Put(out, 0);
  PutText(out, "M.K.", 4);
  for (int row = 0; row < kPatternRows; ++row) {
    for (int channel = 0; channel < kChannels; ++channel) {
      if (row == 0 && channel == 0) {
        PutCell(out, 1, 428, 0, 0);  // C-2: the sample at 8363 Hz
      } else if (row == kTinyModuleRows - 1 && channel == 1) {
        PutCell(out, 0, 0, 0xD, 0);  // pattern break: the song ends here
      } else {
        PutCell(out, 0, 0, 0, 0);
      }
    }
  }
  for (int i = 0; i < kSampleFrames; ++i) Put(out, i < kSampleFrames / 2 ? 64 : 0x100 - 64);
  return out;
}

std::wstring WriteTinyModule() {
  wchar_t folder[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return L"";
  const std::wstring path = std::wstring(folder) + L"trelkin-dialog-" + std::to_wstring(GetCurrentProcessId()) + L".mod";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  const std::vector<unsigned char> bytes = TinyModule();
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(path.c_str());
    return L"";
  }
  return path;
}

}  // namespace trelkin::testing
