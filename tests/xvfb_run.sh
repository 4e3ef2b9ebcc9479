#!/usr/bin/env bash
# Runs a command on a private Xvfb server of its own: the server picks a free
# display number and reports it (-displayfd), so parallel tests never race
# for one. The server is stopped when the command ends.
set -u
fifo_dir="$(mktemp -d)"
trap 'rm -rf "$fifo_dir"' EXIT
exec 3<> >(cat >"$fifo_dir/display")
Xvfb -displayfd 3 -screen 0 2600x2000x24 -nolisten tcp -noreset >"$fifo_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$fifo_dir/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    cat "$fifo_dir/xvfb.log" >&2; echo "xvfb_run.sh: Xvfb did not start" >&2; exit 1
  fi
  sleep 0.05
done
display="$(head -n1 "$fifo_dir/display" | tr -d '[:space:]')"
if [ -z "$display" ]; then
  echo "xvfb_run.sh: Xvfb reported no display" >&2; kill "$xvfb_pid" 2>/dev/null; exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $status
