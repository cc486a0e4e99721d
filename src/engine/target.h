// Where an output's data lands, and how it takes the place of what was there.
//
// A regular file is written under a temporary name beside its target ("<name>.XXXXXX.part")
// and renamed over the target only once it is complete, so a failure or a crash never leaves a
// broken file under the target's name and never harms a file that was there. The new file
// keeps the old one's permissions (and owner and group, where the process may set them); a
// target the user may not write is refused, as opening it would be. A symbolic link is
// replaced where it points, also when that file does not exist yet; loops, and links that
// another user left in a sticky world-writable folder, are refused.
//
// An image sequence is written into a hidden folder beside its pattern and its files are moved
// out once the run has completed: a stopped or failed run leaves none of them. Numbered files
// the pattern would write that are already there are refused, unless the caller allowed
// replacing them; then they all go, so old pictures never mix with the new sequence.
//
// Devices, pipes and URLs are written where they are. Folders made for a target are removed
// again when its run leaves nothing in them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembra::engine {

struct OutputFile;

// `text` as literal text of a numbered pattern: each "%" doubled.
std::string EscapedForPattern(std::string_view text);

// The existing files, in name order, that the numbered pattern `pattern` ("/out/clip%03d.jpg")
// could write.
std::vector<std::string> ExistingSequenceFiles(const std::string& pattern);

// Decides where `output` (its file_name set) is written and returns the name to hand the
// libraries. `writes_file`: the muxer writes one file itself; `sequence`: it writes numbered
// files of a pattern. Fails (EngineError) when the target may not be written.
std::string PrepareTarget(OutputFile& output, bool writes_file, bool sequence,
                          bool replace_numbered_files);

// Moves a completed output from its temporary place to its target.
void CommitTarget(OutputFile& output, bool replace_numbered_files);

// Removes what an output that did not complete left: its temporary file or folder and the
// folders made for it, if they are empty. The target itself is never touched.
void DiscardTarget(OutputFile& output) noexcept;

}  // namespace zembra::engine
