/*
 * Turns the inputs of the command line into one flat list of paths. ExpandInputs takes them in
 * order: a folder goes through ReadFolder, a playlist through ReadPlaylist, and anything else
 * straight into the list. Both helpers append to the same vector, and one that adds nothing is
 * reported like one that fails. Expansion goes one level deep: a playlist named inside a playlist
 * is not opened here.
 */
#include "input_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "module_path.h"
#include "text_convert.h"

namespace trelkin::host {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char holding a UTF-8 byte can be,
  // hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ExtensionOfName(const std::string& path) {
  const std::size_t start = path.find_last_of(kPathSeparators) + 1;  // npos + 1 is 0
  const std::size_t dot = path.rfind('.');
  // A dot in a folder's name (a.b/song) or at the start of the file's name (.m3u) begins no
  // extension.
  if (dot == std::string::npos || dot <= start) return "";
  return Lower(path.substr(dot));
}

// fs::u8path takes the UTF-8 that the command line gives, on Windows too.
fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }
std::string Utf8Of(const fs::path& path) { return path.u8string(); }

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

bool IsUrl(const std::string& entry) {
  const std::size_t colon = entry.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  return std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '+' || c == '-'; });
}

// The entries of a playlist, in order; false when it can't be read.
bool ReadPlaylist(const std::string& list, Verbosity verbosity, std::vector<std::string>* entries) {
  // Binary mode leaves line endings untouched; Trimmed takes off the '\r' that getline keeps from
  // a CR LF line.
  std::ifstream in(PathOf(list), std::ios::binary);
  if (!in) return false;
  const bool pls = ExtensionOfName(list) == ".pls";
  const fs::path folder = PathOf(list).parent_path();
  std::string line;
  // The loop's own step clears first, so the continues below can't leave it set for a later line.
  for (bool first = true; std::getline(in, line); first = false) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a byte-order mark
    line = Trimmed(line);
    std::string entry;
    if (pls) {
      // FileN=path; the other keys (TitleN, LengthN, NumberOfEntries) say nothing of where.
      const std::size_t equals = line.find('=');
      // Only the key's first four letters count, in any case; the first '=' splits, so a path may
      // itself contain one.
      if (equals == std::string::npos || Lower(line.substr(0, 4)) != "file") continue;
      entry = Trimmed(line.substr(equals + 1));
    } else if (!line.empty() && line[0] != '#') {
      entry = line;
    }
    if (entry.empty()) continue;
    if (IsUrl(entry)) {
      Note(verbosity, Verbosity::Normal, SanitizeUtf8(list) + ": " + SanitizeUtf8(entry) + ": a URL, skipped (only files play)");
      continue;
    }
    // In /m/list.m3u, songs/a.xm becomes /m/songs/a.xm; a list named without a folder leaves its
    // entries relative to the working directory.
    const fs::path path = PathOf(entry);
    entries->push_back(path.is_absolute() || folder.empty() ? entry : Utf8Of(folder / path));
  }
  return true;
}

// The modules in and below a folder, in path order; false when it can't be read.
bool ReadFolder(const PluginDescriptor& slots, const std::string& folder, std::vector<std::string>* entries) {
  std::error_code error;
  std::vector<fs::path> found;
  fs::recursive_directory_iterator it(PathOf(folder), fs::directory_options::skip_permission_denied, error);
  if (error) return false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) return false;
    if (!it->is_regular_file(error)) continue;
    const PathArgument path = {Utf8Of(it->path()), Utf8ToUtf16(Utf8Of(it->path()))};
    // The plug-in's own answer, as the player asks it of a folder's files.
    if (slots.IsValidFile(NameForCheck(path).c_str()) == kSlotSucceeded) found.push_back(it->path());
  }
  // Directory iteration has no guaranteed order. Paths compare by component, so a/z comes before
  // a-b/c, unlike in a plain string sort.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) entries->push_back(Utf8Of(path));
  return true;
}

}  // namespace

bool IsPlaylist(const std::string& path) {
  const std::string extension = ExtensionOfName(path);
  return extension == ".m3u" || extension == ".m3u8" || extension == ".pls";
}

// Must agree with the folder test in ExpandInputs: RunRender opens a Session around the expansion
// only when this is true.
bool NamesAFolder(const std::vector<std::string>& inputs) {
  return std::any_of(inputs.begin(), inputs.end(), [](const std::string& input) {
    std::error_code error;
    return input != "-" && fs::is_directory(PathOf(input), error);
  });
}

bool IsExistingPath(const std::string& path) {
  std::error_code error;
  return fs::exists(PathOf(path), error);
}

std::vector<std::string> ExpandInputs(const PluginDescriptor& slots, const std::vector<std::string>& inputs,
                                      Verbosity verbosity, bool* missing) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code error;
    // Tested before the extension, so a folder called set.m3u is walked, not read as a playlist.
    if (input != "-" && fs::is_directory(PathOf(input), error)) {
      // The list already holds earlier inputs' files, so only its growth shows whether this one
      // gave any.
      const std::size_t before = files.size();
      if (!ReadFolder(slots, input, &files)) {
        Fail(SanitizeUtf8(input) + ": cannot read the folder");
        *missing = true;
      } else if (files.size() == before) {
        Fail(SanitizeUtf8(input) + ": no module in the folder");
        *missing = true;
      }
    } else if (input != "-" && IsPlaylist(input)) {
      const std::size_t before = files.size();
      if (!ReadPlaylist(input, verbosity, &files)) {
        Fail(SanitizeUtf8(input) + ": cannot read the playlist");
        *missing = true;
      } else if (files.size() == before) {
        Fail(SanitizeUtf8(input) + ": no file in the playlist");
        *missing = true;
      }
    } else {
      // "-" and names that don't exist pass through unchecked, without setting *missing.
      files.push_back(input);
    }
  }
  return files;
}

}  // namespace trelkin::host
