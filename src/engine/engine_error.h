// How the engine fails: one exception type, thrown through Fail, carrying one of the fixed
// messages of messages.h ("Could not open file:%s error(%d)!"), filled in, and the library's own
// reason when it gave one. The worker catches it and makes it the job's outcome, which the log,
// the error box and the task store then show. Stages never return error codes to each other.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/messages.h"

namespace zembra::engine {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EngineError(message).
[[noreturn]] void Fail(const std::string& message);
// Throws the fixed message followed by the library's reason for `code`:
// "Could not open file:a.mp4 error(-2)!: No such file or directory".
[[noreturn]] void Fail(const std::string& message, int code);

// The fixed message followed by the library's reason for `code`.
std::string WithReason(const std::string& message, int code);

// printf-style filling of the fixed messages' slots.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zembra::engine
