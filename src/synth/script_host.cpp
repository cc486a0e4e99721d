/*
 * Finds and opens the script host library and fills a table with its functions. Candidates gives
 * the paths to try, in order of preference, and LoadScriptHost opens them one after another. For
 * each opened library, Bind looks up every function listed in ZEMBRA_SYNTH_FUNCTIONS. The first
 * candidate that opens and has every function is kept, and its table is held in a static guarded
 * by a mutex.
 */
#include "synth/script_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "media/reporting.h"

namespace zembra::synth {
namespace {

std::vector<std::string> Candidates() {
  std::vector<std::string> paths;
  // A variable that is set but empty counts as unset, and the search goes on to the other places.
  if (const char* path = std::getenv("ZEMBRA_SYNTH_LIBRARY"); path != nullptr && *path != '\0') {
    paths.emplace_back(path);
    return paths;
  }
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    paths.push_back((program.parent_path() / SYNTH_LIBRARY_SONAME).string());
    // Installed: <prefix>/bin/<program> and <prefix>/lib/zembra/<host>.
    paths.push_back(
        (program.parent_path().parent_path() / "lib" / "zembra" / SYNTH_LIBRARY_SONAME).string());
  }
#ifdef ZEMBRA_SYNTH_BUILD_PATH
  paths.emplace_back(ZEMBRA_SYNTH_BUILD_PATH);
#endif
  paths.emplace_back(SYNTH_LIBRARY_SONAME);
  return paths;
}

// Binds every function; false (with the first missing name) when one is absent.
bool Bind(void* handle, ScriptHostFunctions& functions, std::string& missing) {
#define ZEMBRA_SYNTH_BIND(result, name, parameters)                   \
  functions.name = reinterpret_cast<name##_fn>(dlsym(handle, #name)); \
  if (functions.name == nullptr) {                                    \
    missing = #name;                                                  \
    return false;                                                     \
  }
  ZEMBRA_SYNTH_FUNCTIONS(ZEMBRA_SYNTH_BIND)
#undef ZEMBRA_SYNTH_BIND
  return true;
}

}  // namespace

const ScriptHostFunctions& LoadScriptHost() {
  static std::mutex mutex;
  static ScriptHostFunctions functions;
  static bool loaded = false;
  std::lock_guard lock(mutex);
  if (loaded) return functions;
  std::string reasons;
  for (const std::string& path : Candidates()) {
    // A path with a slash that does not exist is skipped without adding a reason. A bare name is
    // handed to the dynamic linker's own search.
    if (path.find('/') != std::string::npos && access(path.c_str(), F_OK) != 0) continue;
    // RTLD_NOW resolves all symbols when the library is opened, so a library with unresolved
    // dependencies fails here rather than at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      reasons += std::string(reason != nullptr ? reason : path) + "; ";
      continue;
    }
    std::string missing;
    if (!Bind(handle, functions, missing)) {
      reasons += path + ": missing function " + missing + "; ";
      // Clears the functions already bound before the missing one, so no pointer into the closed
      // library is left behind.
      functions = ScriptHostFunctions{};
      dlclose(handle);
      continue;
    }
    loaded = true;  // the handle stays open for the life of the process
    return functions;
  }
  // A failed load is not remembered in `loaded`, so each later call searches again.
  media::ReportDiagnostic(std::string(SYNTH_LIBRARY_SONAME) + ": " + reasons);
  throw ScriptHostLoadError(std::string("Can not load ") + SYNTH_LIBRARY_SONAME);
}

}  // namespace zembra::synth
