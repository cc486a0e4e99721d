// The script stage: a "synth=<script>" entry of the video filters runs every picture through the
// script host (synth/synth_host.h).
//
// The media libraries cannot take a filter of the program's own, so the video graph is split at
// the entry. The stage owns a graph of its own for the entries before it, ending in planar 4:2:0
// pictures; each picture that graph gives goes through the host and is handed, changed in place,
// to the output stream's graph, which holds the entries after it (and the engine's fixed chain).
// In the script text "|" stands for "," (the filter-graph syntax keeps the comma for itself) and
// reaches the host as ",".
#pragma once

#include <string>

#include "engine/job.h"

namespace zembra::engine {

// A filter-graph text cut at its "synth" entry.
struct ScriptSplit {
  bool found = false;   // the text has a "synth" entry
  bool chained = true;  // the text is one chain (no ";"), so it can be cut
  std::string before;   // the entries before it, as written
  std::string script;   // the entry's argument with every "|" made ","; empty when none
  std::string after;    // the entries after it, as written
};

ScriptSplit SplitAtScript(const std::string& filters);

// The stage for `ist`'s pictures, held by the filter stage. Fails with "Error opening filters!"
// and the library's reason, after a log line: AVERROR(EPERM) (-1) for an entry without a script
// or in a graph of several chains, AVERROR(ENOSYS) when the host cannot be loaded, the graph's
// own error otherwise.
StageState<ScriptStage> OpenScriptStage(JobContext& job, const InputStream& ist,
                                        const ScriptSplit& split);

// The pictures the stage gives: size, pixel format, aspect and colour, in the shape of a decoder
// context, for building the graph after it.
const AVCodecContext& ScriptStageOutput(const ScriptStage& stage);

// Pushes `picture` (null: the end) through the stage into `next`, the source of the graph after
// it. The picture itself is kept by its owner. Once the pictures have ended nothing more is
// taken. Fails with "Error while filtering video" and the library's reason.
void FeedScriptStage(JobContext& job, ScriptStage& stage, AVFrame* picture, AVFilterContext* next);

}  // namespace zembra::engine
