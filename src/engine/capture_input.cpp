/*
 * Opens the engine's two capture input formats by passing the request's preallocated context and
 * format options to the matching capture opener. A wave capture is opened at the options' audio
 * sample rate and channel count. Every other format is opened as a picture capture at the options'
 * video frame rate.
 */
#include "engine/capture_input.h"

#include "capture/picture_capture.h"
#include "capture/wave_capture.h"

namespace zembra::engine {

bool IsCaptureInputFormat(const std::string& input_format) {
  return input_format == capture::kWaveCaptureFormat ||
         input_format == capture::kPictureCaptureFormat;
}

int OpenCaptureInput(const JobContext& job, const std::string& file_name,
                     media::InputOpenRequest request, media::InputFormatContextPtr& opened) {
  media::FormatContextPtr context = std::move(request.context);
  const std::string& input_format = job.options.InputFormat();
  if (input_format == capture::kWaveCaptureFormat) {
    const TAudioOptions& audio = job.options.AudioOptions();
    // The engine's fixed capture parameters are for the libraries' own devices; this one takes
    // the options' rate and channel count.
    if (request.options != nullptr) media::ff.av_dict_set(request.options, "channels", nullptr, 0);
    return capture::OpenWaveCapture(audio.AudioSampleRate(), audio.AudioChannels(),
                                    std::move(context), request.options, opened);
  }
  // Any format other than the wave capture reaches the picture opener; the format is not checked
  // to be the picture one.
  const TRational& rate = job.options.VideoOptions().FrameRate();
  return capture::OpenPictureCapture(file_name, AVRational{rate.num(), rate.den()},
                                     std::move(context), request.options, opened);
}

}  // namespace zembra::engine
