// Audio capture from the desktop's default audio input, as a media input of its own.
//
// The sound server (PulseAudio, or PipeWire's Pulse server) is reached through libavdevice's
// "pulse" input; where there is none, ALSA's default device through its "alsa" input. Either is
// asked for 16-bit PCM at the rate and channel count of the capture. The device's packets are
// read on demand and their bytes served, in order, through a custom I/O context to the raw "s16le"
// demuxer, so the opened input looks like any raw audio file whose packets are stamped with the
// sample clock of the captured data: each packet starts at the capture time of its first sample.
//
// At most one wave capture is open in the process at a time; a second open fails with
// AVERROR(EBUSY) instead of sharing the device's data with the first.
#pragma once

#include <cstdint>

#include "media/av_ptr.h"

namespace zembra::capture {

inline constexpr const char* kWaveCaptureFormat = "wavcap";

// The capture's PCM layout: 16 bits a sample, interleaved.
struct WaveFormat {
  int channels = 0;
  int samples_per_second = 0;
  int block_align = 0;               // bytes of one sample of every channel
  int average_bytes_per_second = 0;  // bytes of one second of sound

  static WaveFormat Pcm16(int sample_rate, int channels);
  // Microseconds of sound `bytes` hold, rounded down.
  std::int64_t Duration(std::int64_t bytes) const;
};

// Opens the capture as an input. `context` is a preallocated format context (flags, interrupt
// callback) or null; `options` are handed to the raw demuxer (what it does not use stays).
// Results:
//   0               `opened` owns the input, which owns the device until it is closed;
//   AVERROR(EPERM)  (-1) the rate or the channel count is 0 or less; no device was touched;
//   AVERROR(EBUSY)  another wave capture is open;
//   AVERROR(EIO)    (-5) no device could be opened: "wave capture error:<reason>" is logged
//                   through the media libraries' log at error level;
//   other negative  the raw demuxer's error.
int OpenWaveCapture(int sample_rate, int channels, media::FormatContextPtr context,
                    AVDictionary** options, media::InputFormatContextPtr& opened);

// True while a wave capture is open somewhere in the process.
bool WaveCaptureOpen();

}  // namespace zembra::capture
