#!/usr/bin/env bash
# The test LAN: a private network of HOSTS hosts, 10.77.0.1 to 10.77.0.HOSTS
# on one /24 link with multicast routed on it, that nothing outside can see
# and that vanishes with its last process.
#
#   tests/support/testlan.sh [--prefix P] [--second-subnet K] [--link-local] HOSTS COMMAND [ARGS...]
#
# runs COMMAND on host 1 (interface br0, 10.77.0.1). Host k (k >= 2) is the
# network namespace "hk" (interface eth0, 10.77.0.k); from inside, run a
# command there with "ip netns exec hk COMMAND". By hand:
#
#   sudo tests/support/testlan.sh 3 bash
#
# With --second-subnet K, hosts K to HOSTS sit on a second link instead, as
# behind a second network card of host 1: subnet 10.78.0.0/24 on bridge br1,
# where host 1 is 10.78.0.1 and host k is 10.78.0.k. Nothing routes between
# the two subnets.
#
# With --prefix P (16 to 24, 24 when not given) the subnets are /P, as the
# networks of schools and offices often are: host 1 stays 10.77.0.1 (and
# 10.78.0.1), and host k sits in another /24 of the subnet, 10.77.T.k with T
# = 7, or the subnet's last one when it has fewer: 10.77.1.k in a /23, across
# the /24 boundary. tests/support/netns.cpp reshapes a running LAN the same way.
#
# With --link-local the LAN is a link without any server, as when no DHCP
# answers and each machine takes an address of its own: host 1 is
# 169.254.77.1/16 on br0 and host k 169.254.77.k/16 on eth0, and no host has
# a route for multicast (nor a default route), so a multicast sent without
# naming its interface finds no way out. It takes neither --prefix nor
# --second-subnet.
#
# Everything lives in a new network and mount namespace: the host names are
# private to it, and when the last process of the LAN ends the kernel frees
# the namespaces and links, whether the run ended well, failed or was killed.
# A LAN that cannot be built stops with exit status 70 and says why.
set -euo pipefail

fail() {
  echo "testlan: $*" >&2
  exit 70
}

second=0
prefix=24
linklocal=0
options=()
while [ "${1:-}" = "--second-subnet" ] || [ "${1:-}" = "--prefix" ] || [ "${1:-}" = "--link-local" ]; do
  if [ "$1" = "--link-local" ]; then
    linklocal=1
    options+=("$1")
    shift
    continue
  fi
  [ "$#" -ge 2 ] || break
  if [ "$1" = "--second-subnet" ]; then
    second=$2
    [[ "$second" =~ ^[0-9]+$ ]] && [ "$second" -ge 2 ] || fail "--second-subnet takes a host number of 2 or more"
  else
    prefix=$2
    [[ "$prefix" =~ ^[0-9]+$ ]] && [ "$prefix" -ge 16 ] && [ "$prefix" -le 24 ] || fail "--prefix takes 16 to 24"
  fi
  options+=("$1" "$2")
  shift 2
done

if [ "$#" -lt 2 ]; then
  echo "usage: $0 [--prefix P] [--second-subnet K] [--link-local] HOSTS COMMAND [ARGS...]" >&2
  exit 64
fi

if [ -z "${VELTO_TESTLAN_INSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root (network namespaces and links)"
  command -v unshare >/dev/null || fail "unshare (util-linux) is missing"
  command -v ip >/dev/null || fail "ip (iproute2) is missing"
  export VELTO_TESTLAN_INSIDE=1
  exec unshare --net --mount --propagation private -- bash "$0" "${options[@]}" "$@"
fi

hosts=$1
shift
[[ "$hosts" =~ ^[0-9]+$ ]] && [ "$hosts" -ge 1 ] && [ "$hosts" -le 200 ] || fail "HOSTS must be 1 to 200"
[ "$second" -le "$hosts" ] || fail "--second-subnet $second names no host of $hosts"
[ "$linklocal" -eq 0 ] || { [ "$second" -eq 0 ] && [ "$prefix" -eq 24 ]; } ||
  fail "--link-local takes neither --prefix nor --second-subnet"

# Host names live in this mount namespace only.
mount -t tmpfs -o mode=0755 testlan /run/netns 2>/dev/null ||
  { mkdir -p /run/netns && mount -t tmpfs -o mode=0755 testlan /run/netns; } ||
  fail "cannot mount a private /run/netns"

ip link set lo up || fail "cannot bring up loopback"
ip link add br0 type bridge mcast_snooping 0 stp_state 0 forward_delay 0 || fail "cannot create the bridge"
# The third number of hosts 2 and on: 7, or the subnet's last /24 when it
# has fewer than eight.
span=$((1 << (24 - prefix)))
third=$((span - 1 < 7 ? span - 1 : 7))

own=10.77.0.1/$prefix
[ "$linklocal" -eq 0 ] || own=169.254.77.1/16
ip addr add "$own" dev br0 || fail "cannot address host 1"
ip link set br0 up || fail "cannot bring the bridge up"
if [ "$linklocal" -eq 0 ]; then
  ip route add 224.0.0.0/4 dev br0 || fail "cannot route multicast on host 1"
fi
if [ "$second" -gt 0 ]; then
  ip link add br1 type bridge mcast_snooping 0 stp_state 0 forward_delay 0 || fail "cannot create the second bridge"
  ip addr add "10.78.0.1/$prefix" dev br1 || fail "cannot address host 1 in the second subnet"
  ip link set br1 up || fail "cannot bring the second bridge up"
fi

for ((k = 2; k <= hosts; k++)); do
  bridge=br0 subnet=10.77.$third length=$prefix
  if [ "$second" -gt 0 ] && [ "$k" -ge "$second" ]; then
    bridge=br1 subnet=10.78.$third
  fi
  if [ "$linklocal" -eq 1 ]; then
    subnet=169.254.77 length=16
  fi
  ip netns add "h$k" || fail "cannot create host $k"
  ip link add "v$k" type veth peer name eth0 netns "h$k" || fail "cannot link host $k"
  ip link set "v$k" master "$bridge" || fail "cannot attach host $k to the bridge"
  ip link set "v$k" up || fail "cannot bring up the link of host $k"
  ip netns exec "h$k" ip link set lo up || fail "cannot bring up loopback on host $k"
  ip netns exec "h$k" ip addr add "$subnet.$k/$length" dev eth0 || fail "cannot address host $k"
  ip netns exec "h$k" ip link set eth0 up || fail "cannot bring up host $k"
  if [ "$linklocal" -eq 0 ]; then
    ip netns exec "h$k" ip route add 224.0.0.0/4 dev eth0 || fail "cannot route multicast on host $k"
  fi
done

[ "$linklocal" -eq 0 ] || prefix=16
export VELTO_TESTLAN_HOSTS=$hosts
export VELTO_TESTLAN_SECOND_SUBNET=$second
export VELTO_TESTLAN_PREFIX=$prefix
export VELTO_TESTLAN_LINK_LOCAL=$linklocal
unset VELTO_TESTLAN_INSIDE
exec "$@"
