#include "engine/target.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/engine_error.h"
#include "engine/job.h"
#include "media/input_open.h"

namespace zembra::engine {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows before it calls it a loop.
constexpr int kMaxLinkHops = 40;

std::string SystemErrorText(int error) { return std::strerror(error); }

[[noreturn]] void FailTarget(const OutputFile& output, int error) {
  Fail(msg::kOpenOutput + output.file_name + ": " + SystemErrorText(error));
}

// The process's file creation mask, read without changing it.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// Follows the links of `path` to the name they end at, which need not exist: a dangling link
// is written where it points. A link that another user left in a sticky world-writable folder
// (/tmp) is not followed unless that user owns the folder, as the kernel's protection of such
// folders has it: it may point anywhere the victim may write.
std::string FollowLinks(const OutputFile& output, const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    if (hops >= kMaxLinkHops) FailTarget(output, ELOOP);
    struct stat folder {};
    if (stat(FolderOf(current).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
        (folder.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() &&
        link.st_uid != folder.st_uid) {
      FailTarget(output, EACCES);
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length = readlink(current.c_str(), text.data(), text.size());
    if (length < 0) FailTarget(output, errno);
    text.resize(static_cast<std::size_t>(length));
    const fs::path next(text);
    current = next.is_absolute() ? next.string() : (fs::path(FolderOf(current)) / next).string();
  }
}

// Makes the folders of `path` that are missing and remembers them, outermost first.
void MakeFolders(OutputFile& output, const std::string& path) {
  fs::path folder = fs::path(path).parent_path();
  std::vector<std::string> missing;
  std::error_code error;
  while (!folder.empty() && !fs::exists(fs::symlink_status(folder, error))) {
    missing.push_back(folder.string());
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
      Fail(msg::kOpenOutput + output.file_name + ": cannot create the folder " + *it + ": " +
           SystemErrorText(errno));
    }
    output.created_folders.push_back(*it);
  }
}

// Gives the new file what the one it replaces had: owner and group where the process may set
// them, then the permissions (after the owner, which may clear set-id bits).
// A refusal leaves the temporary as mkstemps made it: the caller's own and readable by nobody
// else, which errs on the safe side.
void TakeOverAttributes(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int group_only = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  [[maybe_unused]] const int mode_set = fchmod(fd, old.st_mode & 07777);
}

// Creates an empty temporary file beside `target`: with the permissions of the file it will
// replace, or as a new file would be.
std::string CreateTemporaryBeside(const OutputFile& output, const std::string& target,
                                  const struct stat* replaced) {
  std::string pattern = target + ".XXXXXX.part";
  int fd = mkstemps(pattern.data(), 5);
  if (fd < 0 && errno == ENAMETOOLONG) {
    pattern = FolderOf(target) + "/.zembra-XXXXXX.part";
    fd = mkstemps(pattern.data(), 5);
  }
  if (fd < 0) FailTarget(output, errno);
  if (replaced != nullptr) {
    TakeOverAttributes(fd, *replaced);
  } else {
    fchmod(fd, static_cast<mode_t>(0666) & ~CurrentUmask());
  }
  close(fd);
  return pattern;
}

// A numbered pattern's file name split around its number field.
struct NumberField {
  std::string prefix;
  std::string suffix;
  std::size_t width = 0;  // digits at least, zero-padded
};

// "%%" is a literal "%"; the one "%d" or "%0<width>d" is the number.
NumberField SplitPattern(const std::string& name) {
  NumberField field;
  std::string* part = &field.prefix;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%' || i + 1 == name.size()) {
      *part += name[i];
      continue;
    }
    if (name[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    std::size_t width = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') {
      width = width * 10 + static_cast<std::size_t>(name[end] - '0');
      ++end;
    }
    if (end < name.size() && name[end] == 'd' && part == &field.prefix) {
      field.width = width;
      part = &field.suffix;
      i = end;
    } else {
      *part += name[i];
    }
  }
  return field;
}

// Whether the pattern writes `name` for some number.
bool Writes(const NumberField& field, const std::string& name) {
  if (name.size() <= field.prefix.size() + field.suffix.size()) return false;
  if (name.compare(0, field.prefix.size(), field.prefix) != 0) return false;
  if (name.compare(name.size() - field.suffix.size(), field.suffix.size(), field.suffix) != 0) {
    return false;
  }
  const std::string digits =
      name.substr(field.prefix.size(), name.size() - field.prefix.size() - field.suffix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Exactly as the number is written: its digits, zero-padded to the width, no more.
  const std::size_t first_digit = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  const std::size_t significant = digits.size() - first_digit;
  return digits.size() == std::max({significant, field.width, std::size_t{1}});
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

// A pattern's folder is written with "%%" for each "%" of its name.
std::string Unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return plain;
}

// The folder the sequence is written into until it is complete; returns the pattern inside it.
std::string PrepareSequence(OutputFile& output, const std::string& pattern, bool replace) {
  const std::vector<std::string> existing = ExistingSequenceFiles(pattern);
  if (!existing.empty() && !replace) Fail(msg::kOutputExists + existing.front());
  const std::string name = fs::path(pattern).filename().string();
  std::string hidden_name = ".";
  hidden_name.append(name, 0, 64);
  hidden_name.append(".part-XXXXXX");
  std::replace(hidden_name.begin(), hidden_name.end(), '%', '_');
  std::string hidden = Join(Unescaped(FolderOf(pattern)), hidden_name);
  if (mkdtemp(hidden.data()) == nullptr) FailTarget(output, errno);
  output.sequence = true;
  output.temporary_path = hidden;
  return Join(EscapedForPattern(hidden), name);
}

}  // namespace

std::string EscapedForPattern(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

std::vector<std::string> ExistingSequenceFiles(const std::string& pattern) {
  const std::string folder = Unescaped(FolderOf(pattern));
  const NumberField field = SplitPattern(fs::path(pattern).filename().string());
  std::vector<std::string> found;
  for (const std::string& name : NamesIn(folder)) {
    if (Writes(field, name)) found.push_back(Join(folder, name));
  }
  return found;
}

std::string PrepareTarget(OutputFile& output, bool writes_file, bool sequence,
                          bool replace_numbered_files) {
  if (!media::IsLocalName(output.file_name)) return output.file_name;
  output.target_path = media::LocalPath(output.file_name);
  if (sequence) {
    MakeFolders(output, Unescaped(output.target_path));
    return media::LibraryUrl(PrepareSequence(output, output.target_path, replace_numbered_files));
  }
  if (writes_file) output.target_path = FollowLinks(output, output.target_path);
  MakeFolders(output, output.target_path);
  if (!writes_file) return media::LibraryUrl(output.target_path);

  struct stat existing {};
  const bool exists = stat(output.target_path.c_str(), &existing) == 0;
  // Devices and pipes are written in place.
  if (exists && !S_ISREG(existing.st_mode)) return media::LibraryUrl(output.target_path);
  if (exists && faccessat(AT_FDCWD, output.target_path.c_str(), W_OK, AT_EACCESS) != 0) {
    FailTarget(output, errno);
  }
  output.temporary_path =
      CreateTemporaryBeside(output, output.target_path, exists ? &existing : nullptr);
  return media::LibraryUrl(output.temporary_path);
}

void CommitTarget(OutputFile& output, bool replace_numbered_files) {
  if (output.temporary_path.empty()) return;
  if (!output.sequence) {
    if (std::rename(output.temporary_path.c_str(), output.target_path.c_str()) != 0) {
      Fail(msg::kWriteOutput + output.file_name + ": " + SystemErrorText(errno));
    }
    output.temporary_path.clear();
    output.created_folders.clear();
    return;
  }
  // Numbered files that appeared while the run went on are no more replaced than those before.
  const std::vector<std::string> existing = ExistingSequenceFiles(output.target_path);
  if (!existing.empty() && !replace_numbered_files) Fail(msg::kOutputExists + existing.front());
  for (const std::string& old : existing) {
    if (std::remove(old.c_str()) != 0) {
      Fail(msg::kWriteOutput + old + ": " + SystemErrorText(errno));
    }
  }
  const std::string folder = Unescaped(FolderOf(output.target_path));
  for (const std::string& name : NamesIn(output.temporary_path)) {
    const std::string to = Join(folder, name);
    if (std::rename(Join(output.temporary_path, name).c_str(), to.c_str()) != 0) {
      Fail(msg::kWriteOutput + to + ": " + SystemErrorText(errno));
    }
  }
  rmdir(output.temporary_path.c_str());
  output.temporary_path.clear();
  output.created_folders.clear();
}

void DiscardTarget(OutputFile& output) noexcept {
  if (!output.temporary_path.empty()) {
    std::error_code ignored;
    if (output.sequence) {
      fs::remove_all(output.temporary_path, ignored);
    } else {
      std::remove(output.temporary_path.c_str());
    }
    output.temporary_path.clear();
  }
  // Innermost first; a folder that holds anything stays.
  for (auto it = output.created_folders.rbegin(); it != output.created_folders.rend(); ++it) {
    if (rmdir(it->c_str()) != 0) break;
  }
  output.created_folders.clear();
}

}  // namespace zembra::engine
