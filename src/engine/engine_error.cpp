/*
 * Fail throws EngineError, with the library's reason for the code appended by WithReason;
 * FormatMessage measures the filled text first, then formats it into a buffer of exactly that
 * size.
 */
#include "engine/engine_error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "media/av_error.h"

namespace zembra::engine {

void Fail(const std::string& message) { throw EngineError(message); }

void Fail(const std::string& message, int code) { throw EngineError(WithReason(message, code)); }

std::string WithReason(const std::string& message, int code) {
  return message + ": " + media::ErrorText(code);
}

std::string FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // The measuring call uses up its argument list, so it works on a copy and leaves `args` for the
  // real formatting.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  // An empty result or a formatting error (negative length) leaves the text empty.
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}

}  // namespace zembra::engine
