#!/usr/bin/env bash
# Runs a command with a folder on a real network mount: OpenSSH's sshd on 127.0.0.1, with a
# throwaway host key and user key, serves a temporary folder that sshfs mounts. The command finds
# the mounted folder in TESK_DB_NETWORK_FOLDER. Afterwards, also when the command fails or the
# script is stopped, the folder is unmounted and sshd stopped.
#
#   scripts/with-sshfs-mount.sh COMMAND [ARGUMENT...]
#
# Where FUSE, sshd or sshfs is not at hand, it says so in one line and runs nothing (exit 0).
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi

skip() {
    echo "sshfs mount: skipped, $1"
    exit 0
}

sshd=/usr/sbin/sshd
sftp_server=/usr/lib/openssh/sftp-server
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
for tool in "$sshd" "$sftp_server"; do
    [ -x "$tool" ] || skip "$tool is not installed (openssh-server)"
done
for tool in sshfs ssh ssh-keygen fusermount3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tesk-sshfs-XXXXXX")
sshd_pid=""
mounted=""

clean_up() {
    if [ -n "$mounted" ]; then
        fusermount3 -u "$work/mount" 2>/dev/null || fusermount3 -uz "$work/mount" 2>/dev/null || true
    fi
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/served" "$work/mount"
chmod 700 "$work"
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
# sshd insists on its privilege separation folder.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd

user=$(id -un)
ssh_options=(-o "IdentityFile=$work/user_key" -o IdentitiesOnly=yes -o BatchMode=yes
    -o StrictHostKeyChecking=no -o "UserKnownHostsFile=/dev/null" -o LogLevel=ERROR)

# Starts sshd on a random high port; true once it answers there.
start_sshd() {
    port=$((20000 + RANDOM % 40000))
    # Whatever accepts a connection there has the port already.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        return 1
    fi
    printf '%s\n' "ListenAddress 127.0.0.1" "Port $port" "HostKey $work/host_key" \
        "AuthorizedKeysFile $work/authorized_keys" "PidFile $work/sshd.pid" "AllowUsers $user" \
        "PermitRootLogin prohibit-password" "PasswordAuthentication no" "KbdInteractiveAuthentication no" \
        "UsePAM no" "StrictModes no" "Subsystem sftp $sftp_server" >"$work/sshd_config"
    "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 1 50); do
        ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" true 2>/dev/null && return 0
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
    return 1
}

started=""
for _ in 1 2 3 4 5; do
    if start_sshd; then
        started=yes
        break
    fi
done
[ -n "$started" ] || skip "sshd on 127.0.0.1 does not answer: $(tail -n 1 "$work/sshd.log" 2>/dev/null)"

sshfs_options="IdentityFile=$work/user_key,IdentitiesOnly=yes,BatchMode=yes,StrictHostKeyChecking=no"
sshfs_options+=",UserKnownHostsFile=/dev/null,LogLevel=ERROR"
if ! sshfs -p "$port" -o "$sshfs_options" "$user@127.0.0.1:$work/served" "$work/mount" 2>"$work/sshfs.log"; then
    skip "sshfs cannot mount here: $(tail -n 1 "$work/sshfs.log")"
fi
mounted=yes

echo "sshfs mount: $work/mount, served by sshd on 127.0.0.1:$port"
status=0
TESK_DB_NETWORK_FOLDER="$work/mount" "$@" || status=$?
exit "$status"
