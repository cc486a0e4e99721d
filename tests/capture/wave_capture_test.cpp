// Audio capture against a real sound server started by the test: a private PulseAudio server
// with a null sink, a 1 kHz tone played into it and its monitor captured.
#include "capture/wave_capture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/transcode_support.h"
#include "support/probe.h"
#include "support/sound_server.h"

namespace zembra::capture {
namespace {

using engine::ConversionResult;
using engine::ConvertOutcome;
using engine::RunConversion;
using engine::TAVConvertOptions;
using media::ff;

// A conversion of the wave capture to a WAV file for `seconds` of sound.
ConversionResult Capture(const std::string& output, int rate, int channels, double seconds) {
  return RunConversion("default", output, [&](TAVConvertOptions& o) {
    o.SetInputFormat(kWaveCaptureFormat);
    o.AudioOptions().SetAudioSampleRate(rate);
    o.AudioOptions().SetAudioChannels(channels);
    o.SetRecordingTime(static_cast<std::int64_t>(seconds * 1e6));
  });
}

TEST(WaveFormatTest, SixteenBitPcmLayoutAndDurations) {
  struct Case {
    int rate;
    int channels;
    int block_align;
    int bytes_per_second;
    std::int64_t bytes;
    std::int64_t duration;
  };
  const Case cases[] = {
      {44100, 2, 4, 176400, 4096, 23219},
      {44100, 1, 2, 88200, 4096, 46439},
      {48000, 2, 4, 192000, 192000, 1000000},
      {8000, 6, 12, 96000, 0, 0},
  };
  for (const Case& c : cases) {
    const WaveFormat format = WaveFormat::Pcm16(c.rate, c.channels);
    EXPECT_EQ(format.block_align, c.block_align) << c.rate << "/" << c.channels;
    EXPECT_EQ(format.average_bytes_per_second, c.bytes_per_second) << c.rate << "/" << c.channels;
    EXPECT_EQ(format.Duration(c.bytes), c.duration) << c.rate << "/" << c.channels;
  }
}

class WaveCaptureTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
};

TEST_F(WaveCaptureTest, NoRateOrNoChannelsFailsWithoutTouchingADevice) {
  // Any device the capture reached would fail here and say so in the log.
  setenv("PULSE_SERVER", ("unix:" + folder_.File("no-server")).c_str(), 1);
  media::LoadMediaLibraries();
  const int cases[][2] = {{0, 2}, {44100, 0}, {-1, 2}, {44100, -2}};
  for (const auto& c : cases) {
    media::InputFormatContextPtr input;
    EXPECT_EQ(OpenWaveCapture(c[0], c[1], nullptr, nullptr, input), -1) << c[0] << "/" << c[1];
    EXPECT_FALSE(input);
    EXPECT_FALSE(WaveCaptureOpen());
  }
  const ConversionResult result = Capture(folder_.File("none.wav"), 0, 2, 1.0);
  EXPECT_EQ(result.outcome, ConvertOutcome::kFailed);
  EXPECT_NE(result.error.find("error(-1)"), std::string::npos) << result.error;
  EXPECT_EQ(result.Log().find("wave capture error"), std::string::npos) << result.Log();
}

TEST_F(WaveCaptureTest, DeviceErrorsReachTheConvertersLog) {
  // No sound server, and an ALSA configuration whose default device is a card that does not
  // exist: both inputs fail without reaching real hardware.
  setenv("PULSE_SERVER", ("unix:" + folder_.File("no-server")).c_str(), 1);
  std::ofstream(folder_.File("asound.conf")) << "pcm.!default { type hw card 99 }\n";
  setenv("ALSA_CONFIG_PATH", folder_.File("asound.conf").c_str(), 1);
  const ConversionResult result = Capture(folder_.File("none.wav"), 44100, 2, 1.0);
  EXPECT_EQ(result.outcome, ConvertOutcome::kFailed);
  EXPECT_NE(result.error.find("error(-5)"), std::string::npos) << result.error;
  EXPECT_NE(result.Log().find("wave capture error:pulse: "), std::string::npos) << result.Log();
  EXPECT_FALSE(WaveCaptureOpen());
}

TEST_F(WaveCaptureTest, CapturesAToneFromTheSoundServer) {
  const testing::SoundServer server(folder_);
  ASSERT_TRUE(server.ready()) << "pulseaudio did not start (scripts/install-deps.sh installs it)";
  const testing::TonePlayer tone;
  ASSERT_TRUE(tone.playing()) << "the tone did not start playing";
  media::LoadMediaLibraries();

  {
    // Stereo at 44100 Hz: the raw reader's packets of 4096 bytes follow each other by 23219 µs,
    // and a second capture is refused while this one runs.
    media::InputFormatContextPtr input;
    ASSERT_EQ(OpenWaveCapture(44100, 2, nullptr, nullptr, input), 0);
    ASSERT_EQ(input->nb_streams, 1u);
    const AVCodecParameters& parameters = *input->streams[0]->codecpar;
    EXPECT_EQ(parameters.codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(parameters.sample_rate, 44100);
    EXPECT_EQ(parameters.ch_layout.nb_channels, 2);
    const AVRational time_base = input->streams[0]->time_base;
    const media::PacketPtr packet = media::MakePacket();
    std::int64_t previous = AV_NOPTS_VALUE;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(ff.av_read_frame(input.get(), packet.get()), 0);
      EXPECT_EQ(packet->size, 4096);
      if (previous != AV_NOPTS_VALUE) {
        const std::int64_t step =
            ff.av_rescale_q(packet->pts - previous, time_base, AVRational{1, 1000000});
        EXPECT_NEAR(step, WaveFormat::Pcm16(44100, 2).Duration(4096), 1);
      }
      previous = packet->pts;
      ff.av_packet_unref(packet.get());
    }
    media::InputFormatContextPtr second;
    EXPECT_EQ(OpenWaveCapture(44100, 2, nullptr, nullptr, second), AVERROR(EBUSY));
    EXPECT_TRUE(WaveCaptureOpen());
  }
  EXPECT_FALSE(WaveCaptureOpen());

  const std::string output = folder_.File("tone.wav");
  const ConversionResult result = Capture(output, 44100, 2, 2.0);
  ASSERT_EQ(result.outcome, ConvertOutcome::kCompleted) << result.error << "\n" << result.Log();
  const testing::Probe probe(output);
  EXPECT_EQ(probe.Stream(0, "codec_type"), "audio");
  EXPECT_EQ(probe.Stream(0, "sample_rate"), "44100");
  EXPECT_EQ(probe.Stream(0, "channels"), "2");
  EXPECT_NEAR(probe.Duration(), 2.0, 0.1);
  // A 1 kHz tone crosses zero 2000 times a second: 0.04535 times a sample at 44100 Hz.
  const testing::SoundFigures figures = testing::MeasureSound(output);
  EXPECT_NEAR(figures.zero_crossings_rate, 2000.0 / 44100, 0.003);
  EXPECT_GT(figures.rms_level, -30.0);
}

}  // namespace
}  // namespace zembra::capture
