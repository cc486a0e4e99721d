#include "filters/subtitle_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>

namespace zembra::filters {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

constexpr std::array<const char*, 3> kGenericCandidates = {"GBK", "BIG5", "CP1252"};

bool IsGenericCandidate(std::string_view name) {
  return std::any_of(kGenericCandidates.begin(), kGenericCandidates.end(),
                     [&](const char* generic) { return SameName(name, generic); });
}

bool IsUtf8Name(std::string_view name) { return SameName(name, "UTF-8") || SameName(name, "utf8"); }

// The length of the UTF-8 sequence starting at `at`: 0 when it is invalid, -1 when it is cut
// off by the end of `bytes`.
int Utf8SequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return -1;
    const unsigned next = byte(at + i);
    const unsigned min = i == 1 ? low : 0x80;
    const unsigned max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
  }
  return length;
}

// Converts `bytes` from `code_page` to UTF-8 into `output` (when given); false when iconv does
// not know the code page or meets a byte sequence it does not hold. A sequence cut off at the
// end is taken as whole and left out.
bool Convert(std::string_view bytes, const char* code_page, std::string* output) {
  iconv_t converter = iconv_open("UTF-8", code_page);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input(bytes);
  char* in = input.data();
  std::size_t in_left = input.size();
  std::array<char, 4096> buffer;
  bool converted = true;
  for (;;) {
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    const int error = errno;
    if (output != nullptr) output->append(buffer.data(), buffer.size() - out_left);
    if (result != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) continue;
    // EINVAL: the sample ends inside a character.
    converted = error == EINVAL;
    break;
  }
  iconv_close(converter);
  return converted;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = Utf8SequenceLength(bytes, at);
    if (length == 0) return false;
    if (length < 0) return true;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

// High bytes taken pairwise, as a double-byte code page reads them: how many pairs there are,
// and how many of them end in a byte of the ASCII range.
struct PairShape {
  int pairs = 0;
  int ascii_trails = 0;
};

PairShape ShapeOfPairs(std::string_view bytes) {
  PairShape shape;
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) < 0x81) continue;
    ++shape.pairs;
    if (static_cast<unsigned char>(bytes[at + 1]) < 0x80) ++shape.ascii_trails;
    ++at;
  }
  return shape;
}

}  // namespace

std::string ReadSubtitleSample(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string sample(kSubtitleSampleBytes, '\0');
  file.read(sample.data(), static_cast<std::streamsize>(sample.size()));
  sample.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  if (sample.starts_with("\xFF\xFE") || sample.starts_with("\xFE\xFF")) {
    std::string text;
    // "UTF-16" reads the byte order mark and leaves it out.
    Convert(sample, "UTF-16", &text);
    return text;
  }
  return sample;
}

bool IsUtf8Text(std::string_view bytes) { return IsUtf8(bytes); }

bool DecodesAs(std::string_view bytes, const std::string& code_page) {
  return !code_page.empty() && Convert(bytes, code_page.c_str(), nullptr);
}

std::vector<std::string> CodePageCandidates(std::string_view locale_codeset) {
  std::vector<std::string> candidates;
  if (!locale_codeset.empty() && !IsUtf8Name(locale_codeset) &&
      !SameName(locale_codeset, "ANSI_X3.4-1968")) {
    candidates.emplace_back(locale_codeset);
  }
  for (const char* name : kGenericCandidates) {
    if (candidates.empty() || !SameName(candidates.front(), name)) candidates.emplace_back(name);
  }
  return candidates;
}

std::string ProposeCodePage(std::string_view bytes, std::span<const std::string> candidates) {
  if (candidates.empty()) return {};
  std::vector<std::string> order(candidates.begin(), candidates.end());
  const PairShape shape = ShapeOfPairs(bytes);
  if (shape.pairs > 0) {
    // GB2312 text pairs two high bytes; Big5's commonest characters pair a high byte with an
    // ASCII one nearly half the time; in Western text nearly every high byte stands alone.
    const double ascii_share = static_cast<double>(shape.ascii_trails) / shape.pairs;
    const char* likely = ascii_share < 0.1 ? "GBK" : ascii_share < 0.8 ? "BIG5" : "CP1252";
    // The locale's own code page, when it is listed, keeps the first place.
    const auto from = order.begin() + (IsGenericCandidate(order.front()) ? 0 : 1);
    const auto it = std::find_if(from, order.end(),
                                 [&](const std::string& name) { return SameName(name, likely); });
    if (it != order.end()) std::rotate(from, it, it + 1);
  }
  for (const std::string& code_page : order) {
    if (DecodesAs(bytes, code_page)) return code_page;
  }
  return {};
}

std::string LocaleCodeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr ? codeset : "";
}

}  // namespace zembra::filters
