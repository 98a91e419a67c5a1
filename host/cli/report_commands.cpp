#include "report_commands.h"

#include <cstdint>
#include <memory>

#include "amounts.h"
#include "exit_code.h"
#include "interrupt.h"
#include "messages.h"
#include "module_path.h"
#include "playback.h"
#include "private_store.h"
#include "session.h"
#include "settings_store.h"
#include "slot_failure.h"
#include "text_convert.h"

namespace trelkin::host {
namespace {

// The player's buffers for names and file types: MAX_PATH units.
constexpr std::size_t kNameUnits = 260;

struct FileReport {
  bool ok = false;
  std::string error;
  FileInfo info = {};
  std::optional<std::string> title;
};

FileReport Report(const Session& session, const PathArgument& path) {
  FileReport report;
  Playback playback(session);
  report.ok = playback.Open(path, &report.error);
  if (!report.ok) return report;
  report.info = playback.info();
  report.title = playback.Title();
  return report;
}

// The stream the plug-in decodes to, as the settings make it: not the module's own
// channels, which the descriptor doesn't tell.
void PrintText(const std::string& path, const FileReport& r) {
  Print("%s\n", Shown(path, Stream::Output).c_str());
  Print("  decodes to:  %d channel%s, %d Hz, %d-bit\n", r.info.channels, r.info.channels == 1 ? "" : "s",
        r.info.sampleRate, r.info.bits);
  if (LengthIsLowerBound(r.info)) {
    Print("  duration:    %s (%d ms: the plug-in measures songs up to 3 hours)\n", ShownLength(r.info).c_str(),
          r.info.durationMs);
  } else if (r.info.durationMs > 0) {
    Print("  duration:    %d ms (%s)\n", r.info.durationMs, ShownLength(r.info).c_str());
  } else {
    Print("  duration:    unknown\n");
  }
  // An empty title is none, not a blank.
  Print("  title:       %s\n", r.title && !r.title->empty() ? Shown(*r.title, Stream::Output).c_str() : "(none)");
}

void PrintJson(const std::string& path, const FileReport& r) {
  std::string line = "{\"path\":" + JsonString(SanitizeUtf8(path)) + ",\"ok\":" + (r.ok ? "true" : "false");
  if (r.ok) {
    line += ",\"output\":{\"channels\":" + std::to_string(r.info.channels) +
            ",\"rate\":" + std::to_string(r.info.sampleRate) + ",\"bits\":" + std::to_string(r.info.bits) +
            "},\"duration_ms\":" + std::to_string(r.info.durationMs) +
            ",\"duration_lower_bound\":" + (LengthIsLowerBound(r.info) ? "true" : "false") +
            ",\"title\":" + (r.title ? JsonString(*r.title) : "null");
  } else {
    line += ",\"error\":" + JsonString(r.error);
  }
  Print("%s}\n", line.c_str());
}

// The player's meanings of the capability bits it reads.
std::string CapabilityNames(std::uint32_t capabilities) {
  std::string names;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(capabilities & (1u << bit))) continue;
    if (!names.empty()) names += ", ";
    switch (1u << bit) {
      case kCapDecodesFiles: names += "file decoding"; break;
      case kCapSeeks: names += "seeking"; break;
      case kCapTitleTags: names += "title tags"; break;
      default: names += "bit " + std::to_string(bit); break;
    }
  }
  return names.empty() ? "none" : names;
}

// The file types the plug-in lists, one a line; false after saying which it didn't give.
bool PrintFileTypes(const PluginDescriptor& slots) {
  const int count = slots.GetFileTypeCount();
  Print("file types:   %d\n", count);
  for (int i = 0; i < count; ++i) {
    Utf16Char extension[kNameUnits] = {};
    Utf16Char description[kNameUnits] = {};
    if (slots.GetFileType(i, extension, description) != kSlotSucceeded) {
      Fail("the plug-in gave no file type " + std::to_string(i) + " of " + std::to_string(count));
      return false;
    }
    Print("  %-5s %s\n", Utf16ToUtf8(extension, kNameUnits).c_str(), Utf16ToUtf8(description, kNameUnits).c_str());
  }
  return true;
}

}  // namespace

int RunInfo(const PluginDescriptor& slots, const Arguments& arguments, const InfoOptions& options) {
  Session session(slots);
  int exitCode = kExitOk;
  for (const std::string& path : options.files) {
    if (InterruptSignal() != 0) return InterruptedExit();
    const FileReport report = Report(session, arguments.Path(path));
    if (!report.ok) {
      Fail(SanitizeUtf8(path) + ": " + report.error);
      exitCode = kExitFailed;
    }
    if (options.json) {
      PrintJson(path, report);
    } else if (report.ok) {
      PrintText(path, report);
    }
  }
  return exitCode;
}

int RunTag(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& files) {
  Session session(slots);
  int exitCode = kExitOk;
  for (const std::string& file : files) {
    if (InterruptSignal() != 0) return InterruptedExit();
    const PathArgument path = arguments.Path(file);
    const std::string shownName = SanitizeUtf8(file);
    std::string why;
    const std::unique_ptr<ModulePath> module = ModulePath::For(path, &why);
    if (!module) {
      Fail(shownName + ": " + why);
      exitCode = kExitFailed;
      continue;
    }
    TagRecord tag = {};
    bool outOfMemory = false;
    if (Watched(&outOfMemory, [&] { return slots.GetFileTag(module->wide(), &tag); }) != kSlotSucceeded) {
      // A file that can't be read is said to be so; one that can may be a module without
      // a title, which GetFileTag can't tell apart from a file that is no module.
      why = outOfMemory ? kOutOfMemory : WhyRefused(path);
      Fail(shownName + ": " + (why.rfind(kNotAModule, 0) == 0 ? "no title (" + why + ", or it has none)" : why));
      exitCode = kExitFailed;
      continue;
    }
    const std::string title = TitleOf(tag);
    Print("%s: %s\n", Shown(file, Stream::Output).c_str(), title.empty() ? "(none)" : Shown(title, Stream::Output).c_str());
  }
  return exitCode;
}

int RunCheck(const PluginDescriptor& slots, const Arguments& arguments, const std::vector<std::string>& paths) {
  Session session(slots);
  int exitCode = kExitOk;
  for (const std::string& file : paths) {
    const bool valid = slots.IsValidFile(NameForCheck(arguments.Path(file)).c_str()) == kSlotSucceeded;
    Print("%s: %s\n", Shown(SanitizeUtf8(file), Stream::Output).c_str(), valid ? "yes" : "no");
    if (!valid) exitCode = kExitFailed;
  }
  return exitCode;
}

int RunAbout(const PluginDescriptor& slots) {
  Session session(slots);
  Utf16Char name[kNameUnits] = {};
  if (slots.GetName(name) != kSlotSucceeded) {
    Fail("the plug-in gave no name");
    return kExitFailed;
  }
  Print("name:         %s\n", Utf16ToUtf8(name, kNameUnits).c_str());
  const std::uint32_t capabilities = slots.GetCapabilities();
  Print("capabilities: %s (0x%x)\n", CapabilityNames(capabilities).c_str(), capabilities);
  return PrintFileTypes(slots) ? kExitOk : kExitFailed;
}

int RunOptions(const PluginDescriptor& slots, const Settings& stored) {
  // The form answers only OK or not, and on the terminal a save of its own that failed
  // reads as a Cancel. So it works on a store of this run's own, holding the user's
  // settings, and what an OK left there is saved to the user's store here, where a
  // failure can be told apart.
  std::string error;
  int result = 0;
  Settings chosen = stored;
  {
    const std::unique_ptr<PrivateStore> store = PrivateStore::Install(stored, &error);
    if (!store) {
      Fail("settings not saved: " + error);
      return kExitFailed;
    }
    store->DeleteOnInterrupt();
    Session session(slots);
    // No owner window: the plug-in shows its form on the terminal.
    result = slots.ShowConfig(nullptr);
    if (result == kSlotSucceeded) {
      ResetToDefaults(chosen);
      LoadSettings(chosen);
    }
  }
  const std::string location = UserStoreLocation();
  if (result == kSlotSucceeded) {
    if (location.empty() || !SaveSettings(chosen)) {
      Fail("settings not saved: " + (location.empty() ? std::string(kNoStoreLocation) : "cannot write " + location));
      return kExitFailed;
    }
    Print("settings saved to %s\n", location.c_str());
    return kExitOk;
  }
  if (result == 0 && CanShowSettingsForm()) {
    Print("settings not saved: cancelled\n");
    return kExitOk;
  }
  Fail(std::string("settings not saved: the form could not be shown ") + SettingsFormPlace());
  return kExitFailed;
}

}  // namespace trelkin::host
