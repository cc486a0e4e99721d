// What the output keeps of the source beyond codecs and sizes: the picture turned as the display
// matrix says, the colour range and description, the shape of the picture at a forced size, the
// file's tags and its cover art. Checked by what ffprobe reads and the pixels the ffmpeg tool
// decodes back.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/transcode_support.h"
#include "media/media_loader.h"
#include "support/media_fixtures.h"
#include "support/probe.h"

namespace zembra::engine {
namespace {

class FidelityTest : public ::testing::Test {
 protected:
  // Each test gets a fresh TempFolder for its sources and outputs, and media::LoadMediaLibraries
  // runs before the test body, so every RunConversion and Probe call comes after it.
  void SetUp() override { media::LoadMediaLibraries(); }
  testing::TempFolder folder;
};

// Runs `command` through the shell with popen and collects its standard output. It reads in
// 4096-byte chunks until fread returns 0. If popen fails, it returns an empty string. The
// unique_ptr deleter calls pclose, which also waits for the command. The exit status is thrown
// away, so a failing command shows only as short or empty text, which callers catch through their
// size or key checks.
std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  if (!pipe) return text;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, read);
  return text;
}

// "key=value" lines of ffprobe's `entries` for the first video stream (`select` "v:0") or the
// format, keys in lower case, one value per key (the last one wins).
std::map<std::string, std::string> ProbeEntries(const std::string& file, const std::string& entries,
                                                const std::string& select = "v:0") {
  // An empty `select` drops -select_streams, so ffprobe prints format-level entries instead of the
  // first video stream's. Standard error is merged in, so error lines reach the parser too. Paths
  // go inside single quotes, so a file name must not contain one.
  const std::string text =
      CommandOutput("ffprobe -v error " + (select.empty() ? "" : "-select_streams " + select) +
                    " -show_entries " + entries + " -of default=nw=1 '" + file + "' 2>&1");
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  // Splits on '\n'. A last line without a newline still counts, because `end` falls back to the
  // text size. For example, "width=96\nheight=48" gives {width: 96, height: 48}.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Lines without '=' are skipped. Only the first '=' splits, so a value that itself contains
    // '=' is kept whole.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      // Containers spell tag names in their own case.
      std::string key = line.substr(0, equals);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A repeated key overwrites the earlier one. For example, two side-data entries both
      // printing side_data_type leave one map entry.
      values[key] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  return values;
}

// The luma plane of the first picture, decoded without turning it by any display matrix.
std::vector<std::uint8_t> FirstLuma(const std::string& file) {
  // -noautorotate keeps the stored orientation, so the pixels show what the encoder wrote. The
  // gray format gives one byte per pixel, so one frame is exactly width*height bytes.
  const std::string text = CommandOutput("ffmpeg -nostdin -v error -noautorotate -i '" + file +
                                         "' -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The luma plane of the first picture in the decoder's own pixel format (no range conversion).
std::vector<std::uint8_t> NativeLuma(const std::string& file, int width, int height) {
  // Without -pix_fmt the frame comes out in the decoder's format. For an 8-bit planar YUV format
  // the luma plane comes first, so the first width*height bytes are luma at their written code
  // values. A short output is returned short, and callers assert on its size.
  const std::string text = CommandOutput("ffmpeg -nostdin -v error -i '" + file +
                                         "' -frames:v 1 -f rawvideo - 2>/dev/null");
  return std::vector<std::uint8_t>(
      text.begin(), text.begin() + std::min<std::size_t>(text.size(), width * height));
}

// The corner of a `width` x `height` luma plane that is bright, "none" or "several".
std::string BrightCorner(const std::vector<std::uint8_t>& luma, int width, int height) {
  struct Corner {
    const char* name;
    int x;
    int y;
  };
  // Each probe is an 8x8 block set 4 pixels in from its edges. For 96x48, top-right spans x 84..91
  // and y 4..11. The planes must be at least 16 pixels each way, since nothing checks the bounds.
  const Corner corners[] = {{"top-left", 4, 4},
                            {"top-right", width - 12, 4},
                            {"bottom-left", 4, height - 12},
                            {"bottom-right", width - 12, height - 12}};
  std::string found = "none";
  for (const Corner& corner : corners) {
    int sum = 0;
    for (int y = corner.y; y < corner.y + 8; ++y) {
      for (int x = corner.x; x < corner.x + 8; ++x) sum += luma[y * width + x];
    }
    // A block counts as bright when its mean is above 128. A 16x16 white box at a corner covers
    // the whole 4..11 block, giving a mean of 255. A second bright corner turns the answer into
    // "several".
    if (sum / 64 > 128) found = found == "none" ? corner.name : "several";
  }
  return found;
}

// A copy of the MP4 `source` whose (only) track shows its pictures through the display matrix
// [a b; c d], entries in units of 1.
std::string WithDisplayMatrix(const testing::TempFolder& folder, const std::string& source,
                              const std::string& name, int a, int b, int c, int d) {
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(source);
  const std::string text(bytes.begin(), bytes.end());
  // The first occurrence of the four bytes "tkhd" anywhere in the file is taken as the track
  // header box. That holds for the single-track files made here.
  const std::size_t box = text.find("tkhd");
  EXPECT_NE(box, std::string::npos) << source;
  // Version and flags, the times, track and duration (wider in version 1), then reserved
  // words, layer, group and volume before the matrix.
  std::size_t at = box + 4 + (bytes[box + 4] == 1 ? 36 : 24) + 16;
  // The matrix is stored as a b u c d v x y w. The first eight values are 16.16 fixed point, so 1
  // becomes 65536 and -1 becomes 0xFFFF0000. The last value is 2.30, so 1<<30 stands for 1.0. The
  // translation values x and y stay 0.
  const std::int32_t matrix[9] = {a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, 0, 0, 1 << 30};
  for (const std::int32_t value : matrix) {
    // Writes each value big-endian. Going through uint32_t keeps negative entries in two's
    // complement.
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes[at++] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
    }
  }
  const std::string path = folder.File(name);
  // Only the 36 matrix bytes change; the file keeps its size and every other offset.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Width times pixel aspect over height, with an unknown pixel aspect counted as square.
double DisplayAspect(const std::string& file) {
  // For example, 640x480 with sample_aspect_ratio 4:3 gives 640*4/3/480 ≈ 1.778, which is 16:9.
  const auto values = ProbeEntries(file, "stream=width,height,sample_aspect_ratio");
  const double width = std::stod(values.at("width"));
  const double height = std::stod(values.at("height"));
  double pixel = 1;
  const std::string sar =
      values.count("sample_aspect_ratio") ? values.at("sample_aspect_ratio") : "";
  const std::size_t colon = sar.find(':');
  // "N/A" has no colon, and "0:1" has a zero numerator. Both leave the pixel aspect at 1, so they
  // count as square.
  if (colon != std::string::npos && std::stod(sar.substr(0, colon)) > 0) {
    pixel = std::stod(sar.substr(0, colon)) / std::stod(sar.substr(colon + 1));
  }
  return width * pixel / height;
}

TEST_F(FidelityTest, PicturesComeOutAsTheDisplayMatrixShowsThem) {
  // Black, with a white box in the stored picture's top-left corner.
  const std::string stored = testing::MakeMedia(
      folder, "stored.mp4",
      "-f lavfi -i color=c=black:s=96x48:r=25:d=1,drawbox=x=0:y=0:w=16:h=16:color=white:t=fill "
      "-pix_fmt yuv420p -c:v libx264 -movflags +faststart");
  struct Row {
    const char* what;
    int a, b, c, d;
    int width, height;
    const char* corner;  // where the box is seen
  };
  // Each row's width and height is the picture as displayed, swapped for quarter turns. Its corner
  // is where the stored top-left box lands after the turn.
  const Row rows[] = {
      {"as stored", 1, 0, 0, 1, 96, 48, "top-left"},
      {"quarter turn counterclockwise", 0, -1, 1, 0, 48, 96, "bottom-left"},
      {"quarter turn clockwise", 0, 1, -1, 0, 48, 96, "top-right"},
      {"half turn", -1, 0, 0, -1, 96, 48, "bottom-right"},
      {"mirrored", -1, 0, 0, 1, 96, 48, "top-right"},
      {"upside down mirror", 1, 0, 0, -1, 96, 48, "bottom-left"},
      {"transposed", 0, 1, 1, 0, 48, 96, "top-left"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "matrix" + std::to_string(n++);
    const std::string source =
        WithDisplayMatrix(folder, stored, name + ".mp4", row.a, row.b, row.c, row.d);
    const std::string output = folder.File(name + "-out.mp4");
    // Default options: the conversion must apply the matrix itself rather than carry it over.
    const ConversionResult result = RunConversion(source, output);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << row.what << "\n" << result.Log();
    const testing::Probe probe(output, false);
    ASSERT_EQ(probe.StreamNumber(0, "width"), row.width) << row.what;
    ASSERT_EQ(probe.StreamNumber(0, "height"), row.height) << row.what;
    const std::vector<std::uint8_t> luma = FirstLuma(output);
    ASSERT_EQ(luma.size(), static_cast<std::size_t>(row.width * row.height)) << row.what;
    // FirstLuma decodes without autorotation. So the box can only reach the expected corner if the
    // turn was baked into the pixels.
    EXPECT_EQ(BrightCorner(luma, row.width, row.height), row.corner) << row.what;
    // The turn is in the pixels now; the file says nothing more about it.
    const auto side_data = ProbeEntries(output, "stream_side_data=side_data_type");
    EXPECT_EQ(side_data.count("side_data_type"), 0U) << row.what;
  }

  // A copied stream keeps its pictures as stored and the matrix that turns them.
  const std::string turned = folder.File("matrix1.mp4");
  const std::string copy = folder.File("copy.mp4");
  // matrix1.mp4 is the quarter-turn-counterclockwise copy from the loop above, which ffprobe
  // reports as rotation 90.
  const ConversionResult copied = RunConversion(
      turned, copy, [](TAVConvertOptions& o) { o.VideoOptions().SetVideoStreamCopy(true); });
  ASSERT_EQ(copied.outcome, ConvertOutcome::kCompleted) << copied.Log();
  const auto kept = ProbeEntries(copy, "stream=width,height:stream_side_data=rotation");
  EXPECT_EQ(kept.at("width"), "96");
  EXPECT_EQ(kept.at("height"), "48");
  // The source is checked first, so the copy's "90" is known to have come from it.
  EXPECT_EQ(ProbeEntries(turned, "stream_side_data=rotation").at("rotation"), "90");
  // A copy that lost the matrix reads "none" here rather than failing on a missing key.
  EXPECT_EQ(kept.count("rotation") ? kept.at("rotation") : "none", "90");
}

TEST_F(FidelityTest, AForcedSizeKeepsTheShapeTheSourceIsSeenIn) {
  const std::string wide = testing::MakeMedia(
      folder, "wide.mp4", "-f lavfi -i testsrc=s=320x180:r=25:d=1 -pix_fmt yuv420p -c:v libx264");
  // No pixel aspect at all: counted as square.
  const std::string square = testing::MakeMedia(
      folder, "square.mp4",
      "-f lavfi -i testsrc=s=48x48:r=25:d=1 -vf setsar=0 -pix_fmt yuv420p -c:v libx264 "
      "-movflags +faststart");
  // Confirms that setsar=0 left no pixel aspect, so the "counted as square" rows really test the
  // unknown case.
  ASSERT_EQ(ProbeEntries(square, "stream=sample_aspect_ratio").at("sample_aspect_ratio"), "N/A");
  // 0,1,-1,0 is the quarter turn clockwise of the previous test. The stored 320x180 is seen as
  // 180x320, which is why its row expects 9:16.
  const std::string upright =
      WithDisplayMatrix(folder,
                        testing::MakeMedia(folder, "stored.mp4",
                                           "-f lavfi -i testsrc=s=320x180:r=25:d=1 "
                                           "-pix_fmt yuv420p -c:v libx264 -movflags "
                                           "+faststart"),
                        "turned.mp4", 0, 1, -1, 0);
  // An `aspect` of 0 is what rows pass when they choose no display aspect.
  auto forced = [](int width, int height, float aspect = 0) {
    return [=](TAVConvertOptions& o) {
      o.VideoOptions().SetFrameWidth(width);
      o.VideoOptions().SetFrameHeight(height);
      o.VideoOptions().SetFrameAspectRatio(aspect);
    };
  };
  struct Row {
    const char* what;
    std::string input;
    std::function<void(TAVConvertOptions&)> set_up;
    double aspect;
  };
  const Row rows[] = {
      {"16:9 at 640x480", wide, forced(640, 480), 16.0 / 9.0},
      {"square without pixel aspect at 640x480", square, forced(640, 480), 1.0},
      {"square at its own size", square, nullptr, 1.0},
      {"a chosen display aspect wins", wide, forced(640, 480, 4.0F / 3.0F), 4.0 / 3.0},
      {"turned to stand, at 640x480", upright, forced(640, 480), 9.0 / 16.0},
      {"DVD size", wide, forced(720, 480), 16.0 / 9.0},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string output = folder.File("aspect" + std::to_string(n++) + ".mp4");
    const ConversionResult result = RunConversion(row.input, output, row.set_up);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << row.what << "\n" << result.Log();
    // The output may use any size and pixel aspect, as long as their product matches within 1%.
    // For example, the DVD row at 720x480 needs a pixel aspect near 32:27: 720*32/27/480 ≈ 1.778.
    EXPECT_NEAR(DisplayAspect(output) / row.aspect, 1.0, 0.01) << row.what;
  }
}

TEST_F(FidelityTest, ColourRangeAndDescriptionReachTheOutput) {
  // Black, white and red stripes described as BT.709: full range in a codec without a range of
  // its own (the container flags it) and in H.264, and limited range.
  const std::string picture =
      "-f lavfi -i color=c=black:s=96x64:r=25:d=1,format=rgb24,"
      "drawbox=x=32:y=0:w=32:h=64:color=white:t=fill,drawbox=x=64:y=0:w=32:h=64:color=red:t=fill ";
  const std::string bt709 = " -colorspace bt709 -color_primaries bt709 -color_trc bt709 ";
  const std::string full_ffv1 = testing::MakeMedia(
      folder, "full.mkv",
      picture + "-vf scale=out_range=full:out_color_matrix=bt709,format=yuv420p -color_range pc" +
          bt709 + "-c:v ffv1");
  const std::string full_h264 = testing::MakeMedia(
      folder, "full.mp4",
      picture + "-vf scale=out_range=full:out_color_matrix=bt709,format=yuv420p -color_range pc" +
          bt709 + "-c:v libx264 -qp 0");
  const std::string limited = testing::MakeMedia(
      folder, "limited.mp4",
      picture + "-vf scale=out_range=tv:out_color_matrix=bt709,format=yuv420p -color_range tv" +
          bt709 + "-c:v libx264 -qp 0");
  // The source is checked before the rows rely on it being full-range yuv420p.
  const auto source = ProbeEntries(full_ffv1, "stream=pix_fmt,color_range");
  ASSERT_EQ(source.at("pix_fmt"), "yuv420p");
  ASSERT_EQ(source.at("color_range"), "pc");

  // The filters default to "". Rows that need no filter of their own still pass through
  // SetVideoFilters with an empty string.
  auto encoder = [](const char* name, const char* filters = "") {
    return [=](TAVConvertOptions& o) {
      o.VideoOptions().SetEncoderVideoCodecName(name);
      o.FilterOptions().SetVideoFilters(filters);
    };
  };
  // Luma of black, white and red as written: full or limited range, BT.709 or the BT.601
  // matrix JPEG pictures are read with.
  struct Luma {
    int black, white, red;
  };
  // Red's luma is its matrix weight times the range span. Full BT.709: 0.2126*255 ≈ 54. Limited
  // BT.709: 16 + 0.2126*219 ≈ 63. Full BT.601: 0.299*255 ≈ 76.
  constexpr Luma kFull709{0, 255, 54};
  constexpr Luma kLimited709{16, 235, 63};
  constexpr Luma kFull601{0, 255, 76};
  struct Row {
    const char* what;
    std::string input;
    const char* output;
    std::function<void(TAVConvertOptions&)> set_up;
    const char* range;
    const char* matrix;
    Luma luma;
  };
  // The MPEG-4 row expects limited range. The MJPEG rows expect full range with the bt470bg
  // matrix, even from a limited source, so their luma is kFull601.
  const Row rows[] = {
      {"full range yuv420p to H.264", full_ffv1, "ffv1-h264.mp4", nullptr, "pc", "bt709", kFull709},
      {"full range H.264 to H.264", full_h264, "h264-h264.mkv", nullptr, "pc", "bt709", kFull709},
      {"full range through a user's filter", full_ffv1, "ffv1-444-h264.mp4",
       encoder("libx264", "format=yuv444p"), "pc", "bt709", kFull709},
      {"full range resized", full_ffv1, "full-resized.mp4",
       [](TAVConvertOptions& o) {
         o.VideoOptions().SetFrameWidth(192);
         o.VideoOptions().SetFrameHeight(128);
       },
       "pc", "bt709", kFull709},
      {"full range to MPEG-4, which cannot say so", full_ffv1, "ffv1-mpeg4.mkv", encoder("mpeg4"),
       "tv", "bt709", kLimited709},
      {"limited range to H.264", limited, "limited-h264.mp4", nullptr, "tv", "bt709", kLimited709},
      {"full range to MJPEG", full_ffv1, "ffv1-mjpeg.mkv", encoder("mjpeg"), "pc", "bt470bg",
       kFull601},
      {"limited range to MJPEG", limited, "limited-mjpeg.mkv", encoder("mjpeg"), "pc", "bt470bg",
       kFull601},
      {"limited range to MJPEG through a user's filter", limited, "limited-444-mjpeg.mkv",
       encoder("mjpeg", "format=yuv444p"), "pc", "bt470bg", kFull601},
  };
  for (const Row& row : rows) {
    const std::string output = folder.File(row.output);
    const ConversionResult result = RunConversion(row.input, output, row.set_up);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << row.what << "\n" << result.Log();
    const auto values = ProbeEntries(
        output, "stream=width,height,color_range,color_space,color_primaries,color_transfer");
    EXPECT_EQ(values.at("color_range"), row.range) << row.what;
    EXPECT_EQ(values.at("color_space"), row.matrix) << row.what;
    EXPECT_EQ(values.at("color_primaries"), "bt709") << row.what;
    EXPECT_EQ(values.at("color_transfer"), "bt709") << row.what;
    const int width = std::stoi(values.at("width"));
    const int height = std::stoi(values.at("height"));
    // NativeLuma skips any range conversion. That lets a range flag that disagrees with the stored
    // values show up as wrong luma here.
    const std::vector<std::uint8_t> luma = NativeLuma(output, width, height);
    ASSERT_EQ(luma.size(), static_cast<std::size_t>(width * height)) << row.what;
    // Samples the middle row at width/6, width/2 and 5*width/6. These are the centres of the three
    // equal stripes: 16, 48 and 80 at width 96, or 32, 96 and 160 when resized to 192.
    const int middle = height / 2 * width;
    EXPECT_NEAR(luma[middle + width / 6], row.luma.black, 5) << row.what;
    EXPECT_NEAR(luma[middle + width / 2], row.luma.white, 5) << row.what;
    EXPECT_NEAR(luma[middle + width * 5 / 6], row.luma.red, 5) << row.what;
  }
}

// H.264 beyond 8-bit 4:2:0 plays on almost no phone, player or browser: a deeper or wider
// source (a camera's 10-bit or 4:2:2 video, a lossless 4:4:4 capture) comes out as 8-bit 4:2:0
// unless the caller named a pixel format; other codecs keep what they can carry.
TEST_F(FidelityTest, H264ComesOutAsEveryPlayerDecodesIt) {
  auto source = [&](const char* name, const char* format, const char* codec) {
    return testing::MakeMedia(folder, name,
                              std::string("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
                                          "-pix_fmt ") +
                                  format + " -c:v " + codec);
  };
  const std::string deep = source("deep.mkv", "yuv420p10le", "ffv1");
  const std::string wide = source("wide.mkv", "yuv422p", "ffv1");
  const std::string full = source("full.mkv", "yuv444p", "ffv1");
  const std::string camera = source("camera.mkv", "yuvj422p", "mjpeg");
  // A pixel_format of -1 leaves the pixel format unset, so the conversion chooses it.
  auto encoder = [](const char* name, int pixel_format = -1) {
    return [=](TAVConvertOptions& o) {
      o.VideoOptions().SetEncoderVideoCodecName(name);
      if (pixel_format >= 0) o.VideoOptions().SetFramePixFormat(pixel_format);
    };
  };
  struct Row {
    const char* what;
    // A reference to the locals above, which outlive every row.
    const std::string& input;
    std::function<void(TAVConvertOptions&)> set_up;
    const char* pix_fmt;
    const char* range;
  };
  const Row rows[] = {
      {"10-bit to H.264", deep, encoder("libx264"), "yuv420p", "tv"},
      {"4:2:2 to H.264", wide, encoder("libx264"), "yuv420p", "tv"},
      {"4:4:4 to H.264", full, encoder("libx264"), "yuv420p", "tv"},
      // Full-range 4:2:0, which the H.264 decoder names yuvj420p.
      {"a full-range 4:2:2 camera to H.264", camera, encoder("libx264"), "yuvj420p", "pc"},
      {"4:4:4 named by the caller", full, encoder("libx264", AV_PIX_FMT_YUV444P), "yuv444p", "tv"},
      {"10-bit to a codec other than H.264", deep, encoder("ffv1"), "yuv420p10le", "tv"},
  };
  for (const Row& row : rows) {
    // The output is named after the row text, spaces and dots included. None of these contain a
    // single quote, which the quoted shell commands require.
    const std::string output = folder.File(std::string(row.what) + ".mkv");
    const ConversionResult result = RunConversion(row.input, output, row.set_up);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << row.what << "\n" << result.Log();
    const auto values = ProbeEntries(output, "stream=pix_fmt,color_range");
    EXPECT_EQ(values.at("pix_fmt"), row.pix_fmt) << row.what;
    // When ffprobe prints no color_range, the row is compared against "unknown".
    EXPECT_EQ(values.count("color_range") ? values.at("color_range") : "unknown", row.range)
        << row.what;
  }
}

TEST_F(FidelityTest, TagsAndCoverArtFollowTheSound) {
  const std::string cover = testing::MakeMedia(
      folder, "cover.png", "-f lavfi -i testsrc=size=64x64:duration=0.04 -frames:v 1");
  // The MP3 carries a one-frame PNG marked as attached_pic, along with three tags that the rows
  // check.
  const std::string song = testing::MakeMedia(
      folder, "song.mp3",
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -i '" + cover +
          "' -map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic "
          "-metadata title=Tune -metadata artist=Someone -metadata album=Record");
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 2.0);
  // Only the title is replaced; the artist and album rows still expect Someone and Record.
  auto retitled = [](TAVConvertOptions& o) {
    TStringList lines;
    lines.Add("title=Other");
    o.SetMetaData(lines);
  };
  // Video is turned off, yet this row still expects the cover. So turning off video must not drop
  // the attached picture.
  auto audio_profile = [](TAVConvertOptions& o) { o.VideoOptions().SetVideoDisable(true); };
  struct Row {
    const char* what;
    std::string input;
    const char* output;
    std::function<void(TAVConvertOptions&)> set_up;
    const char* title;  // null: no tags expected
    bool cover;         // an attached picture besides the sound
    int video_frames;   // of a moving video stream; 0: none
  };
  const Row rows[] = {
      {"MP3 to MP3", song, "song-out.mp3", nullptr, "Tune", true, 0},
      {"MP3 to M4A", song, "song.m4a", nullptr, "Tune", true, 0},
      {"MP3 to MP4", song, "song.mp4", nullptr, "Tune", true, 0},
      {"a title of the options wins", song, "retitled.mp3", retitled, "Other", true, 0},
      {"video turned off, as audio profiles do", song, "profiled.m4a", audio_profile, "Tune", true,
       0},
      {"a container without covers", song, "song.mov", nullptr, "Tune", false, 0},
      {"plain video", clip, "clip-out.mp4", nullptr, nullptr, false, 50},
  };
  for (const Row& row : rows) {
    const std::string output = folder.File(row.output);
    const ConversionResult result = RunConversion(row.input, output, row.set_up);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << row.what << "\n" << result.Log();
    // An empty select reads format tags. ffprobe names them "tag:<name>", and ProbeEntries
    // lowercases the keys.
    const auto tags = ProbeEntries(output, "format_tags", "");
    if (row.title != nullptr) {
      EXPECT_EQ(tags.count("tag:title") ? tags.at("tag:title") : "", row.title) << row.what;
      EXPECT_EQ(tags.count("tag:artist") ? tags.at("tag:artist") : "", "Someone") << row.what;
      EXPECT_EQ(tags.count("tag:album") ? tags.at("tag:album") : "", "Record") << row.what;
    }
    const testing::Probe probe(output);
    int covers = 0;
    int moving = 0;
    // Video streams are split by disposition: attached pictures count as covers, and all others
    // count as moving video.
    for (int i = 0; i < probe.StreamCount(); ++i) {
      if (probe.Stream(i, "codec_type") != "video") continue;
      if (probe.Stream(i, "disposition.attached_pic") == "1") {
        ++covers;
        // A cover must stay a single PNG frame, not become a stream of repeated pictures.
        EXPECT_EQ(probe.StreamNumber(i, "nb_read_frames"), 1) << row.what;
        EXPECT_EQ(probe.Stream(i, "codec_name"), "png") << row.what;
      } else {
        ++moving;
        EXPECT_EQ(probe.StreamNumber(i, "nb_read_frames"), row.video_frames) << row.what;
      }
    }
    EXPECT_EQ(covers, row.cover ? 1 : 0) << row.what;
    // At most one moving video stream is allowed, and only rows with video_frames above 0 may have
    // it.
    EXPECT_EQ(moving, row.video_frames > 0 ? 1 : 0) << row.what;
    EXPECT_GE(probe.Find("audio"), 0) << row.what;
    // Both sources last 2 s: the sine is made with duration=2 and the clip with 2.0. The cover
    // must not stretch or cut the output.
    EXPECT_NEAR(probe.Duration(), 2.0, 0.1) << row.what;
  }
}

}  // namespace
}  // namespace zembra::engine
