/*
 * Copies and publishes the job's option groups. Each group's Assign copies another object of the
 * same class through its setters. Its PublishedProperties returns a static table that pairs each
 * getter with its setter under a property name. Going through the setters means their checks run
 * on copies too, so a pass number out of range or a malformed quantisation matrix is refused on
 * Assign just as on a direct set. TAVConvertOptions nests the other groups, hands each to its own
 * Assign, and CopyAll adds the fields that are not published.
 */
#include "engine/options.h"

#include <charconv>

#include "media/reporting.h"

namespace zembra::engine {

// Each name is a string literal viewed through string_view, so the array holds no copies and lives
// for the whole program. It is handed to the AudioSampleFmt property together with std::nullopt.
const std::array<std::string_view, 6> kAudioSampleFormatNames = {"sfAuto", "sfU8",  "sfS16",
                                                                 "sfS32",  "sfFLT", "sfDBL"};

namespace {

// A matrix element is a whole decimal number: an optional sign and digits, nothing else.
bool ParseMatrixElement(const std::string& text, std::int32_t& value) {
  // A decimal point is refused up front, so "8.0" fails even though its integer part alone would
  // parse.
  if (text.find('.') != std::string::npos) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes no leading plus, so one '+' is skipped here: "+8" reads as 8, and a lone
  // "+" leaves first equal to last and is refused below.
  if (first != last && *first == '+') ++first;
  // Integer from_chars also skips no blanks and reports result_out_of_range beyond the int32
  // range, so " 8" and "3000000000" both fail.
  const auto [end, error] = std::from_chars(first, last, value);
  // All three must hold: no error, every character consumed ("12a" stops at 'a'), and something
  // left after the sign, which refuses an empty text.
  return error == std::errc() && end == last && first != last;
}

// Checks `lines` and, when they are a valid matrix, stores them in `list` and `matrix`.
// Elements before a bad one stay stored in `matrix`, as the refusal leaves them.
void SetMatrix(const TStringList& lines, TStringList& list, TQuantMatrix& matrix) {
  // An empty list only clears the stored text; the numbers in `matrix` stay as they were.
  if (lines.Empty()) {
    list = lines;
    return;
  }
  // A wrong count shows an error and changes neither the text list nor the matrix.
  if (lines.Count() != matrix.size()) {
    media::ShowError("matrix element count should be equal 64");
    return;
  }
  // Elements are written one by one as they parse. A bad element at index 10 therefore leaves
  // indexes 0 to 9 holding new values while `list` keeps the old text.
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    std::int32_t value = 0;
    if (!ParseMatrixElement(lines[i], value)) {
      media::ShowError("Invalid matrix element");
      return;
    }
    // The cast keeps the low 16 bits, so 65537 is stored as 1 and -1 as 65535.
    matrix[i] = static_cast<std::uint16_t>(value);
  }
  // The text is stored only after every element has parsed.
  list = lines;
}

}  // namespace

// --- TRational

void TRational::Assign(const TPersistent& source) {
  // dynamic_cast gives null for a source of another class, which then goes to the base Assign. A
  // derived source passes, and only the TRational part of it is read; every Assign below follows
  // this pattern.
  const auto* from = dynamic_cast<const TRational*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  Setnum(from->num());
  Setden(from->den());
}

std::span<const PropertyInfo> TRational::PublishedProperties() const {
  // A function-local static is built on the first call and shared afterwards, so the returned span
  // stays valid for the program's lifetime.
  static const PropertyInfo properties[] = {
      MakeProperty<&TRational::num, &TRational::Setnum>("num", 25),
      MakeProperty<&TRational::den, &TRational::Setden>("den", 1),
  };
  return properties;
}

// --- TAudioOptions

void TAudioOptions::SetAudioSampleFmt(TAVAudioSampleFormat value) {
  // sfAuto is ignored rather than stored. Once a concrete format is set, this setter cannot bring
  // it back to sfAuto, and Assign from an object holding sfAuto keeps this object's format.
  if (value != TAVAudioSampleFormat::sfAuto) FAudioSampleFmt = value;
}

void TAudioOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TAudioOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetAudioDisable(from->AudioDisable());
  SetAudioChannels(from->AudioChannels());
  SetAudioVolume(from->AudioVolume());
  SetAudioSyncMethod(from->AudioSyncMethod());
  SetAudioSampleFmt(from->AudioSampleFmt());
  SetAudioSampleRate(from->AudioSampleRate());
  SetAudioStreamCopy(from->AudioStreamCopy());
  SetEncoderAudioCodecName(from->EncoderAudioCodecName());
  SetDecoderAudioCodecName(from->DecoderAudioCodecName());
  SetAudioCodecTag(from->AudioCodecTag());
  SetAudioLanguage(from->AudioLanguage());
  SetAudioQScale(from->AudioQScale());
  SetAudioDriftThreshold(from->AudioDriftThreshold());
  SetBitrate(from->Bitrate());
  SetMaxFrames(from->MaxFrames());
}

std::span<const PropertyInfo> TAudioOptions::PublishedProperties() const {
  using C = TAudioOptions;
  static const PropertyInfo properties[] = {
      MakeProperty<&C::AudioChannels, &C::SetAudioChannels>("AudioChannels"),
      MakeProperty<&C::AudioVolume, &C::SetAudioVolume>("AudioVolume"),
      MakeProperty<&C::AudioSampleRate, &C::SetAudioSampleRate>("AudioSampleRate"),
      MakeProperty<&C::AudioSyncMethod, &C::SetAudioSyncMethod>("AudioSyncMethod"),
      MakeProperty<&C::AudioDisable, &C::SetAudioDisable>("AudioDisable"),
      MakeProperty<&C::AudioSampleFmt, &C::SetAudioSampleFmt>("AudioSampleFmt", std::nullopt,
                                                              kAudioSampleFormatNames),
      MakeProperty<&C::AudioStreamCopy, &C::SetAudioStreamCopy>("AudioStreamCopy"),
      MakeProperty<&C::EncoderAudioCodecName, &C::SetEncoderAudioCodecName>(
          "EncoderAudioCodecName"),
      MakeProperty<&C::DecoderAudioCodecName, &C::SetDecoderAudioCodecName>(
          "DecoderAudioCodecName"),
      MakeProperty<&C::AudioCodecTag, &C::SetAudioCodecTag>("AudioCodecTag"),
      MakeProperty<&C::AudioLanguage, &C::SetAudioLanguage>("AudioLanguage"),
      MakeProperty<&C::AudioQScale, &C::SetAudioQScale>("AudioQScale"),
      MakeProperty<&C::AudioDriftThreshold, &C::SetAudioDriftThreshold>("AudioDriftThreshold"),
      MakeProperty<&C::Bitrate, &C::SetBitrate>("Bitrate"),
      MakeProperty<&C::MaxFrames, &C::SetMaxFrames>("MaxFrames", kMaxFramesUnlimited),
  };
  return properties;
}

// --- TVideoOptions

void TVideoOptions::SetIntraMatrix(const TStringList& value) {
  // The text and the numbers are kept side by side: FIntraMatrix holds the list as set,
  // FIntraQuantMatrix the parsed values.
  SetMatrix(value, FIntraMatrix, FIntraQuantMatrix);
}

void TVideoOptions::SetInterMatrix(const TStringList& value) {
  SetMatrix(value, FInterMatrix, FInterQuantMatrix);
}

void TVideoOptions::SetPass(std::int32_t value) {
  // Only 0, 1 and 2 pass; anything else shows an error and keeps the previous value, so 3 leaves
  // FPass unchanged.
  if (value < 0 || value > 2) {
    media::ShowError("pass number can be only 0, 1 or 2");
    return;
  }
  FPass = value;
}

void TVideoOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TVideoOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetFrameWidth(from->FrameWidth());
  SetFrameHeight(from->FrameHeight());
  SetEncoderVideoCodecName(from->EncoderVideoCodecName());
  SetDecoderVideoCodecName(from->DecoderVideoCodecName());
  SetVideoDisable(from->VideoDisable());
  SetVideoDiscard(from->VideoDiscard());
  SetVideoStreamCopy(from->VideoStreamCopy());
  SetVideoCodecTag(from->VideoCodecTag());
  SetVideoLanguage(from->VideoLanguage());
  SetVideoGlobalHeader(from->VideoGlobalHeader());
  SetIntraOnly(from->IntraOnly());
  SetVideoQscale(from->VideoQscale());
  SetSameQuality(from->SameQuality());
  SetVideoRcOverrideString(from->VideoRcOverrideString());
  SetIntraDcPrecision(from->IntraDcPrecision());
  SetVideoSyncMethod(from->VideoSyncMethod());
  SetTopFieldFirst(from->TopFieldFirst());
  // Published and stored like the rest, so a copy carries it too.
  SetForceFPS(from->ForceFPS());
  // Both matrices are parsed again from their text through the setters. An empty source list
  // clears only this object's text and leaves its numbers.
  SetInterMatrix(from->InterMatrix());
  SetIntraMatrix(from->IntraMatrix());
  SetFramePixFormat(from->FramePixFormat());
  SetFrameAspectRatio(from->FrameAspectRatio());
  SetMeThreshold(from->MeThreshold());
  SetDeinterlace(from->Deinterlace());
  // A source pass outside 0 to 2 is refused here with an error, just as on a direct set.
  SetPass(from->Pass());
  SetMaxFrames(from->MaxFrames());
  SetBitrate(from->Bitrate());
  // The frame rate is a nested object. It is copied by its own Assign, num and den through their
  // setters, rather than replaced.
  FFrameRate.Assign(from->FrameRate());
  SetForceKeyFrames(from->ForceKeyFrames());
}

std::span<const PropertyInfo> TVideoOptions::PublishedProperties() const {
  using C = TVideoOptions;
  // FrameRate is published through MakeObjectProperty as the whole nested object, not as a getter
  // and setter pair.
  static const PropertyInfo properties[] = {
      MakeProperty<&C::FrameWidth, &C::SetFrameWidth>("FrameWidth"),
      MakeProperty<&C::FrameHeight, &C::SetFrameHeight>("FrameHeight"),
      MakeProperty<&C::EncoderVideoCodecName, &C::SetEncoderVideoCodecName>(
          "EncoderVideoCodecName"),
      MakeProperty<&C::DecoderVideoCodecName, &C::SetDecoderVideoCodecName>(
          "DecoderVideoCodecName"),
      MakeProperty<&C::VideoDisable, &C::SetVideoDisable>("VideoDisable"),
      MakeProperty<&C::VideoStreamCopy, &C::SetVideoStreamCopy>("VideoStreamCopy"),
      MakeProperty<&C::VideoCodecTag, &C::SetVideoCodecTag>("VideoCodecTag"),
      MakeProperty<&C::VideoLanguage, &C::SetVideoLanguage>("VideoLanguage"),
      MakeProperty<&C::VideoGlobalHeader, &C::SetVideoGlobalHeader>("VideoGlobalHeader"),
      MakeProperty<&C::IntraOnly, &C::SetIntraOnly>("IntraOnly"),
      MakeProperty<&C::VideoQscale, &C::SetVideoQscale>("VideoQscale"),
      MakeProperty<&C::SameQuality, &C::SetSameQuality>("SameQuality"),
      MakeProperty<&C::VideoRcOverrideString, &C::SetVideoRcOverrideString>(
          "VideoRcOverrideString"),
      MakeProperty<&C::IntraDcPrecision, &C::SetIntraDcPrecision>("IntraDcPrecision", 8),
      MakeProperty<&C::VideoSyncMethod, &C::SetVideoSyncMethod>("VideoSyncMethod"),
      MakeProperty<&C::TopFieldFirst, &C::SetTopFieldFirst>("TopFieldFirst"),
      MakeProperty<&C::ForceFPS, &C::SetForceFPS>("ForceFPS"),
      MakeProperty<&C::IntraMatrix, &C::SetIntraMatrix>("IntraMatrix"),
      MakeProperty<&C::InterMatrix, &C::SetInterMatrix>("InterMatrix"),
      MakeObjectProperty<&C::FFrameRate>("FrameRate"),
      MakeProperty<&C::FrameAspectRatio, &C::SetFrameAspectRatio>("FrameAspectRatio"),
      MakeProperty<&C::MeThreshold, &C::SetMeThreshold>("MeThreshold"),
      MakeProperty<&C::Deinterlace, &C::SetDeinterlace>("Deinterlace"),
      MakeProperty<&C::Pass, &C::SetPass>("Pass"),
      MakeProperty<&C::MaxFrames, &C::SetMaxFrames>("MaxFrames", kMaxFramesUnlimited),
      MakeProperty<&C::Bitrate, &C::SetBitrate>("Bitrate"),
      MakeProperty<&C::ForceKeyFrames, &C::SetForceKeyFrames>("ForceKeyFrames"),
  };
  return properties;
}

// --- TSubtitleOptions

void TSubtitleOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TSubtitleOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetSubtitleLanguage(from->SubtitleLanguage());
  SetSubtitleCodecName(from->SubtitleCodecName());
  SetSubtitleDisable(from->SubtitleDisable());
  SetSubtitleStreamCopy(from->SubtitleStreamCopy());
  SetSubtitleCodecTag(from->SubtitleCodecTag());
}

std::span<const PropertyInfo> TSubtitleOptions::PublishedProperties() const {
  using C = TSubtitleOptions;
  static const PropertyInfo properties[] = {
      MakeProperty<&C::SubtitleLanguage, &C::SetSubtitleLanguage>("SubtitleLanguage"),
      MakeProperty<&C::SubtitleCodecName, &C::SetSubtitleCodecName>("SubtitleCodecName"),
      MakeProperty<&C::SubtitleDisable, &C::SetSubtitleDisable>("SubtitleDisable"),
      MakeProperty<&C::SubtitleStreamCopy, &C::SetSubtitleStreamCopy>("SubtitleStreamCopy"),
      MakeProperty<&C::SubtitleCodecTag, &C::SetSubtitleCodecTag>("SubtitleCodecTag"),
  };
  return properties;
}

// --- TMuxerOptions

void TMuxerOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TMuxerOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetAudioBitstreamFilters(from->AudioBitstreamFilters());
  SetSubtitleBitstreamFilters(from->SubtitleBitstreamFilters());
  SetVideoBitstreamFilters(from->VideoBitstreamFilters());
  // WriteHeaders multiplies MuxPreload by 1e6 and rounds it before passing it as "preload", so 0.5
  // goes to the muxer as 500000.
  SetMuxPreload(from->MuxPreload());
  SetMuxMaxDelay(from->MuxMaxDelay());
}

std::span<const PropertyInfo> TMuxerOptions::PublishedProperties() const {
  using C = TMuxerOptions;
  static const PropertyInfo properties[] = {
      MakeProperty<&C::MuxMaxDelay, &C::SetMuxMaxDelay>("MuxMaxDelay"),
      MakeProperty<&C::MuxPreload, &C::SetMuxPreload>("MuxPreload"),
      MakeProperty<&C::AudioBitstreamFilters, &C::SetAudioBitstreamFilters>(
          "AudioBitstreamFilters"),
      MakeProperty<&C::SubtitleBitstreamFilters, &C::SetSubtitleBitstreamFilters>(
          "SubtitleBitstreamFilters"),
      MakeProperty<&C::VideoBitstreamFilters, &C::SetVideoBitstreamFilters>(
          "VideoBitstreamFilters"),
  };
  return properties;
}

// --- TGrabOptions

void TGrabOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TGrabOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetVideoChannel(from->VideoChannel());
  SetVideoStandard(from->VideoStandard());
  // With InputSync set, the transcoding loop picks the input whose streams lag furthest in input
  // time instead of in output position.
  SetInputSync(from->InputSync());
}

std::span<const PropertyInfo> TGrabOptions::PublishedProperties() const {
  using C = TGrabOptions;
  static const PropertyInfo properties[] = {
      MakeProperty<&C::VideoChannel, &C::SetVideoChannel>("VideoChannel"),
      MakeProperty<&C::VideoStandard, &C::SetVideoStandard>("VideoStandard"),
      MakeProperty<&C::InputSync, &C::SetInputSync>("InputSync"),
  };
  return properties;
}

// --- TFilterOptions

void TFilterOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TFilterOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  SetVideoFilters(from->VideoFilters());
}

std::span<const PropertyInfo> TFilterOptions::PublishedProperties() const {
  static const PropertyInfo properties[] = {
      MakeProperty<&TFilterOptions::VideoFilters, &TFilterOptions::SetVideoFilters>("VideoFilters"),
  };
  return properties;
}

// --- TAVConvertOptions

void TAVConvertOptions::SetAdvancedOption(std::string_view key, std::string_view value) {
  // When IndexOfName finds no entry for the key, a "key=value" line is appended; otherwise
  // SetValues gets the value for that key. Setting "g" to 250 and then to 300 therefore never adds
  // a second "g" line.
  if (FCodecOptions.IndexOfName(key) < 0) {
    FCodecOptions.Add(std::string(key) + "=" + std::string(value));
  } else {
    FCodecOptions.SetValues(key, value);
  }
}

void TAVConvertOptions::Assign(const TPersistent& source) {
  const auto* from = dynamic_cast<const TAVConvertOptions*>(&source);
  if (from == nullptr) return TPersistent::Assign(source);
  // Assigning an object to itself returns here, after the cast, so no setter runs.
  if (from == this) return;
  // Each nested group is copied by its own Assign, so their setters' checks apply; the six group
  // objects themselves are not replaced.
  FAudioOptions.Assign(from->AudioOptions());
  FSubtitleOptions.Assign(from->SubtitleOptions());
  FVideoOptions.Assign(from->VideoOptions());
  FMuxerOptions.Assign(from->MuxerOptions());
  FGrabOptions.Assign(from->GrabOptions());
  FFilterOptions.Assign(from->FilterOptions());
  SetMetaData(from->MetaData());
  SetCodecOptions(from->CodecOptions());
  SetInputFormat(from->InputFormat());
  SetOutputFormat(from->OutputFormat());
  SetStartTime(from->StartTime());
  // Copied as it is, kRecordingTimeUnlimited included, which the loop and the chapter copy treat
  // as no limit.
  SetRecordingTime(from->RecordingTime());
  SetThreadCount(from->ThreadCount());
  SetStreamMaps(from->StreamMaps());
}

void TAVConvertOptions::CopyAll(const TAVConvertOptions& from) {
  // Assign covers the published fields and the calls after it copy the rest. Assign alone leaves
  // every field below untouched.
  Assign(from);
  SetProgramID(from.ProgramID());
  SetLoopInput(from.LoopInput());
  // WriteHeaders passes no "loop" option for a value below 0; 0 and above go to the muxer as its
  // "loop" option.
  SetLoopOutput(from.LoopOutput());
  SetRateEmu(from.RateEmu());
  SetDoPSNR(from.DoPSNR());
  SetDtsDeltaThreshold(from.DtsDeltaThreshold());
  SetSwsFlags(from.SwsFlags());
  SetRecTimestamp(from.RecTimestamp());
  SetMaxDataFrames(from.MaxDataFrames());
  SetInputTSOffset(from.InputTSOffset());
  SetInputTSScale(from.InputTSScale());
  SetCopyTS(from.CopyTS());
  // A limit of 0 means no size limit in the loop. Any other value stops the loop once the first
  // output's write position reaches it.
  SetLimitFileSize(from.LimitFileSize());
  // With ShortTest set, the loop stops as soon as one input reaches its end instead of going on
  // with the others.
  SetShortTest(from.ShortTest());
  SetCopyInitialNonkeyframes(from.CopyInitialNonkeyframes());
  SetAudioSize(from.AudioSize());
  SetVideoSize(from.VideoSize());
}

std::span<const PropertyInfo> TAVConvertOptions::PublishedProperties() const {
  using C = TAVConvertOptions;
  // The entries match the fields Assign copies, one for one; the fields that only CopyAll copies
  // have no entry.
  static const PropertyInfo properties[] = {
      MakeObjectProperty<&C::FAudioOptions>("AudioOptions"),
      MakeObjectProperty<&C::FSubtitleOptions>("SubtitleOptions"),
      MakeObjectProperty<&C::FVideoOptions>("VideoOptions"),
      MakeObjectProperty<&C::FMuxerOptions>("MuxerOptions"),
      MakeObjectProperty<&C::FGrabOptions>("GrabOptions"),
      MakeObjectProperty<&C::FFilterOptions>("FilterOptions"),
      MakeProperty<&C::MetaData, &C::SetMetaData>("MetaData"),
      MakeProperty<&C::CodecOptions, &C::SetCodecOptions>("CodecOptions"),
      MakeProperty<&C::OutputFormat, &C::SetOutputFormat>("OutputFormat"),
      MakeProperty<&C::InputFormat, &C::SetInputFormat>("InputFormat"),
      MakeProperty<&C::StartTime, &C::SetStartTime>("StartTime"),
      MakeProperty<&C::RecordingTime, &C::SetRecordingTime>("RecordingTime"),
      MakeProperty<&C::ThreadCount, &C::SetThreadCount>("ThreadCount", 1),
      MakeProperty<&C::StreamMaps, &C::SetStreamMaps>("StreamMaps"),
  };
  return properties;
}

}  // namespace zembra::engine
