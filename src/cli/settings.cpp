/*
 * Validates and applies the --set NAME=VALUE pairs. Each entry of kOwnNames pairs a name with a
 * setter that parses the value; called with null options it only checks, and called with options
 * it also writes them. CheckSettings sends every other name to a throw-away LibraryOptions, which
 * is built only when first needed, after the media libraries are loaded and their log is silenced.
 * ApplySettings then writes the same pairs in order and ignores the setters' results, so it relies
 * on CheckSettings having passed first.
 */
#include "cli/settings.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "cli/arguments.h"
#include "engine/library_options.h"
#include "media/media_loader.h"

namespace zembra::cli {
namespace {

// Accepts only text that is wholly one number. Empty text, leading spaces, a leading '+', trailing
// characters ("25fps" stops at 'f') and out-of-range values all give nothing. For signed types a
// leading '-' parses, so callers reject negatives themselves.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both bounds are inclusive.
std::optional<int> ParseInRange(std::string_view text, int low, int high) {
  const std::optional<int> value = ParseNumber<int>(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// "a/b" or "a:b" as a pair of positive numbers, or nothing.
std::optional<std::pair<double, double>> ParseRatio(std::string_view text) {
  // Whichever separator comes first splits the text, so "1/2/3" leaves "2/3" as the right side,
  // which then fails to parse.
  const std::size_t separator = text.find_first_of(":/");
  if (separator == std::string_view::npos) return std::nullopt;
  const auto left = ParseNumber<double>(text.substr(0, separator));
  const auto right = ParseNumber<double>(text.substr(separator + 1));
  // Written as !(x > 0) so that NaN fails too; the isfinite test rejects "inf" parts and quotients
  // that overflow, such as 1e300/1e-300.
  if (!left || !right || !(*left > 0) || !(*right > 0) || !std::isfinite(*left / *right)) {
    return std::nullopt;
  }
  return std::pair{*left, *right};
}

// Bounds only typed WIDTHxHEIGHT values; named sizes are returned without this check.
constexpr int kMaxFrameSide = 16384;

struct NamedSize {
  std::string_view name;
  FrameSize size;
};
constexpr NamedSize kNamedSizes[] = {{"ntsc", {720, 480}},     {"pal", {720, 576}},
                                     {"qvga", {320, 240}},     {"vga", {640, 480}},
                                     {"svga", {800, 600}},     {"xga", {1024, 768}},
                                     {"hd480", {852, 480}},    {"hd720", {1280, 720}},
                                     {"hd1080", {1920, 1080}}, {"uhd2160", {3840, 2160}}};

struct NamedRate {
  std::string_view name;
  int num;
  int den;
};
constexpr NamedRate kNamedRates[] = {
    {"ntsc", 30000, 1001}, {"pal", 25, 1}, {"film", 24, 1}, {"ntsc-film", 24000, 1001}};

// A conversion option of its own name: parses `value` and, when `options` is given, sets it.
// False when the value is not one.
using OwnSetter = bool (*)(const std::string& value, engine::TAVConvertOptions* options);

struct OwnName {
  std::string_view name;
  std::string_view expected;  // what the value should look like, for the message
  OwnSetter set;
};

constexpr OwnName kOwnNames[] = {
    {"s", "WIDTHxHEIGHT",
     [](const std::string& value, engine::TAVConvertOptions* options) {
       const std::optional<FrameSize> size = ParseFrameSize(value);
       if (size && options != nullptr) {
         options->VideoOptions().SetFrameWidth(size->width);
         options->VideoOptions().SetFrameHeight(size->height);
       }
       return size.has_value();
     }},
    {"r", "frames per second, as 25, 30000/1001 or 29.97",
     [](const std::string& value, engine::TAVConvertOptions* options) {
       const std::optional<std::pair<int, int>> rate = ParseFrameRate(value);
       if (rate && options != nullptr) {
         options->VideoOptions().SetFrameRate(engine::TRational(rate->first, rate->second));
       }
       return rate.has_value();
     }},
    {"ar", "a sample rate in Hz",
     [](const std::string& value, engine::TAVConvertOptions* options) {
       const std::optional<int> rate = ParseSampleRate(value);
       if (rate && options != nullptr) options->AudioOptions().SetAudioSampleRate(*rate);
       return rate.has_value();
     }},
    {"ac", "a channel count from 1 to 64",
     [](const std::string& value, engine::TAVConvertOptions* options) {
       const std::optional<int> channels = ParseChannelCount(value);
       if (channels && options != nullptr) options->AudioOptions().SetAudioChannels(*channels);
       return channels.has_value();
     }},
    {"aspect", "a display aspect ratio, as 16:9 or 1.85",
     [](const std::string& value, engine::TAVConvertOptions* options) {
       const std::optional<float> aspect = ParseDisplayAspect(value);
       if (aspect && options != nullptr) options->VideoOptions().SetFrameAspectRatio(*aspect);
       return aspect.has_value();
     }},
};

// A linear search with exact, case-sensitive comparison: "S" is not "s" and goes to the library
// options instead.
const OwnName* FindOwnName(const std::string& name) {
  for (const OwnName& own : kOwnNames) {
    if (own.name == name) return &own;
  }
  return nullptr;
}

// Discards every library message while CheckSettings is probing values.
void DropLibraryLog(void*, int, const char*, va_list) {}

}  // namespace

// Names are tried before the numeric form, so "hd720" gives 1280x720. Either 'x' or 'X' separates.
// "x720" fails on its empty width, and "1280x720x2" fails because its height text is "720x2".
std::optional<FrameSize> ParseFrameSize(const std::string& text) {
  for (const NamedSize& named : kNamedSizes) {
    if (named.name == text) return named.size;
  }
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const std::string_view view(text);
  const auto width = ParseInRange(view.substr(0, x), 1, kMaxFrameSide);
  const auto height = ParseInRange(view.substr(x + 1), 1, kMaxFrameSide);
  if (!width || !height) return std::nullopt;
  return FrameSize{*width, *height};
}

// Accepts three forms: N/D, a decimal, or a whole number, then reduces the result by the gcd.
// Example: "25.0" gives num 250 and den 10; it is too far from 25000/1001 to snap, so the gcd of
// 10 reduces it to 25/1.
std::optional<std::pair<int, int>> ParseFrameRate(const std::string& text) {
  constexpr std::int64_t kMaxRate = 1000;
  for (const NamedRate& named : kNamedRates) {
    if (named.name == text) return std::pair{named.num, named.den};
  }
  std::int64_t num = 0;
  std::int64_t den = 1;
  const std::string_view view(text);
  if (const std::size_t slash = view.find('/'); slash != std::string_view::npos) {
    const auto n = ParseNumber<std::int32_t>(view.substr(0, slash));
    const auto d = ParseNumber<std::int32_t>(view.substr(slash + 1));
    if (!n || !d || *n <= 0 || *d <= 0) return std::nullopt;
    num = *n;
    den = *d;
  } else if (const std::size_t dot = view.find('.'); dot != std::string_view::npos) {
    const std::string_view whole = view.substr(0, dot);
    const std::string_view fraction = view.substr(dot + 1);
    // Six fraction digits at most keep den at or below 10^6. A '-' after the dot would otherwise
    // parse as a negative fraction. An empty whole part is allowed, so ".5" is 0.5.
    if (fraction.empty() || fraction.size() > 6 || fraction.front() == '+' ||
        fraction.front() == '-') {
      return std::nullopt;
    }
    const auto w =
        whole.empty() ? std::optional<std::int64_t>(0) : ParseNumber<std::int64_t>(whole);
    const auto f = ParseNumber<std::int64_t>(fraction);
    if (!w || !f || *w < 0 || *w > kMaxRate) return std::nullopt;
    den = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) den *= 10;
    num = *w * den + *f;
    // What people type for the NTSC rates: 23.976, 29.97, 59.94.
    const double rate = static_cast<double>(num) / static_cast<double>(den);
    // "29.97" gives 2997/100. Then round(29.97 * 1.001) = 30, and 30 * 1000 / 1001 = 29.97003,
    // within 0.005 of the typed value, so the rate becomes 30000/1001. The multiple > 0 test keeps
    // near-zero rates such as "0.0" from snapping.
    const double multiple = std::round(rate * 1.001);
    if (multiple > 0 && std::fabs(rate - multiple * 1000 / 1001) < 0.005) {
      num = static_cast<std::int64_t>(multiple) * 1000;
      den = 1001;
    }
  } else {
    const auto n = ParseNumber<std::int32_t>(view);
    if (!n || *n <= 0) return std::nullopt;
    num = *n;
  }
  const std::int64_t divisor = std::gcd(num, den);
  num /= divisor;
  den /= divisor;
  // Caps the rate at 1000 fps, so "1001" fails. The cap also keeps num at or below 1000 * den,
  // which fits in int whichever form produced den.
  if (num <= 0 || num > kMaxRate * den) return std::nullopt;
  return std::pair{static_cast<int>(num), static_cast<int>(den)};
}

std::optional<int> ParseSampleRate(const std::string& text) {
  return ParseInRange(text, 1000, 768000);
}

std::optional<int> ParseChannelCount(const std::string& text) { return ParseInRange(text, 1, 64); }

// "16:9" gives 1.777…, and "1.85" is used as it stands. Text that is neither leaves aspect at 0,
// which fails the range test, as NaN does.
std::optional<float> ParseDisplayAspect(const std::string& text) {
  double aspect = 0;
  if (const auto ratio = ParseRatio(text)) {
    aspect = ratio->first / ratio->second;
  } else if (const auto value = ParseNumber<double>(text)) {
    aspect = *value;
  }
  if (!(aspect >= 0.1 && aspect <= 10)) return std::nullopt;
  return static_cast<float>(aspect);
}

// Stops at the first bad setting by throwing. Own names are checked by parsing alone; nothing is
// loaded for them.
void CheckSettings(const Settings& settings) {
  // Library messages about refused values would repeat the usage error; the conversion
  // installs its own callback when it starts.
  struct QuietLibraries {
    QuietLibraries() { media::SetMediaLogCallback(DropLibraryLog); }
    ~QuietLibraries() { media::SetMediaLogCallback(nullptr); }
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;
  };
  // Both are optional so that the libraries load only when a library option appears. quiet is
  // declared first, so it is destroyed last: the log stays silent while the option set is torn
  // down, and the default callback comes back even after a throw.
  std::optional<QuietLibraries> quiet;
  std::optional<engine::LibraryOptions> library;
  for (const auto& [name, value] : settings) {
    if (const OwnName* own = FindOwnName(name)) {
      if (!own->set(value, nullptr)) {
        throw UsageError{"invalid value for " + name + ": '" + value + "' (" +
                         std::string(own->expected) + " expected)"};
      }
      continue;
    }
    if (!library) {
      quiet.emplace();
      media::LoadMediaLibraries();
      library.emplace(SWS_BICUBIC);
    }
    // kSet goes on to the next pair. An unknown name and a refused value throw different usage
    // messages.
    switch (library->TrySetLibraryOption(name, value)) {
      case engine::OptionOutcome::kSet:
        break;
      case engine::OptionOutcome::kUnknown:
        throw UsageError{"--set: unknown option '" + name + "'"};
      case engine::OptionOutcome::kRefused:
        throw UsageError{"invalid value for " + name + ": '" + value + "'"};
    }
  }
}

// Own names go through the same setters CheckSettings used, now with real options; a later pair of
// the same own name overwrites an earlier one.
void ApplySettings(const Settings& settings, engine::TAVConvertOptions& options) {
  for (const auto& [name, value] : settings) {
    if (const OwnName* own = FindOwnName(name)) {
      own->set(value, &options);
    } else {
      options.SetAdvancedOption(name, value);
    }
  }
}

}  // namespace zembra::cli
