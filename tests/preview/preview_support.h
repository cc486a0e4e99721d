// What the preview core's tests share: taking everything a source delivers, with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "preview/push_source.h"
#include "support/media_fixtures.h"

namespace zembra::testing {

using preview::FillResult;
using preview::TFFPushSource;

inline constexpr std::int64_t kSecond = preview::kUnitsPerSecond;

struct TakenPicture {
  double start = 0;
  double stop = 0;
  bool discontinuity = false;
  int width = 0;
  int height = 0;
  std::uint8_t luma_at_probe = 0;  // the first plane's byte at the probe point
};

// How the taker waits for a picture that is not ready: a millisecond's sleep, or not at all,
// taking each picture the moment it is queued, as a presenter that caught up with the worker.
enum class Waiting { kSleep, kEager };

// Takes pictures until the end (or `count` of them, or `deadline` seconds of waiting), noting
// the byte of the first plane at (probe_x, probe_y).
inline std::vector<TakenPicture> TakePictures(TFFPushSource& source, std::size_t count = SIZE_MAX,
                                              int probe_x = 0, int probe_y = 0,
                                              double deadline = 60,
                                              Waiting waiting = Waiting::kSleep) {
  std::vector<TakenPicture> taken;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(deadline * 1000));
  while (taken.size() < count && std::chrono::steady_clock::now() < until) {
    preview::TFFSample picture;
    bool discontinuity = false;
    const FillResult result = source.TakePicture(picture, discontinuity);
    if (result == FillResult::kEnd) break;
    if (result == FillResult::kNotReady) {
      if (waiting == Waiting::kSleep) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        std::this_thread::yield();
      }
      continue;
    }
    TakenPicture seen{picture.start,           picture.stop,
                      discontinuity,           picture.geometry.width,
                      picture.geometry.height, 0};
    const int bytes_per_pixel = picture.geometry.format == preview::PictureFormat::kRGB32 ? 4 : 1;
    if (probe_x < picture.geometry.width && probe_y < picture.geometry.height) {
      seen.luma_at_probe =
          picture.Plane(0)[static_cast<std::ptrdiff_t>(probe_y) * picture.Stride(0) +
                           static_cast<std::ptrdiff_t>(probe_x) * bytes_per_pixel];
    }
    taken.push_back(seen);
  }
  return taken;
}

struct TakenAudio {
  std::vector<preview::AudioChunk> chunks;
  std::int64_t bytes = 0;
  bool ended = false;
};

// Reads audio in pieces of `piece` bytes until `seconds` of it were read or the end.
inline TakenAudio ReadAudio(TFFPushSource& source, double seconds, int piece = 8192,
                            double deadline = 60) {
  TakenAudio taken;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(deadline * 1000));
  double read = 0;
  while (read < seconds && std::chrono::steady_clock::now() < until) {
    preview::AudioChunk chunk;
    const FillResult result = source.ReadAudio(buffer.data(), piece, chunk);
    if (result == FillResult::kEnd) {
      taken.ended = true;
      break;
    }
    if (result == FillResult::kNotReady) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    taken.chunks.push_back(chunk);
    taken.bytes += chunk.bytes;
    read += chunk.stop - chunk.start;
  }
  return taken;
}

// A clip of `seconds` of test picture with a tone, one key frame a second.
inline std::string MakeClip(const TempFolder& folder, const std::string& name, double seconds,
                            const std::string& picture = "testsrc=size=320x240:rate=25",
                            bool audio = true) {
  const std::string length = std::to_string(seconds);
  std::string arguments = "-f lavfi -i " + picture + ":duration=" + length;
  if (audio) arguments += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + length;
  arguments += " -pix_fmt yuv420p -g 25 -sc_threshold 0 -c:v libx264 -preset ultrafast";
  if (audio) arguments += " -c:a aac";
  return MakeMedia(folder, name, arguments);
}

}  // namespace zembra::testing
