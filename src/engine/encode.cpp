// The encode stage: frames into the encoders, packets out to the mux stage.
//
// The audio and video outputs (audio_out.cpp, video_out.cpp) decide which frames an encoder
// gets and with which timestamps; this file sends them, receives what the encoder gives, counts
// the bytes into the options' figures, writes the first pass's statistics and hands the packets
// on. A first pass writes its statistics to a file in the conversion's own folder, which the
// second pass reads back; encoders that keep their own statistics file (libx264) are pointed at
// the same name.
#include "engine/encode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine_error.h"
#include "engine/mux.h"

namespace zembra::engine {

struct EncoderState {
  media::PacketPtr encoded;  // reused for every packet the encoder gives
  // Two-pass statistics written by the first pass, or null.
  std::FILE* pass_log = nullptr;
  std::string pass_log_name;

  EncoderState() = default;
  EncoderState(const EncoderState&) = delete;
  EncoderState& operator=(const EncoderState&) = delete;
  ~EncoderState() {
    if (pass_log != nullptr) std::fclose(pass_log);
  }
};

void StageStateDeleter::operator()(EncoderState* state) const noexcept {
  std::default_delete<EncoderState>()(state);
}

namespace {

using media::ff;

EncoderState& StateOf(OutputStream& ost) {
  if (!ost.encoding) ost.encoding = MakeStageState<EncoderState>();
  return *ost.encoding;
}

}  // namespace

void OpenPassLog(JobContext& job, OutputStream& ost, int position) {
  EncoderState& state = StateOf(ost);
  AVCodecContext& encoder = *ost.encoder_context;
  const bool first = (encoder.flags & AV_CODEC_FLAG_PASS1) != 0;
  const bool second = (encoder.flags & AV_CODEC_FLAG_PASS2) != 0;
  if (!first && !second) return;
  state.pass_log_name =
      job.control->PassLogFolder() + "/" + FormatMessage("ffmpeg2pass-%d.log", position);
  // Encoders that keep their own statistics file (libx264) are pointed at the same folder.
  if (encoder.priv_data != nullptr &&
      ff.av_opt_find(encoder.priv_data, "stats", nullptr, 0, 0) != nullptr) {
    ff.av_opt_set(encoder.priv_data, "stats", state.pass_log_name.c_str(), 0);
    return;
  }
  if (first) {
    state.pass_log = std::fopen(state.pass_log_name.c_str(), "wb");
    if (state.pass_log == nullptr) {
      Fail(FormatMessage(msg::kOpenPassLog, state.pass_log_name.c_str(), std::strerror(errno)));
    }
    return;
  }
  std::ifstream in(state.pass_log_name, std::ios::binary);
  if (!in) {
    Fail(FormatMessage(msg::kOpenPassLog, state.pass_log_name.c_str(), std::strerror(errno)));
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string stats = text.str();
  char* buffer = static_cast<char*>(ff.av_malloc(stats.size() + 1));
  if (buffer == nullptr) Fail(msg::kPassLogBuffer);
  std::memcpy(buffer, stats.data(), stats.size());
  buffer[stats.size()] = '\0';
  encoder.stats_in = buffer;
}

void EncodeFrame(JobContext& job, OutputStream& ost, const AVFrame* frame) {
  AVCodecContext& encoder = *ost.encoder_context;
  const bool video = ost.type == AVMEDIA_TYPE_VIDEO;
  const int sent = ff.avcodec_send_frame(&encoder, frame);
  if (sent < 0 && sent != AVERROR_EOF) {
    Fail(video ? msg::kVideoEncoding : msg::kAudioEncoding, sent);
  }
  EncoderState& state = StateOf(ost);
  if (!state.encoded) state.encoded = media::MakePacket();
  AVPacket* packet = state.encoded.get();
  for (;;) {
    const int received = ff.avcodec_receive_packet(&encoder, packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    const PacketUnref release{packet};
    if (received < 0) {
      Fail(video ? msg::kVideoEncoding : msg::kAudioEncoding, received);
    }
    if (video) {
      job.options.SetVideoSize(job.options.VideoSize() + packet->size);
    } else {
      job.options.SetAudioSize(job.options.AudioSize() + packet->size);
    }
    if (state.pass_log != nullptr && encoder.stats_out != nullptr) {
      if (std::fputs(encoder.stats_out, state.pass_log) < 0) {
        Fail(FormatMessage(msg::kWritePassLog, state.pass_log_name.c_str()));
      }
    }
    WritePacket(job, ost, *packet, encoder.time_base);
  }
}

}  // namespace zembra::engine
