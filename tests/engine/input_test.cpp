/*
 * Exercises the input stage of a conversion job: opening an input file into a JobContext,
 * resolving format and codec names, applying timestamp scales, and how failures before transcoding
 * end a whole converter run. Most tests build an InputStage, change its options, call
 * OpenInputFile or another stage function directly, and then read back what the call wrote into
 * the job: its input files, streams, source facts, options and log. EngineErrorOf turns a thrown
 * EngineError into its text so that error and no-error cases fit one table. The last test instead
 * drives a TAVConverter through its dispatcher and checks the outcome, the error box and the log
 * together.
 */
#include "engine/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/converter.h"
#include "engine/engine_error.h"
#include "media/media_loader.h"
#include "support/media_fixtures.h"
#include "support/report_capture.h"

namespace zembra::engine {
namespace {

using media::ff;
using namespace std::chrono_literals;

// One run's context over real options, as the converter's worker builds it.
struct InputStage {
  // The options member is a reference into the job, so every option a test sets is seen by the
  // stage functions that read job.options.
  InputStage() : job(TAVConvertOptions{}), options(job.options) {
    // The lambda captures this, so a stage must stay where it was built; a copy would keep logging
    // into the original's vector.
    job.log = [this](int level, const std::string& text) { log.emplace_back(level, text); };
  }
  JobContext job;
  TAVConvertOptions& options;  // the job's own copy
  // Each entry is a level and its text, in the order the job reported them.
  std::vector<std::pair<int, std::string>> log;
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { media::LoadMediaLibraries(); }
  testing::TempFolder folder;
};

// Returns the text of an EngineError thrown by step, or "no error" if it returns normally; any
// other exception type passes through and fails the test.
std::string EngineErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const EngineError& error) {
    return error.what();
  }
  return "no error";
}

TEST_F(InputTest, OpeningWritesWhatTheInputCarriesIntoTheOptions) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4");
  InputStage stage;
  // The last argument is the index the input takes in the job.
  OpenInputFile(stage.job, clip, 0);

  ASSERT_EQ(stage.job.input_files.size(), 1U);
  const InputFile& input = stage.job.input_files[0];
  ASSERT_EQ(input.streams.size(), 2U);
  EXPECT_NEAR(stage.job.duration, 2.0, 0.1);
  EXPECT_EQ(input.ts_offset, 0);
  // A valid index gives the file's size in bytes; an index with no opened file gives a negative
  // value.
  EXPECT_GT(InputFileSize(stage.job, 0), 1000);
  EXPECT_LT(InputFileSize(stage.job, 1), 0);

  EXPECT_EQ(stage.job.source.frame_width, 320);
  EXPECT_EQ(stage.job.source.frame_height, 240);
  EXPECT_EQ(stage.job.source.audio_sample_rate, 44100);
  EXPECT_EQ(stage.job.source.audio_channels, 1);
  // The test clip's sound is one channel, so the layout is mono and the channel count is 1.
  EXPECT_EQ(stage.job.source.channel_layout, AV_CH_LAYOUT_MONO);
  const TVideoOptions& video = stage.options.VideoOptions();
  EXPECT_EQ(video.FrameRate().num(), 25);
  EXPECT_EQ(video.FrameRate().den(), 1);
  EXPECT_EQ(video.FramePixFormat(), AV_PIX_FMT_YUV420P);
  // 320 by 240 gives the 4:3 aspect ratio.
  EXPECT_NEAR(video.FrameAspectRatio(), 4.0 / 3.0, 1e-6);
  // Every stream gets a decoder context matching its codec, and with no disable option set none is
  // discarded.
  for (const InputStream& stream : input.streams) {
    ASSERT_NE(stream.decoder_context, nullptr);
    EXPECT_EQ(stream.decoder_context->codec_id, stream.stream->codecpar->codec_id);
    EXPECT_EQ(stream.stream->discard, AVDISCARD_DEFAULT);
  }
  // A clean clip with agreeing rates produces no log line.
  EXPECT_TRUE(stage.log.empty());
}

TEST_F(InputTest, StartTimeSeeksAndTheOffsetTakesTheFileStartAway) {
  // MPEG-TS starts its clock at about 1.4 s.
  const std::string clip = testing::MakeTestClip(folder, "clip.ts", 4.0);
  struct Case {
    std::int64_t start_time;
    bool copy_ts;
    // -1 marks a case where ts_offset does not depend on the file start.
    std::int64_t offset_from_file_start;  // what ts_offset adds to -start_time of the file
    bool seeks;
  };
  // With a file start near 1.4 s: start 0 gives ts_offset of about -1.4 s; copy_ts keeps 0; start
  // 2 s gives about -2.0 - 1.4 = -3.4 s and a seek.
  const Case cases[] = {
      {0, false, 0, false},
      {0, true, -1, false},  // -1: the offset is the InputTSOffset, 0
      {2000000, false, -2000000, true},
  };
  for (const Case& c : cases) {
    InputStage stage;
    stage.options.SetStartTime(c.start_time);
    stage.options.SetCopyTS(c.copy_ts);
    OpenInputFile(stage.job, clip, 0);
    const InputFile& input = stage.job.input_files[0];
    const std::int64_t file_start = input.context->start_time;
    EXPECT_NEAR(file_start, 1400000, 100000);
    const std::int64_t expected =
        c.offset_from_file_start == -1 ? 0 : c.offset_from_file_start - file_start;
    EXPECT_EQ(input.ts_offset, expected) << c.start_time << " " << c.copy_ts;
    // The start time is applied through the seek and the offset, not kept as a pending start.
    EXPECT_EQ(stage.job.temp_start_time, 0);

    // Where the input now reads from: the start, or shortly before the asked position.
    media::PacketPtr packet = media::MakePacket();
    std::int64_t first = AV_NOPTS_VALUE;
    // Reads packets until one carries a pts, rescaling it to microseconds; packets without a pts
    // are released and skipped.
    while (first == AV_NOPTS_VALUE && ff.av_read_frame(input.context.get(), packet.get()) >= 0) {
      const AVStream* stream = input.context->streams[packet->stream_index];
      if (packet->pts != AV_NOPTS_VALUE) {
        first = ff.av_rescale_q(packet->pts, stream->time_base, AVRational{1, AV_TIME_BASE});
      }
      ff.av_packet_unref(packet.get());
    }
    // Measured from the file start, so a seek to 2 s lands between 1.0 and 2.05 s, before the
    // asked position rather than after it.
    const double seconds = static_cast<double>(first - file_start) / 1e6;
    if (c.seeks) {
      EXPECT_GT(seconds, 1.0) << c.start_time;
      EXPECT_LE(seconds, 2.05) << c.start_time;
    } else {
      EXPECT_LT(seconds, 0.1) << c.start_time;
    }
  }
}

TEST_F(InputTest, DisabledKindsAreDiscardedAtTheDemuxer) {
  // One subtitle cue makes the third stream, muxed next to the clip's video and audio.
  const std::string subtitles =
      testing::WriteTextFile(folder, "subs.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n");
  const std::string clip = testing::MakeTestClip(folder, "clip.mkv", 1.0, "-i '" + subtitles + "'",
                                                 "-map 0 -map 1 -map 2 -c:s srt");
  struct Case {
    bool audio, video, subtitle;
  };
  // Each case disables a single kind, so the other two must stay at the default discard level.
  const Case cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
  for (const Case& c : cases) {
    InputStage stage;
    stage.options.AudioOptions().SetAudioDisable(c.audio);
    stage.options.VideoOptions().SetVideoDisable(c.video);
    stage.options.SubtitleOptions().SetSubtitleDisable(c.subtitle);
    OpenInputFile(stage.job, clip, 0);
    for (const InputStream& stream : stage.job.input_files[0].streams) {
      const AVMediaType type = stream.stream->codecpar->codec_type;
      // A stream is discarded exactly when its own kind is disabled.
      const bool disabled = (type == AVMEDIA_TYPE_AUDIO && c.audio) ||
                            (type == AVMEDIA_TYPE_VIDEO && c.video) ||
                            (type == AVMEDIA_TYPE_SUBTITLE && c.subtitle);
      EXPECT_EQ(stream.stream->discard, disabled ? AVDISCARD_ALL : AVDISCARD_DEFAULT)
          << ff.av_get_media_type_string(type);
    }
  }
}

TEST_F(InputTest, DisagreeingFrameRatesAreLoggedAndAPlausibleRateWins) {
  struct Case {
    const char* what;
    std::string clip;
    double rate;  // what the output takes
    bool told;    // the log says the rate taken is not the average
  };
  const Case cases[] = {
      // Two frames of every three kept: the average rate (16.67) is not the base rate (25),
      // which is plausible and wins.
      {"uneven",
       testing::MakeMedia(folder, "uneven.mp4",
                          "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -vf "
                          "select='not(eq(mod(n\\,3)\\,2))' -fps_mode vfr -pix_fmt yuv420p"),
       25.0, true},
      // Jittered timestamps in a millisecond container claim 1000 fps; the average (10) wins,
      // which needs no line saying it stays.
      {"jittered",
       testing::MakeMedia(folder, "jittered.flv",
                          "-f lavfi -i testsrc=size=160x120:rate=10:duration=3 -vf "
                          "settb=1/1000,setpts='(N/10+0.013*mod(N*N\\,7)+0.001*mod(N\\,3))/TB' "
                          "-fps_mode vfr -enc_time_base 1:1000"),
       10.0, false},
  };
  for (const Case& c : cases) {
    InputStage stage;
    OpenInputFile(stage.job, c.clip, 0);
    // At most one line is expected: the error saying the chosen rate is not the average.
    ASSERT_EQ(stage.log.size(), c.told ? 1U : 0U) << c.what;
    if (c.told) {
      EXPECT_EQ(stage.log[0].first, AV_LOG_ERROR);
      EXPECT_EQ(stage.log[0].second.rfind(
                    "Seems stream 0 codec frame rate differs from container frame rate: ", 0),
                0U)
          << stage.log[0].second;
    }
    const TRational& rate = stage.options.VideoOptions().FrameRate();
    // Allows 0.5 fps either way, since the measured rates need not be whole.
    EXPECT_NEAR(static_cast<double>(rate.num()) / rate.den(), c.rate, 0.5) << c.what;
  }
}

TEST_F(InputTest, FormatsAndCodecsAreResolvedByName) {
  struct FormatCase {
    const char* input;
    const char* output;
    bool input_found, output_found;
    const char* error;
  };
  // An error is raised only when both formats are left unresolved and at least one name was given;
  // an empty name is not looked up.
  const FormatCase formats[] = {
      {"", "", false, false, "no error"},
      {"", "mp4", false, true, "no error"},
      {"wav", "", true, false, "no error"},
      {"no_such_format", "mp4", false, true, "no error"},  // one of the two is enough
      {"", "no_such_format", false, false, "Unknown input  or Output format no_such_format"},
      {"nope", "nada", false, false, "Unknown input nope or Output format nada"},
  };
  for (const FormatCase& c : formats) {
    InputStage stage;
    stage.options.SetInputFormat(c.input);
    stage.options.SetOutputFormat(c.output);
    EXPECT_EQ(EngineErrorOf([&] { ResolveFormats(stage.job); }), c.error) << c.input << c.output;
    EXPECT_EQ(stage.job.file_iformat != nullptr, c.input_found) << c.input;
    EXPECT_EQ(stage.job.file_oformat != nullptr, c.output_found) << c.output;
  }

  struct CodecCase {
    const char* name;
    AVMediaType type;
    bool encoder;
    const char* error;
    AVCodecID id;
  };
  // An empty name resolves to AV_CODEC_ID_NONE without error; a name must match an encoder or
  // decoder as asked and its media type must match the requested type.
  const CodecCase codecs[] = {
      {"", AVMEDIA_TYPE_VIDEO, false, "no error", AV_CODEC_ID_NONE},
      {"h264", AVMEDIA_TYPE_VIDEO, false, "no error", AV_CODEC_ID_H264},
      {"libx264", AVMEDIA_TYPE_VIDEO, true, "no error", AV_CODEC_ID_H264},
      {"libx264", AVMEDIA_TYPE_VIDEO, false, "Unknown Codec Name", AV_CODEC_ID_NONE},
      {"aac", AVMEDIA_TYPE_VIDEO, false, "Invalid codec type", AV_CODEC_ID_NONE},
      {"no_such_codec", AVMEDIA_TYPE_AUDIO, true, "Unknown Codec Name", AV_CODEC_ID_NONE},
  };
  for (const CodecCase& c : codecs) {
    AVCodecID id = AV_CODEC_ID_NONE;
    EXPECT_EQ(EngineErrorOf([&] { id = FindCodec(c.name, c.type, c.encoder); }), c.error) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
}

TEST_F(InputTest, TimestampScalesFillTheirStreams) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  InputStage stage;
  OpenInputFile(stage.job, clip, 0);
  // The first two entries name the same stream and the later value 0.5 is the one kept; the first
  // stream, named by no entry, stays at 0.0.
  stage.options.SetInputTSScale({{0, 1, 2.0}, {0, 1, 0.5}, {0, 7, 3.0}, {4, 0, 3.0}});
  ApplyInputTSScales(stage.job);
  EXPECT_EQ(stage.job.input_files[0].ts_scale, (std::vector<double>{0.0, 0.5}));
  // The entries for stream 7 and the fourth entry match no opened stream and give one log line
  // each.
  EXPECT_EQ(stage.log.size(), 2U);  // the two entries without a stream are reported
}

// A job that fails before transcoding: the outcome, the error box and the log say why, and
// OnComplete is raised.
TEST_F(InputTest, FailuresBeforeTranscodingEndTheJobWithTheirMessage) {
  const std::string clip = testing::MakeTestClip(folder, "clip.mp4", 1.0);
  const std::string text = testing::WriteTextFile(folder, "notes.mp4", "not a video\n");
  // The path is built but never created, so opening it fails with ENOENT.
  const std::string missing = folder.File("missing.mp4");
  struct Case {
    const char* what;
    std::string input;
    std::function<void(TAVConvertOptions&)> set_up;
    std::string message;
  };
  // Each message is checked four ways: ErrorMessage, LastErrorMessage, the start of the single
  // error box, and the last log line.
  const Case cases[] = {
      {"missing file", missing, nullptr,
       "Could not open file:" + missing + " error(" + std::to_string(AVERROR(ENOENT)) +
           ")!: No such file or directory"},
      {"not media", text, nullptr,
       "Could not open file:" + text + " error(" + std::to_string(AVERROR_INVALIDDATA) +
           ")!: Invalid data found when processing input"},
      {"unknown forced format", clip,
       [](TAVConvertOptions& o) { o.SetInputFormat("no_such_format"); },
       "Unknown input no_such_format or Output format "},
      {"unknown decoder", clip,
       [](TAVConvertOptions& o) { o.VideoOptions().SetDecoderVideoCodecName("no_such_codec"); },
       "Unknown Codec Name"},
      {"decoder of another kind", clip,
       [](TAVConvertOptions& o) { o.VideoOptions().SetDecoderVideoCodecName("aac"); },
       "Invalid codec type"},
      {"missing program", clip, [](TAVConvertOptions& o) { o.SetProgramID(99); },
       "Specified program id not found"},
      {"no input", "", nullptr, "No input file"},
  };
  for (const Case& c : cases) {
    // Captures the error boxes the failure raises, so none is shown and their count can be
    // checked.
    testing::ReportCapture reports;
    EventLoopDispatcher dispatcher;
    TAVConverter converter(dispatcher);
    bool completed = false;
    std::vector<std::string> log;
    converter.OnComplete = [&](TAVConverter&) { completed = true; };
    converter.OnLog = [&](TAVConverter&, int, const std::string& line) { log.push_back(line); };
    if (!c.input.empty()) converter.InputFiles().Add(c.input);
    converter.OutputFiles().Add(folder.File("out.mp4"));
    if (c.set_up) c.set_up(converter.ConvertOptions());
    converter.Convert();
    // OnComplete must still be raised for a failed job; the loop waits up to 20 s for it.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return completed; }, 20s)) << c.what;
    EXPECT_EQ(converter.Outcome(), ConvertOutcome::kFailed) << c.what;
    // After a failure the converter is back in its idle state.
    EXPECT_EQ(converter.State(), TAVConvertState::csNone) << c.what;
    EXPECT_EQ(converter.ErrorMessage(), c.message) << c.what;
    EXPECT_EQ(converter.LastErrorMessage(), c.message) << c.what;
    ASSERT_EQ(reports.error_boxes.size(), 1U) << c.what;
    // The error box text starts with the message followed by a colon.
    EXPECT_EQ(reports.error_boxes[0].rfind(c.message + ":", 0), 0U) << reports.error_boxes[0];
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(log.back(), c.message + "\n") << c.what;
  }
}

}  // namespace
}  // namespace zembra::engine
