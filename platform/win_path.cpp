// SPDX-License-Identifier: Apache-2.0
#include "platform/win_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/environment.h"

namespace tillkit {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The components of a path, split at backslashes and slashes. The second byte of a GBK character may
// be 0x5C, the backslash: it belongs to its character ("\x95\x5C" is one character, not a separator).
// A slash is never a second byte: after a lone lead byte it still separates, or "x\x99/.." would be
// one name that climbs out of its drive on the Linux side.
std::vector<std::string> SplitComponents(const std::string& path, std::size_t from) {
  std::vector<std::string> out;
  std::string component;
  for (std::size_t i = from; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (IsGbkLeadByte(c) && i + 1 < path.size() &&
        IsGbkTrailByte(static_cast<unsigned char>(path[i + 1]))) {
      component += path[i];
      component += path[++i];
    } else if (c == '\\' || c == '/') {
      out.push_back(std::move(component));
      component.clear();
    } else {
      component += path[i];
    }
  }
  out.push_back(std::move(component));
  return out;
}

// A component's name on the file system, which names files in UTF-8: the GBK text converted. Bytes
// that are no GBK text (a name made on the Linux side, say) stay as they are.
std::string FileSystemName(const std::string& gbk) {
  std::string utf8 = AnsiToUtf8(gbk);
  if (utf8 == gbk) return utf8;
  const auto back = Utf8ToAnsi(utf8);
  return back && *back == gbk ? utf8 : gbk;
}

// The entry of folder whose name equals name without regard to case, or name itself.
std::string MatchIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return name;
  std::string found = name;
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The name of a component inside folder ("/", "./", "/tmp/" ...) as it exists on disk: the converted
// name, the bytes as written, a name equal to the converted one without regard to case, or else the
// converted name (a file about to be made).
std::string ExistingName(const std::string& folder, const std::string& component) {
  const std::string name = FileSystemName(component);
  if (Exists(folder + name)) return name;
  if (name != component && Exists(folder + component)) return component;
  return MatchIgnoringCase(folder, name);
}

}  // namespace

std::string TranslateWindowsPath(const std::string& windows_path) {
  const std::string& path = windows_path;
  // The root the path starts from, which no ".." climbs above: a drive's folder in the prefix, the
  // file system's root, or the current folder (whose parents a relative path may still name, as on
  // Windows).
  std::string root;
  std::size_t pos = 0;
  bool relative = false;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    root = PrefixDir() + "/drive_" +
           static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    pos = 2;
  } else if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    root = "";
  } else {
    relative = true;
  }
  // Components are resolved in order, each against the folder reached so far; ".." is taken away by
  // the name before it, as Windows resolves it, without following links.
  std::vector<std::string> names;
  std::size_t leading_parents = 0;  // ".." of a relative path above the current folder
  const auto folder = [&] {
    std::string out = relative ? "." : root;
    for (std::size_t i = 0; i < leading_parents; ++i) out += "/..";
    for (const auto& name : names) out += "/" + name;
    return out;
  };
  for (const std::string& component : SplitComponents(path, pos)) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!names.empty()) {
        names.pop_back();
      } else if (relative) {
        ++leading_parents;
      }
      continue;
    }
    names.push_back(ExistingName(folder() + "/", component));
  }
  std::string out = folder();
  if (relative) {
    out.erase(0, out.size() > 1 ? 2 : 1);  // "./"
    if (out.empty()) out = ".";
  } else if (out.empty()) {
    out = root.empty() ? "/" : root;
  }
  return out;
}

}  // namespace tillkit

BOOL PathFileExistsA(LPCSTR pszPath) {
  if (!pszPath || !*pszPath) return FALSE;
  struct stat st {};
  return ::stat(tillkit::TranslateWindowsPath(pszPath).c_str(), &st) == 0 ? TRUE : FALSE;
}
