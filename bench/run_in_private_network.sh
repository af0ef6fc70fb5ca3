#!/bin/sh
# Runs a command (a benchmark) in a network namespace of its own whose veth pair en0/en1 holds
# 10.77.0.1 and 10.77.0.2, the private addresses the LAN media benchmarks use.
exec unshare -rn sh -c 'ip link set lo up && ip link add en0 type veth peer name en1 &&
  ip addr add 10.77.0.1/16 dev en0 && ip addr add 10.77.0.2/16 dev en1 &&
  ip link set en0 up && ip link set en1 up && exec "$0" "$@"' "$@"
