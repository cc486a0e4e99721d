// The transcoding loop: the one place the stages meet, packet by packet.
//
// Each round: notify progress, honour pause and stop, pick the input whose streams lag the most
// in the output (or, with InputSync, in the input), check the time, size and frame limits, let
// the input stage read one packet onto the output timeline and the decode stage take it (from
// there the filter, encode and mux stages follow). At the end every decoder, encoder and
// bitstream filter is drained and the trailers are written, also after a stop, so the output is
// always a complete file; an error skips that and the output is discarded. The end of the
// inputs, a stop and a failure (a read error is one) are three different outcomes.
#include "engine/loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/decode.h"
#include "engine/input.h"
#include "engine/mux.h"

namespace zembra::engine {
namespace {

using media::ff;

constexpr std::int64_t kReportIntervalUs = 500000;

std::int64_t FrameLimit(const JobContext& job, AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return job.options.VideoOptions().MaxFrames();
    case AVMEDIA_TYPE_AUDIO:
      return job.options.AudioOptions().MaxFrames();
    case AVMEDIA_TYPE_DATA:
      return job.options.MaxDataFrames();
    default:
      return std::numeric_limits<std::int32_t>::max();
  }
}

std::int64_t OutputSize(const JobContext& job) {
  if (job.output_files.empty()) return 0;
  AVIOContext* io = job.output_files[0].context->pb;
  if (io == nullptr) return 0;
  // What is on disk, or more: the write buffer holds the newest bytes until it fills.
  const std::int64_t on_disk = ff.avio_size(io);
  const std::int64_t position = ff.avio_seek(io, 0, SEEK_CUR);
  return std::max<std::int64_t>({0, on_disk, position});
}

void UpdateReport(JobContext& job, bool final) {
  std::int64_t now = job.last_report;
  if (!final) {
    now = ff.av_gettime();
    if (job.last_report == 0) {
      job.last_report = now;
      job.control->UpdateReport(OutputSize(job), std::max<std::int64_t>(0, InputFileSize(job, 0)),
                                0, job.timer_start, now);
      return;
    }
    if (now - job.last_report < kReportIntervalUs) return;
    job.last_report = now;
  }
  const std::int64_t target = OutputSize(job);
  double seconds = 1e10;
  for (const OutputStream& ost : job.output_streams) {
    if (ost.position > 0) seconds = std::min(seconds, ost.position);
  }
  if (seconds < 0.01) seconds = 0.01;
  const double bitrate = static_cast<double>(target) * 8 / seconds / 1000;
  job.control->UpdateReport(target, std::max<std::int64_t>(0, InputFileSize(job, 0)), bitrate,
                            job.timer_start, now);
}

// The input to read next, or -1 when every input has ended or a frame limit has been reached.
int ChooseInput(JobContext& job, double& out_min) {
  const bool input_sync = job.options.GrabOptions().InputSync();
  double in_min = 1e100;
  out_min = 1e100;
  int file_no = -1;
  for (const OutputStream& ost : job.output_streams) {
    const InputStream& ist = *job.input_streams[static_cast<std::size_t>(ost.source_no)];
    const InputFile& input = job.input_files[static_cast<std::size_t>(ist.file_no)];
    if (input.no_packet) continue;
    const double in_pos = static_cast<double>(ist.time);
    if (!input.at_end) {
      if (in_pos < in_min) {
        in_min = in_pos;
        if (input_sync) file_no = ist.file_no;
      }
      if (ost.position < out_min) {
        out_min = ost.position;
        if (!input_sync) file_no = ist.file_no;
      }
    }
    if (ost.written >= FrameLimit(job, ost.type)) return -1;
  }
  return file_no;
}

// The recording time or the size limit is reached.
bool LimitReached(const JobContext& job, double out_min) {
  const std::int64_t recording_time = job.options.RecordingTime();
  if (recording_time != kRecordingTimeUnlimited &&
      out_min >= static_cast<double>(recording_time) / 1e6) {
    return true;
  }
  const std::int64_t size_limit = job.options.LimitFileSize();
  return size_limit != 0 && !job.output_files.empty() &&
         job.output_files[0].context->pb != nullptr &&
         ff.avio_seek(job.output_files[0].context->pb, 0, SEEK_CUR) >= size_limit;
}

// Waits a moment for inputs that asked to be tried again; false when none did.
bool WaitForInputs(JobContext& job, int& no_packet_count) {
  if (no_packet_count == 0) return false;
  no_packet_count = 0;
  for (InputFile& input : job.input_files) input.no_packet = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return true;
}

void Finish(JobContext& job) {
  FinishDecoding(job);
  WriteTrailers(job);
  UpdateReport(job, true);
  // Where the outputs ended, for the last progress notification.
  double reached = 1e100;
  for (const OutputStream& ost : job.output_streams) reached = std::min(reached, ost.position);
  if (reached < 1e100) job.control->SetConvertedDuration(reached);
  job.control->NotifyProgress(true);
}

}  // namespace

void RunTranscodingLoop(JobContext& job) {
  media::PacketPtr packet = media::MakePacket();
  int no_packet_count = 0;
  for (;;) {
    job.control->NotifyProgress();
    if (!job.control->WaitWhilePaused()) break;  // stopped

    double out_min = 0;
    const int file_no = ChooseInput(job, out_min);
    if (file_no < 0) {
      if (!WaitForInputs(job, no_packet_count)) break;  // every input has ended
      continue;
    }
    job.control->SetConvertedDuration(out_min);
    if (LimitReached(job, out_min)) break;

    int index = -1;
    const ReadResult read = ReadPacket(job, file_no, *packet, index);
    if (read == ReadResult::kTryAgain) {
      ++no_packet_count;
      continue;
    }
    if (read == ReadResult::kEnded) {
      if (job.options.ShortTest()) break;
      continue;
    }
    no_packet_count = 0;
    for (InputFile& input : job.input_files) input.no_packet = false;
    if (read == ReadResult::kSkipped) continue;
    const bool decoded = DecodePacket(job, index, *packet);
    ff.av_packet_unref(packet.get());
    if (decoded) UpdateReport(job, false);
  }
  Finish(job);
}

}  // namespace zembra::engine
