/* The script host's interface: a small shared library that runs a picture through a script.
 *
 * A caller creates an environment, adds its own source functions to it, invokes functions by
 * name with values (integers, strings, clips, arrays of them) and asks the clip a script made for
 * its frames. Clips and frames are reference counted; every value, clip and frame the caller is
 * handed it releases. The library is loaded at run time, so this header is plain C and declares
 * the function types the loader binds; ZEMBRA_SYNTH_BUILDING_HOST declares the functions
 * themselves for the library's own build.
 *
 * The script language knows whole-picture operations written as calls, Invert(),
 * FlipVertical(), FlipHorizontal() and Greyscale(), applied left to right and chained with "." or
 * ",", e.g. "FlipVertical().Invert()". */
#ifndef ZEMBRA_SYNTH_HOST_H
#define ZEMBRA_SYNTH_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SYNTH_INTERFACE_VERSION 2
#define SYNTH_LIBRARY_SONAME "libzembra_synth.so.0"

/* Planar 8-bit Y, U, V with chroma halved in both directions. */
#define SYNTH_PIXEL_PLANAR_420 1

typedef struct SynthEnvironment SynthEnvironment;
typedef struct SynthClip SynthClip;
typedef struct SynthFrame SynthFrame;

typedef struct SynthVideoInfo {
  int width;
  int height;
  unsigned fps_numerator;
  unsigned fps_denominator;
  int num_frames;
  int pixel_type;
} SynthVideoInfo;

/* type: 'v' nothing, 'i' integer, 's' string, 'c' clip, 'a' array, 'e' error (string: why). */
typedef struct SynthValue {
  char type;
  int array_size;
  union {
    int integer;
    const char* string;
    SynthClip* clip;
    const struct SynthValue* array;
  } d;
} SynthValue;

/* A function added to an environment; `args` is an array value matching its parameters. */
typedef SynthValue (*SynthApplyFunction)(SynthEnvironment* env, SynthValue args, void* user_data);
/* Frame `n` of a caller's clip, as a new reference; null when there is none. */
typedef SynthFrame* (*SynthGetFrameFunction)(SynthEnvironment* env, void* user_data, int n);

#define ZEMBRA_SYNTH_FUNCTIONS(X)                                                                  \
  X(SynthEnvironment*, synth_create_environment, (int interface_version))                          \
  X(void, synth_delete_environment, (SynthEnvironment * env))                                      \
  X(int, synth_add_function,                                                                       \
    (SynthEnvironment * env, const char* name, const char* parameters, SynthApplyFunction apply,   \
     void* user_data))                                                                             \
  X(SynthValue, synth_invoke, (SynthEnvironment * env, const char* name, SynthValue args))         \
  X(void, synth_release_value, (SynthValue value))                                                 \
  X(SynthClip*, synth_new_clip,                                                                    \
    (SynthEnvironment * env, const SynthVideoInfo* info, SynthGetFrameFunction get_frame,          \
     void* user_data))                                                                             \
  X(SynthValue, synth_clip_value, (SynthClip * clip))                                              \
  X(SynthClip*, synth_take_clip, (SynthValue value))                                               \
  X(void, synth_release_clip, (SynthClip * clip))                                                  \
  X(const SynthVideoInfo*, synth_clip_info, (const SynthClip* clip))                               \
  X(SynthFrame*, synth_new_frame, (SynthEnvironment * env, const SynthVideoInfo* info, int align)) \
  X(SynthFrame*, synth_get_frame, (SynthClip * clip, int n))                                       \
  X(void, synth_release_frame, (SynthFrame * frame))                                               \
  X(uint8_t*, synth_frame_data, (SynthFrame * frame, int plane))                                   \
  X(int, synth_frame_pitch, (const SynthFrame* frame, int plane))                                  \
  X(int, synth_frame_row_size, (const SynthFrame* frame, int plane))                               \
  X(int, synth_frame_height, (const SynthFrame* frame, int plane))                                 \
  X(void, synth_bit_blt,                                                                           \
    (uint8_t * destination, int destination_pitch, const uint8_t* source, int source_pitch,        \
     int row_size, int height))

#define ZEMBRA_SYNTH_DECLARE_TYPE(result, name, parameters) typedef result(*name##_fn) parameters;
ZEMBRA_SYNTH_FUNCTIONS(ZEMBRA_SYNTH_DECLARE_TYPE)
#undef ZEMBRA_SYNTH_DECLARE_TYPE

#ifdef ZEMBRA_SYNTH_BUILDING_HOST
#define ZEMBRA_SYNTH_DECLARE(result, name, parameters) \
  __attribute__((visibility("default"))) result name parameters;
ZEMBRA_SYNTH_FUNCTIONS(ZEMBRA_SYNTH_DECLARE)
#undef ZEMBRA_SYNTH_DECLARE
#endif

#ifdef __cplusplus
}
#endif

#endif
