// trelkin-host: drives the plug-in from a shell exactly as the player drives it, through
// mapGetDecoder and the descriptor's slots alone, so that what it shows is what the
// player would get.

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "command_line.h"
#include "exit_code.h"
#include "interrupt.h"
#include "messages.h"
#include "platform.h"
#include "play_command.h"
#include "plugin_host.h"
#include "private_store.h"
#include "render_command.h"
#include "report_commands.h"
#include "settings_store.h"
#include "slot_failure.h"

namespace trelkin::host {
namespace {

// Every slot this program calls must be filled; a table with holes isn't a plug-in.
bool HasTheSlotsWeCall(const PluginDescriptor& d) {
  return d.Init && d.Quit && d.GetCapabilities && d.GetName && d.ShowConfig && d.GetFileTypeCount &&
         d.GetFileType && d.IsValidFile && d.OpenFile && d.Seek && d.StartDecode && d.Decode &&
         d.StopDecode && d.CloseFile && d.GetTag && d.GetFileTag;
}

// The plug-in at path (empty: where it is by default), its table checked; nullptr after
// saying why not.
std::unique_ptr<PluginHost> LoadPlugin(std::string path, Verbosity verbosity) {
  path = path.empty() ? DefaultPluginPath() : QualifyPluginPath(path);
  Note(verbosity, Verbosity::Verbose, "plug-in: " + path);
  std::string error;
  std::unique_ptr<PluginHost> plugin = PluginHost::Load(path, &error);
  if (!plugin) {
    Fail(error);
    return nullptr;
  }
  if (!HasTheSlotsWeCall(plugin->slots())) {
    Fail(path + ": the plug-in's table has empty slots");
    return nullptr;
  }
  return plugin;
}

// The settings the plug-in will work with: the stored ones, and over them any given for
// this run, which it then reads from a store of the run's own, kept in *store for as
// long as the run lasts. false after saying why that store could not be made.
bool ReadSettings(const SettingOptions* runSettings, Settings* settings, std::unique_ptr<PrivateStore>* store) {
  ResetToDefaults(*settings);
  LoadSettings(*settings);
  if (!runSettings || !runSettings->Any()) return true;
  runSettings->ApplyTo(settings);
  // Noted rather than fatal from here on, so that the store goes with the run.
  CatchInterrupts();
  std::string error;
  *store = PrivateStore::Install(*settings, &error);
  if (!*store) Fail(error);
  return *store != nullptr;
}

int Run(const PluginDescriptor& slots, const Arguments& arguments, const Request& request,
        const Settings& settings) {
  switch (request.command) {
    case Command::Info: return RunInfo(slots, arguments, request.info);
    case Command::Render: return RunRender(slots, arguments, request.render, settings);
    case Command::Play: return RunPlay(slots, arguments, request.play, settings);
    case Command::Tag: return RunTag(slots, arguments, request.tagFiles);
    case Command::Check: return RunCheck(slots, arguments, request.checkPaths);
    case Command::About: return RunAbout(slots);
    case Command::Options: return RunOptions(slots, settings);
  }
  return kExitUsage;
}

int Main(int argc, char** argv) {
  const StandardStreams streams;
  const Arguments arguments(argc, argv);
  CommandLine commandLine;
  if (const std::optional<int> code = commandLine.Parse(arguments)) return *code;
  const Request& request = commandLine.request();
  const std::unique_ptr<PluginHost> plugin = LoadPlugin(request.pluginPath, request.verbosity);
  if (!plugin) return kExitFailed;
  Settings settings;
  std::unique_ptr<PrivateStore> store;
  if (!ReadSettings(commandLine.runSettings(), &settings, &store)) return kExitFailed;
  return FinishOutput(Run(plugin->slots(), arguments, request, settings));
}

}  // namespace
}  // namespace trelkin::host

// The host's own allocations throw when memory runs out. Said with what needs none; the
// outputs not finished have removed their temporary files on the way out.
int main(int argc, char** argv) {
  try {
    return trelkin::host::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: %s\n", trelkin::host::kProgram, trelkin::host::kOutOfMemory);
    return trelkin::host::kExitFailed;
  }
}
