/*
 * Defines the name and value tables behind the profile enumerations, the profile classes that
 * write their settings into engine::TAVConvertOptions, and TAVProfileList, which owns profiles.
 * Each table is indexed by enum ordinal through Lookup. An ordinal outside its table, as a damaged
 * profile can hold, yields no entry: FieldProblem reports it, and WriteOptions leaves the matching
 * option untouched. ApplyTo runs the per-class WriteOptions. Each class publishes its properties
 * as a static array or vector built on first call. A profile held by a TAVProfileList keeps a back
 * pointer FList, which Add, Remove and the list's destructor set and clear.
 */
#include "profiles/profile.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "profiles/x264_preset.h"

namespace zembra::profiles {

// These entries follow the TAVTarget ordinals, and TargetFrameRates uses the same order.
const std::array<std::string_view, 3> kTargetNames = {"pal", "ntsc", "film"};
const std::array<std::string_view, 5> kImageTypeNames = {"bitmap", "jpeg", "png", "gif", "tiff"};
// These are the published names of the TPreset ordinals, in ordinal order.
const std::array<std::string_view, 11> kPresetNames = {
    "basic",        "FastFirstPass",  "SlowFirstPass", "Common",         "HighQuality", "Best",
    "LosslessFast", "LosslessMedium", "LosslessSlow",  "LosslessSlower", "LosslessMax"};
const std::array<std::string_view, 8> kCustomAudioEncoderNames = {
    "AAC", "WMAV2", "AC3", "MP2", "MP3", "PCM_S16LE", "RA1", "AMR_NB"};
const std::array<std::string_view, 2> kCustomAudioChannelsNames = {"mono1", "stereo2"};
const std::array<std::string_view, 18> kCustomAVFormatNames = {
    "F_NONE", "F_RM",   "F_MP4",  "F_ASF", "F_AVI", "F_3GP", "F_3GP2", "F_FLV", "F_MOV",
    "F_PSP",  "F_IPOD", "F_SVCD", "F_VCD", "F_VOB", "F_DVD", "F_WEBM", "F_AC3", "F_MKV"};
const std::array<std::string_view, 9> kCustomVideoEncoderNames = {
    "H263", "H264", "MPEG4", "WMV2", "MPEG2VIDEO", "MSMPEGV3", "RV20", "XVID", "FLV"};
const std::array<std::string_view, 8> kCustomFrameRateNames = {
    "rOriginal", "r1499", "r20", "r2397", "r24", "r25", "r2997", "r30"};
const std::array<std::string_view, 2> kAspectRatioNames = {"AR_NONE", "AR4_3"};

// InRange and NameOf use these tables, so their sizes bound the ordinals that FieldProblem
// accepts.
const std::array<std::string_view, 9> VideoEncoderNames = {
    "H263", "H264", "MPEG4", "WMV2", "MPEG2VIDEO", "MSMPEGV3", "RV20", "XVID", "FLV"};
const std::array<std::string_view, 8> AudioEncoderNames = {"AAC", "WMAV2",     "AC3", "MP2",
                                                           "MP3", "PCM_S16LE", "RA1", "AMR_NB"};
const std::array<std::string_view, 18> FormatNames = {"NONE", "RM",  "MP4", "ASF",  "AVI",  "3GP",
                                                      "3GP2", "FLV", "MOV", "PSP",  "IPOD", "SVCD",
                                                      "VCD",  "VOB", "DVD", "WEBM", "AC3",  "MKV"};
const std::array<std::string_view, 2> ChannelNames = {"mono", "stereo"};
// FrameRateValue parses these strings into doubles, while FrameRateValues holds the exact rational
// for each one, so "29.97" is written as 30000/1001.
const std::array<std::string_view, 8> FrameRateNames = {"Original", "14.99", "20",    "23.97",
                                                        "24",       "25",    "29.97", "30"};
// Entry 0 is never written, because WriteOptions skips rOriginal.
const std::array<TFrameRateValue, 8> FrameRateValues = {
    {{0, 0}, {15000, 1001}, {20, 1}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}}};
// These are indexed by TAVTarget: pal gets 25/1, ntsc 30000/1001 and film 24000/1001.
const std::array<TFrameRateValue, 3> TargetFrameRates = {{{25, 1}, {30000, 1001}, {24000, 1001}}};

// The index is the TAVFrameSize ordinal that FrameSize returns. 852x480 appears twice; the first
// match wins, so wvga is reported.
const std::array<TFrameSize, 39> FrameSizes = {{
    {"Original", 0, 0},
    {"ntsc(720x480)", 720, 480},
    {"pal(720x576)", 720, 576},
    {"352x240", 352, 240},
    {"240x240)", 240, 240},
    {"368x208", 368, 208},
    {"spal(768x576)", 768, 576},
    {"720x406", 720, 406},
    {"480x320", 480, 320},
    {"sqcif(128x96)", 128, 96},
    {"qcif(176x144)", 176, 144},
    {"cif(352x288)", 352, 288},
    {"4cif(704x576)", 704, 576},
    {"16cif(1408x1152)", 1408, 1152},
    {"qqvga(160x120)", 160, 120},
    {"qvga(320x240)", 320, 240},
    {"vga(640x480)", 640, 480},
    {"svga(800x600)", 800, 600},
    {"xga(1024x768)", 1024, 768},
    {"uxga(1600x1200)", 1600, 1200},
    {"qxga(2048x1536)", 2048, 1536},
    {"sxga(1280x1024)", 1280, 1024},
    {"qsxga(2560x2048)", 2560, 2048},
    {"hsxga(5120x4096)", 5120, 4096},
    {"wvga(852x480)", 852, 480},
    {"wxga(1366x768)", 1366, 768},
    {"wsxga(1600x1024)", 1600, 1024},
    {"wuxga(1920x1200)", 1920, 1200},
    {"woxga(2560x1600)", 2560, 1600},
    {"wqsxga(3200x2048)", 3200, 2048},
    {"wquxga(3840x2400)", 3840, 2400},
    {"whsxga(6400x4096)", 6400, 4096},
    {"whuxga(7680x4800)", 7680, 4800},
    {"cga(320x200)", 320, 200},
    {"ega(640x350)", 640, 350},
    {"hd480(852x480)", 852, 480},
    {"hd720(1280x720)", 1280, 720},
    {"hd1080(1920x1080)", 1920, 1080},
    {"1440x1080", 1440, 1080},
}};

namespace {

// The table entry of `value`, or null when the ordinal is outside the table.
template <typename Enum, typename T, std::size_t N>
const T* Lookup(const std::array<T, N>& table, Enum value) {
  // Widening to std::int64_t makes negative ordinals compare correctly whatever the enum's
  // underlying type is.
  const auto ordinal = static_cast<std::int64_t>(value);
  if (ordinal < 0 || ordinal >= static_cast<std::int64_t>(N)) return nullptr;
  return &table[static_cast<std::size_t>(ordinal)];
}

template <typename Enum>
std::int32_t Ordinal(Enum value) {
  return static_cast<std::int32_t>(value);
}

template <typename Enum, std::size_t N>
bool InRange(const std::array<std::string_view, N>& names, Enum value) {
  return Lookup(names, value) != nullptr;
}

template <typename Enum, std::size_t N>
std::string NameOf(const std::array<std::string_view, N>& names, Enum value) {
  const std::string_view* name = Lookup(names, value);
  // An ordinal outside the table gives an empty string.
  return name == nullptr ? std::string() : std::string(*name);
}

// This table follows the TCustomAudioEncoder order and has the same eight entries as
// AudioEncoderNames.
constexpr std::array<std::string_view, 8> kAudioEncoderLibraryNames = {
    "aac",  // FFmpeg's own encoder; libfaac is not part of today's builds
    "wmav2", "ac3", "mp2", "libmp3lame", "pcm_s16le", "real_144", "libopencore_amrnb"};
constexpr std::array<std::string_view, 9> kVideoEncoderLibraryNames = {
    "h263", "libx264", "mpeg4", "wmv2", "mpeg2video", "msmpeg4", "rv20", "libxvid", "flv"};
// Entry 0 is empty, so F_NONE writes no output format and the option keeps its earlier value.
constexpr std::array<std::string_view, 18> kFormatLibraryNames = {
    "",    "rm",   "mp4",  "asf", "avi", "3gp", "3g2",  "flv", "mov",
    "psp", "ipod", "svcd", "vcd", "vob", "dvd", "webm", "ac3", "matroska"};

// Encoders that run single-threaded in the libraries; a thread count above 1 only costs.
bool SingleThreadedEncoder(TCustomVideoEncoder encoder) {
  switch (encoder) {
    case TCustomVideoEncoder::H263:
    case TCustomVideoEncoder::WMV2:
    case TCustomVideoEncoder::RV20:
    case TCustomVideoEncoder::FLV:
      return true;
    default:
      return false;
  }
}

// kbit/s to bit/s, rounded; a value a damaged file made too large (or not a number) is held
// within what the options can take.
std::int32_t KilobitsToBits(double kilobits) {
  // The negated test also sends NaN, zero and negative values to 0. For example, 128.5 kbit/s
  // becomes 128500 bit/s.
  if (!(kilobits > 0.0)) return 0;
  const double bits = std::round(kilobits * 1000.0);
  if (bits >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(bits);
}

std::string OutOfRangeText(std::string_view field, std::int32_t ordinal) {
  // ("Target", 5) gives "The profile's Target value 5 is not one this program knows."
  return "The profile's " + std::string(field) + " value " + std::to_string(ordinal) +
         " is not one this program knows.";
}

}  // namespace

std::string_view AudioEncoderLibraryName(TCustomAudioEncoder encoder) {
  // The result is empty for an ordinal outside the table; WriteOptions then leaves the codec
  // option as it was.
  const std::string_view* name = Lookup(kAudioEncoderLibraryNames, encoder);
  return name == nullptr ? std::string_view() : *name;
}

std::string_view VideoEncoderLibraryName(TCustomVideoEncoder encoder) {
  const std::string_view* name = Lookup(kVideoEncoderLibraryNames, encoder);
  return name == nullptr ? std::string_view() : *name;
}

std::string_view FormatLibraryName(TCustomAVFormat format) {
  const std::string_view* name = Lookup(kFormatLibraryNames, format);
  return name == nullptr ? std::string_view() : *name;
}

// --- TAVProfile

TAVProfile::TAVProfile(std::string description, std::string extension)
    : FDescription(std::move(description)), FExtension(std::move(extension)) {}

TAVProfile::~TAVProfile() = default;

std::span<const base::PropertyInfo> TAVProfile::PublishedProperties() const {
  using C = TAVProfile;
  // The array is static, so the span stays valid for the whole program. Each subclass publishes
  // these three properties first, in this same order.
  static const base::PropertyInfo properties[] = {
      base::MakeProperty<&C::Description, &C::SetDescription>("Description"),
      base::MakeProperty<&C::Extension, &C::SetExtension>("Extension"),
      base::MakeProperty<&C::Category, &C::SetCategory>("Category"),
  };
  return properties;
}

bool TAVProfile::ApplyTo(engine::TAVConvertOptions& options) const { return WriteOptions(options); }

// This is a linear search by address through the owning list; it gives -1 when the profile is in
// no list.
int TAVProfile::Index() const { return FList == nullptr ? -1 : FList->IndexOf(*this); }

void TAVProfile::SetIndex(int index) {
  // Move clamps the target index; a profile outside any list ignores the call.
  if (FList != nullptr) FList->Move(Index(), index);
}

// --- Fixed targets

namespace {

// Appends a line without looking for an earlier one of the same name.
void AppendLine(engine::TAVConvertOptions& options, std::string line) {
  // The list is copied out, extended and written back, so writing "g=15" twice leaves two such
  // lines.
  base::TStringList lines = options.CodecOptions();
  lines.Add(std::move(line));
  options.SetCodecOptions(lines);
}

void WriteFrameRate(engine::TAVConvertOptions& options, TFrameRateValue rate) {
  options.VideoOptions().SetFrameRate(engine::TRational(rate.num, rate.den));
}

// 720x576 for PAL, 720x480 for the 60-field systems.
void SetDvFrameSize(engine::TAVConvertOptions& options, TAVTarget target) {
  engine::TVideoOptions& video = options.VideoOptions();
  video.SetFrameWidth(720);
  // Every target other than pal, film included, gets 480 lines.
  video.SetFrameHeight(target == TAVTarget::pal ? 576 : 480);
}

// DV is defined for 25 and 29.97 frames per second only; film is carried at 29.97.
TFrameRateValue DvFrameRate(TAVTarget target) {
  // Film is carried at 30000/1001 here, not at its own TargetFrameRates entry.
  return target == TAVTarget::pal ? TargetFrameRates[0] : TargetFrameRates[1];
}

// DV carries 16-bit PCM, two channels at 48 kHz.
void SetDvAudio(engine::TAVConvertOptions& options) {
  options.AudioOptions().SetAudioSampleRate(48000);
  options.AudioOptions().SetAudioChannels(2);
}

constexpr std::int32_t kPixFmtYuv420p = 0;
constexpr std::int32_t kPixFmtYuv422p = 4;
constexpr std::int32_t kPixFmtYuv411p = 7;

}  // namespace

std::span<const base::PropertyInfo> TAVTargetProfile::PublishedProperties() const {
  using C = TAVTargetProfile;
  static const base::PropertyInfo properties[] = {
      base::MakeProperty<&C::Description, &C::SetDescription>("Description"),
      base::MakeProperty<&C::Extension, &C::SetExtension>("Extension"),
      base::MakeProperty<&C::Category, &C::SetCategory>("Category"),
      base::MakeProperty<&C::Target, &C::SetTarget>("Target", 0, kTargetNames),
  };
  return properties;
}

std::optional<std::string> TAVTargetProfile::FieldProblem() const {
  if (!InRange(kTargetNames, FTarget)) return OutOfRangeText("Target", Ordinal(FTarget));
  return std::nullopt;
}

// This is nullopt for a Target outside the table. The disc profiles then write no frame rate, and
// the DV profiles write nothing at all.
std::optional<TFrameRateValue> TAVTargetProfile::TargetFrameRate() const {
  const TFrameRateValue* rate = Lookup(TargetFrameRates, Target());
  if (rate == nullptr) return std::nullopt;
  return *rate;
}

namespace {

// What a disc standard fixes; the three disc profiles differ in these values only.
struct DiscStandard {
  const char* video_codec;
  const char* audio_codec;
  const char* format;
  int width;
  // The height is chosen by target: pal_height for pal, ntsc_height for ntsc and film.
  int pal_height;
  int ntsc_height;
  std::int32_t video_bitrate;
  std::int32_t audio_bitrate;
  // Library options, in the order they are written.
  std::initializer_list<std::pair<const char*, const char*>> advanced;
  int sample_rate;
  int channels;       // 0 leaves the source's
  float mux_preload;  // seconds; 0 leaves the muxer's default
};

// The room for the SVCD scan offsets is an option of the MPEG-2 encoder itself now. SVCD audio
// is MPEG-1 layer II stereo; the encoder takes no more than two channels.
const DiscStandard kVcd{"mpeg1video",
                        "mp2",
                        "vcd",
                        352,
                        288,
                        240,
                        1150000,
                        224000,
                        {{"maxrate", "1150000"},
                         {"minrate", "1150000"},
                         {"bufsize", "327680"},
                         {"packetsize", "2324"},
                         {"muxrate", "1411200"}},
                        44100,
                        2,
                        0.44F};
// A mux_preload of 0 means SetMuxPreload is not called, so the muxer's own preload stays.
const DiscStandard kSvcd{"mpeg2video",
                         "mp2",
                         "svcd",
                         480,
                         576,
                         480,
                         2040000,
                         224000,
                         {{"maxrate", "2516000"},
                          {"minrate", "0"},
                          {"bufsize", "1835008"},
                          {"scan_offset", "1"},
                          {"packetsize", "2324"}},
                         44100,
                         2,
                         0};
// Channels 0 leaves the source's channel count for DVD.
const DiscStandard kDvd{"mpeg2video",
                        "ac3",
                        "dvd",
                        720,
                        576,
                        480,
                        6000000,
                        448000,
                        {{"maxrate", "9000000"},
                         {"minrate", "0"},
                         {"bufsize", "1835008"},
                         {"packetsize", "2048"},
                         {"muxrate", "10080000"}},
                        48000,
                        0,
                        0};

void WriteDiscStandard(const DiscStandard& disc, TAVTarget target,
                       engine::TAVConvertOptions& options) {
  engine::TVideoOptions& video = options.VideoOptions();
  engine::TAudioOptions& audio = options.AudioOptions();
  video.SetEncoderVideoCodecName(disc.video_codec);
  audio.SetEncoderAudioCodecName(disc.audio_codec);
  options.SetOutputFormat(disc.format);
  video.SetFrameWidth(disc.width);
  if (target == TAVTarget::pal) {
    video.SetFrameHeight(disc.pal_height);
    // The GOP length goes in as a codec option line, 15 for PAL and 18 otherwise. AppendLine adds
    // it without removing any earlier one, so applying a disc profile twice leaves two "g=" lines.
    AppendLine(options, "g=15");
  } else {
    video.SetFrameHeight(disc.ntsc_height);
    AppendLine(options, "g=18");
  }
  video.SetBitrate(disc.video_bitrate);
  audio.SetBitrate(disc.audio_bitrate);
  // The advanced options are written in their listed order, after the bitrates.
  for (const auto& [name, value] : disc.advanced) options.SetAdvancedOption(name, value);
  audio.SetAudioSampleRate(disc.sample_rate);
  if (disc.channels != 0) audio.SetAudioChannels(disc.channels);
  if (disc.mux_preload != 0) options.MuxerOptions().SetMuxPreload(disc.mux_preload);
}

}  // namespace

bool TAVVcdProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  WriteDiscStandard(kVcd, Target(), options);
  // The frame rate comes after the disc standard. A film target therefore gets 24000/1001 together
  // with the NTSC frame height.
  if (const auto rate = TargetFrameRate()) WriteFrameRate(options, *rate);
  return true;
}

bool TAVSVcdProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  WriteDiscStandard(kSvcd, Target(), options);
  if (const auto rate = TargetFrameRate()) WriteFrameRate(options, *rate);
  return true;
}

bool TAVDvdProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  WriteDiscStandard(kDvd, Target(), options);
  if (const auto rate = TargetFrameRate()) WriteFrameRate(options, *rate);
  return true;
}

bool TAVDvProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  // With an unknown target, nothing is written and the call still reports success.
  if (!TargetFrameRate()) return true;
  // The container chooses the codecs (DV video, 16-bit PCM).
  options.SetOutputFormat("dv");
  SetDvFrameSize(options, Target());
  // PAL gets kPixFmtYuv420p; NTSC and film get kPixFmtYuv411p.
  options.VideoOptions().SetFramePixFormat(Target() == TAVTarget::pal ? kPixFmtYuv420p
                                                                      : kPixFmtYuv411p);
  SetDvAudio(options);
  WriteFrameRate(options, DvFrameRate(Target()));
  return true;
}

bool TAVDv50Profile::WriteOptions(engine::TAVConvertOptions& options) const {
  if (!TargetFrameRate()) return true;
  // DV50 is 4:2:2 DV: the same frame sizes, rates and audio as DV, and the same container.
  options.SetOutputFormat("dv");
  SetDvFrameSize(options, Target());
  options.VideoOptions().SetFramePixFormat(kPixFmtYuv422p);
  SetDvAudio(options);
  WriteFrameRate(options, DvFrameRate(Target()));
  return true;
}

// --- Image sequences

std::span<const base::PropertyInfo> TAVImageProfile::PublishedProperties() const {
  using C = TAVImageProfile;
  static const base::PropertyInfo properties[] = {
      base::MakeProperty<&C::Description, &C::SetDescription>("Description"),
      base::MakeProperty<&C::Extension, &C::SetExtension>("Extension"),
      base::MakeProperty<&C::Category, &C::SetCategory>("Category"),
      base::MakeProperty<&C::ImageType, &C::SetImageType>("ImageType", std::nullopt,
                                                          kImageTypeNames),
  };
  return properties;
}

std::optional<std::string> TAVImageProfile::FieldProblem() const {
  if (!InRange(kImageTypeNames, FImageType)) {
    return OutOfRangeText("ImageType", Ordinal(FImageType));
  }
  return std::nullopt;
}

bool TAVImageProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  // Thread count 1 is set for every image type.
  options.SetThreadCount(1);
  // The muxer and encoder are named rather than guessed from the output name: image2's own
  // default encoder is JPEG whatever the extension. Every image2 file stands alone; the GIF
  // encoder writes the file header with its first picture only, so GIF pictures go into one
  // animated GIF instead.
  struct ImageOutput {
    std::string_view muxer;
    std::string_view encoder;
  };
  static constexpr std::array<ImageOutput, 5> kImageOutputs = {{{"image2", "bmp"},
                                                                {"image2", "mjpeg"},
                                                                {"image2", "png"},
                                                                {"gif", "gif"},
                                                                {"image2", "tiff"}}};
  // kImageOutputs follows the kImageTypeNames order: bitmap→bmp, jpeg→mjpeg, png, gif and tiff. An
  // unknown ImageType leaves the muxer and encoder unchanged, but audio and subtitles are still
  // disabled.
  if (const ImageOutput* output = Lookup(kImageOutputs, ImageType())) {
    options.SetOutputFormat(std::string(output->muxer));
    options.VideoOptions().SetEncoderVideoCodecName(std::string(output->encoder));
  }
  // Image files hold neither sound nor subtitles.
  options.AudioOptions().SetAudioDisable(true);
  options.SubtitleOptions().SetSubtitleDisable(true);
  return true;
}

// --- H.264 presets

std::span<const base::PropertyInfo> TAVX264Profile::PublishedProperties() const {
  using C = TAVX264Profile;
  static const base::PropertyInfo properties[] = {
      base::MakeProperty<&C::Description, &C::SetDescription>("Description"),
      base::MakeProperty<&C::Extension, &C::SetExtension>("Extension"),
      base::MakeProperty<&C::Category, &C::SetCategory>("Category"),
      base::MakeProperty<&C::preset, &C::Setpreset>("preset", std::nullopt, kPresetNames),
  };
  return properties;
}

std::optional<std::string> TAVX264Profile::FieldProblem() const {
  if (!InRange(kPresetNames, Fpreset)) return OutOfRangeText("preset", Ordinal(Fpreset));
  return std::nullopt;
}

bool TAVX264Profile::WriteOptions(engine::TAVConvertOptions& options) const {
  WriteX264Preset(preset(), options);
  return true;
}

// --- Custom audio

namespace {

// The custom audio profile's properties; the custom video profile publishes them first, in this
// order, and its own after them.
std::span<const base::PropertyInfo> CustomAudioProperties() {
  using C = TAVCustomAudioProfile;
  static const base::PropertyInfo properties[] = {
      base::MakeProperty<&C::Description, &C::SetDescription>("Description"),
      base::MakeProperty<&C::Extension, &C::SetExtension>("Extension"),
      base::MakeProperty<&C::Category, &C::SetCategory>("Category"),
      base::MakeProperty<&C::SampleRate, &C::SetSampleRate>("SampleRate"),
      base::MakeProperty<&C::AudioEncoder, &C::SetAudioEncoder>("AudioEncoder", std::nullopt,
                                                                kCustomAudioEncoderNames),
      base::MakeProperty<&C::AudioChannels, &C::SetAudioChannels>("AudioChannels", std::nullopt,
                                                                  kCustomAudioChannelsNames),
      base::MakeProperty<&C::AudioBitrate, &C::SetAudioBitrate>("AudioBitrate"),
      base::MakeProperty<&C::Format, &C::SetFormat>("Format", std::nullopt, kCustomAVFormatNames),
      base::MakeProperty<&C::Options, &C::SetOptions>("Options"),
  };
  return properties;
}

}  // namespace

std::span<const base::PropertyInfo> TAVCustomAudioProfile::PublishedProperties() const {
  // This shares one static array with TAVCustomVideoProfile, which copies it in front of its own
  // properties.
  return CustomAudioProperties();
}

std::string TAVCustomAudioProfile::AudioEncoderName() const {
  return NameOf(AudioEncoderNames, FAudioEncoder);
}

std::optional<std::string> TAVCustomAudioProfile::FieldProblem() const {
  // The checks run in this order, and the first failure is the one reported. The sizes of these
  // tables match the library-name tables, so a profile that passes always has an encoder library
  // name.
  if (!InRange(AudioEncoderNames, FAudioEncoder)) {
    return OutOfRangeText("AudioEncoder", Ordinal(FAudioEncoder));
  }
  if (!InRange(ChannelNames, FAudioChannels)) {
    return OutOfRangeText("AudioChannels", Ordinal(FAudioChannels));
  }
  if (!InRange(FormatNames, FFormat)) return OutOfRangeText("Format", Ordinal(FFormat));
  return std::nullopt;
}

bool TAVCustomAudioProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  engine::TAudioOptions& audio = options.AudioOptions();
  // Video and subtitles are disabled even when audio is copied; TAVCustomVideoProfile re-enables
  // video afterwards.
  options.VideoOptions().SetVideoDisable(true);
  options.SubtitleOptions().SetSubtitleDisable(true);
  if (audio.AudioStreamCopy()) return true;

  // A value outside its enumeration (a damaged profile file) leaves its option as it was;
  // Availability reports such a profile as unusable.
  const std::string_view encoder = AudioEncoderLibraryName(AudioEncoder());
  if (!encoder.empty()) audio.SetEncoderAudioCodecName(std::string(encoder));
  const std::string_view format = FormatLibraryName(Format());
  if (!format.empty()) options.SetOutputFormat(std::string(format));
  // Bitrate and sample rate are always written, even when they are zero.
  audio.SetBitrate(KilobitsToBits(AudioBitrate()));
  audio.SetAudioSampleRate(SampleRate());
  // Only mono1 and stereo2 set a channel count; any other value leaves the option as it was.
  if (AudioChannels() == TCustomAudioChannels::mono1) audio.SetAudioChannels(1);
  if (AudioChannels() == TCustomAudioChannels::stereo2) audio.SetAudioChannels(2);
  // Each non-empty line is split into a name and a value and applied in list order, after the
  // fixed settings above.
  for (const std::string& line : Options()) {
    if (line.empty()) continue;
    const base::NameValue option = base::SplitNameValue(line);
    options.SetAdvancedOption(option.name, option.value);
  }
  return true;
}

// --- Custom video

std::span<const base::PropertyInfo> TAVCustomVideoProfile::PublishedProperties() const {
  using C = TAVCustomVideoProfile;
  // The lambda runs once; the vector holds the audio properties first and the video ones after
  // them.
  static const std::vector<base::PropertyInfo> properties = [] {
    const std::span<const base::PropertyInfo> audio = CustomAudioProperties();
    std::vector<base::PropertyInfo> all(audio.begin(), audio.end());
    all.insert(all.end(),
               {
                   base::MakeProperty<&C::FrameWidth, &C::SetFrameWidth>("FrameWidth"),
                   base::MakeProperty<&C::FrameHeight, &C::SetFrameHeight>("FrameHeight"),
                   base::MakeProperty<&C::VideoEncoder, &C::SetVideoEncoder>(
                       "VideoEncoder", std::nullopt, kCustomVideoEncoderNames),
                   base::MakeProperty<&C::FrameRate, &C::SetFrameRate>("FrameRate", std::nullopt,
                                                                       kCustomFrameRateNames),
                   base::MakeProperty<&C::VideoBitrate, &C::SetVideoBitrate>("VideoBitrate"),
                   base::MakeProperty<&C::Pass, &C::SetPass>("Pass", 1),
                   base::MakeProperty<&C::FrameAspectRatio, &C::SetFrameAspectRatio>(
                       "FrameAspectRatio", std::nullopt, kAspectRatioNames),
               });
    return all;
  }();
  return properties;
}

// The current width and height are matched against FrameSizes in order. A size not in the table
// gives fsOriginal.
TAVFrameSize TAVCustomVideoProfile::FrameSize() const {
  for (std::size_t i = 0; i < FrameSizes.size(); ++i) {
    if (FrameSizes[i].width == FrameWidth() && FrameSizes[i].height == FrameHeight()) {
      return static_cast<TAVFrameSize>(i);
    }
  }
  return TAVFrameSize::fsOriginal;
}

std::string TAVCustomVideoProfile::VideoEncoderName() const {
  return NameOf(VideoEncoderNames, FVideoEncoder);
}

double TAVCustomVideoProfile::FrameRateValue() const {
  // This gives 0.0 for rOriginal and for an ordinal outside the table. "23.97" parses to 23.97,
  // only an approximation of the 24000/1001 that WriteOptions writes.
  if (FFrameRate == TCustomFrameRate::rOriginal) return 0.0;
  const std::string_view* name = Lookup(FrameRateNames, FFrameRate);
  if (name == nullptr) return 0.0;
  double value = 0.0;
  std::from_chars(name->data(), name->data() + name->size(), value);
  return value;
}

std::optional<std::string> TAVCustomVideoProfile::FieldProblem() const {
  if (auto problem = TAVCustomAudioProfile::FieldProblem()) return problem;
  if (!InRange(VideoEncoderNames, FVideoEncoder)) {
    return OutOfRangeText("VideoEncoder", Ordinal(FVideoEncoder));
  }
  if (!InRange(FrameRateNames, FFrameRate)) {
    return OutOfRangeText("FrameRate", Ordinal(FFrameRate));
  }
  if (!InRange(kAspectRatioNames, FFrameAspectRatio)) {
    return OutOfRangeText("FrameAspectRatio", Ordinal(FFrameAspectRatio));
  }
  // Pass must be 0, 1 or 2.
  if (FPass < 0 || FPass > 2) return OutOfRangeText("Pass", FPass);
  return std::nullopt;
}

bool TAVCustomVideoProfile::WriteOptions(engine::TAVConvertOptions& options) const {
  // The audio part runs first. It disables video, which is why video is enabled again just below;
  // when audio is copied, it returns early and the video settings here are still written.
  const bool result = TAVCustomAudioProfile::WriteOptions(options);
  engine::TVideoOptions& video = options.VideoOptions();
  video.SetVideoDisable(false);

  const std::string_view encoder = VideoEncoderLibraryName(VideoEncoder());
  if (!encoder.empty()) video.SetEncoderVideoCodecName(std::string(encoder));
  // This runs after the audio part, so for these encoders the thread count ends at 1.
  if (SingleThreadedEncoder(VideoEncoder())) options.SetThreadCount(1);
  if (VideoEncoder() == TCustomVideoEncoder::H264) {
    // A temporary x264 profile writes the basic preset, then "mbd" and "level" are set after it.
    TAVX264Profile defaults;
    defaults.Setpreset(TPreset::basic);
    defaults.ApplyTo(options);
    options.SetAdvancedOption("mbd", "rd");
    options.SetAdvancedOption("level", "41");
  }

  // A width or height of 0 leaves the current frame size.
  if (FrameWidth() > 0) video.SetFrameWidth(FrameWidth());
  if (FrameHeight() > 0) video.SetFrameHeight(FrameHeight());
  video.SetBitrate(KilobitsToBits(VideoBitrate()));
  // AR_NONE leaves the aspect ratio as it was.
  if (FrameAspectRatio() == TAVAspectRatio::AR4_3) video.SetFrameAspectRatio(4.0F / 3.0F);
  video.SetPass(Pass());
  if (FrameRate() != TCustomFrameRate::rOriginal) {
    // For example, r2997 writes 30000/1001.
    if (const TFrameRateValue* rate = Lookup(FrameRateValues, FrameRate())) {
      WriteFrameRate(options, *rate);
    }
  }
  return result;
}

// --- TAVProfileList

TAVProfileList::~TAVProfileList() {
  FCategories.Clear();
  // Each profile's back pointer is reset before profiles_ destroys them.
  for (auto& profile : profiles_) profile->FList = nullptr;
  profiles_.clear();
}

TAVProfile& TAVProfileList::Profiles(int index) const {
  // Unlike Move, an index out of range throws here.
  if (index < 0 || index >= Count()) throw std::out_of_range("profile index out of range");
  return *profiles_[static_cast<std::size_t>(index)];
}

int TAVProfileList::IndexOf(const TAVProfile& profile) const {
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    // Profiles are matched by address, not by content.
    if (profiles_[i].get() == &profile) return static_cast<int>(i);
  }
  return -1;
}

TAVProfile& TAVProfileList::Add(std::unique_ptr<TAVProfile> profile) {
  if (profile == nullptr) throw std::invalid_argument("no profile to add");
  // A profile belongs to at most one list. The list takes ownership and sets the back pointer, and
  // the returned reference points to the stored profile.
  if (profile->FList != nullptr) throw std::invalid_argument("the profile is in a list already");
  profile->FList = this;
  profiles_.push_back(std::move(profile));
  return *profiles_.back();
}

std::unique_ptr<TAVProfile> TAVProfileList::Remove(TAVProfile& profile) {
  const int index = IndexOf(profile);
  // This returns nullptr when the profile is not in this list. Otherwise ownership passes to the
  // caller, with FList cleared.
  if (index < 0) return nullptr;
  std::unique_ptr<TAVProfile> taken = std::move(profiles_[static_cast<std::size_t>(index)]);
  profiles_.erase(profiles_.begin() + index);
  taken->FList = nullptr;
  return taken;
}

// The unique_ptr that Remove returns is dropped, which destroys the profile, so `profile` must not
// be used after this call.
void TAVProfileList::Delete(TAVProfile& profile) { Remove(profile); }

void TAVProfileList::Move(int from, int to) {
  if (from < 0 || from >= Count() || Count() == 0) return;
  // A target index out of range is clamped, so with 5 profiles Move(1, 9) puts profile 1 last. An
  // invalid `from` does nothing.
  to = std::clamp(to, 0, Count() - 1);
  if (from == to) return;
  std::unique_ptr<TAVProfile> moving = std::move(profiles_[static_cast<std::size_t>(from)]);
  profiles_.erase(profiles_.begin() + from);
  profiles_.insert(profiles_.begin() + to, std::move(moving));
}

void TAVProfileList::ClearCustomProfiles() {
  // The walk runs backwards so that erasing an entry never shifts an index not yet visited.
  for (int i = Count() - 1; i >= 0; --i) {
    if (profiles_[static_cast<std::size_t>(i)]->IsEditable()) Delete(Profiles(i));
  }
}

std::vector<TAVProfile*> TAVProfileList::ProfilesInCategory(std::string_view caption) const {
  std::vector<TAVProfile*> found;
  // Profiles without a category are never listed.
  if (caption.empty()) return found;
  const QString wanted = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  for (const auto& profile : profiles_) {
    const QString category = QString::fromStdString(profile->Category());
    // QString compares whole Unicode text without regard to case, not only ASCII letters.
    if (category.compare(wanted, Qt::CaseInsensitive) == 0) found.push_back(profile.get());
  }
  return found;
}

}  // namespace zembra::profiles
