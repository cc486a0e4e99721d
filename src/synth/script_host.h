// Run-time binding of the script host (synth_host.h).
//
// The host is a shared library of its own, opened with dlopen on first use and kept for the
// life of the process. It is looked for at the path in ZEMBRA_SYNTH_LIBRARY when that is set,
// else beside the running program, else in lib/zembra/ of the prefix the program is installed
// in, else where the build put it, else by the dynamic linker's own search.
#pragma once

#include <stdexcept>
#include <string>

#include "synth/synth_host.h"

namespace zembra::synth {

struct ScriptHostFunctions {
#define ZEMBRA_SYNTH_MEMBER(result, name, parameters) name##_fn name = nullptr;
  ZEMBRA_SYNTH_FUNCTIONS(ZEMBRA_SYNTH_MEMBER)
#undef ZEMBRA_SYNTH_MEMBER
};

class ScriptHostLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bound functions. Throws ScriptHostLoadError("Can not load <soname>") when the library cannot
// be opened or lacks a function; the reason goes to the diagnostic report. Safe from any thread.
const ScriptHostFunctions& LoadScriptHost();

}  // namespace zembra::synth
