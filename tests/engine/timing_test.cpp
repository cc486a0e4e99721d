// Timing of the output against the source: no picture is shown before its time, gaps in the
// pictures and in the sound keep their length, variable-rate sources get a sensible rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "media/media_loader.h"
#include "support/media_fixtures.h"
#include "support/probe.h"
#include "transcode_support.h"

namespace zembra::engine {
namespace {

std::string RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  std::size_t read = 0;
  while (pipe && (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    text.append(buffer, read);
  }
  return text;
}

// Each picture of the source is one flat grey level: picture k has level 3k.
constexpr int kSide = 32;
constexpr int kLevelStep = 3;

struct Picture {
  double time = 0;  // presentation time, seconds
  int number = 0;   // which source picture it shows
};

// The pictures of `file`: their times (ffprobe) and their grey levels.
std::vector<Picture> ReadPictures(const std::string& file) {
  std::vector<Picture> pictures;
  const std::string times =
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                 file + "'");
  std::size_t start = 0;
  while (start < times.size()) {
    const std::size_t end = times.find('\n', start);
    const std::string line = times.substr(start, end - start);
    if (!line.empty()) pictures.push_back({std::stod(line), 0});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The luma plane as it was coded: a conversion to grey would rescale the levels.
  const std::string raw = RunCommand("ffmpeg -v error -i '" + file +
                                     "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt "
                                     "yuv420p -");
  const std::size_t luma = kSide * kSide;
  const std::size_t size = luma * 3 / 2;
  EXPECT_EQ(raw.size(), pictures.size() * size) << file;
  for (std::size_t i = 0; i < pictures.size() && (i + 1) * size <= raw.size(); ++i) {
    long sum = 0;
    for (std::size_t p = 0; p < luma; ++p) sum += static_cast<unsigned char>(raw[i * size + p]);
    pictures[i].number =
        static_cast<int>(std::lround(static_cast<double>(sum) / luma / kLevelStep));
  }
  return pictures;
}

class TimingTest : public ::testing::Test {
 protected:
  void SetUp() override { media::LoadMediaLibraries(); }
  testing::TempFolder folder_;
};

TEST_F(TimingTest, EveryFrameShowsTheLatestPictureThatHasStarted) {
  // 60 numbered pictures at 25 fps, losslessly coded.
  const std::string numbered =
      "-f lavfi -i color=c=black:size=32x32:rate=25:duration=2.4 -vf "
      "\"geq=lum='N*3':cb=128:cr=128";
  struct Case {
    const char* what;
    std::string clip;
    double (*source_time)(int number);
    TRational rate;
  };
  const Case cases[] = {
      {"a 1 s gap after picture 24",
       testing::MakeMedia(folder_, "gap.mkv",
                          numbered + ",setpts='PTS+gte(N\\,25)/TB'\" -fps_mode vfr -c:v ffv1"),
       [](int n) { return n / 25.0 + (n >= 25 ? 1.0 : 0.0); }, TRational(25, 1)},
      {"25 fps to 29.97 fps", testing::MakeMedia(folder_, "even.mkv", numbered + "\" -c:v ffv1"),
       [](int n) { return n / 25.0; }, TRational(30000, 1001)},
      {"25 fps to 20 fps", folder_.File("even.mkv"), [](int n) { return n / 25.0; },
       TRational(20, 1)},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string output = folder_.File("out" + std::to_string(index++));
    const ConversionResult result =
        RunConversion(c.clip, output + ".mkv", [&](TAVConvertOptions& o) {
          o.VideoOptions().SetEncoderVideoCodecName("ffv1");
          o.VideoOptions().SetFrameRate(c.rate);
        });
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << c.what << "\n" << result.Log();
    const std::vector<Picture> pictures = ReadPictures(output + ".mkv");
    ASSERT_GT(pictures.size(), 40U) << c.what;
    const double frame = 1.0 / (static_cast<double>(c.rate.num()) / c.rate.den());
    int late = 0;
    for (const Picture& picture : pictures) {
      // Never before its time (timestamps are in milliseconds).
      EXPECT_LE(c.source_time(picture.number), picture.time + 0.002)
          << c.what << ": picture " << picture.number << " at " << picture.time;
      // And the latest one: the next picture has not started yet.
      if (picture.number < 59 && c.source_time(picture.number + 1) <= picture.time - 0.002) {
        ++late;
      }
    }
    EXPECT_EQ(late, 0) << c.what;
    // The output lasts as long as the source shows pictures.
    EXPECT_NEAR(pictures.back().time + frame, c.source_time(59) + 0.04, frame + 0.001) << c.what;
  }
}

TEST_F(TimingTest, AGapInTheSoundKeepsItsLength) {
  // A tone with an 80 ms hole in its timestamps at 1 s.
  const std::string clip =
      testing::MakeMedia(folder_, "gap.ts",
                         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -af "
                         "\"asetpts='PTS+gte(T\\,1)*0.08/TB'\" -c:a mp2");
  const std::string output = folder_.File("gap.wav");
  const ConversionResult result = RunConversion(clip, output);
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
  const std::string silences =
      RunCommand("ffmpeg -v info -nostats -i '" + output +
                 "' -af silencedetect=noise=-40dB:duration=0.03 -f null - 2>&1");
  const std::regex found("silence_start: ([0-9.]+)[^]*?silence_duration: ([0-9.]+)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(silences, match, found)) << silences;
  EXPECT_NEAR(std::stod(match[1]), 1.0, 0.03) << silences;
  EXPECT_NEAR(std::stod(match[2]), 0.08, 0.02) << silences;
  EXPECT_NEAR(testing::Probe(output).Duration(), 2.08, 0.03);
}

TEST_F(TimingTest, TimestampsThatLeapAreADiscontinuityNotAGapToFill) {
  // Four seconds of picture and tone whose timestamps leap by 100,000 s after two seconds, as
  // a damaged header leaves them.
  const std::string leap = testing::MakeMedia(
      folder_, "leap.mkv",
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
      "-vf \"setpts=PTS+gte(T\\,2)*100000/TB\" -af \"asetpts=PTS+gte(T\\,2)*100000/TB\" "
      "-fps_mode vfr -pix_fmt yuv420p -c:v libx264 -c:a aac");
  struct Case {
    const char* output;
    const char* kind;  // the stream whose length is checked
  };
  for (const Case& c : {Case{"leap.mp4", "video"}, Case{"leap.mp3", "audio"}}) {
    SCOPED_TRACE(c.output);
    const std::string output = folder_.File(c.output);
    const ConversionResult result = RunConversion(leap, output);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
    EXPECT_NE(result.Log().find("taken as a discontinuity"), std::string::npos) << result.Log();
    EXPECT_NEAR(testing::Probe(output).Duration(), 4.0, 0.2);
  }

  // Copied as they are, in Matroska and in MP4, whose table also says the picture before the
  // leap lasts 100,000 s.
  const std::string leap_mp4 = testing::MakeMedia(folder_, "leap.mp4", "-i '" + leap + "' -c copy");
  for (const std::string& source : {leap, leap_mp4}) {
    SCOPED_TRACE(source + " copied");
    const std::string output = folder_.File("copied.mkv");
    const ConversionResult result = RunConversion(source, output, [](TAVConvertOptions& o) {
      o.VideoOptions().SetVideoStreamCopy(true);
      o.AudioOptions().SetAudioStreamCopy(true);
    });
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
    EXPECT_LT(testing::Probe(output).Duration(), 4.5);
  }

  // Told to fill such a leap, the run still stops when asked to, in the middle of the filling.
  for (const char* name : {"filled.mp4", "filled.mp3"}) {
    SCOPED_TRACE(name);
    const std::string output = folder_.File(name);
    const ConversionResult result = RunConversion(
        leap, output, [](TAVConvertOptions& o) { o.SetDtsDeltaThreshold(1e9F); },
        [](TAVConverter& converter) {
          if (converter.ConvertedDuration() > 30) converter.Stop();
        });
    EXPECT_EQ(result.outcome, ConvertOutcome::kStopped) << result.Log();
    EXPECT_LT(testing::Probe(output).Duration(), 1000.0);
  }
}

TEST_F(TimingTest, SoundWhoseFirstFramesCannotBeDecodedStillStartsAtTheStart) {
  // An AMR recording that opens with two seconds of empty frames, as phones write them: the
  // decoder refuses those, yet the sound belongs at 0, not where decoding succeeds.
  const std::string amr = folder_.File("speech.amr");
  {
    std::mt19937 random(3);
    std::ofstream out(amr, std::ios::binary);
    out << "#!AMR\n";
    for (int i = 0; i < 100; ++i) out.put(static_cast<char>(0x7C));  // no data
    for (int i = 0; i < 100; ++i) {
      out.put(static_cast<char>(0x3C));  // 12.2 kbit/s: 31 bytes follow
      for (int b = 0; b < 31; ++b) out.put(static_cast<char>(random() & 0xFF));
    }
  }
  const std::string clip =
      testing::MakeMedia(folder_, "phone.3gp",
                         "-f lavfi -i testsrc=size=176x144:rate=15:duration=4 -i '" + amr +
                             "' -c:v mpeg4 -c:a copy -shortest");
  const std::string output = folder_.File("phone.mp4");
  const ConversionResult result = RunConversion(clip, output);
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
  const testing::Probe probe(output);
  const int audio = probe.Find("audio");
  ASSERT_GE(audio, 0);
  EXPECT_NEAR(probe.StreamNumber(audio, "start_time"), 0.0, 0.03);
  EXPECT_NEAR(probe.StreamNumber(audio, "duration"), 4.0, 0.1);
}

TEST_F(TimingTest, AVariableRateSourceKeepsItsAverageRate) {
  // Jittered timestamps in a millisecond container: the stream claims 1000 fps.
  const std::string clip = testing::MakeMedia(
      folder_, "jittered.flv",
      "-f lavfi -i testsrc=size=160x120:rate=10:duration=3 -vf "
      "settb=1/1000,setpts='(N/10+0.013*mod(N*N\\,7)+0.001*mod(N\\,3))/TB' -fps_mode vfr "
      "-enc_time_base 1:1000");
  ASSERT_EQ(testing::Probe(clip).Stream(0, "r_frame_rate"), "1000/1");
  const std::string output = folder_.File("out.mp4");
  const ConversionResult result = RunConversion(clip, output);
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
  const testing::Probe probe(output);
  EXPECT_EQ(probe.Stream(0, "r_frame_rate"), "10/1");
  EXPECT_NEAR(probe.StreamNumber(0, "nb_read_frames"), 30, 1);
}

}  // namespace
}  // namespace zembra::engine
