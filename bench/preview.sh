#!/usr/bin/env bash
# Measures the preview (decoding throughput against ffmpeg, seek latency, A/V sync over a
# minute of playback, CPU while paused) and puts its section into bench/RESULTS.md, replacing
# an earlier "## Preview" section and leaving the rest. Not run by the tests or CI.
#
#   bench/preview.sh [zembra_preview_bench options]     (about 4 minutes on 2 cores)
set -euo pipefail
cd "$(dirname "$0")/.."
make -s build >/dev/null
# The audio clock wants a sound server; without one a private PulseAudio with a null sink
# stands in for the run (when pulseaudio is installed), otherwise the monotonic clock is used.
if command -v pulseaudio >/dev/null && ! pactl info >/dev/null 2>&1; then
  runtime=$(mktemp -d /tmp/zembra-pulse-XXXXXX)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=bench" --load=module-native-protocol-unix \
    --log-target=stderr 2>/dev/null &
  pulse=$!
  trap 'kill "$pulse" 2>/dev/null; rm -rf "$runtime"' EXIT
  export XDG_RUNTIME_DIR=$runtime
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
fi
section=$(build/bench/zembra_preview_bench "$@")
results=bench/RESULTS.md
# Everything but an old preview section (which runs to the next "## " heading or the end).
kept=$(awk '/^## Preview$/ {skip = 1; next} /^## / {skip = 0} !skip' "$results")
printf '%s\n\n%s\n' "$(printf '%s' "$kept" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')" "$section" > "$results"
cat "$results"
