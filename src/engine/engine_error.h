// The engine's failures: an exception carrying one of the engine's fixed messages
// ("Could not open file:%s error(%d)!"), caught by the worker and turned into the job's outcome.
#pragma once

#include <stdexcept>
#include <string>

namespace zembra::engine {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine's fixed message followed by the library's own reason for `code`:
// "Could not open file:a.mp4 error(-2)!: No such file or directory".
std::string WithReason(const std::string& message, int code);

// printf-style formatting of the engine's messages.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zembra::engine
