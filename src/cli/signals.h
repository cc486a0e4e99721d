// Signals of zembra-cli.
//
// The handlers go in as the first thing main() does: until then SIGUSR1 and SIGUSR2 would end
// the process, and loading the media libraries and the profiles takes long enough for a
// controlling script to send one. The handlers only touch lock-free atomics (and, for a
// second interrupt, put the terminal back and leave); the conversion loop acts on what they
// recorded.
//
// Outside a conversion SIGINT, SIGTERM and SIGHUP end the process at once with status 130;
// SIGUSR1 and SIGUSR2 are ignored. While a ConversionSignals is alive the first SIGINT, SIGTERM
// or SIGHUP asks the conversion to stop (the output stays a valid, shorter file) and a second
// one ends the process at once with status 130; SIGUSR1 asks for a pause, SIGUSR2 for a resume.
// A stop signal the parent left ignored (nohup, a background job of a script) stays ignored.
#pragma once

#include <termios.h>

namespace zembra::cli {

void InstallSignalHandlers();

// The signals of one conversion, from construction to destruction. Requests made before it
// was constructed are forgotten. One at a time.
class ConversionSignals {
 public:
  ConversionSignals();
  ~ConversionSignals();
  ConversionSignals(const ConversionSignals&) = delete;
  ConversionSignals& operator=(const ConversionSignals&) = delete;

  // How many stop signals arrived so far.
  int StopRequests() const;
  // Whether a pause (resume) was asked for since the last call.
  bool TakePauseRequest();
  bool TakeResumeRequest();
};

// Terminal settings a handler puts back before it ends the process; set while the terminal
// is in raw mode for single keys, cleared once it is restored.
void SetTerminalToRestore(const termios& saved);
void ClearTerminalToRestore();

}  // namespace zembra::cli
