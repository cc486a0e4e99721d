/*
 * Scans a disc into a DiscScan, its volume label and titles, and can run any such scan in a forked
 * child process. The child turns the scan or its error into a tagged byte string that Writer
 * builds, and sends it through a pipe. The parent reads the pipe to its end, waits for the child
 * and rebuilds the result or rethrows the error with Reader. An answer that is missing, unreadable
 * or not read to its last byte, or a child that did not exit with status 0, becomes "Can not open
 * DVD" with a line telling how the child ended. When the pipe or the fork cannot be made, the scan
 * runs in the calling process.
 */
#include "dvd/dvd_scan.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "dvd/dvd_error.h"
#include "dvd/dvd_navigator.h"

namespace zembra::dvd {
namespace {

// How many blocks from a title's start are looked at for scrambled data.
constexpr int kScrambleCheckBlocks = 32;

// What the child sends back: a tag, then its fields.
enum class Answer : char { kScan = 'S', kDvdError = 'D', kOtherError = 'O' };

// Fields go in a fixed order that Reader must read in exactly the same order.
class Writer {
 public:
  void Tag(Answer answer) { text_.push_back(static_cast<char>(answer)); }
  // Writes the eight bytes of the value in the host's byte order; parent and child run on the same
  // machine, so Reader's memcpy gets the same value back.
  void Int(std::int64_t value) {
    text_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // A length, then the bytes, so strings may hold any byte, zero included.
  void Text(const std::string& value) {
    Int(static_cast<std::int64_t>(value.size()));
    text_ += value;
  }
  void Scan(const DiscScan& scan) {
    Text(scan.volume_label);
    Int(static_cast<std::int64_t>(scan.titles.size()));
    for (const TDvdTitle& title : scan.titles) {
      for (const std::int64_t value :
           {std::int64_t{title.number}, std::int64_t{title.angle_count}, title.duration,
            std::int64_t{title.hours}, std::int64_t{title.minutes}, std::int64_t{title.seconds}}) {
        Int(value);
      }
      Int(static_cast<std::int64_t>(title.chapters.size()));
      for (const TDvdChapter& chapter : title.chapters) {
        Int(chapter.number);
        Int(chapter.start);
        Int(chapter.duration);
      }
      Int(static_cast<std::int64_t>(title.audios.size()));
      for (const TDvdAudio& audio : title.audios) {
        Text(audio.language);
        Text(audio.codec);
        Int(audio.channels);
        Int(audio.stream_id);
      }
      Int(static_cast<std::int64_t>(title.subtitles.size()));
      for (const TDvdSubtitle& subtitle : title.subtitles) {
        Text(subtitle.language);
        Int(subtitle.stream_id);
      }
    }
  }
  void Lines(const std::vector<std::string>& lines) {
    Int(static_cast<std::int64_t>(lines.size()));
    for (const std::string& line : lines) Text(line);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads what Writer wrote; any field short of the end of the text makes the answer unreadable.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // Any byte becomes an Answer; one that matches no tag is rejected by ScanApart.
  std::optional<Answer> Tag() {
    if (at_ >= text_.size()) return std::nullopt;
    return static_cast<Answer>(text_[at_++]);
  }
  std::optional<std::int64_t> Int() {
    std::int64_t value = 0;
    // at_ never passes the text's size, because every advance is checked, so this subtraction
    // cannot wrap.
    if (text_.size() - at_ < sizeof value) return std::nullopt;
    std::memcpy(&value, text_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::optional<std::string> Text() {
    const std::optional<std::int64_t> size = Count();
    if (!size) return std::nullopt;
    // Count has already checked that the length fits in the bytes left, so substr returns the
    // whole string.
    std::string value = text_.substr(at_, static_cast<std::size_t>(*size));
    at_ += value.size();
    return value;
  }
  // A count or a length: never more than the bytes left.
  std::optional<std::int64_t> Count() {
    const std::optional<std::int64_t> value = Int();
    // Rejecting negative counts and counts larger than the bytes left bounds every loop that a
    // count drives, even on damaged data, since each element takes at least one byte.
    if (!value || *value < 0 || static_cast<std::uint64_t>(*value) > text_.size() - at_) {
      return std::nullopt;
    }
    return value;
  }
  std::optional<DiscScan> Scan() {
    DiscScan scan;
    const std::optional<std::string> label = Text();
    const std::optional<std::int64_t> titles = Count();
    if (!label || !titles) return std::nullopt;
    scan.volume_label = *label;
    for (std::int64_t i = 0; i < *titles; ++i) {
      std::optional<TDvdTitle> title = Title();
      if (!title) return std::nullopt;
      scan.titles.push_back(std::move(*title));
    }
    return scan;
  }
  std::optional<std::vector<std::string>> Lines() {
    const std::optional<std::int64_t> count = Count();
    if (!count) return std::nullopt;
    std::vector<std::string> lines;
    for (std::int64_t i = 0; i < *count; ++i) {
      std::optional<std::string> line = Text();
      if (!line) return std::nullopt;
      lines.push_back(std::move(*line));
    }
    return lines;
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  // Reads the six numbers of Writer::Scan in the order they were written.
  std::optional<TDvdTitle> Title() {
    TDvdTitle title;
    std::int64_t values[6] = {};
    for (std::int64_t& value : values) {
      const std::optional<std::int64_t> read = Int();
      if (!read) return std::nullopt;
      value = *read;
    }
    title.number = static_cast<int>(values[0]);
    title.angle_count = static_cast<int>(values[1]);
    title.duration = values[2];
    title.hours = static_cast<int>(values[3]);
    title.minutes = static_cast<int>(values[4]);
    title.seconds = static_cast<int>(values[5]);

    const std::optional<std::int64_t> chapters = Count();
    if (!chapters) return std::nullopt;
    for (std::int64_t i = 0; i < *chapters; ++i) {
      const std::optional<std::int64_t> number = Int();
      const std::optional<std::int64_t> start = Int();
      const std::optional<std::int64_t> duration = Int();
      if (!number || !start || !duration) return std::nullopt;
      title.chapters.push_back({static_cast<int>(*number), *start, *duration});
    }
    const std::optional<std::int64_t> audios = Count();
    if (!audios) return std::nullopt;
    for (std::int64_t i = 0; i < *audios; ++i) {
      std::optional<std::string> language = Text();
      std::optional<std::string> codec = Text();
      const std::optional<std::int64_t> channels = Int();
      const std::optional<std::int64_t> stream_id = Int();
      if (!language || !codec || !channels || !stream_id) return std::nullopt;
      title.audios.push_back({std::move(*language), std::move(*codec), static_cast<int>(*channels),
                              static_cast<int>(*stream_id)});
    }
    const std::optional<std::int64_t> subtitles = Count();
    if (!subtitles) return std::nullopt;
    for (std::int64_t i = 0; i < *subtitles; ++i) {
      std::optional<std::string> language = Text();
      const std::optional<std::int64_t> stream_id = Int();
      if (!language || !stream_id) return std::nullopt;
      title.subtitles.push_back({std::move(*language), static_cast<int>(*stream_id)});
    }
    return title;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// The answer of the child: its scan, or its failure.
std::string Run(const std::function<DiscScan()>& scan) {
  Writer writer;
  try {
    const DiscScan result = scan();
    writer.Tag(Answer::kScan);
    writer.Scan(result);
  } catch (const DvdError& error) {
    // Starts over so that a partly written scan cannot come before the error's tag.
    writer = Writer();
    writer.Tag(Answer::kDvdError);
    writer.Text(error.what());
    writer.Lines(error.library_log());
  } catch (const std::exception& error) {
    writer = Writer();
    writer.Tag(Answer::kOtherError);
    writer.Text(error.what());
  }
  return writer.text();
}

// Loops over partial writes and retries calls that a signal interrupted; an error or a write of
// zero bytes gives false.
bool WriteAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    written += static_cast<std::size_t>(result);
  }
  return true;
}

// Reads until end of file or an error and returns what it has; a short answer then fails in
// Reader.
std::string ReadAll(int descriptor) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t result = ::read(descriptor, buffer, sizeof buffer);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(result));
  }
}

// Describes a child that gave no usable answer: the signal that ended it with its name, its exit
// status, or neither.
std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "the process reading the disc ended on signal " + std::to_string(signal) + " (" +
           (name != nullptr ? name : "unknown") + ")";
  }
  if (WIFEXITED(status)) {
    return "the process reading the disc ended with status " + std::to_string(WEXITSTATUS(status)) +
           " and no answer";
  }
  return "the process reading the disc ended without an answer";
}

}  // namespace

// Titles whose tables cannot be read are skipped, and the others keep their numbers on the disc.
// The angle count of a title that starts comes from its layout; for one that does not, it stays as
// ScanTitle read it.
DiscScan ScanDisc(const std::string& path) {
  DvdNavigator navigator(path);
  DiscScan scan;
  scan.volume_label = navigator.VolumeLabel();
  for (int number = 1; number <= navigator.TitleCount(); ++number) {
    std::optional<TDvdTitle> title = navigator.ScanTitle(number);
    if (!title) continue;
    if (navigator.Start(number, 1)) {
      title->angle_count = navigator.AngleCount();
      navigator.Stop();
    }
    scan.titles.push_back(std::move(*title));
  }

  // CSS protects a whole disc: the first title that has blocks tells.
  for (const TDvdTitle& title : scan.titles) {
    // The check stops after the first title that starts, whether or not its blocks are scrambled.
    if (!navigator.Start(title.number, 1)) continue;
    const bool scrambled = navigator.LooksScrambled(kScrambleCheckBlocks);
    navigator.Stop();
    if (scrambled) throw DvdError(kEncryptedDvd, navigator.LibraryLog());
    break;
  }
  return scan;
}

// The answer is used only when the child exited with status 0 and Reader consumes it exactly.
DiscScan ScanApart(const std::function<DiscScan()>& scan) {
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec: a program another thread starts meanwhile must not hold the pipe open.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return scan();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return scan();
  }
  if (child == 0) {
    // Only this thread lives on here. The answer goes out, and the child ends without running
    // the handlers and destructors of the process it was copied from. A damaged disc may well
    // end it on a signal: that is an answer too, not a core of the whole program to keep.
    ::close(pipe_ends[0]);
    // Nor does it hold open what the rest of the program has open: the pipe of a scan another
    // thread runs at the same time, for one, which would wait for this child's end as well.
    const auto answer_end = static_cast<unsigned>(pipe_ends[1]);
    // Closes every descriptor from 3 upwards except the answer end: with an answer end of 5,
    // descriptors 3 and 4 and those from 6 up are closed.
    if (answer_end > 3) ::close_range(3, answer_end - 1, 0);
    ::close_range(answer_end + 1, ~0U, 0);
    // A core limit of 0 keeps a crash of the child from leaving a core file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    bool answered = false;
    try {
      // Exit status 1 when the answer could not be written in full; the parent then ignores what
      // arrived.
      answered = WriteAll(pipe_ends[1], Run(scan));
    } catch (...) {
      // Nothing could be said; the parent tells.
    }
    ::_exit(answered ? 0 : 1);
  }

  ::close(pipe_ends[1]);
  // The parent closed its write end first, so the read ends when the child exits and its end
  // closes.
  const std::string answer = ReadAll(pipe_ends[0]);
  ::close(pipe_ends[0]);
  int status = 0;
  // Waits for the child, retrying when a signal interrupts the wait, so it leaves no zombie
  // behind.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  Reader reader(answer);
  const std::optional<Answer> tag =
      WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reader.Tag() : std::nullopt;
  if (tag == Answer::kScan) {
    std::optional<DiscScan> result = reader.Scan();
    if (result && reader.AtEnd()) return std::move(*result);
  } else if (tag == Answer::kDvdError) {
    const std::optional<std::string> message = reader.Text();
    std::optional<std::vector<std::string>> lines = reader.Lines();
    if (message && lines && reader.AtEnd()) throw DvdError(message->c_str(), std::move(*lines));
  } else if (tag == Answer::kOtherError) {
    const std::optional<std::string> message = reader.Text();
    if (message && reader.AtEnd()) throw std::runtime_error(*message);
  }
  // Every other case, a failed decode included, ends here with how the child ended as the only log
  // line.
  throw DvdError(kCanNotOpenDvd, {HowItEnded(status)});
}

}  // namespace zembra::dvd
