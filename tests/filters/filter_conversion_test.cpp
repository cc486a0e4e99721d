// Whole conversions through the engine with each filter: the picture changes where the filter
// puts its effect and nowhere else, read back with the independent ffmpeg and ffprobe tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/transcode_support.h"
#include "filters/av_filter.h"
#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::filters {
namespace {

using engine::ConversionResult;
using engine::ConvertOutcome;
using engine::RunConversion;
using engine::TAVConvertOptions;

constexpr std::int32_t kRed = 0x000000FF;  // 0x00BBGGRR
// SetUp asserts that both font paths exist, so each test in the fixture stops before converting
// anything when either font package is absent.
constexpr const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// "中文字幕测试" in UTF-8.
constexpr const char* kChineseLine =
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\xB9\x95\xE6\xB5\x8B\xE8\xAF\x95";

// Channels are kept as int so that differences such as p.r - q.r can go negative before std::abs.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// One decoded picture as 8-bit RGB.
struct Picture {
  // Width and height stay 0 and bytes stays empty when ReadPicture gets a non-positive size; bytes
  // is also cleared on a short read.
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;

  Rgb At(int x, int y) const {
    // Rows are stored top to bottom at 3 bytes per pixel, so with width 320 the pixel (2, 1)
    // starts at byte (1 * 320 + 2) * 3 = 966. There is no bounds check: callers must pass
    // coordinates inside the picture and a non-empty buffer.
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {bytes[at], bytes[at + 1], bytes[at + 2]};
  }
};

// The picture shown at 0.4 s of `file`, whose size is given, decoded by the ffmpeg tool.
Picture ReadPicture(const std::string& file, int width, int height) {
  Picture picture;
  // A size of zero, for example from a probe that found no stream, yields an empty picture, and
  // the comparison helpers treat that as a failure value.
  if (width <= 0 || height <= 0) return picture;
  picture.width = width;
  picture.height = height;
  // -ss placed before -i seeks in the input, so the single frame taken is the one at 0.4 s, which
  // is frame 10 at 25 fps. The path is wrapped in single quotes for the shell, and errors are
  // discarded.
  const std::string command = "ffmpeg -nostdin -v error -ss 0.4 -i '" + file +
                              "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  // The unique_ptr pairs popen with pclose, so the pipe is closed and the child process is reaped
  // on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  picture.bytes.resize(static_cast<std::size_t>(width) * height * 3);
  // One fread asks for exactly width * height * 3 bytes. If popen failed, the count is taken as 0.
  const std::size_t read =
      pipe ? std::fread(picture.bytes.data(), 1, picture.bytes.size(), pipe.get()) : 0;
  // A short read, from a wrong size or a decode error, empties the buffer so callers see "no
  // picture" rather than half a frame.
  if (read != picture.bytes.size()) picture.bytes.clear();
  return picture;
}

// Mean absolute difference per channel between `a` at (x, y) and `b` at where(x, y), over the
// rectangle of `a` given (the whole picture by default).
double Difference(const Picture& a, const Picture& b,
                  const std::function<std::pair<int, int>(int, int)>& where,
                  std::array<int, 4> area = {0, 0, -1, -1}) {
  // A missing picture gives a huge value, so any EXPECT_LT on the result fails.
  if (a.bytes.empty() || b.bytes.empty()) return 1e9;
  // The area is {left, top, right, bottom} with right and bottom exclusive, and -1 means the edge
  // of `a`. For example {106, 86, 174, 134} covers 68 x 48 pixels.
  const int right = area[2] < 0 ? a.width : area[2];
  const int bottom = area[3] < 0 ? a.height : area[3];
  double total = 0;
  int count = 0;
  for (int y = area[1]; y < bottom; ++y) {
    for (int x = area[0]; x < right; ++x) {
      // `where` maps a pixel of `a` to the pixel of `b` it should match, which lets flips and
      // rotations be checked against the unmoved reference.
      const auto [bx, by] = where(x, y);
      const Rgb p = a.At(x, y);
      const Rgb q = b.At(bx, by);
      total += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      // Each pixel adds three channel differences and a count of 3, so the result is a mean per
      // channel on the 0..255 scale.
      count += 3;
    }
  }
  // An empty rectangle counts as no difference.
  return count == 0 ? 0 : total / count;
}

// Identity mapping, used when `a` and `b` should match pixel for pixel.
std::pair<int, int> Same(int x, int y) { return {x, y}; }

// These thresholds fit solid fills such as the box outline; text edges blend with their
// surroundings and use IsReddish instead.
bool IsRed(const Rgb& p) { return p.r > 180 && p.g < 80 && p.b < 80; }
// Small letters with dark outlines, their colour shared by neighbours, are red in hue only.
bool IsReddish(const Rgb& p) { return p.r - std::max(p.g, p.b) > 50; }

// Pixels in the rectangle that turned reddish compared with `before`.
int NewRedPixels(const Picture& after, const Picture& before, std::array<int, 4> area) {
  // -1 for a missing picture makes every EXPECT_GT on the count fail.
  if (after.bytes.empty() || before.bytes.empty()) return -1;
  int count = 0;
  // Unlike Difference, the area here has no -1 default; right and bottom must be given and are
  // exclusive.
  for (int y = area[1]; y < area[3]; ++y) {
    for (int x = area[0]; x < area[2]; ++x) {
      // Pixels already reddish in `before`, such as red parts of the test pattern, are not
      // counted, so only the painted effect adds to the count.
      if (IsReddish(after.At(x, y)) && !IsReddish(before.At(x, y))) ++count;
    }
  }
  return count;
}

class FilterConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kZenHei)) << "fonts-wqy-zenhei is not installed";
    ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core is not installed";
    // The source string ends in '=' because MakeClip appends the size options directly after it.
    clip_ = MakeClip("in.mkv", "testsrc=");
  }

  // One second of the lavfi `source` (its name and options up to the size) at 320x240 with a tone,
  // lossless.
  std::string MakeClip(const std::string& name, const std::string& source) {
    // `source` is joined straight to "size=...", so it must end in '=' or ':'. For example
    // "color=c=0x808080:" becomes "color=c=0x808080:size=320x240:rate=25:duration=1", which gives
    // 25 frames. FFV1 and PCM keep the clip lossless.
    return testing::MakeMedia(folder_, name,
                              "-f lavfi -i " + source +
                                  "size=320x240:rate=25:duration=1 "
                                  "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                                  "-pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le");
  }

  // Converts `clip` (the test picture by default) with `filters`, lossless, and reads the
  // picture back.
  Picture Convert(const std::string& name, const std::string& filters, std::string clip = {}) {
    const std::string output = folder_.File(name);
    const ConversionResult result =
        RunConversion(clip.empty() ? clip_ : clip, output, [&](TAVConvertOptions& o) {
          // Lossless FFV1 output means any change in the picture comes from the filters and not
          // from compression. An empty filter string, as used by Reference, converts without
          // filtering.
          o.VideoOptions().SetEncoderVideoCodecName("ffv1");
          o.AudioOptions().SetEncoderAudioCodecName("pcm_s16le");
          o.FilterOptions().SetVideoFilters(filters);
        });
    // EXPECT rather than ASSERT lets the probe checks below still run and report, and the engine
    // log is printed to explain a failure.
    EXPECT_EQ(result.outcome, ConvertOutcome::kCompleted) << name << "\n"
                                                          << filters << "\n"
                                                          << result.Log();
    const testing::Probe probe(output);
    // 25 read frames is the whole one-second source at 25 fps, so a filter must neither drop nor
    // add frames. The audio stream must also survive filtering.
    EXPECT_EQ(probe.StreamNumber(0, "nb_read_frames"), 25) << name;
    EXPECT_EQ(probe.Find("audio"), 1) << name;
    // The size is read from the output rather than assumed, because rotation swaps width and
    // height.
    Picture picture = ReadPicture(output, static_cast<int>(probe.StreamNumber(0, "width")),
                                  static_cast<int>(probe.StreamNumber(0, "height")));
    EXPECT_FALSE(picture.bytes.empty()) << name << ": no picture could be read";
    return picture;
  }

  // The unfiltered conversion is made once per test and cached in reference_. It goes through the
  // same engine path as the filtered outputs, so both sides of each comparison are encoded the
  // same way.
  const Picture& Reference() {
    if (reference_.bytes.empty()) {
      reference_ = Convert("reference.mkv", "");
      // Both later checks on the size rely on the unfiltered output keeping the source's 320 x
      // 240.
      EXPECT_EQ(reference_.width, 320);
      EXPECT_EQ(reference_.height, 240);
    }
    return reference_;
  }

  // The fold expression moves each argument into the list in the order given, and that order is
  // the order of the filter chain.
  template <typename... Filters>
  static std::string Graph(Filters... filters) {
    TAVFilterList list;
    (list.push_back(std::move(filters)), ...);
    return BuildFilterGraph(list);
  }
  static std::unique_ptr<TAVFilter> Standard(const std::function<void(TVideoStdFilter&)>& set) {
    auto filter = std::make_unique<TVideoStdFilter>();
    set(*filter);
    return filter;
  }
  // The font colour is always kRed, so NewRedPixels can find the letters on any background.
  static std::unique_ptr<TAVFilter> Subtitle(const std::string& file, const std::string& font,
                                             const std::string& code_page) {
    auto filter = std::make_unique<TSubtitleFilter>();
    filter->SetSubtitleFile(file);
    filter->SetFontFile(font);
    filter->SetCodePage(code_page);
    filter->SetFontColor(kRed);
    return filter;
  }
  std::string SubtitleFile(const std::string& name, const std::string& text,
                           const char* encoding = nullptr) {
    // The single cue runs from 0 to 5 s and so covers the whole one-second clip.
    const std::string utf8 = testing::WriteTextFile(
        folder_, name + ".utf8.srt", "1\n00:00:00,000 --> 00:00:05,000\n" + text + "\n\n");
    // Without an encoding the UTF-8 file itself is used.
    if (encoding == nullptr) return utf8;
    const std::string converted = folder_.File(name + ".srt");
    // iconv runs through the shell, and a non-zero exit, for example from an unknown encoding,
    // fails the test.
    const std::string command =
        std::string("iconv -f UTF-8 -t ") + encoding + " '" + utf8 + "' > '" + converted + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return converted;
  }

  // Each test gets its own folder, so file names such as "gbk" can repeat across tests.
  testing::TempFolder folder_;
  std::string clip_;
  Picture reference_;
};

TEST_F(FilterConversionTest, FlipsAndRotationMoveThePicture) {
  const int w = Reference().width;
  const int h = Reference().height;
  // `source` maps an output pixel to the reference pixel it must equal, and `wrong` maps it to a
  // likely mistaken placement (unmoved, or turned the other way), which must differ clearly.
  struct Case {
    const char* what;
    std::function<void(TVideoStdFilter&)> set;
    int width;
    int height;
    std::function<std::pair<int, int>(int, int)> source;  // where a pixel came from
    double source_limit;
    std::function<std::pair<int, int>(int, int)> wrong;  // where it did not come from
  };
  const Case cases[] = {
      {"vertical flip", [](TVideoStdFilter& f) { f.SetVerticalFilp(true); }, w, h,
       [h](int x, int y) {
         // With h = 240, output row 0 comes from reference row 239.
         return std::pair{x, h - 1 - y};
       },
       1.0, Same},
      {"horizontal flip", [](TVideoStdFilter& f) { f.SetHorizontalFilip(true); }, w, h,
       [w](int x, int y) {
         return std::pair{w - 1 - x, y};
       },
       1.0, Same},
      {"rotate 90 clockwise swaps the size",
       [](TVideoStdFilter& f) {
         f.SetRotate(true);
         f.SetDegree(90);
       },
       h, w,
       [h](int x, int y) {
         // The output is h wide and w tall, and output (x, y) comes from reference (y, h - 1 - x).
         // So output (0, 0) takes reference (0, 239): the bottom-left corner turns to the top
         // left, as a clockwise quarter turn does.
         return std::pair{y, h - 1 - x};
       },
       1.0,
       [w](int x, int y) {
         // This is the anticlockwise mapping. A picture that turned the wrong way would pass this
         // check and fail the one above.
         return std::pair{w - 1 - y, x};
       }},
  };
  for (const Case& c : cases) {
    const Picture picture = Convert(std::string(c.what) + ".mkv", Graph(Standard(c.set)));
    ASSERT_EQ(picture.width, c.width) << c.what;
    ASSERT_EQ(picture.height, c.height) << c.what;
    // Under 1.0 per channel on average means the pixels landed where the mapping says.
    EXPECT_LT(Difference(picture, Reference(), c.source), c.source_limit) << c.what;
    // Above 20 shows that the picture really moved and was not left as it was.
    EXPECT_GT(Difference(picture, Reference(), c.wrong), 20) << c.what;
  }
}

TEST_F(FilterConversionTest, NegateAndBoxPaintThePicture) {
  const int w = Reference().width;
  const int h = Reference().height;
  // Negation turns every colour to its opposite.
  const Picture negated =
      Convert("negate.mkv", Graph(Standard([](TVideoStdFilter& f) { f.SetNegate(true); })));
  double total = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb p = negated.At(x, y);
      const Rgb q = Reference().At(x, y);
      // A colour and its negation add up to 255 in each channel, so each term is the distance from
      // that sum.
      total += std::abs(p.r + q.r - 255) + std::abs(p.g + q.g - 255) + std::abs(p.b + q.b - 255);
    }
  }
  // The mean distance from 255 per channel over the whole picture must stay below 12.
  EXPECT_LT(total / (w * h * 3), 12) << "negate";

  // A red outline around the box, the picture untouched inside and outside it.
  const Picture boxed = Convert("box.mkv", Graph(Standard([](TVideoStdFilter& f) {
                                  f.SetDrawBox(true);
                                  // The box spans x 100..179 and y 80..139.
                                  f.SetBX(100);
                                  f.SetBY(80);
                                  f.SetBWidth(80);
                                  f.SetBHeight(60);
                                  f.SetBColor("Red");
                                })));
  // One point on each side of the outline: left near x 100, top near y 80, right near x 179 and
  // bottom near y 139.
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{101, 110}, {140, 81}, {178, 110}, {140, 138}}) {
    const Rgb p = boxed.At(x, y);
    EXPECT_TRUE(IsRed(p)) << x << "," << y << " is " << p.r << "," << p.g << "," << p.b;
  }
  // The inside area keeps 6 pixels from every side of the box, so the outline itself is left out
  // of the comparison.
  EXPECT_LT(Difference(boxed, Reference(), Same, {106, 86, 174, 134}), 1.0) << "inside the box";
  // The strip stops at x 96, four columns short of the box's left side.
  EXPECT_LT(Difference(boxed, Reference(), Same, {0, 0, 96, 240}), 1.0) << "left of the box";
}

TEST_F(FilterConversionTest, LogoAndTextPaintWhereTheyArePlaced) {
  // A green picture, 40x30, put at 200,150.
  const std::string logo = testing::MakeMedia(
      folder_, "logo.png", "-f lavfi -i color=c=0x00FF00:size=40x30 -frames:v 1 -update 1");
  auto logo_filter = std::make_unique<TLogoFilter>();
  logo_filter->SetLogoFile(logo);
  logo_filter->SetX(200);
  logo_filter->SetY(150);
  const Picture with_logo = Convert("logo.mkv", Graph(std::move(logo_filter)));
  // Samples every 5 pixels from 2 pixels inside the logo's edges, from x 202 to 237 and y 152 to
  // 177.
  for (int y = 152; y < 178; y += 5) {
    for (int x = 202; x < 238; x += 5) {
      const Rgb p = with_logo.At(x, y);
      EXPECT_TRUE(p.g > 200 && p.r < 60 && p.b < 60)
          << x << "," << y << " is " << p.r << "," << p.g << "," << p.b;
    }
  }
  // Rows 0..144 end 5 rows above the logo's top at 150.
  EXPECT_LT(Difference(with_logo, Reference(), Same, {0, 0, 320, 145}), 1.0) << "above the logo";

  // Two lines of red text, Latin and Chinese, at 10,10 in a 40-pixel font.
  auto text = std::make_unique<TOverlayTextFilter>();
  // The \r\n separators are turned into drawtext line breaks, as the graph texts in
  // filter_text_test show.
  text->SetText(std::string("Zembra\r\n") + kChineseLine + "\r\n");
  text->SetFontFile(kZenHei);
  text->SetFontSize(40);
  text->SetX(10);
  text->SetY(10);
  text->SetFontColor(kRed);
  text->SetBgColor(0x00FF0000);
  const Picture with_text = Convert("text.mkv", Graph(std::move(text)));
  // The first line is looked for in rows 10..49 and the second in rows 55..99. Each needs more
  // than 300 pixels that newly turned reddish.
  EXPECT_GT(NewRedPixels(with_text, Reference(), {10, 10, 320, 50}), 300) << "first line";
  EXPECT_GT(NewRedPixels(with_text, Reference(), {10, 55, 320, 100}), 300) << "second line";
  // Rows 130 and below must stay as they were, so the text went only where it was placed.
  EXPECT_LT(Difference(with_text, Reference(), Same, {0, 130, 320, 240}), 1.0) << "below the text";
}

TEST_F(FilterConversionTest, SubtitlesShowChineseTextInEitherEncodingAndTheChosenFont) {
  // Subtitles sit at the bottom centre; a grey picture shows them plainly.
  const std::string grey = MakeClip("grey.mkv", "color=c=0x808080:");
  const std::string utf8 = SubtitleFile("utf8", kChineseLine);
  const std::string gbk = SubtitleFile("gbk", kChineseLine, "GBK");
  const std::array<int, 4> upper_part = {0, 0, 320, 160};
  // The bottom third, rows 160..239, is where the subtitle is expected.
  const std::array<int, 4> lower_part = {0, 160, 320, 240};
  // The grey clip converted without filters is the baseline for the subtitle pictures.
  const Picture plain = Convert("grey-plain.mkv", "", grey);

  const Picture from_utf8 = Convert("utf8.mkv", Graph(Subtitle(utf8, kZenHei, "")), grey);
  EXPECT_GT(NewRedPixels(from_utf8, plain, lower_part), 100);
  // A limit of 0.01 allows almost no change above row 160.
  EXPECT_LT(Difference(from_utf8, plain, Same, upper_part), 0.01);

  // The same text from the GBK file looks the same once its code page is given.
  const Picture from_gbk = Convert("gbk.mkv", Graph(Subtitle(gbk, kZenHei, "GBK")), grey);
  // Nearly identical pixels show that the GBK bytes were decoded to the same text as the UTF-8
  // file.
  EXPECT_LT(Difference(from_gbk, from_utf8, Same), 0.01);

  // The font file decides the letters' shapes.
  const std::string latin = SubtitleFile("latin", "Zembra WWW 123");
  const Picture in_zenhei = Convert("zenhei.mkv", Graph(Subtitle(latin, kZenHei, "")), grey);
  const Picture in_dejavu = Convert("dejavu.mkv", Graph(Subtitle(latin, kDejaVu, "")), grey);
  EXPECT_GT(NewRedPixels(in_zenhei, plain, lower_part), 100);
  EXPECT_GT(NewRedPixels(in_dejavu, plain, lower_part), 100);
  // Both fonts draw red letters in the same place, so a difference over 1.0 comes from the
  // letters' shapes.
  EXPECT_GT(Difference(in_zenhei, in_dejavu, Same, lower_part), 1.0);
}

TEST_F(FilterConversionTest, SubtitlesKeepTheSourcesTimeWhenTheConversionStartsLater) {
  // A subtitle shown from 2 s to 3 s of a 4 s source, converted from 2 s on: it is on screen.
  const std::string grey = testing::MakeMedia(
      folder_, "grey4.mkv",
      "-f lavfi -i color=c=0x808080:size=320x240:rate=25:duration=4 -pix_fmt yuv420p -c:v ffv1");
  const std::string timed = testing::WriteTextFile(
      folder_, "timed.srt", "1\n00:00:02,000 --> 00:00:03,000\nZembra WWW\n\n");
  const std::array<int, 4> lower_part = {0, 160, 320, 240};
  Picture pictures[2];
  for (int shown = 0; shown < 2; ++shown) {
    const std::string output = folder_.File("from2-" + std::to_string(shown) + ".mkv");
    const ConversionResult result = RunConversion(grey, output, [&](TAVConvertOptions& o) {
      o.VideoOptions().SetEncoderVideoCodecName("ffv1");
      // Times are in microseconds: the conversion starts at 2 s of the source and keeps 1 s.
      o.SetStartTime(2000000);
      o.SetRecordingTime(1000000);
      // Pass 0 converts without filters as the baseline; pass 1 adds the subtitle.
      if (shown == 1) o.FilterOptions().SetVideoFilters(Graph(Subtitle(timed, kDejaVu, "")));
    });
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
    // ReadPicture takes the frame at 0.4 s of the output, which is 2.4 s of the source and inside
    // the 2..3 s cue. If the cue were timed from the output's start instead, it would not show
    // yet.
    pictures[shown] = ReadPicture(output, 320, 240);
    ASSERT_FALSE(pictures[shown].bytes.empty());
  }
  // Red appearing only in the filtered pass shows that the cue kept the source's time.
  EXPECT_GT(NewRedPixels(pictures[1], pictures[0], lower_part), 100);
}

TEST_F(FilterConversionTest, AGbkFileReadAsUtf8IsRefusedWithTheReason) {
  const std::string gbk = SubtitleFile("gbk", kChineseLine, "GBK");
  const ConversionResult result =
      RunConversion(clip_, folder_.File("out.mkv"), [&](TAVConvertOptions& o) {
        // An empty code page makes the subtitle file be read as UTF-8, which GBK bytes are not.
        o.FilterOptions().SetVideoFilters(Graph(Subtitle(gbk, kZenHei, "")));
      });
  EXPECT_EQ(result.outcome, ConvertOutcome::kFailed);
  EXPECT_NE(result.Log().find("Invalid UTF-8 in decoded subtitles text"), std::string::npos)
      << result.Log();
  // Exactly one error box is expected, and rfind(prefix, 0) == 0 checks that it starts with the
  // given text.
  ASSERT_EQ(result.error_boxes.size(), 1U);
  EXPECT_EQ(result.error_boxes[0].rfind(
                "Error opening filters!: Invalid data found when processing input:", 0),
            0U)
      << result.error_boxes[0];
}

TEST_F(FilterConversionTest, AllFourKindsInOneConversion) {
  // Without SetX and SetY the logo stays at the defaults, which the properties test shows are
  // zero, so it sits in the top-left corner.
  const std::string logo = testing::MakeMedia(
      folder_, "logo.png", "-f lavfi -i color=c=0x00FF00:size=40x30 -frames:v 1 -update 1");
  auto logo_filter = std::make_unique<TLogoFilter>();
  logo_filter->SetLogoFile(logo);
  auto text = std::make_unique<TOverlayTextFilter>();
  text->SetText("Zembra");
  text->SetFontFile(kDejaVu);
  text->SetFontSize(30);
  text->SetX(60);
  text->SetFontColor(kRed);
  // The list order is logo, text, subtitle, then rotation. The quarter turn comes last, so it
  // turns everything the earlier filters painted.
  const Picture picture =
      Convert("all.mkv", Graph(std::move(logo_filter), std::move(text),
                               Subtitle(SubtitleFile("all", kChineseLine), kZenHei, ""),
                               Standard([](TVideoStdFilter& f) {
                                 f.SetRotate(true);
                                 f.SetDegree(90);
                               })));
  // The 320 x 240 picture turned a quarter is 240 wide and 320 tall.
  ASSERT_EQ(picture.width, 240);
  ASSERT_EQ(picture.height, 320);
  // The logo was at the top left before the turn, so it is at the top right now.
  const Rgb corner = picture.At(220, 15);
  EXPECT_TRUE(corner.g > 200 && corner.r < 60 && corner.b < 60)
      << corner.r << "," << corner.g << "," << corner.b;
}

}  // namespace
}  // namespace zembra::filters
