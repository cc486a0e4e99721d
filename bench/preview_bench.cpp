// The preview's figures: decoding throughput against the ffmpeg tool, seek latency, the
// player's audio/video sync over a minute of playback and its CPU while paused. Prints one
// Markdown section (bench/preview.sh puts it into bench/RESULTS.md). Run by hand:
//
//   zembra_preview_bench [--clip FILE] [--play SECONDS] [--runs N]
//
// Without --clip a 60 s 1080p H.264 clip (GOP 250) with AAC sound is generated first.
#include <sys/resource.h>

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "preview/av_player.h"
#include "preview/push_source.h"
#include "preview/video_widget.h"

namespace {

using namespace zembra::preview;
using Clock = std::chrono::steady_clock;

// Converts a steady-clock span to seconds as a double, so 1500 ms gives 1.5.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Adds user and system time, seconds plus microseconds, into one figure. RUSAGE_SELF counts every
// thread of this process. RUSAGE_CHILDREN counts only children that have ended and been waited
// for.
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Nearest-rank percentile by truncation over a sorted copy, so the caller's order is kept. With 40
// values, 0.9 picks index floor(0.9 × 39) = 35, 0.5 picks index 19, and 1.0 picks the maximum. An
// empty vector gives 0.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

// Takes every picture and all audio the core delivers; returns the wall seconds and the count
// of pictures.
struct Timing {
  // Both fields start huge so the first Keep takes the other run's figures as they are.
  double wall = 1e9;
  double cpu = 1e9;
  // Keeps the minimum of each field separately, so the best wall time and the best CPU time may
  // come from different runs.
  void Keep(const Timing& other) {
    wall = std::min(wall, other.wall);
    cpu = std::min(cpu, other.cpu);
  }
};

// Polls the source until both streams report kEnd. Each round takes at most one picture, then
// drains audio until it is not ready. The wall and CPU spans include Load. A clip that cannot be
// opened ends the whole program with status 1.
Timing DecodeAll(const std::string& clip, int& pictures) {
  const auto begin = Clock::now();
  const double cpu = CpuSeconds();
  TFFPushSource source;
  if (!source.Load(clip)) {
    std::fprintf(stderr, "cannot open %s\n", clip.c_str());
    std::exit(1);
  }
  // A 64 KiB scratch buffer; the audio bytes are read and thrown away.
  std::vector<std::uint8_t> audio(1 << 16);
  pictures = 0;
  // A missing stream counts as done from the start, so the loop never waits for it.
  bool video_done = !source.HasVideoStream();
  bool audio_done = !source.HasAudioStream();
  while (!video_done || !audio_done) {
    bool progressed = false;
    if (!video_done) {
      TFFSample picture;
      bool discontinuity = false;
      const FillResult result = source.TakePicture(picture, discontinuity);
      // Only kEnd ends the stream; kNotReady leaves it pending for the next round.
      video_done = result == FillResult::kEnd;
      if (result == FillResult::kReady) {
        ++pictures;
        progressed = true;
      }
    }
    // Audio is drained fully each round, so it keeps pace however often a picture is ready.
    while (!audio_done) {
      AudioChunk chunk;
      const FillResult result =
          source.ReadAudio(audio.data(), static_cast<int>(audio.size()), chunk);
      audio_done = result == FillResult::kEnd;
      if (result != FillResult::kReady) break;
      progressed = true;
    }
    // Sleeps 2 ms when neither stream gave anything, so the wait does not spin a core.
    if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // `pictures` was reset at the start of this call, so after several runs it holds the last run's
  // count.
  return {Seconds(Clock::now() - begin), CpuSeconds() - cpu};
}

Timing RunFfmpeg(const std::string& clip) {
  // One decoding thread and the null muxer, so ffmpeg decodes and discards, matching DecodeAll.
  // The path is single-quoted for the shell.
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i '" + clip + "' -f null -";
  const auto begin = Clock::now();
  // std::system waits for the shell, so the RUSAGE_CHILDREN difference covers ffmpeg and its
  // shell. A failure is only printed; its timing is still returned.
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
  return {Seconds(Clock::now() - begin), CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

// Seed 17 makes every run seek to the same positions. Positions lie in [0, length − 1] seconds, or
// [0, 1] for clips of 2 s or less.
std::vector<double> SeekLatencies(const std::string& clip, int count) {
  TFFPushSource source;
  source.Load(clip);
  const double length = static_cast<double>(source.GetDuration()) / kUnitsPerSecond;
  std::mt19937 random(17);
  std::uniform_real_distribution<double> position(0, std::max(length - 1, 1.0));
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    const auto begin = Clock::now();
    source.Seek(static_cast<std::int64_t>(position(random) * kUnitsPerSecond));
    TFFSample picture;
    bool discontinuity = false;
    // Polls every 100 µs until the source stops reporting kNotReady; the latency ends at that
    // moment.
    while (source.TakePicture(picture, discontinuity) == FillResult::kNotReady) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Stored in milliseconds.
    latencies.push_back(Seconds(Clock::now() - begin) * 1000);
  }
  return latencies;
}

// Runs a nested Qt event loop for the interval, so timers and player events go on being served,
// which a thread sleep would block.
void Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

// `--throughput-only` is found at any position; the other options are read as name/value pairs
// from the first argument on.
int main(int argc, char** argv) {
  std::string clip;
  int play_seconds = 60;
  int runs = 3;
  bool throughput_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--throughput-only") throughput_only = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--clip") clip = argv[i + 1];
    if (option == "--play") play_seconds = std::atoi(argv[i + 1]);
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
  }
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / "zembra-preview-bench";
  // The generated clip is kept in the temp folder and reused on later runs while it exists.
  if (clip.empty()) {
    std::filesystem::create_directories(work);
    clip = (work / "1080p-gop250.mp4").string();
    if (!std::filesystem::exists(clip)) {
      std::fprintf(stderr, "generating %s\n", clip.c_str());
      const std::string command =
          "ffmpeg -nostdin -y -hide_banner -loglevel error "
          "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 "
          "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 "
          "-pix_fmt yuv420p -c:v libx264 -preset veryfast -crf 20 -g 250 -c:a aac -ac 2 '" +
          clip + "'";
      if (std::system(command.c_str()) != 0) return 1;
    }
  }

  // Throughput: best of `runs` for both.
  Timing core;
  Timing tool;
  int pictures = 0;
  // Each run decodes with the core, then with ffmpeg, and the best of each is kept.
  for (int i = 0; i < runs; ++i) {
    core.Keep(DecodeAll(clip, pictures));
    tool.Keep(RunFfmpeg(clip));
  }
  if (throughput_only) {
    // A CPU ratio above 1 means the core used less CPU than ffmpeg.
    std::printf("core wall %.2f cpu %.2f, ffmpeg wall %.2f cpu %.2f, cpu ratio %.3f\n", core.wall,
                core.cpu, tool.wall, tool.cpu, tool.cpu / core.cpu);
    return 0;
  }
  const std::vector<double> seeks = SeekLatencies(clip, 40);

  // The player: a minute of playback into a video widget, then a pause.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // QT_QPA_PLATFORM must be set before this object is built; it is offscreen unless the caller
  // already chose a platform.
  QApplication application(argc, argv);
  TVideoWidget widget;
  widget.resize(640, 360);
  TAVPlayer player;
  player.SetVideoWidget(&widget);
  player.Open(QString::fromStdString(clip));
  // The event loop runs for 200 ms between Open and Play.
  Wait(200);
  player.Play();
  QElapsedTimer wall;
  wall.start();
  // CPU is counted from Play on, so the seek and decode runs above are left out.
  const double cpu_before_play = CpuSeconds();
  // The clock's drift against the wall: measured from a point after the start-up (the sound
  // server's latency and the first blocks) to the end.
  const int settle = std::min(5, play_seconds / 2);
  // `settle` is min(5, play_seconds / 2): 5 s for a 60 s run, 3 s for a 6 s run.
  Wait(settle * 1000);
  const double settled_position = player.Position();
  const double settled_wall = wall.elapsed() / 1000.0;
  Wait((play_seconds - settle) * 1000);
  const double played = player.Position();
  const double play_wall = wall.elapsed() / 1000.0;
  // Clock advance minus wall advance after settling. For example, 54.98 s of position over 55.00 s
  // of wall gives −20 ms.
  const double drift = (played - settled_position) - (play_wall - settled_wall);
  // CPU seconds over wall seconds gives the share of one core; 12 s of CPU in 60 s is 20 %.
  const double play_cpu = (CpuSeconds() - cpu_before_play) / play_wall * 100;
  // Statistics are taken before Pause, so they cover only playback.
  const TAVPlayer::Statistics stats = player.Stats();
  player.Pause();
  // The 500 ms after Pause are left out of the paused measurement; the next 5 s are divided by 5
  // and scaled to percent.
  Wait(500);
  const double cpu_before = CpuSeconds();
  Wait(5000);
  const double paused_cpu = (CpuSeconds() - cpu_before) / 5 * 100;
  const bool audio_clock = player.Clock() == ClockKind::kAudio;
  player.Close();

  std::printf("## Preview\n\n");
  std::printf(
      "Produced by `bench/preview.sh` (zembra_preview_bench); best of %d runs for the "
      "throughput, wall clock. Input: %s (%d pictures).\n\n",
      runs, std::filesystem::path(clip).filename().c_str(), pictures);
  std::printf("| Measure | Zembra preview | reference | result | goal |\n|---|---|---|---|---|\n");
  // The ratio is ffmpeg's wall time over the core's, so 0.9 means the core took about 11 % longer.
  std::printf(
      "| Decoding core throughput, 1080p H.264 + AAC, one decoding thread, wall | %.2f s "
      "(%.0f fps) | `ffmpeg -threads 1 -i X -f null -` %.2f s | ratio %.3f | >= 0.9 |\n",
      core.wall, pictures / core.wall, tool.wall, tool.wall / core.wall);
  std::printf(
      "| The same in CPU seconds (user + system, all threads) | %.2f s | %.2f s | ratio "
      "%.3f | >= 0.9 |\n",
      core.cpu, tool.cpu, tool.cpu / core.cpu);
  std::printf(
      "| Seek to a random place until the first picture, 60 s 1080p GOP 250 (40 seeks) | "
      "median %.0f ms, 90th %.0f ms, max %.0f ms | | | median < 200 ms |\n",
      Percentile(seeks, 0.5), Percentile(seeks, 0.9), Percentile(seeks, 1.0));
  std::printf(
      "| A/V sync over %.0f s of playback: picture time against the %s clock when "
      "shown | median %.1f ms, 95th %.1f ms, max %.1f ms | %d shown, %d dropped | | < 40 "
      "ms |\n",
      play_wall, audio_clock ? "audio" : "monotonic", Percentile(stats.sync_errors, 0.5) * 1000,
      Percentile(stats.sync_errors, 0.95) * 1000, Percentile(stats.sync_errors, 1.0) * 1000,
      stats.shown, stats.dropped);
  std::printf(
      "| Clock drift against the wall clock, from %d s in to the end | %+.1f ms over "
      "%.1f s | position %.2f s after %.2f s wall (start-up included) | | |\n",
      settle, drift * 1000, play_wall - settled_wall, played, play_wall);
  std::printf("| CPU while playing (decoding, showing at 640x360) | %.1f %% of a core | | | |\n",
              play_cpu);
  std::printf("| CPU while paused for 5 s | %.2f %% of a core | | | < 1 %% |\n", paused_cpu);
  // This is how far the clock had fallen behind the wall at the settle point, the offset that the
  // drift figure leaves out.
  std::printf(
      "\nAt %d s in, the clock stood %.2f s behind the wall clock: the start-up (the first "
      "blocks, and the latency the sound server reports, which a null sink makes large) "
      "and nothing after it.\n",
      settle, settled_wall - settled_position);
  std::printf("\nAudio device during playback: %s.\n",
              QMediaDevices::defaultAudioOutput().isNull()
                  ? "none (the monotonic clock drove the pictures)"
                  : QMediaDevices::defaultAudioOutput().description().toUtf8().constData());
  return 0;
}
