// Inputs the engine realises itself rather than through a demuxer of the media libraries: the
// input formats "wavcap" (the desktop's audio input) and "bmpcap" (a registered picture).
#pragma once

#include <string>

#include "engine/job.h"
#include "media/input_open.h"

namespace zembra::engine {

// True when `input_format` names one of the capture inputs.
bool IsCaptureInputFormat(const std::string& input_format);

// Opens input `file_name` as the capture input that the options' InputFormat names: a wave
// capture at the options' audio sample rate and channel count, or the picture whose number the
// name is, at the options' frame rate. The request's preallocated context and format options are
// used. Returns 0 with `opened` set, or a negative library code (capture/*.h tell which).
int OpenCaptureInput(const JobContext& job, const std::string& file_name,
                     media::InputOpenRequest request, media::InputFormatContextPtr& opened);

}  // namespace zembra::engine
