#!/usr/bin/env bash
# Smoke test of the real greetcard window in an X server (Xvfb) of 1366 x 768
# with a window manager (openbox), which frames and maximises the window:
# started with a sender's address (--address), types a name into the prompt,
# waits until the canvas on screen is exactly the card that greetcard-render
# paints for that name and address, clicks "save on
# C:\wimgx", checks the snapshot file in $HOME/wimgx, keeps a screenshot, then
# clicks "exit" and checks that the program ends with status 0. Then starts
# the window again at the scale factor 2 (QT_SCALE_FACTOR), where the form
# is larger than the screen: the window with its frame must be on the
# screen, and "exit" where the form's layout puts it for that window.
#
# Usage: xvfb_smoke.sh GREETCARD GREETCARD_RENDER OUTPUT_DIR WINDOW_GEOMETRY_ENV
# WINDOW_GEOMETRY_ENV is a program that prints where the canvas and the buttons
# stand on the window, one assignment a line, exactly these eight names with
# whole numbers (pixels from the window's client area's top left corner; the
# buttons' centres):
#   canvas_left= canvas_top= canvas_width= canvas_height= save_x= save_y= exit_x= exit_y=
# Called with RATIO CLIENT_WIDTH CLIENT_HEIGHT it prints them for a window of
# that client size (device pixels) at that scale factor.
# Writes OUTPUT_DIR/window.png and OUTPUT_DIR/window-scale-2.png. Exits 77
# when a needed tool is missing.
#
# Made to hold on a busy machine: it starts the program only once the X server
# answers a client, every wait has a deadline and stops at once, with the
# program's output, when the program or the X server has ended, the typed name
# is read back from the prompt before Return, and the clicks that may be done
# twice without harm are done again when their effect does not come.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 GREETCARD GREETCARD_RENDER OUTPUT_DIR WINDOW_GEOMETRY_ENV" >&2
  exit 2
fi
program=$1
render=$2
out=$3
geometry_program=$4

name="ana"
# The first start is given the sender's address on its command line, and the
# card it must show is greetcard-render's with the same address.
address="Ana.Novak+cards@example.org"
form_title="Form1"
screen_width=1366
screen_height=768
screen_size="${screen_width}x${screen_height}x24"
# The second start: a scale factor at which the form does not fit this screen.
large_scale_factor=2

# Deadlines, in seconds. Each is many times what the step takes on an idle
# machine (the whole test takes about 5 s there), so only a stuck step reaches
# one. The whole run stays under ctest's 300 s, so that a stuck run ends with
# this script's message and the program's output rather than ctest's kill.
overall_limit_s=270
x_server_limit_s=30       # Xvfb reports its display and answers a client
x_server_attempts=3       # Xvfb started afresh when one ends before it answers
window_manager_limit_s=30 # the window manager has taken the screen
window_limit_s=60         # the window and then the prompt are on screen
field_limit_s=15          # the typed name is read back from the prompt
typing_attempts=4         # the name typed again into the prompt
prompt_close_limit_s=30   # the prompt closes after Return
painting_limit_s=150      # the canvas on screen becomes the card
click_limit_s=20          # one click of "save" or "exit" shows its effect
click_attempts=3          # clicks of "save" and "exit" before giving up
x_call_limit_s=30         # one call of an X client (xdotool, import, ...)
log_lines=40              # lines of a log shown with a failure

for tool in Xvfb openbox xdotool xwininfo xdpyinfo xprop xclip import compare identify timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
app_pid=""
# Set once "exit" is clicked: from then on the program ending is the goal.
app_may_end=0
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The last lines of a log file, indented, or a note that it is empty.
log_tail() {
  local label=$1 file=$2
  if [ -s "$file" ]; then
    echo "--- last lines of $label:"
    tail -n "$log_lines" "$file" | sed 's/^/    /'
  else
    echo "--- $label: (empty)"
  fi
}

# Reports the failure with what the program and the X server printed, and ends
# the test.
fail() {
  {
    echo "FAILED: $*"
    if [ -e "$work/greetcard.log" ]; then log_tail "greetcard's output" "$work/greetcard.log"; fi
    if [ -e "$work/openbox.log" ]; then log_tail "openbox's output" "$work/openbox.log"; fi
    if [ -e "$work/xvfb.log" ]; then log_tail "Xvfb's output" "$work/xvfb.log"; fi
  } >&2
  exit 1
}

# An X client call, ended when the X server does not answer in time.
x() {
  timeout -k 5 "$x_call_limit_s" "$@"
}

# Fails at once when the program or the X server has ended while the test still
# needs them, with their exit status. Runs in the main shell, where `wait` can
# collect the status of both.
check_alive() {
  local status problems=()
  if [ -n "$app_pid" ] && [ "$app_may_end" -eq 0 ] && ! kill -0 "$app_pid" 2>/dev/null; then
    status=0
    wait "$app_pid" || status=$?
    app_pid=""
    problems+=("greetcard ended early, with status $status")
  fi
  if [ -n "$wm_pid" ] && ! kill -0 "$wm_pid" 2>/dev/null; then
    status=0
    wait "$wm_pid" || status=$?
    wm_pid=""
    fail "the window manager ended early, with status $status"
  fi
  if [ -n "$xvfb_pid" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
    status=0
    wait "$xvfb_pid" || status=$?
    xvfb_pid=""
    problems+=("the X server ended early, with status $status")
  fi
  if [ ${#problems[@]} -eq 1 ]; then fail "${problems[0]}"; fi
  if [ ${#problems[@]} -eq 2 ]; then fail "${problems[0]}, and ${problems[1]}"; fi
}

# Waits until the command succeeds, trying it every 0.2 s, for at most LIMIT
# seconds and never past the whole run's deadline; answers 1 when time is up.
# Checks between tries that the program and the X server still run.
poll() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  if [ "$deadline" -gt "$overall_limit_s" ]; then deadline=$overall_limit_s; fi
  until "$@"; do
    check_alive
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Like poll, but fails the test with WHAT when time is up.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local started=$SECONDS
  poll "$limit" "$@" || fail "$what (gave up after $((SECONDS - started)) s)"
}

# Reads the window's layout from the geometry program. Takes only the eight
# known names, each once, with whole numbers of at most five digits (no sign,
# no leading zero), and refuses anything else; nothing it prints is run.
geometry_names=(canvas_left canvas_top canvas_width canvas_height save_x save_y exit_x exit_y)
# Set by read_geometry, one for each name above.
canvas_left="" canvas_top="" canvas_width="" canvas_height="" save_x="" save_y="" exit_x="" exit_y=""
read_geometry() {
  local output status=0 line number=0 key value known known_name
  declare -A seen=()
  output=$(timeout -k 5 30 "$geometry_program" "$@") || status=$?
  [ "$status" -eq 0 ] || fail "the window geometry program $geometry_program failed with status $status"
  [ -n "$output" ] || fail "the window geometry program $geometry_program printed nothing"
  while IFS= read -r line; do
    number=$((number + 1))
    if [[ ! $line =~ ^([a-z_]+)=(0|[1-9][0-9]{0,4})$ ]]; then
      fail "$geometry_program, line $number: expected NAME=WHOLE_NUMBER, got $(printf '%q' "$line")"
    fi
    key=${BASH_REMATCH[1]}
    value=${BASH_REMATCH[2]}
    known=0
    for known_name in "${geometry_names[@]}"; do
      if [ "$key" = "$known_name" ]; then known=1; fi
    done
    [ "$known" -eq 1 ] || fail "$geometry_program, line $number: unknown name '$key' (known: ${geometry_names[*]})"
    [ -z "${seen[$key]:-}" ] || fail "$geometry_program, line $number: '$key' is given twice"
    seen[$key]=1
    printf -v "$key" '%d' "$value"
  done <<<"$output"
  for key in "${geometry_names[@]}"; do
    [ -n "${seen[$key]:-}" ] || fail "$geometry_program does not give '$key'"
  done
}
read_geometry
echo "window geometry: canvas ${canvas_width}x${canvas_height} at $canvas_left,$canvas_top;" \
  "save at $save_x,$save_y; exit at $exit_x,$exit_y"

mkdir -p "$out"
rm -f "$out/window.png" "$out/window-scale-$large_scale_factor.png"

# The card the window must show, from the command-line renderer.
(cd "$work" && "$render" "$name" --address "$address" -o "$name.png" >"$work/render.log" 2>&1) ||
  fail "greetcard-render failed: $(cat "$work/render.log")"
[ -f "$work/$name.png" ] || fail "greetcard-render wrote no $name.png"
card_size=$(identify -format '%wx%h' "$work/$name.png")
[ "$card_size" = "${canvas_width}x${canvas_height}" ] ||
  fail "the card is $card_size, but the window geometry gives a ${canvas_width}x${canvas_height} canvas"

# Starts Xvfb on a display it picks itself, and waits until it has reported
# the display's number and answers a client (xdpyinfo): the number alone does
# not say that clients are served yet. -noreset keeps the server as it is when
# its last client leaves; without it the server resets after that first
# client, and a program connecting during the reset is refused ("could not
# connect to display"). Answers 1, with the reason in $work/xvfb.reason, when
# this Xvfb ended or did not answer in time.
display_known() { [ -s "$work/display" ]; }
x_server_answers() { x xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; }
xvfb_running() { kill -0 "$xvfb_pid" 2>/dev/null; }
start_x_server() {
  local status=0 deadline=$((SECONDS + x_server_limit_s))
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen_size" -nolisten tcp -noreset 3>"$work/display" 2>>"$work/xvfb.log" &
  xvfb_pid=$!
  until display_known; do
    if ! xvfb_running; then break; fi
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  if display_known; then
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    until x_server_answers; do
      if ! xvfb_running; then break; fi
      [ "$SECONDS" -lt "$deadline" ] || break
      sleep 0.2
    done
    if xvfb_running && x_server_answers; then return 0; fi
  fi
  if xvfb_running; then
    echo "Xvfb did not answer a client within $x_server_limit_s s" >"$work/xvfb.reason"
    kill "$xvfb_pid" 2>/dev/null || true
  fi
  wait "$xvfb_pid" || status=$?
  xvfb_pid=""
  [ -s "$work/xvfb.reason" ] || echo "Xvfb ended with status $status" >"$work/xvfb.reason"
  return 1
}
for attempt in $(seq "$x_server_attempts"); do
  rm -f "$work/xvfb.reason"
  if start_x_server; then break; fi
  echo "X server, attempt $attempt: $(cat "$work/xvfb.reason")"
  [ "$attempt" -lt "$x_server_attempts" ] || fail "no X server answered after $x_server_attempts attempts"
done
echo "X server on $DISPLAY answers"

# The window manager, once it has taken the screen (it names itself on the
# root window), frames and places every window that opens.
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { x xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "$window_manager_limit_s" "the window manager openbox did not take the screen" wm_running
echo "openbox manages the screen"

home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb "$program" --address "$address" >"$work/greetcard.log" 2>&1 &
app_pid=$!

# Window lookups answer an empty line, not a failure, while nothing is found.
form_window() { x xdotool search --onlyvisible --name "^${form_title}\$" 2>/dev/null | head -n1 || true; }
prompt_window() {
  local form
  form=$(form_window)
  x xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -v -x "${form:-none}" | head -n1 || true
}
# Found windows are kept in $form and $prompt.
form_found() { form=$(form_window); [ -n "$form" ]; }
prompt_found() { prompt=$(prompt_window); [ -n "$prompt" ]; }
prompt_closed() { [ -z "$(prompt_window)" ]; }
wait_for "$window_limit_s" "the window \"$form_title\" did not open" form_found
wait_for "$window_limit_s" "the name prompt did not open" prompt_found
echo "window $form, prompt $prompt"

# The text in the prompt's field, read through the clipboard: select all and
# copy, then ask the program for the clipboard. Until the program has handled
# the keys, the clipboard holds nothing or an older text.
field_holds_name() {
  [ "$(x xclip -o -selection clipboard 2>/dev/null)" = "$name" ]
}
typed=0
for attempt in $(seq "$typing_attempts"); do
  # Pointer and focus on the prompt, then replace whatever the field holds
  # (nothing, or a name cut short by a lost key) by the name; typing it again
  # does no harm before Return.
  x xdotool mousemove --window "$prompt" --sync 20 20 || true
  x xdotool windowfocus --sync "$prompt" || true
  # A failed call shows as a field without the name, so it is retried below.
  x xdotool key --clearmodifiers ctrl+a || true
  x xdotool type --clearmodifiers --delay 30 "$name" || true
  x xdotool key --clearmodifiers ctrl+a ctrl+c || true
  if poll "$field_limit_s" field_holds_name; then
    typed=1
    break
  fi
  echo "typing, attempt $attempt: the prompt does not hold '$name' (clipboard:" \
    "$(x xclip -o -selection clipboard 2>&1 | head -c 200 || true)); typing again"
done
[ "$typed" -eq 1 ] || fail "the prompt never held '$name' after $typing_attempts attempts"
echo "the prompt holds '$name'"

# Return is not sent again: once the prompt has closed, a key would reach the
# window instead.
x xdotool key --clearmodifiers Return || fail "xdotool could not press Return in the prompt"
wait_for "$prompt_close_limit_s" "the prompt did not close after Return" prompt_closed

# The painting is over when the canvas on screen is the rendered card. The
# window's position is read at every try, in case it is still being placed.
canvas_matches() {
  local form_x form_y
  read -r form_x form_y < <(x xwininfo -id "$form" 2>/dev/null |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}') || return 1
  [ -n "$form_x" ] && [ -n "$form_y" ] || return 1
  x import -silent -window root \
    -crop "${canvas_width}x${canvas_height}+$((form_x + canvas_left))+$((form_y + canvas_top))" +repage \
    "$work/canvas.png" 2>/dev/null || return 1
  [ "$(x compare -metric AE "$work/canvas.png" "$work/$name.png" null: 2>&1)" = "0" ]
}
wait_for "$painting_limit_s" "the canvas on screen never became the card of '$name'" canvas_matches
echo "the canvas shows the card of '$name'"

# Clicks at (X, Y) on the window, the pointer moved there first.
click_at() {
  x xdotool mousemove --window "$form" --sync "$1" "$2" || return 1
  x xdotool click 1
}

# Clicks a button until EFFECT holds. Clicking again does no harm for the two
# buttons it is used on: "save" writes the same card to the same file again,
# and "exit" on a program that is ending changes nothing.
click_until() {
  local what=$1 x_pos=$2 y_pos=$3 effect=$4 attempt
  for attempt in $(seq "$click_attempts"); do
    click_at "$x_pos" "$y_pos" || echo "clicking \"$what\", attempt $attempt: xdotool failed"
    if poll "$click_limit_s" "$effect"; then return 0; fi
    echo "clicking \"$what\", attempt $attempt: no effect after $click_limit_s s; clicking again"
  done
  return 1
}

snapshot_written() { compgen -G "$home/wimgx/T*.bmp" >/dev/null; }
click_until "save on C:\\wimgx" "$save_x" "$save_y" snapshot_written ||
  fail "no snapshot in $home/wimgx after $click_attempts clicks of \"save on C:\\wimgx\""
# The snapshot is written under another name and renamed when complete, so a
# file with the final name is whole. Each snapshot there must be the card.
for file in "$home/wimgx"/T*.bmp; do
  [[ "$(basename "$file")" =~ ^T[0-9]{14}\.bmp$ ]] || fail "unexpected file $(basename "$file") in $home/wimgx"
  [ "$(compare -metric AE "$file" "$work/$name.png" null: 2>&1)" = "0" ] ||
    fail "the snapshot $(basename "$file") differs from the card"
  echo "snapshot $(basename "$file") holds the card"
done

x import -silent -window root "$out/window.png" || fail "cannot take a screenshot into $out/window.png"
echo "screenshot: $out/window.png"

app_may_end=1
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
click_until "exit" "$exit_x" "$exit_y" ended || fail "\"exit\" did not end the program after $click_attempts clicks"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "\"exit\" ended the program"

# The second start, at a scale factor where the form is larger than the
# screen. The prompt is cancelled (the card of the empty name is painted).
app_may_end=0
HOME="$home" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$large_scale_factor "$program" \
  >"$work/greetcard.log" 2>&1 &
app_pid=$!
wait_for "$window_limit_s" "the window \"$form_title\" did not open at scale $large_scale_factor" form_found
wait_for "$window_limit_s" "the name prompt did not open at scale $large_scale_factor" prompt_found
prompt_cancelled=0
for attempt in $(seq "$typing_attempts"); do
  x xdotool windowfocus --sync "$prompt" || true
  x xdotool key --clearmodifiers Escape || true
  if poll "$prompt_close_limit_s" prompt_closed; then
    prompt_cancelled=1
    break
  fi
  echo "cancelling the prompt, attempt $attempt: it is still open; pressing Escape again"
done
[ "$prompt_cancelled" -eq 1 ] || fail "the prompt did not close on Escape at scale $large_scale_factor"

# The window's client area and the frame around it (left, right, top,
# bottom), from the window manager, whole on the screen.
read -r client_x client_y client_width client_height < <(x xwininfo -id "$form" |
  awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
       END {print x, y, w, h}')
extents=$(x xprop -id "$form" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
IFS=, read -r frame_left frame_right frame_top frame_bottom <<<"$extents"
[[ "$client_width$client_height$frame_left$frame_right$frame_top$frame_bottom" =~ ^[0-9]+$ ]] ||
  fail "cannot read the window's place at scale $large_scale_factor (client $client_x,$client_y" \
    "${client_width}x$client_height, frame '$extents')"
frame_x=$((client_x - frame_left))
frame_y=$((client_y - frame_top))
frame_width=$((client_width + frame_left + frame_right))
frame_height=$((client_height + frame_top + frame_bottom))
echo "scale $large_scale_factor: the window with its frame at $frame_x,$frame_y ${frame_width}x$frame_height"
if [ "$frame_x" -lt 0 ] || [ "$frame_y" -lt 0 ] || [ $((frame_x + frame_width)) -gt "$screen_width" ] ||
  [ $((frame_y + frame_height)) -gt "$screen_height" ]; then
  fail "at scale $large_scale_factor the window with its frame ($frame_x,$frame_y ${frame_width}x$frame_height)" \
    "is not whole on the ${screen_width}x$screen_height screen"
fi
x import -silent -window root "$out/window-scale-$large_scale_factor.png" ||
  fail "cannot take a screenshot into $out/window-scale-$large_scale_factor.png"

# "exit" where the form's layout puts it in this window, on the screen.
read_geometry "$large_scale_factor" "$client_width" "$client_height"
[ $((client_x + exit_x)) -lt "$screen_width" ] && [ $((client_y + exit_y)) -lt "$screen_height" ] ||
  fail "at scale $large_scale_factor \"exit\" stands at $exit_x,$exit_y in the window, off the screen"
app_may_end=1
click_until "exit" "$exit_x" "$exit_y" ended ||
  fail "\"exit\" at scale $large_scale_factor did not end the program after $click_attempts clicks"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program at scale $large_scale_factor ended with status $status"
echo "at scale $large_scale_factor \"exit\" is on the screen and ended the program"
echo "smoke test passed in $SECONDS s"
