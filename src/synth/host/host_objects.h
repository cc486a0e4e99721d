// The host's own objects behind the opaque handles of synth_host.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "synth/synth_host.h"

struct SynthFrame {
  std::atomic<int> references{1};
  SynthVideoInfo info{};
  // Three planes, Y then U then V, each starting on the requested alignment.
  std::unique_ptr<std::uint8_t[]> storage;
  std::uint8_t* planes[3] = {};
  int pitch[3] = {};
  int row_size[3] = {};
  int height[3] = {};
};

struct SynthClip {
  std::atomic<int> references{1};
  SynthVideoInfo info{};
  // A new reference to frame n, or null.
  std::function<SynthFrame*(int n)> get_frame;
  // Clips this one reads from; released with it.
  std::vector<SynthClip*> children;
};

struct SynthEnvironment {
  struct Function {
    std::string parameters;
    SynthApplyFunction apply = nullptr;
    void* user_data = nullptr;
  };
  std::map<std::string, Function> functions;
};

namespace zembra::synth {

// A frame of `info`'s size with planes aligned to `align` bytes (a power of two).
SynthFrame* NewFrame(const SynthVideoInfo& info, int align);

// The built-in function that runs a clip's frames through a script.
SynthValue ScriptClip(SynthEnvironment* env, SynthValue args, void* user_data);

// An error value; its text lives until the value is released.
SynthValue ErrorValue(const std::string& text);

}  // namespace zembra::synth
