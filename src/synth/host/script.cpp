// The script language and the clip that runs every frame of another through a script.
//
// A script is a chain of calls without arguments, "Invert().FlipVertical()", joined by "." or
// ","; white space between the parts is ignored. Each call is an operation on the whole
// picture, applied in the order written to a copy of the source frame.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "synth/host/host_objects.h"

namespace zembra::synth {
namespace {

// These are the picture operations a script can name; each changes a frame in place.
enum class Operation { kInvert, kFlipVertical, kFlipHorizontal, kGreyscale };

struct NamedOperation {
  const char* name;
  Operation operation;
};

// Names are matched exactly, so case and spelling must agree with this table.
constexpr NamedOperation kOperations[] = {
    {"Invert", Operation::kInvert},
    {"FlipVertical", Operation::kFlipVertical},
    {"FlipHorizontal", Operation::kFlipHorizontal},
    {"Greyscale", Operation::kGreyscale},
};

// The operations of `text`, or the reason it is no script.
bool Parse(const std::string& text, std::vector<Operation>& operations, std::string& error) {
  // `i` is the read position shared by skip_space and the loop. Columns in messages are `i` plus
  // one, so the first character is column 1.
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  // Each round reads one call, then either ends at the end of the text or consumes one separator.
  // A separator at the very end, as in "Invert().", leads to an empty name and the error "a call
  // expected at column 10"; empty text gives column 1.
  for (;;) {
    skip_space();
    const std::size_t start = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    const std::string name = text.substr(start, i - start);
    if (name.empty()) {
      error = "a call expected at column " + std::to_string(start + 1);
      return false;
    }
    const auto* known = std::find_if(std::begin(kOperations), std::end(kOperations),
                                     [&](const NamedOperation& op) { return name == op.name; });
    if (known == std::end(kOperations)) {
      error = "unknown operation " + name;
      return false;
    }
    skip_space();
    if (i >= text.size() || text[i] != '(') {
      error = "\"(\" expected after " + name;
      return false;
    }
    ++i;
    skip_space();
    if (i >= text.size() || text[i] != ')') {
      error = "\")\" expected after " + name + "(";
      return false;
    }
    ++i;
    // Operations are appended to whatever `operations` already held. When a later call fails, the
    // caller gets false with a partly filled vector.
    operations.push_back(known->operation);
    skip_space();
    if (i == text.size()) return true;
    if (text[i] != '.' && text[i] != ',') {
      error = std::string("unexpected \"") + text[i] + "\" at column " + std::to_string(i + 1);
      return false;
    }
    ++i;
  }
}

// Runs the operation over each of the three planes separately. Only row_size bytes per row are
// touched, so the padding up to the pitch keeps its value.
void Apply(Operation operation, SynthFrame& frame) {
  for (int p = 0; p < 3; ++p) {
    std::uint8_t* plane = frame.planes[p];
    const int pitch = frame.pitch[p];
    const int width = frame.row_size[p];
    const int height = frame.height[p];
    switch (operation) {
      case Operation::kInvert:
        for (int y = 0; y < height; ++y) {
          std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * pitch;
          for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x]);
        }
        break;
      case Operation::kFlipVertical:
        // Swaps row y with row height-1-y. For an odd height such as 75, the middle row 37 stays
        // in place.
        for (int y = 0; y < height / 2; ++y) {
          std::swap_ranges(plane + static_cast<std::ptrdiff_t>(y) * pitch,
                           plane + static_cast<std::ptrdiff_t>(y) * pitch + width,
                           plane + static_cast<std::ptrdiff_t>(height - 1 - y) * pitch);
        }
        break;
      case Operation::kFlipHorizontal:
        for (int y = 0; y < height; ++y) {
          std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * pitch;
          std::reverse(row, row + width);
        }
        break;
      case Operation::kGreyscale:
        // Keeps the luma plane and sets both chroma planes to 128, the neutral value for 8-bit
        // chroma, so only brightness remains.
        if (p == 0) break;
        for (int y = 0; y < height; ++y) {
          std::memset(plane + static_cast<std::ptrdiff_t>(y) * pitch, 128,
                      static_cast<std::size_t>(width));
        }
        break;
    }
  }
}

}  // namespace

// Relies on synth_invoke having checked the "cs" parameters, so `args` holds a non-null clip
// followed by a non-null string.
SynthValue ScriptClip(SynthEnvironment* /*env*/, SynthValue args, void* /*user_data*/) {
  SynthClip* source = args.d.array[0].d.clip;
  const std::string text = args.d.array[1].d.string;
  std::vector<Operation> operations;
  std::string error;
  // The script is parsed once, when the clip is made; an invalid one yields an error value instead
  // of a clip.
  if (!Parse(text, operations, error)) return ErrorValue("script error: " + error);
  if (source->info.pixel_type != SYNTH_PIXEL_PLANAR_420) {
    return ErrorValue("ScriptClip: only planar 4:2:0 clips");
  }

  auto* clip = new SynthClip;
  clip->info = source->info;
  // The new clip takes its own reference to the source and lists it as a child, so releasing the
  // new clip's last reference releases the source as well.
  source->references.fetch_add(1);
  clip->children.push_back(source);
  // The lambda keeps its own copy of the parsed operations. For each request it reads the source
  // frame, copies it into a fresh frame aligned to 16 and applies the operations in order, leaving
  // the source frame unchanged.
  clip->get_frame = [source, operations](int n) -> SynthFrame* {
    SynthFrame* original = synth_get_frame(source, n);
    if (original == nullptr) return nullptr;
    SynthFrame* copy = NewFrame(original->info, 16);
    if (copy != nullptr) {
      for (int p = 0; p < 3; ++p) {
        synth_bit_blt(copy->planes[p], copy->pitch[p], original->planes[p], original->pitch[p],
                      original->row_size[p], original->height[p]);
      }
      for (const Operation operation : operations) Apply(operation, *copy);
    }
    // The source frame's reference is released whether or not the copy was made; when allocation
    // failed, null is returned.
    synth_release_frame(original);
    return copy;
  };
  SynthValue value{};
  value.type = 'c';
  value.d.clip = clip;
  return value;
}

}  // namespace zembra::synth
