# The simulated router for scripts/package-test and scripts/service-test (sourced; needs $build).

sim_pid=

# start_sim DIR [simulator options...]: the simulator on a free port of 127.0.0.1, user root,
# password "secret", line 通信中, its output in DIR/sim.out (DIR made anew). Sets sim_pid and
# port; status 1 when it did not start.
start_sim() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  "$build/bin/tolvane-router-sim" --port 0 --port-file "$dir/port" --user root --password secret \
    --state 通信中 "$@" >"$dir/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 300); do
    [ -s "$dir/port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$dir/port" ] || return 1
  port=$(cat "$dir/port")
}

# stop_sim: ends the simulator start_sim started, if any.
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
