#!/usr/bin/env bash
# The README's recipes as a newcomer copies them, run by
# scripts/fresh_debian.sh inside its chroot (as root, in a network namespace
# of its own, after scripts/deps.sh): a user who may use sudo builds and runs
# the program with scripts/run.sh, gives it the capabilities, runs it on
# /srv/orvanel on port 53, and root and the user take turns with run.sh.
# Not for a machine of your own: it adds a user and writes /srv/orvanel.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
user=newcomer
WAIT=60

fail() { echo "recipes: $*" >&2; exit 1; }

id "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD:ALL" > /etc/sudoers.d/"$user"
chmod 440 /etc/sudoers.d/"$user"
home=$(getent passwd "$user" | cut -d: -f6)
rm -rf "$home/orvanel"
cp -a "$src" "$home/orvanel"
rm -rf "$home/orvanel"/build*
chown -R "$user:" "$home/orvanel"

uid=$(id -u "$user")
gid=$(id -g "$user")
# A command of the user's in the checkout; exec'd, so that a background
# one's PID is the program's own.
as_user() {
  setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -C "$home/orvanel" HOME="$home" USER="$user" LOGNAME="$user" bash -euo pipefail -c "$1"
}
log=$(mktemp)
chmod 666 "$log"
start_as_user() {  # start_as_user COMMAND: runs it in the background, pid=its PID
  setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -C "$home/orvanel" HOME="$home" USER="$user" LOGNAME="$user" bash -c "exec $1" >"$log" 2>&1 &
  pid=$!
}
# Asks the root zone's servers over UDP until it answers (bounded).
answers() {  # answers ADDRESS PORT
  local i
  for ((i = 0; i < WAIT; i++)); do
    if dig @"$1" -p "$2" +time=1 +tries=1 +norec . NS 2>/dev/null | grep 'status: NOERROR' >/dev/null; then return 0; fi
    sleep 1
  done
  cat "$log" >&2
  fail "no answer on $1 port $2"
}

# Waits (bounded) for a line in a log file while the process lives.
wait_line() {  # wait_line FILE PID TEXT
  local i
  for ((i = 0; i < WAIT * 10; i++)); do
    if grep -qF -- "$3" "$1"; then return 0; fi
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  cat "$1" >&2
  fail "no line '$3'"
}
# Stops a program by its PID and checks its status.
stop() {  # stop PID WANTED_STATUS
  local rc=0
  kill -TERM "$1"
  wait "$1" || rc=$?
  [[ $rc -eq $2 ]] || fail "ended with status $rc, not $2"
}

echo "recipes: the top of the README, as $user"
as_user 'scripts/run.sh --version' | grep '^orvanel ' >/dev/null || fail "scripts/run.sh --version"
[[ -f $home/orvanel/build-release/data/named.root ]] || fail "run.sh did not seed build-release/data"

# scripts/run.sh --headless --dns-port 5300, stopped as Ctrl-C would.
start_as_user 'scripts/run.sh --headless --dns-port 5300'
wait_line "$log" "$pid" "DNS service started."
answers 127.0.0.1 5300
kill -INT "$pid"; rc=0; wait "$pid" || rc=$?
[[ $rc -eq 0 ]] || fail "Ctrl-C: status $rc"
grep -qF "Program was closed by user." "$log" || { cat "$log" >&2; fail "Ctrl-C: no orderly end"; }

# Port 53 without privileges: headless, the message and status 1.
rc=0; as_user 'scripts/run.sh --headless' >"$log" 2>&1 || rc=$?
[[ $rc -eq 1 ]] || { cat "$log" >&2; fail "port 53 without privileges: status $rc, not 1"; }
grep -qF "Ports below 1024 need root or the capability to bind them:" "$log" || { cat "$log" >&2; fail "no headline"; }
grep -qF "sudo setcap cap_net_bind_service,cap_net_raw+ep $home/orvanel/build-release/src/orvanel" "$log" ||
  { cat "$log" >&2; fail "no setcap command"; }

echo "recipes: Running it for real"
as_user 'scripts/run.sh --version
sudo setcap cap_net_bind_service,cap_net_raw+ep build-release/src/orvanel
sudo mkdir -p /srv/orvanel
sudo cp data/named.root /srv/orvanel/
sudo chown -R "$(id -un)" /srv/orvanel' >/dev/null
start_as_user 'build-release/src/orvanel --headless --dir /srv/orvanel'
wait_line "$log" "$pid" "DNS service started."
answers 127.0.0.1 53
stop "$pid" 0
[[ -f /srv/orvanel/named.cache ]] || fail "no named.cache in /srv/orvanel"

echo "recipes: As this machine's resolver"
cp /etc/resolv.conf /tmp/resolv.conf.fresh
as_user "sudo mkdir -p /srv/orvanel
sudo cp data/named.root /srv/orvanel/
printf 'DNSBind: 127.0.0.1\\r\\n' | sudo tee /srv/orvanel/orvanel.ini
printf 'RecursionOut: YES\\r\\nNS: 192.0.2.53\\r\\n' | sudo tee -a /srv/orvanel/orvanel.ini" >/dev/null
[[ $(cat /srv/orvanel/orvanel.ini) == $'DNSBind: 127.0.0.1\r\nRecursionOut: YES\r\nNS: 192.0.2.53\r' ]] ||
  fail "orvanel.ini is not as written: $(od -c /srv/orvanel/orvanel.ini)"
# The README's lines in one shell of the user's, as typed there.
as_user 'sudo build-release/src/orvanel --headless --quiet --dir /srv/orvanel &
orvanel=$!
for i in $(seq 60); do dig @127.0.0.1 +time=1 +tries=1 +norec . NS | grep "status: NOERROR" >/dev/null && break; sleep 1; done
dig @127.0.0.1 +time=1 +tries=1 +norec . NS | grep "status: NOERROR"
sudo cp /etc/resolv.conf /etc/resolv.conf.before-orvanel
echo "nameserver 127.0.0.1" | sudo tee /etc/resolv.conf
grep -qx "nameserver 127.0.0.1" /etc/resolv.conf
sudo cp /etc/resolv.conf.before-orvanel /etc/resolv.conf
sudo kill "$orvanel"
wait "$orvanel"' >"$log" 2>&1 || { cat "$log" >&2; fail "the resolver recipe"; }
cmp -s /etc/resolv.conf /tmp/resolv.conf.fresh || fail "resolv.conf not put back"
[[ -f /srv/orvanel/dhcp.dat ]] || fail "the stop wrote no leases"

echo "recipes: root and the user take turns with scripts/run.sh"
as_user 'sudo scripts/run.sh --version' | grep '^orvanel ' >/dev/null || fail "sudo scripts/run.sh --version"
as_user 'scripts/run.sh --version' | grep '^orvanel ' >/dev/null || fail "scripts/run.sh --version after root's run"
[[ $(stat -c %U "$home/orvanel/build-release") == "$user" ]] || fail "build-release is not the user's"
[[ -d $home/orvanel/build-release-root ]] || fail "root's run did not use build-release-root"
echo "recipes: all passed"
