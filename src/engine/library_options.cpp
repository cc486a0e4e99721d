/*
 * Records named options before a run and copies them into the live contexts the run makes.
 * TrySetLibraryOption checks a name against, in turn, the codec templates whose media-type flags
 * fit, the format template, the scaler template and a codec option under a one-letter type prefix.
 * A name none of these take, or whose value they refuse, is kept as a private name=value pair if
 * some codec, muxer or demuxer owns an option of that name. Names set on templates are recorded in
 * opt_names_. The apply methods read each value back from a given template and copy it into a live
 * context when the option's flags fit.
 */
#include "engine/library_options.h"

#include <mutex>
#include <unordered_map>

#include "media/reporting.h"

namespace zembra::engine {
namespace {

using media::ff;

// Flags an option found by name on the video template must carry to be set on the template of
// each media type.
constexpr std::array<int, 5> kTypeMasks = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                           AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// result is av_opt_set's return; it stays 0 when option is null, so callers must test option
// first.
struct SetResult {
  const AVOption* option = nullptr;  // null when the name is not an option of the context
  int result = 0;
};

// Search flags 0 look only at the context's own options, not its children's; the value is set only
// when the name is found.
SetResult SetOn(void* context, const std::string& name, const std::string& value) {
  SetResult set;
  set.option = ff.av_opt_find(context, name.c_str(), nullptr, 0, 0);
  if (set.option != nullptr) set.result = ff.av_opt_set(context, name.c_str(), value.c_str(), 0);
  return set;
}

// AV_OPT_SEARCH_FAKE_OBJ lets the class be searched without an allocated object; a codec or format
// without a priv_class has no options of its own.
bool ClassHasOption(const AVClass* const* av_class, const char* name) {
  return av_class != nullptr && *av_class != nullptr &&
         ff.av_opt_find(const_cast<const AVClass**>(av_class), name, nullptr, 0,
                        AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Stops at the first hit, in codecs, muxers, demuxers order; the iterator is reset before each
// list.
bool SearchPrivateOptions(const std::string& name) {
  void* iterator = nullptr;
  while (const AVCodec* codec = ff.av_codec_iterate(&iterator)) {
    if (ClassHasOption(&codec->priv_class, name.c_str())) return true;
  }
  iterator = nullptr;
  while (const AVOutputFormat* format = ff.av_muxer_iterate(&iterator)) {
    if (ClassHasOption(&format->priv_class, name.c_str())) return true;
  }
  iterator = nullptr;
  while (const AVInputFormat* format = ff.av_demuxer_iterate(&iterator)) {
    if (ClassHasOption(&format->priv_class, name.c_str())) return true;
  }
  return false;
}

}  // namespace

// Each distinct name is searched once and its answer, false included, is cached for every later
// caller; the mutex guards the shared map.
bool IsPrivateLibraryOption(std::string_view name) {
  // The codec and format lists do not change while the libraries are loaded.
  static std::mutex mutex;
  static std::unordered_map<std::string, bool> known;
  const std::string key(name);
  std::lock_guard lock(mutex);
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, SearchPrivateOptions(key)).first;
  return it->second;
}

// Each template's codec_type is its index, so index 1 is the audio template because
// AVMEDIA_TYPE_AUDIO is 1.
LibraryOptions::LibraryOptions(int sws_flags) {
  for (std::size_t type = 0; type < avcodec_opts_.size(); ++type) {
    avcodec_opts_[type] = media::MakeCodecContext(nullptr);
    avcodec_opts_[type]->codec_type = static_cast<AVMediaType>(type);
  }
  avformat_opts_.reset(ff.avformat_alloc_context());
  sws_opts_.reset(ff.sws_alloc_context());
  if (!avformat_opts_ || !sws_opts_) throw media::AvError(AVERROR(ENOMEM), "option templates");
  ff.av_opt_set_int(sws_opts_.get(), "sws_flags", sws_flags, 0);
}

// A type outside 0..4, such as AVMEDIA_TYPE_UNKNOWN (-1), yields null.
AVCodecContext* LibraryOptions::CodecTemplate(AVMediaType type) const {
  const int index = static_cast<int>(type);
  if (index < 0 || index >= static_cast<int>(avcodec_opts_.size())) return nullptr;
  return avcodec_opts_[static_cast<std::size_t>(index)].get();
}

int LibraryOptions::SetLibraryOption(std::string_view name, std::string_view value) {
  switch (TrySetLibraryOption(name, value)) {
    case OptionOutcome::kSet:
      return 0;
    case OptionOutcome::kRefused:
      media::ShowError("Invalid value for Option!");
      return -1;
    case OptionOutcome::kUnknown:
      break;
  }
  return -1;
}

OptionOutcome LibraryOptions::TrySetLibraryOption(std::string_view name_view,
                                                  std::string_view value_view) {
  const std::string name(name_view);
  const std::string value(value_view);
  SetResult set;

  // Every codec template has the same generic option table, so the flags are looked up on the
  // video one.
  AVCodecContext* video_template = avcodec_opts_[0].get();
  if (name == "b") {
    // The video bit rate. Today's "b" is also an audio option, but the audio bit rate arrives
    // as "ab" and must not be overwritten by it.
    set = SetOn(video_template, name, value);
    if (set.result < 0) return OptionOutcome::kRefused;
    opt_names_.emplace_back(set.option->name);
    return OptionOutcome::kSet;
  }
  // The data and attachment masks are 0, so any option found is also set on those templates. The
  // first refusal stops the loop with a negative result.
  for (std::size_t type = 0; type < avcodec_opts_.size(); ++type) {
    const AVOption* option = ff.av_opt_find(video_template, name.c_str(), nullptr, 0, 0);
    if (option == nullptr || (option->flags & kTypeMasks[type]) != kTypeMasks[type]) continue;
    set = SetOn(avcodec_opts_[type].get(), name, value);
    if (set.result < 0) break;
  }
  // The format and scaler templates are tried only when no codec template took the name.
  if (set.option == nullptr) set = SetOn(avformat_opts_.get(), name, value);
  if (set.option == nullptr) set = SetOn(sws_opts_.get(), name, value);
  // "ab=128k" sets "b" on the audio template, and the name recorded is the option's own, "b". A
  // single-letter name is skipped because its remainder would be empty.
  if (set.option == nullptr && name.size() > 1) {
    // "ab", "vb", "sbsf"...: the first letter names the media type of a codec option.
    void* typed_template = nullptr;
    switch (name[0]) {
      case 'a':
        typed_template = avcodec_opts_[AVMEDIA_TYPE_AUDIO].get();
        break;
      case 'v':
        typed_template = avcodec_opts_[AVMEDIA_TYPE_VIDEO].get();
        break;
      case 's':
        typed_template = avcodec_opts_[AVMEDIA_TYPE_SUBTITLE].get();
        break;
      default:
        break;
    }
    if (typed_template != nullptr) set = SetOn(typed_template, name.substr(1), value);
  }

  // A name that belongs to one codec or format (or a value only its own option accepts, such
  // as libx264's "profile=high") is kept for the contexts that know it.
  if ((set.option == nullptr || set.result < 0) && IsPrivateLibraryOption(name)) {
    // A repeated name replaces the earlier value and keeps its first position.
    for (auto& entry : private_options_) {
      if (entry.first == name) {
        entry.second = value;
        return OptionOutcome::kSet;
      }
    }
    private_options_.emplace_back(name, value);
    return OptionOutcome::kSet;
  }

  // Reached when the name was found but refused and is no private option, or when it was found and
  // set.
  if (set.option == nullptr) return OptionOutcome::kUnknown;
  if (set.result < 0) return OptionOutcome::kRefused;
  opt_names_.emplace_back(set.option->name);
  return OptionOutcome::kSet;
}

// Each line is set on its own; a bad or unknown line does not stop the rest.
void LibraryOptions::ApplyCodecOptions(const base::TStringList& lines) {
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    const base::NameValue option = base::SplitNameValue(lines[i]);
    SetLibraryOption(option.name, option.value);
  }
}

namespace {

// Calls `apply(name, value)` for every recorded option the template holds with fitting flags.
template <typename Apply>
void ForEachFittingOption(const std::vector<std::string>& names, void* template_context, int mask,
                          Apply apply) {
  // All bits of mask must be present. av_opt_get returns an allocated string, freed after use.
  // Duplicate recorded names apply the same value again.
  for (const std::string& name : names) {
    const AVOption* option = ff.av_opt_find(template_context, name.c_str(), nullptr, 0, 0);
    if (option == nullptr || (option->flags & mask) != mask) continue;
    std::uint8_t* value = nullptr;
    if (ff.av_opt_get(template_context, name.c_str(), 0, &value) < 0 || value == nullptr) continue;
    apply(name, reinterpret_cast<const char*>(value));
    ff.av_free(value);
  }
}

}  // namespace

// A refusal by the target is ignored.
void LibraryOptions::ApplyContextOptions(void* target, void* template_context, int mask) const {
  ForEachFittingOption(opt_names_, template_context, mask,
                       [target](const std::string& name, const char* value) {
                         ff.av_opt_set(target, name.c_str(), value, 0);
                       });
}

// Private options are added whatever the mask. av_dict_set with flags 0 overwrites an earlier
// entry of the same key.
void LibraryOptions::CollectContextOptions(AVDictionary** dictionary, void* template_context,
                                           int mask) const {
  ForEachFittingOption(opt_names_, template_context, mask,
                       [dictionary](const std::string& name, const char* value) {
                         ff.av_dict_set(dictionary, name.c_str(), value, 0);
                       });
  for (const auto& [name, value] : private_options_) {
    ff.av_dict_set(dictionary, name.c_str(), value.c_str(), 0);
  }
}

// Names the struct lacks are skipped silently; only a present option that rejects the value is
// reported.
std::vector<std::string> LibraryOptions::ApplyPrivateOptions(void* private_data) const {
  std::vector<std::string> refused;
  if (private_data == nullptr) return refused;  // a codec or format without options of its own
  for (const auto& [name, value] : private_options_) {
    if (ff.av_opt_find(private_data, name.c_str(), nullptr, 0, 0) == nullptr) continue;
    if (ff.av_opt_set(private_data, name.c_str(), value.c_str(), 0) < 0) refused.push_back(name);
  }
  return refused;
}

}  // namespace zembra::engine
