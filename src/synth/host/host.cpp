// Environments, values, clips and frames of the script host.
//
// Values that carry a clip hold a reference to it; strings and arrays in values the host returns
// are copies the value owns and frees when it is released. Frames and clips are freed when their
// last reference goes.
#include <cstdlib>
#include <cstring>
#include <new>

#include "synth/host/host_objects.h"

namespace zembra::synth {

// True when `value` can stand for a parameter of type `parameter` ("i", "s" or "c").
bool Matches(char parameter, const SynthValue& value);

namespace {

// Returns a malloc'd copy of `text` with its terminating zero, which synth_release_value gives
// back with free. Returns null when memory runs out.
char* CopyText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// A string or clip value holding a null pointer never matches, so an applied function may
// dereference its 's' and 'c' arguments. An unknown parameter letter matches nothing.
bool Matches(char parameter, const SynthValue& value) {
  switch (parameter) {
    case 'i':
      return value.type == 'i';
    case 's':
      return value.type == 's' && value.d.string != nullptr;
    case 'c':
      return value.type == 'c' && value.d.clip != nullptr;
    default:
      return false;
  }
}

namespace {

// Chroma planes 1 and 2 have half the luma height, rounded up, so an odd height of 75 gives 38
// chroma rows.
std::size_t PlaneHeight(const SynthVideoInfo& info, int plane) {
  return static_cast<std::size_t>(plane == 0 ? info.height : (info.height + 1) / 2);
}

// Uses the same rounding across: a width of 101 gives 51 chroma columns.
std::size_t PlaneWidth(const SynthVideoInfo& info, int plane) {
  return static_cast<std::size_t>(plane == 0 ? info.width : (info.width + 1) / 2);
}

}  // namespace

SynthValue ErrorValue(const std::string& text) {
  SynthValue value{};
  value.type = 'e';
  value.d.string = CopyText(text);
  return value;
}

// Lays out all three planes in one buffer. For example, 100x75 with align 16 gives pitches 112, 64
// and 64, plane blocks of 8400, 2432 and 2432 bytes, offsets 0, 8400 and 10832, and a total of
// 13264 bytes.
SynthFrame* NewFrame(const SynthVideoInfo& info, int align) {
  if (info.width <= 0 || info.height <= 0 || info.pixel_type != SYNTH_PIXEL_PLANAR_420) {
    return nullptr;
  }
  // Zero, a negative value or a value such as 24 all become 16.
  if (align < 1 || (align & (align - 1)) != 0) align = 16;
  const auto rounded = [align](std::size_t bytes) {
    const auto a = static_cast<std::size_t>(align);
    return (bytes + a - 1) / a * a;
  };
  auto* frame = new (std::nothrow) SynthFrame;
  if (frame == nullptr) return nullptr;
  frame->info = info;
  std::size_t offsets[3] = {};
  std::size_t total = 0;
  for (int p = 0; p < 3; ++p) {
    frame->row_size[p] = static_cast<int>(PlaneWidth(info, p));
    frame->pitch[p] = static_cast<int>(rounded(PlaneWidth(info, p)));
    frame->height[p] = static_cast<int>(PlaneHeight(info, p));
    offsets[p] = total;
    // Each plane's block is rounded to the alignment as well, so the next plane's offset stays
    // aligned even when pitch times height is not a multiple of it.
    total += rounded(static_cast<std::size_t>(frame->pitch[p]) * PlaneHeight(info, p));
  }
  const auto a = static_cast<std::size_t>(align);
  // The extra `align` bytes leave room to move the start forward to an aligned address.
  frame->storage.reset(new (std::nothrow) std::uint8_t[total + a]);
  if (!frame->storage) {
    delete frame;
    return nullptr;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(frame->storage.get());
  // This is the number of bytes to the next multiple of a, and 0 when the buffer is already
  // aligned. An address 8 past a multiple of 16 gives a skip of 8.
  const std::size_t skip = (a - base % a) % a;
  for (int p = 0; p < 3; ++p) frame->planes[p] = frame->storage.get() + skip + offsets[p];
  return frame;
}

}  // namespace zembra::synth

using zembra::synth::ErrorValue;
using zembra::synth::Matches;

extern "C" {

// Accepts interface versions 1 to SYNTH_INTERFACE_VERSION and starts each environment with
// ScriptClip, which takes a clip and a string. Returns null for a version outside that range or
// when memory runs out.
SynthEnvironment* synth_create_environment(int interface_version) {
  if (interface_version < 1 || interface_version > SYNTH_INTERFACE_VERSION) return nullptr;
  auto* env = new (std::nothrow) SynthEnvironment;
  if (env != nullptr) env->functions["ScriptClip"] = {"cs", zembra::synth::ScriptClip, nullptr};
  return env;
}

void synth_delete_environment(SynthEnvironment* env) { delete env; }

int synth_add_function(SynthEnvironment* env, const char* name, const char* parameters,
                       SynthApplyFunction apply, void* user_data) {
  // The parameter string may be empty; such a function takes no arguments, and synth_invoke then
  // expects a 'v' value.
  if (env == nullptr || name == nullptr || parameters == nullptr || apply == nullptr) return -1;
  for (const char* p = parameters; *p != '\0'; ++p) {
    if (*p != 'i' && *p != 's' && *p != 'c') return -1;
  }
  // A name already present, ScriptClip included, is replaced.
  env->functions[name] = {parameters, apply, user_data};
  return 0;
}

// Checks the arguments against the registered parameter letters, then hands the function an array
// value whatever form the caller used.
SynthValue synth_invoke(SynthEnvironment* env, const char* name, SynthValue args) {
  if (env == nullptr || name == nullptr) return ErrorValue("no environment or function name");
  const auto it = env->functions.find(name);
  if (it == env->functions.end()) return ErrorValue(std::string("no function named ") + name);
  const std::string& parameters = it->second.parameters;
  // One argument may come as itself; several come as an array.
  const SynthValue* given = args.type == 'a' ? args.d.array : &args;
  const std::size_t count =
      args.type == 'a' ? static_cast<std::size_t>(args.array_size) : (args.type == 'v' ? 0 : 1);
  bool valid = count == parameters.size();
  for (std::size_t i = 0; valid && i < count; ++i) valid = Matches(parameters[i], given[i]);
  if (!valid) return ErrorValue(std::string("invalid arguments to ") + name);
  SynthValue array{};
  array.type = 'a';
  array.array_size = static_cast<int>(count);
  // The array may point at the local copy of `args`, so it is valid only while the apply call
  // runs.
  array.d.array = given;
  return it->second.apply(env, array, it->second.user_data);
}

// Only clip values and error strings are released here; other value kinds are left alone.
void synth_release_value(SynthValue value) {
  switch (value.type) {
    case 'c':
      synth_release_clip(value.d.clip);
      break;
    case 'e':
      std::free(const_cast<char*>(value.d.string));
      break;
    default:
      break;
  }
}

SynthClip* synth_new_clip(SynthEnvironment* env, const SynthVideoInfo* info,
                          SynthGetFrameFunction get_frame, void* user_data) {
  if (info == nullptr || get_frame == nullptr) return nullptr;
  auto* clip = new (std::nothrow) SynthClip;
  if (clip == nullptr) return nullptr;
  clip->info = *info;
  // Binds the caller's environment and user data into the callback. The new clip starts with one
  // reference and no children.
  clip->get_frame = [env, get_frame, user_data](int n) { return get_frame(env, user_data, n); };
  return clip;
}

SynthValue synth_clip_value(SynthClip* clip) {
  SynthValue value{};
  value.type = 'c';
  value.d.clip = clip;
  return value;
}

// Adds a reference, so the clip outlives the release of the value it came from. Returns null for
// anything but a non-null clip value.
SynthClip* synth_take_clip(SynthValue value) {
  if (value.type != 'c' || value.d.clip == nullptr) return nullptr;
  value.d.clip->references.fetch_add(1);
  return value.d.clip;
}

void synth_release_clip(SynthClip* clip) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // clip's children then each lose the reference it held on them.
  if (clip == nullptr || clip->references.fetch_sub(1) != 1) return;
  for (SynthClip* child : clip->children) synth_release_clip(child);
  delete clip;
}

const SynthVideoInfo* synth_clip_info(const SynthClip* clip) {
  return clip != nullptr ? &clip->info : nullptr;
}

SynthFrame* synth_new_frame(SynthEnvironment*, const SynthVideoInfo* info, int align) {
  return info != nullptr ? zembra::synth::NewFrame(*info, align) : nullptr;
}

SynthFrame* synth_get_frame(SynthClip* clip, int n) {
  // When num_frames is zero or less, only the lower bound is checked, and any n from 0 up goes to
  // the clip's callback.
  if (clip == nullptr || n < 0 || (clip->info.num_frames > 0 && n >= clip->info.num_frames)) {
    return nullptr;
  }
  return clip->get_frame(n);
}

void synth_release_frame(SynthFrame* frame) {
  // Follows the same counting rule as clips: the frame is deleted when the reference released was
  // the last one.
  if (frame != nullptr && frame->references.fetch_sub(1) == 1) delete frame;
}

uint8_t* synth_frame_data(SynthFrame* frame, int plane) {
  // Planes 0, 1 and 2 are Y, U and V. Any other index gives null here and 0 from the accessors
  // below.
  return frame != nullptr && plane >= 0 && plane < 3 ? frame->planes[plane] : nullptr;
}

int synth_frame_pitch(const SynthFrame* frame, int plane) {
  return frame != nullptr && plane >= 0 && plane < 3 ? frame->pitch[plane] : 0;
}

int synth_frame_row_size(const SynthFrame* frame, int plane) {
  return frame != nullptr && plane >= 0 && plane < 3 ? frame->row_size[plane] : 0;
}

int synth_frame_height(const SynthFrame* frame, int plane) {
  return frame != nullptr && plane >= 0 && plane < 3 ? frame->height[plane] : 0;
}

void synth_bit_blt(uint8_t* destination, int destination_pitch, const uint8_t* source,
                   int source_pitch, int row_size, int height) {
  // A height of zero or less copies nothing. Only row_size bytes of each row are copied, so
  // destination bytes past row_size within the pitch keep their values.
  if (destination == nullptr || source == nullptr || row_size <= 0) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(destination + static_cast<std::ptrdiff_t>(y) * destination_pitch,
                source + static_cast<std::ptrdiff_t>(y) * source_pitch,
                static_cast<std::size_t>(row_size));
  }
}

}  // extern "C"
