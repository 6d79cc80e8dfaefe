# The part every job's script shares: how its files run, side by side, and
# how their outcomes are recorded. The program puts it into each script it
# writes, after the script's head, which sets the variables below.
# shellcheck shell=sh
# shellcheck disable=SC2154 # state, job, log, queue, owner, record, stamp,
# destination, heading, pool, tool and the zopra_fd_ numbers come from the head.
# Descriptors, numbered in the script's head: zopra_fd_log the log;
# zopra_fd_status the status file, whose lock tells a running job from a dead
# one; zopra_fd_queue the lock that runs this user's jobs one after another;
# zopra_fd_events and zopra_fd_report the two ends of the channel on which
# files report the end of their tool and their own end. The script only reads
# the first: every other process of the job holds the second, so once the
# script lets go of its own, the channel's end means they all ended.

# zopra_status KEYWORD FIELD...: one record of the status file, in one write.
zopra_status() {
  zopra_record=$1
  shift
  for zopra_field; do zopra_record="$zopra_record	$zopra_field"; done
  printf '%s\n' "$zopra_record" >&"$zopra_fd_status"
}

# zopra_log LINE: a line of the log, and of the terminal the job runs in.
zopra_log() {
  printf '%s\n' "$1" >&"$zopra_fd_log"
  if [ -n "$zopra_echo" ]; then printf '%s\n' "$1"; fi
}

# zopra_failed REASON: the file stops here.
zopra_failed() {
  zopra_status failed "$zopra_index" "$1"
}

# zopra_reason PREFIX OTHERWISE: the file failed; its reason is PREFIX and
# the last line it wrote, escaped, or OTHERWISE when it wrote none.
zopra_reason() {
  LC_ALL=C awk -v i="$zopra_index" -v prefix="$1" -v otherwise="$2" '
    BEGIN { for (n = 1; n < 256; n++) code[sprintf("%c", n)] = n }
    { sub(/\r+$/, ""); if ($0 ~ /[^ \t]/) last = $0 }
    END {
      last = (last == "") ? otherwise : prefix last
      out = ""
      for (k = 1; k <= length(last) && k <= 512; k++) {
        c = substr(last, k, 1)
        if (c == "\\") out = out "\\\\"
        else if (code[c] < 32 || code[c] > 126) out = out sprintf("\\x%02x", code[c])
        else out = out c
      }
      printf "failed\t%s\t%s\n", i, out
    }' "$zopra_temp/$zopra_output.log" >&"$zopra_fd_status"
}

# zopra_tool COMMAND...: runs the tool, whose output must then be a non-empty
# file. A failure's reason is the last line the tool wrote. Its end frees the
# file's place in the pool: the steps after it are light. A tool that can
# appends progress records for the file to the status file it is told of,
# and one that can gives its output the name zopra_target itself, where that
# is set (zopra_placed).
zopra_tool() {
  ZOPRA_PROGRESS="$zopra_fd_status $zopra_index" ZOPRA_JOB=1 ZOPRA_TARGET="$zopra_target" \
    ZOPRA_PLACED="$zopra_temp/$zopra_output.placed" "$@"
  zopra_code=$?
  zopra_free
  if [ "$zopra_code" -ne 0 ]; then
    zopra_reason '' "the $tool failed with exit status $zopra_code"
    return 1
  fi
  zopra_by_tool=
  if zopra_placed; then
    zopra_by_tool=1
    return 0
  fi
  if [ ! -f "$zopra_out" ] || [ -h "$zopra_out" ] || [ ! -s "$zopra_out" ]; then
    zopra_failed "the $tool left no output"
    return 1
  fi
}

# zopra_rename TARGET [MOVED]: the tool's output takes the target's name, in
# place of an older result of that name in one step, so that a stop at any
# moment leaves the one or the other. With MOVED set, tag mode gave it the
# name already, as the work folder, which the file's steps are inside, shows.
# The tool may have given it the name itself.
zopra_rename() {
  if [ -n "${2-}" ]; then
    if [ -f "$1" ] && [ ! -h "$1" ]; then return 0; fi
    zopra_failed 'the result could not be given its target name'
    return 1
  fi
  if [ -n "$zopra_by_tool" ]; then return 0; fi
  if [ -d "$1" ]; then
    zopra_failed 'a folder has the target name'
    return 1
  fi
  if ! mv -f -T -- "$zopra_out" "$1" || [ ! -f "$1" ]; then
    zopra_failed 'the result could not be given its target name'
    return 1
  fi
}

# zopra_placed: whether the tool gave its output the target's name itself: it
# then left a second name of it in the work folder, under a name of the
# file's place there, which a tool before it may have used and which no tool
# that knows nothing of this writes. Seen from inside the work folder, which
# no rename in the destination can swap for another. Every sh of Linux has
# -ef; one without it fails the test, and the job renames the output itself.
zopra_placed() {
  # shellcheck disable=SC3013
  [ -n "$zopra_target" ] && cd -P -- "$zopra_temp" 2>/dev/null && [ -O . ] &&
    [ "$zopra_output.placed" -ef "$zopra_target" ] && [ ! -h "$zopra_target" ]
}

# zopra_inside: the file's further steps run inside its work folder, where
# tag mode finds the result by a name that holds no quote, and which no
# rename or link in the destination can swap for another folder or file.
zopra_inside() {
  # A folder of another account's put in its place is not entered.
  if ! cd -P -- "$zopra_temp" 2>/dev/null || [ ! -O . ]; then
    zopra_failed 'the work folder in the destination is gone'
    return 1
  fi
}

# zopra_untagged CODE: the result has its name, but tag mode failed; the
# source stays, so that nothing the user gave is lost.
zopra_untagged() {
  zopra_reason 'the MP3 was made, but its tag could not be written: ' \
    "the MP3 was made, but tag mode failed with exit status $1"
}

# zopra_free: tells the job that this file's tool has ended, once.
zopra_free() {
  if [ -z "$zopra_freed" ]; then
    zopra_freed=1
    printf 'free\n' >&"$zopra_fd_report"
  fi
}

# zopra_one INDEX: one file, its output kept for the log.
zopra_one() {
  zopra_index=$1
  zopra_out=
  if [ ! -d "$zopra_temp" ]; then
    zopra_free
    zopra_failed 'the work folder in the destination is gone'
    return 1
  fi
  "zopra_file_$1" >"$zopra_temp/$zopra_output.log" 2>&1 </dev/null
  zopra_code=$?
  zopra_free
  if [ "$zopra_code" -eq 0 ]; then
    zopra_status 'done' "$1"
  elif [ -n "$zopra_out" ] && { [ -e "$zopra_out" ] || [ -h "$zopra_out" ]; }; then
    rm -f -- "$zopra_out"
  fi
  return "$zopra_code"
}

# zopra_next INDEX SOURCE: starts the file once fewer than $pool tools run
# and fewer than twice $pool files have not ended, so that quick tools never
# pile up files whose later steps wait for the machine.
# Each file's lines come just before it starts, so the first tool starts as
# soon as its own lines are read, however many files follow.
zopra_next() {
  zopra_index=$1
  if [ -z "$zopra_temp" ]; then
    zopra_failed 'no work folder can be made in the destination'
    zopra_failures=$((zopra_failures + 1))
    return
  fi
  while [ "$zopra_running" -ge "$pool" ] || [ "$zopra_pending" -ge $((2 * pool)) ]; do
    zopra_reap
  done
  eval "zopra_source_$1=\$2"
  # The file's messages go to a file in the work folder that a file before
  # it has ended with, if any: the folder never holds more of them than
  # files ran at once.
  if [ -n "$zopra_unused" ]; then
    zopra_output=${zopra_unused%% *}
    zopra_unused=${zopra_unused#* }
  else
    zopra_outputs=$((zopra_outputs + 1))
    zopra_output=$zopra_outputs
  fi
  eval "zopra_output_$1=\$zopra_output"
  zopra_status started "$1"
  {
    zopra_one "$1"
    printf 'end %s %s\n' "$1" "$?" >&"$zopra_fd_report"
  } &
  zopra_running=$((zopra_running + 1))
  zopra_pending=$((zopra_pending + 1))
}

# zopra_reap: waits for a tool or a file to end.
zopra_reap() {
  read -r zopra_event zopra_index zopra_code <&"$zopra_fd_events"
  if [ "$zopra_event" = free ]; then
    zopra_running=$((zopra_running - 1))
  else
    zopra_pending=$((zopra_pending - 1))
    zopra_ended "$zopra_index" "$zopra_code"
  fi
}

# zopra_ended INDEX STATUS: counts the file and puts its output, whole, in the log.
zopra_ended() {
  if [ "$2" -eq 0 ]; then
    zopra_successes=$((zopra_successes + 1))
  else
    zopra_failures=$((zopra_failures + 1))
  fi
  eval "zopra_output=\$zopra_output_$1"
  if [ -s "$zopra_temp/$zopra_output.log" ]; then
    eval "zopra_log \"--- \$zopra_source_$1\""
    while IFS= read -r zopra_line || [ -n "$zopra_line" ]; do
      zopra_log "$zopra_line"
    done <"$zopra_temp/$zopra_output.log"
  fi
  zopra_unused="$zopra_unused$zopra_output "
  # What the file no longer needs goes, so that the shell, which forks for
  # every file, stays small however many files the job has.
  unset -f "zopra_file_$1"
  unset "zopra_source_$1" "zopra_output_$1"
}

# zopra_setup [--ready | --queued]: the job's set-up. Started by Zopra, the
# script is handed its status file (made, headed and locked, with the process
# record, so that a window reads the job at once), its log, the queue lock and
# the channel; with --ready its turn is taken and its heading is in the log,
# so that a job started right after cannot go first. Run by hand (no
# argument), it does each of those itself: zopra_files, then zopra_turn. Either
# way the script alone makes the work folder (zopra_work), once the signals
# are caught, so that a stop at any moment leaves none behind. Only Zopra
# sweeps the work folders that killed jobs left (it can read a folder's record
# without following a link); it also prunes old jobs' files.
zopra_setup() {
  zopra_echo=
  zopra_made=
  zopra_temp=
  zopra_open=
  zopra_freed=
  zopra_target=
  zopra_by_tool=
  zopra_running=0
  zopra_pending=0
  zopra_outputs=0
  zopra_unused=
  zopra_successes=0
  zopra_failures=0
  trap 'zopra_stop HUP' HUP
  trap 'zopra_stop INT' INT
  trap 'zopra_stop TERM' TERM
  case ${1-} in
    --ready | --queued)
      eval "exec $zopra_fd_script<&-"
      zopra_open=1
      if [ "$1" = --queued ]; then zopra_turn; fi
      ;;
    *)
      zopra_files
      zopra_turn
      ;;
  esac
  zopra_work
  zopra_status begin
}

# zopra_files: the job's files, opened by the script itself; no link is
# written through.
zopra_files() {
  zopra_echo=1
  for zopra_name in "$job.status" "$log" "$queue"; do
    if [ -h "$state/$zopra_name" ]; then
      printf 'zopra: %s is a symbolic link; the job stops here\n' "$state/$zopra_name" >&2
      exit 1
    fi
  done
  eval "exec $zopra_fd_status>>\"\$state/\$job.status\" $zopra_fd_log>>\"\$state/\$log\"" \
    "$zopra_fd_queue>>\"\$state/\$queue\"" || exit 1
  if [ ! -s "$state/$job.status" ]; then zopra_header >&"$zopra_fd_status"; fi
  if ! flock -n "$zopra_fd_status"; then
    echo 'zopra: this job is running already; waiting for it to end' >&2
    flock "$zopra_fd_status" || exit 1
  fi
  zopra_group=0
  if read -r zopra_stat </proc/$$/stat; then
    zopra_stat=${zopra_stat##*")"}
    # shellcheck disable=SC2086 # the fields, split at the blanks
    set -- $zopra_stat
    if [ "${3-}" = "$$" ]; then zopra_group=$$; fi
  fi
  zopra_status process "$$" "$zopra_group"
  rm -f -- "$state/$job.pool"
  mkfifo -m 600 -- "$state/$job.pool" || exit 1
  eval "exec $zopra_fd_report<>\"\$state/\$job.pool\" $zopra_fd_events<\"\$state/\$job.pool\""
  rm -f -- "$state/$job.pool"
  zopra_open=1
}

# zopra_turn: waits until no earlier job of this user runs, then heads the
# job in the log.
zopra_turn() {
  if ! flock -n "$zopra_fd_queue"; then
    if [ -n "$zopra_echo" ]; then echo 'zopra: waiting for the job before this one' >&2; fi
    flock "$zopra_fd_queue"
  fi
  zopra_log "$heading, $(date "+$stamp")"
}

# zopra_work: the job's work folder in the destination, with the owner record
# that lets a later job tell it from a folder of the user's. The record is
# written only into the empty folder of the user's that mktemp made, which
# another account that renames entries in the destination cannot fake. A
# stop waits for both steps, so that what they made is known to the clean-up.
zopra_work() {
  zopra_made=$(trap '' HUP INT TERM; mktemp -d -- "$destination/.zopra-XXXXXX") || zopra_made=
  if [ -n "$zopra_made" ] && (trap '' HUP INT TERM; cd -P -- "$zopra_made" && [ -O . ] &&
    zopra_empty && printf '%s\n' "$record" >"$owner"); then
    zopra_temp=$zopra_made
  fi
}

# zopra_empty: whether the working directory has no entries.
zopra_empty() {
  for zopra_entry in * .[!.]* ..?*; do
    if [ -e "$zopra_entry" ] || [ -h "$zopra_entry" ]; then return 1; fi
  done
}

# zopra_clean: the work folder goes, emptied from inside and only while it
# holds this job's owner record, so that a folder put in its place meanwhile
# keeps everything in it.
zopra_clean() {
  if [ -z "$zopra_made" ]; then return; fi
  (cd -P -- "$zopra_made" 2>/dev/null && [ -f "$owner" ] && [ ! -h "$owner" ] &&
    read -r zopra_line <"$owner" && [ "$zopra_line" = "$record" ] &&
    rm -rf -- ./* ./.[!.]* ./..?*)
  rmdir -- "$zopra_made" 2>/dev/null
  zopra_made=
  zopra_temp=
}

# zopra_stop SIGNAL: the job ends with the files that were running. A second
# signal does not cut the clean-up short.
zopra_stop() {
  trap '' HUP INT TERM
  if [ -z "$zopra_open" ]; then exit 1; fi
  # A tool may still be putting its result into the work folder.
  eval "exec $zopra_fd_report>&-"
  while read -r zopra_event <&"$zopra_fd_events"; do :; done
  wait
  zopra_clean
  zopra_log "$heading: stopped by SIG$1"
  zopra_status stopped "$1"
  exit 1
}

# zopra_finish: once every file has ended, the work folder goes and the
# job's last record is written.
zopra_finish() {
  while [ "$zopra_pending" -gt 0 ]; do zopra_reap; done
  wait
  zopra_clean
  zopra_log "$heading: $zopra_successes done, $zopra_failures failed"
  zopra_status end "$zopra_successes" "$zopra_failures"
  [ "$zopra_failures" -eq 0 ]
}
