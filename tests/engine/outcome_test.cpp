// How a job ends and what it leaves behind: a failure is never reported as success, nothing the
// user had is destroyed, and every job on a converter starts clean.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/converter.h"
#include "media/byte_stream.h"
#include "media/media_loader.h"
#include "support/media_fixtures.h"
#include "support/probe.h"
#include "transcode_support.h"

namespace zembra::engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The files of `folder` whose names end in ".part": what an unfinished output leaves.
std::vector<std::string> PartialFiles(const fs::path& folder) {
  // Searches subfolders too, so a part file left anywhere under the folder is found.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".part") names.push_back(entry.path().string());
  }
  return names;
}

// A wave file whose data chunk is empty.
std::string MakeEmptyWave(const testing::TempFolder& folder) {
  // The header says 16-bit PCM mono at 44100 Hz, so a second is 44100 × 2 = 88200 bytes and a
  // block is 2 bytes.
  const std::string path = folder.File("empty.wav");
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts everything after it: 4 for "WAVE", 8 + 16 for the fmt chunk, and 8 for
  // the empty data chunk header, which makes 36.
  u32(36);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);      // PCM
  u16(1);      // mono
  u32(44100);  // rate
  u32(88200);  // bytes a second
  u16(2);      // block
  u16(16);     // bits
  out.write("data", 4);
  // A data chunk of zero bytes holds no samples.
  u32(0);
  return path;
}

std::string MakeRandomBytes(const testing::TempFolder& folder, const std::string& name) {
  // The fixed seed makes the 64 KiB of noise the same on every run.
  std::mt19937 random(7);
  std::string bytes(64 * 1024, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  const std::string path = folder.File(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string Truncated(const testing::TempFolder& folder, const std::string& source,
                      const std::string& name, double kept) {
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(source);
  const std::string path = folder.File(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(static_cast<double>(bytes.size()) * kept));
  return path;
}

// A stream over a file's bytes that fails with an I/O error once `fail_at` bytes were read.
class FailingStream : public media::ByteStream {
 public:
  FailingStream(std::vector<std::uint8_t> bytes, std::int64_t fail_at)
      : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  // Copies at most the bytes left both before the file end and before fail_at, then fails with -1
  // once fail_at is reached: with fail_at 100, position 90 and count 32, 10 bytes are copied and
  // the next read fails.
  int Read(void* buffer, int count) override {
    if (position_ >= fail_at_) return -1;
    const std::int64_t left = std::min<std::int64_t>(
        static_cast<std::int64_t>(bytes_.size()) - position_, fail_at_ - position_);
    const int copied = static_cast<int>(std::min<std::int64_t>(count, left));
    std::copy_n(bytes_.begin() + position_, copied, static_cast<std::uint8_t*>(buffer));
    position_ += copied;
    return copied;
  }
  // Positions from the start, the current position or the end, as origin says.
  std::int64_t Seek(std::int64_t offset, media::SeekOrigin origin) override {
    const std::int64_t base = origin == media::SeekOrigin::kBeginning ? 0
                              : origin == media::SeekOrigin::kCurrent
                                  ? position_
                                  : static_cast<std::int64_t>(bytes_.size());
    position_ = base + offset;
    return position_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t fail_at_;
  // The next byte Read will copy; fail_at_ is compared with it before every read.
  std::int64_t position_ = 0;
};

// The number of audio samples ffprobe decodes from `file`.
long long DecodedSamples(const std::string& file) {
  // Prints one nb_samples value per decoded audio frame of the first audio stream, with errors
  // sent away.
  const std::string command =
      "ffprobe -v error -select_streams a:0 -show_entries "
      "frame=nb_samples -of csv=p=0 '" +
      file + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  long long total = 0;
  char line[128];
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) total += std::atoll(line);
  return total;
}

class OutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override { media::LoadMediaLibraries(); }
  testing::TempFolder folder_;
};

// What a row expects at the target path after the job.
enum class Left {
  kNothing,  // no file at all
  kOldFile,  // the file that was there, byte for byte
  kDevice,   // the device node, still a device
  kInput,    // the target is the input (or a link to it): the input unchanged
};

TEST_F(OutcomeTest, FailuresAreReportedAndLeaveTheTargetAsItWas) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 2.0);
  const std::string clip_bytes = testing::ReadTextFile(clip);
  const std::string empty_wave = MakeEmptyWave(folder_);
  const std::string noise = MakeRandomBytes(folder_, "noise.mp3");
  const std::string ts = testing::MakeTestClip(folder_, "clip.ts", 4.0);
  const std::string cut_ts = Truncated(folder_, ts, "cut.ts", 0.01);
  // A hard link is the input under another name.
  const std::string link = folder_.File("link.mp4");
  // A hard link shares the input's data, so writing to it would overwrite the input.
  ASSERT_EQ(::link(clip.c_str(), link.c_str()), 0);
  // A device that refuses every write with "No space left on device", as a full disk does.
  const std::string full = folder_.File("full.mp4");
  const bool can_mknod = mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  // Creating a device node needs root, so the test stops here without it.
  ASSERT_TRUE(can_mknod) << "the test needs to create a device node (run as root)";

  struct Row {
    const char* what;
    std::string input;
    std::string output;
    std::function<void(TAVConvertOptions&)> set_up;
    // An empty fragment is found in any message, so such rows only demand that some error is
    // reported.
    const char* message;  // a fragment of the error
    Left left;
  };
  const std::string old_target = folder_.File("old.mp4");
  const Row rows[] = {
      {"hard link to the input", clip, link, nullptr, "same as the input", Left::kInput},
      {"file: name of the input", clip, "file:" + clip, nullptr, "same as the input", Left::kInput},
      {"failing filter over an existing file", clip, old_target,
       [](TAVConvertOptions& o) { o.FilterOptions().SetVideoFilters("no_such_filter"); },
       "Error opening filters!", Left::kOldFile},
      {"full device", clip, full, nullptr, "No space left on device", Left::kDevice},
      {"wave without samples", empty_wave, folder_.File("empty.mp3"), nullptr, "", Left::kNothing},
      {"random bytes", noise, folder_.File("noise-out.mp3"), nullptr, "", Left::kNothing},
      {"truncated transport stream", cut_ts, folder_.File("cut.mp3"), nullptr, "", Left::kNothing},
      {"start past the end", clip, folder_.File("late.mp4"),
       [](TAVConvertOptions& o) { o.SetStartTime(60000000); }, "Nothing was written",
       Left::kNothing},
      {"length of zero", clip, folder_.File("zero.mp4"),
       [](TAVConvertOptions& o) { o.SetRecordingTime(0); }, "Nothing was written", Left::kNothing},
      {"refused option value", clip, folder_.File("option.mp4"),
       [](TAVConvertOptions& o) { o.SetAdvancedOption("g", "many"); },
       "Invalid value for Option! g=many", Left::kNothing},
      {"value the encoder's own option refuses", clip, folder_.File("crf.mkv"),
       [](TAVConvertOptions& o) { o.SetAdvancedOption("crf", "-500"); },
       "Invalid value for Option! crf=-500", Left::kNothing},
      {"start past the end with the sound resampled", clip, folder_.File("late.mp3"),
       [](TAVConvertOptions& o) {
         o.SetStartTime(60000000);
         o.AudioOptions().SetAudioSampleRate(22050);
       },
       "Nothing was written", Left::kNothing},
  };
  for (const Row& row : rows) {
    // Rows that expect the old file back put one in place first.
    if (row.left == Left::kOldFile) std::ofstream(row.output) << "precious";
    const ConversionResult result = RunConversion(row.input, row.output, row.set_up);
    // Every row must end as a failure, however far the job got.
    EXPECT_EQ(result.outcome, ConvertOutcome::kFailed) << row.what << "\n" << result.Log();
    EXPECT_FALSE(result.error.empty()) << row.what;
    EXPECT_NE(result.error.find(row.message), std::string::npos)
        << row.what << ": " << result.error;
    const std::string target =
        row.output.rfind("file:", 0) == 0 ? row.output.substr(5) : row.output;
    struct stat status {};
    switch (row.left) {
      case Left::kNothing:
        EXPECT_FALSE(fs::exists(target)) << row.what;
        break;
      case Left::kOldFile:
        EXPECT_EQ(testing::ReadTextFile(target), "precious") << row.what;
        break;
      case Left::kDevice:
        ASSERT_EQ(stat(target.c_str(), &status), 0) << row.what;
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << row.what;
        break;
      case Left::kInput:
        EXPECT_TRUE(testing::ReadTextFile(target) == clip_bytes) << row.what;
        break;
    }
    // No row may leave a part file behind.
    EXPECT_EQ(PartialFiles(folder_.path()), std::vector<std::string>{}) << row.what;
  }
  // After every row the input itself is still byte for byte what it was.
  EXPECT_TRUE(testing::ReadTextFile(clip) == clip_bytes);
}

TEST_F(OutcomeTest, AReadErrorInTheMiddleIsAFailureNotTheEnd) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.ts", 4.0);
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(clip);
  // The stream fails halfway through the file, after the input has opened and reading has begun.
  const auto half = static_cast<std::int64_t>(bytes.size() / 2);
  FailingStream stream(std::move(bytes), half);
  // The registration lets the conversion read its input through the stream by the address it hands
  // out.
  media::StreamRegistration registration(stream);
  const std::string output = folder_.File("out.mp4");
  const ConversionResult result = RunConversion(registration.Address("ts"), output);
  EXPECT_EQ(result.outcome, ConvertOutcome::kFailed) << result.Log();
  // The read error must end the job as a failure with both the context and the library's error
  // text, not as a normal end of input.
  EXPECT_NE(result.error.find("Error while reading input file #0"), std::string::npos)
      << result.error;
  EXPECT_NE(result.error.find("Input/output error"), std::string::npos) << result.error;
  // A job that failed in the middle leaves no output and no part file.
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(PartialFiles(folder_.path()), std::vector<std::string>{});
}

TEST_F(OutcomeTest, AFinishedOrStoppedOutputReplacesTheOldFileOnlyWhenComplete) {
  // Twenty seconds leaves time to stop the job partway.
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 20.0);
  const std::string target = folder_.File("out.mp4");
  std::ofstream(target) << "old";
  bool seen_partial = false;
  bool stop_sent = false;
  const ConversionResult stopped =
      RunConversion(clip, target, nullptr, [&](TAVConverter& converter) {
        // While the job runs the old file is still whole and the new one has a name of its own.
        if (!stop_sent && converter.ConvertedDuration() > 1.0) {
          // While the job runs the new output lives under a part name.
          seen_partial = !PartialFiles(folder_.path()).empty();
          EXPECT_EQ(testing::ReadTextFile(target), "old");
          // Stop is sent once; stop_sent keeps later callbacks from sending it again.
          converter.Stop();
          stop_sent = true;
        }
      });
  EXPECT_EQ(stopped.outcome, ConvertOutcome::kStopped) << stopped.Log();
  EXPECT_TRUE(seen_partial);
  // The stopped output replaced "old" and is a real file with both streams and a duration short of
  // the whole 20 s.
  const testing::Probe probe(target);
  EXPECT_EQ(probe.StreamCount(), 2);
  EXPECT_GT(probe.Duration(), 0.5);
  EXPECT_LT(probe.Duration(), 19.0);
  EXPECT_EQ(PartialFiles(folder_.path()), std::vector<std::string>{});

  // A stop at once, before anything was written, leaves nothing, and the old file stays.
  std::ofstream(target) << "old";
  EventLoopDispatcher dispatcher;
  TAVConverter converter(dispatcher);
  bool completed = false;
  converter.OnComplete = [&](TAVConverter&) { completed = true; };
  converter.InputFiles().Add(clip);
  converter.OutputFiles().Add(target);
  converter.Convert();
  // Stop follows Convert at once, before anything is written.
  converter.Stop();
  ASSERT_TRUE(dispatcher.RunUntil([&] { return completed; }, 60s));
  EXPECT_EQ(converter.Outcome(), ConvertOutcome::kStopped);
  EXPECT_EQ(testing::ReadTextFile(target), "old");
  EXPECT_EQ(PartialFiles(folder_.path()), std::vector<std::string>{});
}

TEST_F(OutcomeTest, LocalNamesWithColonsAreFilesAndUrlsMakeNoFolders) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 1.0);
  // b.mkv lasts 3 s, so if "concat:a.mp4|b.mkv" were read as a concatenation the output would last
  // about 4 s instead of 1 s.
  const std::string other = testing::MakeTestClip(folder_, "b.mkv", 3.0);
  fs::copy_file(clip, folder_.File("a.mp4"));
  struct Row {
    const char* name;
  };
  for (const Row row : {Row{"12:30.mp4"}, Row{"Episode:2.mp4"}, Row{"concat:a.mp4|b.mkv"}}) {
    const std::string input = folder_.File(row.name);
    // Each odd name holds a copy of the 1 s clip, so 1 s is the duration of reading the named file
    // itself.
    fs::copy_file(clip, input, fs::copy_options::overwrite_existing);
    const std::string output = folder_.File(std::string("out-") + row.name + ".mkv");
    const ConversionResult result = RunConversion(input, output);
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << row.name << "\n" << result.Log();
    // The file itself was read, not what its name would mean to the libraries.
    EXPECT_NEAR(testing::Probe(output).Duration(), 1.0, 0.15) << row.name;
  }
  (void)other;

  // A forced demuxer that reads no file takes the name as it is: a filter graph here.
  const std::string generated = folder_.File("generated.mkv");
  // Two labelled outputs of the graph, a picture and a tone, give the two streams checked below.
  const ConversionResult graph =
      RunConversion("testsrc=size=160x120:rate=25:duration=1[out0];sine=duration=1[out1]",
                    generated, [](TAVConvertOptions& o) { o.SetInputFormat("lavfi"); });
  ASSERT_EQ(graph.outcome, ConvertOutcome::kCompleted) << graph.Log();
  EXPECT_EQ(testing::Probe(generated).StreamCount(), 2);

  // A URL output goes to the libraries as it is; no local folder is made for it.
  const fs::path previous = fs::current_path();
  // The working folder is the temp folder, so a folder made from the URL would show up there; the
  // previous folder is restored right after.
  fs::current_path(folder_.path());
  const ConversionResult url = RunConversion(clip, "http://127.0.0.1:9/upload/out.mp4");
  fs::current_path(previous);
  // The upload fails; the check that matters is that no "http:" folder was created.
  EXPECT_EQ(url.outcome, ConvertOutcome::kFailed);
  EXPECT_FALSE(fs::exists(folder_.path() / "http:"));
}

TEST_F(OutcomeTest, EndlessFilterOutputEndsAtTheLimitAndAtAStop) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 2.0);
  const std::string limited = folder_.File("limited.mkv");
  const ConversionResult result = RunConversion(clip, limited, [](TAVConvertOptions& o) {
    // Looping a single frame forever makes the video filter's output endless.
    o.FilterOptions().SetVideoFilters("loop=loop=-1:size=1");
    // 3 s at 25 fps is 75 frames, the count checked below with 2 frames of slack.
    o.SetRecordingTime(3000000);
    o.AudioOptions().SetAudioDisable(true);
  });
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
  EXPECT_NEAR(testing::Probe(limited).StreamNumber(0, "nb_read_frames"), 75, 2);

  const ConversionResult stopped = RunConversion(
      clip, folder_.File("stopped.mkv"),
      [](TAVConvertOptions& o) {
        o.FilterOptions().SetVideoFilters("loop=loop=-1:size=1");
        o.AudioOptions().SetAudioDisable(true);
      },
      [started = std::chrono::steady_clock::now()](TAVConverter& converter) {
        // Without a stop the endless loop would never end, so it is stopped after one second of
        // wall time.
        if (std::chrono::steady_clock::now() - started > 1s) converter.Stop();
      });
  EXPECT_EQ(stopped.outcome, ConvertOutcome::kStopped) << stopped.Log();
  // A stopped endless job still leaves a playable output with frames in it.
  EXPECT_GT(testing::Probe(folder_.File("stopped.mkv")).StreamNumber(0, "nb_read_frames"), 0);
}

TEST_F(OutcomeTest, BitstreamFiltersGiveBackWhatTheyHoldAtTheEnd) {
  const std::string wave = testing::MakeMedia(
      folder_, "tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1");
  // One second of tone at 44100 Hz must decode to 44100 samples before the filter is involved.
  ASSERT_EQ(DecodedSamples(wave), 44100);
  // Runs once with the audio copied and once encoded, so the filter is drained on both paths.
  for (const bool copy : {true, false}) {
    const std::string output = folder_.File(copy ? "copied.wav" : "encoded.wav");
    const ConversionResult result = RunConversion(wave, output, [&](TAVConvertOptions& o) {
      o.AudioOptions().SetAudioStreamCopy(copy);
      o.MuxerOptions().SetAudioBitstreamFilters({"pcm_rechunk"});
    });
    ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.Log();
    // Whole packets of 1024 samples, the last one padded: nothing of the tone is lost.
    const long long samples = DecodedSamples(output);
    EXPECT_GE(samples, 44100) << output;
    // 44100 samples fill 44 packets of 1024, which is 45056, inside the allowed range.
    EXPECT_LT(samples, 44100 + 1024) << output;
  }
}

// What ffprobe reads of a video output, for comparing two runs of the same job.
struct VideoFacts {
  std::string rate;
  double frames = 0;
  double width = 0;
  // Probe numbers come back as doubles, and the file size is kept the same way for the tolerance
  // check.
  double bytes = 0;
};

VideoFacts FactsOf(const std::string& file) {
  const testing::Probe probe(file);
  // The index of the first video stream, used for every field read.
  const int video = probe.Find("video");
  return {probe.Stream(video, "r_frame_rate"), probe.StreamNumber(video, "nb_read_frames"),
          probe.StreamNumber(video, "width"), static_cast<double>(fs::file_size(file))};
}

TEST_F(OutcomeTest, EachJobOnAConverterStartsClean) {
  const std::string fast = testing::MakeMedia(
      folder_, "fast.mp4", "-f lavfi -i testsrc=size=320x240:rate=30:duration=2 -pix_fmt yuv420p");
  const std::string slow = testing::MakeMedia(
      folder_, "slow.mp4", "-f lavfi -i testsrc=size=176x144:rate=24:duration=2 -pix_fmt yuv420p");
  struct Job {
    std::string input;
    std::function<void(TAVConvertOptions&)> set_up;
  };
  const std::vector<Job> jobs = {
      {fast,
       [](TAVConvertOptions& o) {
         o.VideoOptions().SetEncoderVideoCodecName("mpeg4");
         o.VideoOptions().SetBitrate(2000000);
         o.FilterOptions().SetVideoFilters("hflip");
       }},
      {slow, [](TAVConvertOptions& o) { o.VideoOptions().SetEncoderVideoCodecName("mpeg4"); }},
  };
  // Each job alone on a fresh converter.
  std::array<VideoFacts, 2> fresh{};
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const std::string output = folder_.File("fresh" + std::to_string(i) + ".mp4");
    ASSERT_EQ(RunConversion(jobs[i].input, output, jobs[i].set_up).outcome,
              ConvertOutcome::kCompleted);
    fresh[i] = FactsOf(output);
  }
  // The fresh runs keep each input's own frame rate, which the reused runs must match.
  EXPECT_EQ(fresh[0].rate, "30/1");
  EXPECT_EQ(fresh[1].rate, "24/1");

  // The same jobs one after the other on one converter, in both orders, with the options set
  // anew on the converter before each (as a task does).
  for (const std::vector<int>& order : {std::vector<int>{0, 1}, std::vector<int>{1, 0}}) {
    EventLoopDispatcher dispatcher;
    TAVConverter converter(dispatcher);
    bool completed = false;
    converter.OnComplete = [&](TAVConverter&) { completed = true; };
    for (const int index : order) {
      const Job& job = jobs[static_cast<std::size_t>(index)];
      // A new options object for each job, handed over whole with SetConvertOptions, so nothing
      // carries over through the options themselves.
      TAVConvertOptions options;
      options.SetThreadCount(0);
      job.set_up(options);
      converter.SetConvertOptions(options);
      const std::string output =
          folder_.File("reused" + std::to_string(order[0]) + std::to_string(index) + ".mp4");
      converter.InputFiles().Clear();
      converter.InputFiles().Add(job.input);
      converter.OutputFiles().Clear();
      converter.OutputFiles().Add(output);
      // Reset before each Convert, so RunUntil waits for this job's completion and not the
      // previous one's.
      completed = false;
      converter.Convert();
      ASSERT_TRUE(dispatcher.RunUntil([&] { return completed; }, 60s));
      ASSERT_EQ(converter.Outcome(), ConvertOutcome::kCompleted) << converter.ErrorMessage();
      const VideoFacts facts = FactsOf(output);
      const VideoFacts& expected = fresh[static_cast<std::size_t>(index)];
      EXPECT_EQ(facts.rate, expected.rate) << output;
      EXPECT_EQ(facts.frames, expected.frames) << output;
      EXPECT_EQ(facts.width, expected.width) << output;
      // Rate, frame count and width must match the fresh run exactly; size may differ by up to 10
      // %.
      EXPECT_NEAR(facts.bytes, expected.bytes, expected.bytes * 0.1) << output;
    }
  }
}

TEST_F(OutcomeTest, TwoPassesOnOneConverterAfterAnotherJob) {
  const std::string clip = testing::MakeTestClip(folder_, "clip.mp4", 2.0);
  EventLoopDispatcher dispatcher;
  TAVConverter converter(dispatcher);
  bool completed = false;
  converter.OnComplete = [&](TAVConverter&) { completed = true; };
  // Each run builds new options for one pass of a 300 kbit/s video-only mpeg4 job and waits for it
  // to complete.
  auto run = [&](int pass, const std::string& output) {
    TAVConvertOptions options;
    options.VideoOptions().SetEncoderVideoCodecName("mpeg4");
    options.VideoOptions().SetBitrate(300000);
    options.VideoOptions().SetPass(pass);
    options.AudioOptions().SetAudioDisable(true);
    converter.SetConvertOptions(options);
    converter.InputFiles().Clear();
    converter.InputFiles().Add(clip);
    converter.OutputFiles().Clear();
    converter.OutputFiles().Add(output);
    completed = false;
    converter.Convert();
    ASSERT_TRUE(dispatcher.RunUntil([&] { return completed; }, 60s));
    EXPECT_EQ(converter.Outcome(), ConvertOutcome::kCompleted) << converter.ErrorMessage();
  };
  // A plain job first, so the two passes run on a converter that already did other work.
  run(0, folder_.File("single.mp4"));
  run(1, folder_.File("pass1.mp4"));
  run(2, folder_.File("pass2.mp4"));
  const double bytes = static_cast<double>(fs::file_size(folder_.File("pass2.mp4")));
  // 300 kbit/s for 2 s is about 75 kB.
  EXPECT_NEAR(bytes, 75000, 75000 * 0.35);
  // Two seconds at 25 fps is 50 frames.
  EXPECT_EQ(testing::Probe(folder_.File("pass2.mp4")).StreamNumber(0, "nb_read_frames"), 50);
}

}  // namespace
}  // namespace zembra::engine
