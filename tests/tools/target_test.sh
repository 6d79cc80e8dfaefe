# The target a job names: each adapter gives its finished result that name
# instead of OUTPUT, in place of an older file, and leaves a second name of
# it where the job asks, which is how the job knows. Where the target cannot
# take the result, or the run was not started by a job, OUTPUT holds it.
set -u
. "$(dirname "$0")/lib.sh"

make_wav tone.wav 44100 2 1
lame --quiet tone.wav tone.mp3
echo earlier >earlier

# adapter, source, its switches
while read -r tool source switches; do
  eval "adapter=\$$tool"
  ext=${switches:+aiff}
  ext=${ext:-wav}
  [ "$tool" = l3enc ] && ext=mp3
  for target in none older folder link; do
    what="$tool $switches, target $target"
    dir=$tool-$ext-$target
    mkdir "$dir"
    job=1
    case $target in
      none) job= ;;
      # The second name of an earlier file's result is replaced, not written to.
      older) echo older >"$dir/target.$ext" && ln earlier "$dir/placed" ;;
      folder) mkdir "$dir/target.$ext" && echo mine >"$dir/target.$ext/inside" ;;
      link) echo mine >"$dir/mine" && ln -s mine "$dir/target.$ext" ;;
    esac
    # shellcheck disable=SC2086 # the switches split on purpose
    ZOPRA_JOB=$job ZOPRA_TARGET=$work/$dir/target.$ext ZOPRA_PLACED=$work/$dir/placed \
      "$adapter" "$source" "$dir/out.$ext" $switches 2>log </dev/null
    expect "$what: exit status" "$?" 0
    case $target in
      none | folder) [ -s "$dir/out.$ext" ] || bad "$what: no output" ;;
      *)
        expect "$what: output" "$(ls "$dir/out.$ext" 2>/dev/null)" ""
        # shellcheck disable=SC3013 # as the job's runtime tests it
        if [ -s "$dir/placed" ] && [ "$dir/placed" -ef "$dir/target.$ext" ] &&
          [ ! -h "$dir/target.$ext" ]; then
          ok
        else
          bad "$what: the target is not the result: $(ls -l "$dir")"
        fi
        ;;
    esac
    case $target in
      none) expect "$what: target" "$(ls "$dir")" "out.$ext" ;;
      folder) expect "$what: the folder" "$(cat "$dir/target.$ext/inside")" mine ;;
      link) expect "$what: the link's file" "$(cat "$dir/mine")" mine ;;
    esac
    expect "$what: left" "$(leftovers "$dir")" ""
  done
done <<'CASES'
l3enc tone.wav -br 128000
l3dec tone.mp3
l3dec tone.mp3 -aif
CASES
expect "the earlier file" "$(cat earlier)" earlier

finish
