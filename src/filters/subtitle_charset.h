// Whether a subtitle file can be read without naming its code page, and which code page
// probably reads it when not.
//
// The media libraries read a text subtitle as UTF-8 unless a code page is named (a UTF-16 file
// with a byte order mark is converted on the way in), and refuse the whole filter graph when
// the text is not valid UTF-8. Legacy subtitles, Chinese ones above all, are often GBK or Big5,
// so the subtitle dialog checks the file when it is chosen and proposes a code page. Code page
// names are iconv's, as the media libraries take them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::filters {

// How much of a subtitle file is looked at; files are rarely larger.
inline constexpr std::size_t kSubtitleSampleBytes = 1 << 20;

// The first kSubtitleSampleBytes of the file as the subtitle reader hands them on: text behind
// a UTF-16 byte order mark is turned into UTF-8 there. Empty when the file cannot be read.
std::string ReadSubtitleSample(const std::string& path);

// Whether `bytes` are valid UTF-8 (a sequence cut off at the end of the sample is taken as
// whole), which the media libraries read without a code page.
bool IsUtf8Text(std::string_view bytes);

// Whether iconv knows `code_page` and turns all of `bytes` into UTF-8 (a sequence cut off at
// the end of the sample is taken as whole).
bool DecodesAs(std::string_view bytes, const std::string& code_page);

// The code pages worth proposing for a user whose locale uses `locale_codeset` (as
// nl_langinfo(CODESET) names it): that one when it is not UTF-8, then GBK, BIG5 and CP1252.
std::vector<std::string> CodePageCandidates(std::string_view locale_codeset);

// The candidate that most probably reads `bytes`: the locale's own code page first when it
// decodes them, then, among those that decode them, the one the byte pattern points to (GB
// text pairs high bytes, Big5 text also pairs a high byte with an ASCII one, Western text has
// mostly single high bytes). Empty when none decodes them.
std::string ProposeCodePage(std::string_view bytes, std::span<const std::string> candidates);

// The current locale's code set (nl_langinfo(CODESET)).
std::string LocaleCodeset();

}  // namespace zembra::filters
