#!/usr/bin/env bash
# Batch conversion as the README shows it: GNU parallel runs zembra-cli over a folder of files,
# two at a time, and reads each job's outcome from its exit status and its --json lines.
#   parallel_batch_test.sh ZEMBRA_CLI
set -euo pipefail

cli=$1
for tool in parallel ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home PATH="$(dirname "$cli"):$PATH"
# GNU parallel asks once for a citation unless told it was seen.
mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"
cd "$work"

# Three sources in three containers, of different lengths, larger than the profile's frame.
mkdir videos
i=0
for name in street.avi garden.mkv harbour.mov; do
  i=$((i + 1))
  ffmpeg -nostdin -y -hide_banner -loglevel error \
    -f lavfi -i "testsrc=size=640x480:rate=25:duration=$i" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$i" \
    -pix_fmt yuv420p "videos/$name" || fail "fixture $name"
done

run_batch() {
  mkdir -p out
  # The line of the README.
  parallel --jobs 2 --joblog out/jobs.tsv \
    'zembra-cli convert {} -o out/{/.}.mp4 --profile "Zune H264 Video(320x240)" --json > out/{/.}.jsonl' \
    ::: videos/*
}

status=0
run_batch || status=$?
[[ $status -eq 0 ]] || fail "parallel ended with $status (failed jobs)"
# One row per job after the header, every exit value 0.
[[ $(tail -n +2 out/jobs.tsv | wc -l) -eq 3 ]] || fail "joblog: $(cat out/jobs.tsv)"
awk -F'\t' 'NR > 1 && $7 != 0 { bad = 1 } END { exit bad }' out/jobs.tsv || fail "joblog: $(cat out/jobs.tsv)"

i=0
for name in street garden harbour; do
  i=$((i + 1))
  out=out/$name.mp4
  [[ -s $out ]] || fail "$out missing"
  last=$(tail -n 1 "out/$name.jsonl")
  [[ $last == *'"outcome":"completed"'* ]] || fail "$name: last JSON line: $last"
  # The progress lines before it are JSON objects with a state.
  [[ $(head -n 1 "out/$name.jsonl") == '{"state":'* || $(wc -l <"out/$name.jsonl") -eq 1 ]] \
    || fail "$name: first JSON line: $(head -n 1 "out/$name.jsonl")"
  streams=$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of csv=p=0 "$out")
  grep -q '^h264,video,320,240$' <<<"$streams" || fail "$out video: $streams"
  grep -q '^aac,audio$' <<<"$streams" || fail "$out audio: $streams"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
  awk -v d="$duration" -v want="$i" 'BEGIN { exit !(d > want - 0.2 && d < want + 0.2) }' \
    || fail "$out lasts $duration s, not $i"
done

# A file that is not media: its job fails with status 1, says why on its last line, and
# parallel's own status counts it; the other jobs are unaffected.
rm -rf out
printf 'not a video\n' > videos/broken.mp4
status=0
run_batch || status=$?
[[ $status -eq 1 ]] || fail "parallel ended with $status, not 1 failed job"
awk -F'\t' 'NR > 1 && $9 ~ /broken/ { found = ($7 == 1) } END { exit !found }' out/jobs.tsv \
  || fail "joblog: $(cat out/jobs.tsv)"
last=$(tail -n 1 out/broken.jsonl)
[[ $last == *'"outcome":"failed"'* ]] || fail "broken: last JSON line: $last"
for name in street garden harbour; do
  [[ -s out/$name.mp4 ]] || fail "out/$name.mp4 missing in the second run"
done
echo "PASS"
