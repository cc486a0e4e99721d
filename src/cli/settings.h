// --set NAME=VALUE of zembra-cli.
//
// A few names set the conversion's own options, with the meaning the media libraries'
// command-line tools give them: "s" the picture size (WIDTHxHEIGHT), "r" the frame rate ("30",
// "30000/1001", "29.97"), "ar" the sample rate, "ac" the channel count, "aspect" the display
// aspect ratio ("16:9", "1.85"). Any other name is a library option (a codec's, a muxer's, the
// scaler's) and goes to the codec option lines by name. Everything is checked before the
// conversion starts, library options on a throw-away set of option templates, so a misspelt
// name or a refused value is a usage error rather than a failed or silently different job.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/options.h"

namespace zembra::cli {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Throws UsageError naming the first unknown name or refused value. Loads the media libraries
// when a library option is among the settings.
void CheckSettings(const Settings& settings);

// Applies checked settings to `options`, in order.
void ApplySettings(const Settings& settings, engine::TAVConvertOptions& options);

// The values of the conversion's own names; nothing when the text is not one.
struct FrameSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
std::optional<FrameSize> ParseFrameSize(const std::string& text);
// Decimal rates close to an NTSC rate (23.976, 29.97, 59.94) become exactly N*1000/1001.
std::optional<std::pair<int, int>> ParseFrameRate(const std::string& text);
std::optional<int> ParseSampleRate(const std::string& text);
std::optional<int> ParseChannelCount(const std::string& text);
std::optional<float> ParseDisplayAspect(const std::string& text);

}  // namespace zembra::cli
