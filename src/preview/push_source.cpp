// The preview source's life, its configuration, its seeking interface and the presenting side.
#include "preview/push_source.h"

#include <pthread.h>

#include <stdexcept>
#include <vector>

#include "media/media_loader.h"

namespace zembra::preview {

using media::ff;

TFFPushSource::TFFPushSource() { media::LoadMediaLibraries(); }

TFFPushSource::~TFFPushSource() {
  {
    // The stop mark is set under the state lock so that a worker checking it just before it sleeps
    // cannot miss the wake-up. The join then waits for the worker to return.
    std::lock_guard state(state_mutex_);
    stop_request_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool TFFPushSource::Load(const std::string& name) {
  {
    std::lock_guard state(state_mutex_);
    // The mark stays set even when opening fails, so Load succeeds at most once per source and
    // every later call returns false.
    if (loaded_) return false;
    loaded_ = true;
  }
  {
    std::lock_guard decode(decode_mutex_);
    if (!OpenSource(name)) {
      input_.reset();
      video_decoder_.reset();
      audio_decoder_.reset();
      subtitle_decoder_.reset();
      return false;
    }
    packet_ = media::MakePacket();
    decoded_ = media::MakeFrame();
    filtered_ = media::MakeFrame();
  }
  {
    std::lock_guard state(state_mutex_);
    file_name_ = name;
  }
  // The running mark is set before the thread starts, so calls made right after Load already see
  // the worker as running.
  worker_running_ = true;
  worker_ = std::thread([this] { Run(); });
  return true;
}

std::string TFFPushSource::CurrentFile() const {
  std::lock_guard state(state_mutex_);
  return file_name_;
}

bool TFFPushSource::HasVideoStream() const { return !video_.indices.empty(); }

bool TFFPushSource::HasAudioStream() const {
  return !audio_.indices.empty() && !disable_audio_.load();
}

bool TFFPushSource::HasSubtitleStream() const { return !subtitle_.indices.empty(); }

void TFFPushSource::SetVideoFilters(const std::string& text) {
  std::lock_guard decode(decode_mutex_);
  if (worker_running_ && video_decoder_) {
    // The new graph is sized for what the running graph was built for, or for the decoder when no
    // graph exists yet.
    const bool built = graph_.graph != nullptr;
    const int width = built ? graph_.source_width : video_decoder_->width;
    const int height = built ? graph_.source_height : video_decoder_->height;
    const auto format =
        static_cast<AVPixelFormat>(built ? graph_.source_format : video_decoder_->pix_fmt);
    // Without a known size and format, only the text is stored.
    if (width > 0 && height > 0 && format != AV_PIX_FMT_NONE) {
      // Built aside first: a text the libraries refuse leaves the running graph as it was.
      PictureGraph fresh =
          MakePictureGraph(text, width, height, format, video_decoder_->sample_aspect_ratio);
      graph_ = std::move(fresh);
      geometry_ = graph_.Output();
      // Queued pictures were made by the old graph, so they are dropped and the worker is woken to
      // refill the queue through the new one.
      video_output_.ClearPictures();
      NotifyWorker();
    }
  }
  // This line is reached only when building the graph threw nothing, so a refused text is never
  // stored.
  video_filters_ = text;
}

std::string TFFPushSource::VideoFilters() const {
  std::lock_guard decode(decode_mutex_);
  return video_filters_;
}

void TFFPushSource::SetDisableAudio(bool disable) { disable_audio_ = disable; }

void TFFPushSource::SetOnBuffer(TFFOnBufferEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  on_buffer_ = std::move(handler);
}

void TFFPushSource::SetLoopCount(int count) {
  // Zero or negative counts are refused before anything changes.
  if (count < 1) throw PreviewError("Loop count must be larger than 0");
  std::lock_guard state(state_mutex_);
  loop_count_ = count;
  // The total is recomputed only when the source's duration is known. For example, 300000000 units
  // (30 s) with 3 loops gives 900000000.
  if (source_duration_ > 0) duration_ = source_duration_ * loop_count_;
}

int TFFPushSource::LoopCount() const {
  std::lock_guard state(state_mutex_);
  return loop_count_;
}

void TFFPushSource::SetOnAudioBuffer(TFFOnAudioBufferEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  on_audio_buffer_ = std::move(handler);
}

void TFFPushSource::SetOnError(ErrorHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  on_error_ = std::move(handler);
}

int TFFPushSource::GetAudioStreamCount() const { return static_cast<int>(audio_.indices.size()); }
int TFFPushSource::GetVideoStreamCount() const { return static_cast<int>(video_.indices.size()); }
int TFFPushSource::GetSubtitleStreamCount() const {
  return static_cast<int>(subtitle_.indices.size());
}

int TFFPushSource::GetVideoWidth() const {
  std::lock_guard decode(decode_mutex_);
  if (video_.indices.empty()) return 0;
  // Once a graph exists its output size is reported, which the user's filters may have changed;
  // before that, the decoder's size is.
  if (graph_.graph) return geometry_.width;
  return video_decoder_ ? video_decoder_->width : 0;
}

int TFFPushSource::GetVideoHeight() const {
  std::lock_guard decode(decode_mutex_);
  if (video_.indices.empty()) return 0;
  if (graph_.graph) return geometry_.height;
  return video_decoder_ ? video_decoder_->height : 0;
}

PictureGeometry TFFPushSource::GetPictureGeometry() const {
  std::lock_guard decode(decode_mutex_);
  if (graph_.graph) return geometry_;
  PictureGeometry geometry;
  if (video_decoder_) {
    geometry.width = video_decoder_->width;
    geometry.height = video_decoder_->height;
    if (video_decoder_->sample_aspect_ratio.num > 0) {
      geometry.sample_aspect = video_decoder_->sample_aspect_ratio;
    }
  }
  return geometry;
}

void TFFPushSource::SelectAudioStream(int n) {
  if (n < 0 || n >= GetAudioStreamCount()) throw std::out_of_range("no such audio stream");
  std::lock_guard decode(decode_mutex_);
  // Choosing the stream already selected, or any stream once the worker has stopped, changes
  // nothing.
  if (n == audio_.selected || !worker_running_) return;
  CloseDecoder(AVMEDIA_TYPE_AUDIO);
  audio_.selected = n;
  // Audio of the old stream still in the queue is dropped, so the next read comes from the new
  // stream.
  audio_output_.Clear();
  OpenDecoder(AVMEDIA_TYPE_AUDIO);
  NotifyWorker();
}

void TFFPushSource::SelectVideoStream(int n) {
  if (n < 0 || n >= GetVideoStreamCount()) throw std::out_of_range("no such video stream");
  std::lock_guard decode(decode_mutex_);
  if (n == video_.selected || !worker_running_) return;
  CloseDecoder(AVMEDIA_TYPE_VIDEO);
  video_.selected = n;
  // Pictures of the old stream, held or queued, are dropped, and the graph is rebuilt for the new
  // decoder's pictures.
  held_pictures_.clear();
  video_output_.ClearPictures();
  OpenDecoder(AVMEDIA_TYPE_VIDEO);
  RebuildPictureGraph();
  NotifyWorker();
}

void TFFPushSource::SelectSubtitleStream(int n) {
  if (n < 0 || n >= GetSubtitleStreamCount()) throw std::out_of_range("no such subtitle stream");
  std::lock_guard decode(decode_mutex_);
  if (n == subtitle_.selected || !worker_running_) return;
  CloseDecoder(AVMEDIA_TYPE_SUBTITLE);
  subtitle_.selected = n;
  video_output_.ClearSubtitles();
  OpenDecoder(AVMEDIA_TYPE_SUBTITLE);
}

void TFFPushSource::SetRGBOutput(bool rgb) {
  std::lock_guard decode(decode_mutex_);
  rgb_output_ = rgb;
}

std::int64_t TFFPushSource::GetDuration() const {
  std::lock_guard state(state_mutex_);
  return duration_;
}

bool TFFPushSource::DurationKnown() const {
  std::lock_guard state(state_mutex_);
  return source_duration_ > 0;
}

std::int64_t TFFPushSource::GetStart() const {
  std::lock_guard state(state_mutex_);
  return start_;
}

std::int64_t TFFPushSource::GetStop() const {
  std::lock_guard state(state_mutex_);
  return stop_;
}

double TFFPushSource::GetRate() const {
  std::lock_guard state(state_mutex_);
  return rate_;
}

void TFFPushSource::SetRate(double rate) {
  std::lock_guard state(state_mutex_);
  rate_ = rate;
}

void TFFPushSource::SetPositions(std::int64_t start, Positioning start_how, std::int64_t stop,
                                 Positioning stop_how) {
  std::unique_lock state(state_mutex_);
  std::int64_t new_start = start_;
  switch (start_how) {
    case Positioning::kNone:
      break;
    case Positioning::kAbsolute:
      new_start = start;
      break;
    case Positioning::kRelative:
      new_start = start_ + start;
      break;
    case Positioning::kIncremental:
      // This throw comes before any stop change, so nothing is altered.
      throw std::invalid_argument("a start cannot be incremental");
  }
  switch (stop_how) {
    case Positioning::kNone:
      break;
    case Positioning::kAbsolute:
      stop_ = stop;
      break;
    case Positioning::kRelative:
      stop_ += stop;
      break;
    case Positioning::kIncremental:
      // An incremental stop counts from the new start: a start moved to 50000000 with a stop of
      // 20000000 gives stop_ 70000000.
      stop_ = new_start + stop;
      break;
  }
  // Only a change of start makes the worker seek; a change of stop alone returns here.
  if (start_how == Positioning::kNone) return;
  // A relative move before the beginning lands at 0. For example, start_ 10000000 moved by
  // -30000000 becomes 0.
  if (new_start < 0) new_start = 0;
  previous_start_ = start_;
  start_ = new_start;
  if (!worker_running_) return;
  seek_request_ = true;
  wake_.notify_all();
  // The wait releases the state lock so that the worker can take it. It ends when the worker has
  // cleared the request or is seen to have stopped running.
  seek_done_.wait(state, [this] { return !seek_request_ || !worker_running_; });
}

bool TFFPushSource::FrontPictureTime(double& start) const { return video_output_.FrontTime(start); }

FillResult TFFPushSource::TakePicture(TFFSample& picture, bool& discontinuity) {
  // With no video being decoded there is nothing to take, and this reads as the end.
  if (!video_decoding_) return FillResult::kEnd;
  // Read first: the worker queues the last pictures before it marks the end.
  const bool end = EndReached();
  if (!video_output_.Take(picture, discontinuity)) {
    return end ? FillResult::kEnd : FillResult::kNotReady;
  }
  // Taking a picture frees room in the queue, so the worker is woken to decode more.
  NotifyWorker();
  TFFOnBufferEvent handler;
  {
    // The handler is copied under its lock and called outside it, so a handler may install
    // handlers without blocking.
    std::lock_guard lock(handlers_mutex_);
    handler = on_buffer_;
  }
  if (handler) {
    // The event is handed the picture packed, as one buffer.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(picture.size));
    picture.PackInto(packed.data());
    // The packed buffer lives only for this call, so a handler must copy whatever it keeps.
    handler(this, packed.data(), picture.geometry.width, picture.geometry.height);
  }
  return FillResult::kReady;
}

FillResult TFFPushSource::ReadAudio(std::uint8_t* buffer, int capacity, AudioChunk& chunk) {
  if (!audio_decoding_) return FillResult::kEnd;
  const bool end = EndReached();
  if (!audio_output_.Read(buffer, capacity, chunk)) {
    return end ? FillResult::kEnd : FillResult::kNotReady;
  }
  NotifyWorker();
  TFFOnAudioBufferEvent handler;
  {
    std::lock_guard lock(handlers_mutex_);
    handler = on_audio_buffer_;
  }
  // The handler sees the same bytes the caller received, chunk.bytes of them.
  if (handler) handler(this, buffer, chunk.bytes);
  return FillResult::kReady;
}

AudioFormat TFFPushSource::GetAudioFormat() const { return audio_output_.Format(); }

bool TFFPushSource::EndReached() const {
  std::lock_guard state(state_mutex_);
  // A worker that has stopped, through an error or otherwise, also counts as the end, so the
  // presenting side stops waiting for more.
  return end_reached_ || !worker_running_;
}

void TFFPushSource::NotifyWorker() {
  // Taking the lock orders this wake-up after the worker's last look at the queues.
  { std::lock_guard state(state_mutex_); }
  wake_.notify_all();
}

}  // namespace zembra::preview
