// The mux stage: packets into the output files.
//
// Every packet of an output stream, encoded or copied, passes the stream's bitstream filter
// chain (when it has one) and is interleaved into its file. The stage also writes what frames
// the packets: the headers with the muxer's own options and the chapters, the cover art once
// the header is written, and the trailers after the last packet, also after a stop, so that the
// output is always a complete file.
#include "engine/mux.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine_error.h"
#include "engine/output.h"
#include "media/helpers.h"
#include "media/reporting.h"

namespace zembra::engine {

struct MuxStream {
  BitstreamFilterChain chain;
  std::int64_t packets_written = 0;  // with data, handed to the muxer
};

void StageStateDeleter::operator()(MuxStream* state) const noexcept {
  std::default_delete<MuxStream>()(state);
}

namespace {

using media::ff;
using media::IsCoverArt;

MuxStream& StateOf(OutputStream& ost) {
  if (!ost.mux) ost.mux = MakeStageState<MuxStream>();
  return *ost.mux;
}

void Write(JobContext& job, OutputStream& ost, AVPacket& packet) {
  MuxStream& mux = StateOf(ost);
  AVFormatContext& context = *job.output_files[static_cast<std::size_t>(ost.file_no)].context;
  packet.stream_index = ost.stream_no;
  const int size = packet.size;
  const int written = ff.av_interleaved_write_frame(&context, &packet);
  if (written < 0) {
    Fail(msg::kWritePacket + job.output_files[static_cast<std::size_t>(ost.file_no)].file_name,
         written);
  }
  if (size > 0) ++mux.packets_written;
}

// Runs `packet` through filters [index, end) of the chain, writing what leaves the last. A null
// packet drains the chain from `index` on: each filter gives what it holds, then the next is
// drained in turn.
void Filter(JobContext& job, OutputStream& ost, std::size_t index, AVPacket* packet) {
  if (index == ost.mux->chain.size()) {
    if (packet != nullptr) Write(job, ost, *packet);
    return;
  }
  AVBSFContext* filter = ost.mux->chain[index].get();
  const int sent = ff.av_bsf_send_packet(filter, packet);
  if (sent < 0) {
    if (packet != nullptr) ff.av_packet_unref(packet);
    job.log(AV_LOG_WARNING, FormatMessage(msg::kBitstreamFilterDropped, filter->filter->name,
                                          media::ErrorText(sent).c_str()));
    if (packet != nullptr) return;
  }
  media::PacketPtr filtered = media::MakePacket();
  for (;;) {
    const int received = ff.av_bsf_receive_packet(filter, filtered.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    if (received < 0) {
      Fail(FormatMessage(msg::kBitstreamFilterFailed, filter->filter->name), received);
    }
    Filter(job, ost, index + 1, filtered.get());
    ff.av_packet_unref(filtered.get());
  }
  if (packet == nullptr) Filter(job, ost, index + 1, nullptr);
}

// The input's chapters that fall within the output, moved onto its timeline.
void CopyChapters(const JobContext& job, const InputFile& input, OutputFile& output) {
  AVFormatContext& from = *input.context;
  AVFormatContext& to = *output.context;
  const std::int64_t recording = job.options.RecordingTime();
  for (unsigned c = 0; c < from.nb_chapters; ++c) {
    const AVChapter& chapter = *from.chapters[c];
    const AVRational microseconds{1, AV_TIME_BASE};
    const std::int64_t offset =
        ff.av_rescale_q(job.temp_start_time - input.ts_offset, microseconds, chapter.time_base);
    const std::int64_t limit = recording == kRecordingTimeUnlimited
                                   ? INT64_MAX
                                   : ff.av_rescale_q(recording, microseconds, chapter.time_base);
    if (chapter.end < offset) continue;
    if (limit != INT64_MAX && chapter.start > limit + offset) break;
    AVChapter* copy = static_cast<AVChapter*>(ff.av_mallocz(sizeof(AVChapter)));
    if (copy == nullptr) Fail(msg::kCopyChapters);
    copy->id = chapter.id;
    copy->time_base = chapter.time_base;
    copy->start = std::max<std::int64_t>(0, chapter.start - offset);
    copy->end = std::min(limit, chapter.end - offset);
    CopyMetadata(&copy->metadata, chapter.metadata);
    void* grown = ff.av_realloc_array(to.chapters, to.nb_chapters + 1, sizeof(AVChapter*));
    if (grown == nullptr) {
      ff.av_dict_free(&copy->metadata);
      ff.av_free(copy);
      Fail(msg::kCopyChapters);
    }
    to.chapters = static_cast<AVChapter**>(grown);
    to.chapters[to.nb_chapters++] = copy;
  }
}

// Drains `ost`'s bitstream filters at the end of the run and writes what they still hold.
void FlushBitstreamFilters(JobContext& job, OutputStream& ost) {
  if (ost.mux && !ost.mux->chain.empty()) Filter(job, ost, 0, nullptr);
}

}  // namespace

BitstreamFilterChain ParseBitstreamFilters(const std::vector<std::string>& names,
                                           const AVCodecParameters& parameters,
                                           AVRational time_base) {
  BitstreamFilterChain chain;
  const AVCodecParameters* input = &parameters;
  AVRational input_time_base = time_base;
  for (const std::string& name : names) {
    const AVBitStreamFilter* filter = ff.av_bsf_get_by_name(name.c_str());
    AVBSFContext* raw = nullptr;
    if (filter == nullptr || ff.av_bsf_alloc(filter, &raw) < 0) {
      media::ShowError(msg::kInvalidBitstreamFilter + name);
      continue;
    }
    media::BsfContextPtr context(raw);
    if (ff.avcodec_parameters_copy(context->par_in, input) < 0) continue;
    context->time_base_in = input_time_base;
    if (ff.av_bsf_init(context.get()) < 0) {
      // Known, but not for this stream's codec.
      media::ShowError(msg::kInvalidBitstreamFilter + name);
      continue;
    }
    input = context->par_out;
    input_time_base = context->time_base_out;
    chain.push_back(std::move(context));
  }
  return chain;
}

void OpenBitstreamFilters(OutputStream& ost, AVCodecParameters& parameters, AVRational time_base) {
  MuxStream& mux = StateOf(ost);
  mux.chain = ParseBitstreamFilters(ost.bitstream_filter_names, parameters, time_base);
  // The muxer sees what leaves the chain.
  if (!mux.chain.empty()) {
    media::Check(ff.avcodec_parameters_copy(&parameters, mux.chain.back()->par_out),
                 "avcodec_parameters_copy");
  }
}

void WritePacket(JobContext& job, OutputStream& ost, AVPacket& packet, AVRational from) {
  ff.av_packet_rescale_ts(&packet, from, ost.stream->time_base);
  if (!ost.mux || ost.mux->chain.empty()) {
    Write(job, ost, packet);
    return;
  }
  // The chain works in the stream's units from here on.
  Filter(job, ost, 0, &packet);
}

std::int64_t PacketsWritten(const OutputStream& ost) {
  return ost.mux ? ost.mux->packets_written : 0;
}

void CopyMetadata(AVDictionary** to, const AVDictionary* from) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ff.av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    ff.av_dict_set(to, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
  }
}

void WriteHeaders(JobContext& job) {
  for (const InputFile& input : job.input_files) {
    if (input.context->nb_chapters == 0) continue;
    for (OutputFile& output : job.output_files) CopyChapters(job, input, output);
  }
  const TAVConvertOptions& options = job.options;
  for (OutputFile& output : job.output_files) {
    AVFormatContext& context = *output.context;
    media::Dictionary muxer_options;
    // Muxer options live in the muxer's own option table; offer what it knows.
    for (const auto& [name, value] : job.library_options.PrivateOptions()) {
      ff.av_dict_set(muxer_options.address(), name.c_str(), value.c_str(), 0);
    }
    ff.av_dict_set_int(muxer_options.address(), "preload",
                       std::lround(options.MuxerOptions().MuxPreload() * 1e6), 0);
    if (options.LoopOutput() >= 0) {
      ff.av_dict_set_int(muxer_options.address(), "loop", options.LoopOutput(), 0);
    }
    AVDictionary* offered = nullptr;
    // Keep only what this muxer has, so that the rest is not reported as unused.
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = ff.av_dict_get(muxer_options.get(), "", entry, AV_DICT_IGNORE_SUFFIX))) {
      // The muxer's private data exists only once the header is written; ask its class.
      const AVClass* const* muxer_class = &context.oformat->priv_class;
      if (*muxer_class != nullptr &&
          ff.av_opt_find(const_cast<const AVClass**>(muxer_class), entry->key, nullptr, 0,
                         AV_OPT_SEARCH_FAKE_OBJ) != nullptr) {
        ff.av_dict_set(&offered, entry->key, entry->value, 0);
      }
    }
    const int written = ff.avformat_write_header(&context, &offered);
    ff.av_dict_free(&offered);
    if (written < 0) {
      // A failed write is the file's fault, not the parameters'.
      const int io_error = context.pb != nullptr ? context.pb->error : 0;
      if (io_error < 0) {
        Fail(msg::kWriteHeader + output.file_name, io_error);
      }
      Fail(FormatMessage(msg::kHeaderParameters, output.file_name.c_str()), written);
    }
    output.header_written = true;
  }
}

void WriteCoverArt(JobContext& job) {
  const AVStream* source = CoverArtSource(job);
  if (source == nullptr) return;
  for (OutputFile& output : job.output_files) {
    AVFormatContext& context = *output.context;
    for (unsigned s = 0; s < context.nb_streams; ++s) {
      const AVStream& stream = *context.streams[s];
      if (!IsCoverArt(stream)) continue;
      media::PacketPtr packet = media::MakePacket();
      media::Check(ff.av_packet_ref(packet.get(), &source->attached_pic), "av_packet_ref");
      packet->stream_index = stream.index;
      packet->pts = 0;
      packet->dts = 0;
      packet->duration = 0;
      packet->pos = -1;
      const int written = ff.av_interleaved_write_frame(&context, packet.get());
      if (written < 0) {
        job.log(AV_LOG_WARNING, FormatMessage(msg::kWriteCoverArt, output.file_name.c_str(),
                                              media::ErrorText(written).c_str()));
      }
    }
  }
}

void WriteTrailers(JobContext& job) {
  for (OutputStream& ost : job.output_streams) FlushBitstreamFilters(job, ost);
  for (OutputFile& output : job.output_files) {
    AVFormatContext& context = *output.context;
    int written = ff.av_write_trailer(&context);
    if (written >= 0 && context.pb != nullptr) {
      ff.avio_flush(context.pb);
      written = context.pb->error;
    }
    if (written < 0) Fail(msg::kWriteTrailer + output.file_name, written);
  }
}

}  // namespace zembra::engine
