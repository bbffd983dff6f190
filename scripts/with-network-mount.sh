#!/usr/bin/env bash
# Runs a command with a folder on a real network mount of one kind. The command finds the mounted
# folder in TESK_DB_NETWORK_FOLDER.
#
#   scripts/with-network-mount.sh sshfs|rclone|davfs|exfat COMMAND [ARGUMENT...]
#
#   sshfs   OpenSSH's sshd on 127.0.0.1, with a throwaway host key and user key, serves a temporary
#           folder that sshfs mounts.
#   rclone  `rclone mount` of a local temporary folder, with rclone's default options (no
#           --vfs-cache-mode: no cache).
#   davfs   davfs2 (`mount -t davfs`, as root) of `rclone serve webdav` on 127.0.0.1, which serves a
#           temporary folder with a throwaway user name and password. davfs2 keeps its default
#           options (use_locks 1 among them), but for a private configuration file that gives it
#           the password, a cache folder of its own and buf_size 132 (see mount_davfs). The
#           system's /etc/davfs2 stays untouched.
#   exfat   exfat-fuse (as root) of a fresh exFAT image file (mkfs.exfat) through a loop device, with
#           its default options: a FUSE folder that ignores case, and gives each spelling of a name
#           an inode number of its own. It mounts a block device only: `mount.exfat-fuse image dir`
#           answers "Block device required". (FAT through fusefat 0.1a is no kind here: its daemon
#           hangs at full load on a plain run of creations, renames and deletions of long names.)
#           TESK_DB_IMAGE_SIZE sets the image's size as truncate(1) takes it (default 256M): the
#           preset library's benchmark takes a cluster of 32 KiB per preset there, about 400M for
#           10,000 presets and 2G for 50,000. The image is sparse: only what is written takes room.
#
# Where the mount cannot hold SQLite's index (rclone and davfs2: no writes into the middle of a file
# without a cache, no shared memory or locks), TESK_DB_LOCAL_INDEX=1 tells the preset library's
# tests to keep the index on local disk, beside presets on the mount, as a person must.
#
# Afterwards, also when the command fails or the script is stopped, the folder is unmounted and
# the servers are stopped; the loop device of exfat is detached and its image removed.
# Where the mount cannot be made here (no /dev/fuse, no loop device, a package missing, not root
# for davfs2 or exfat, the mount fails), it says why in one line and runs nothing (exit 0).
# shellcheck disable=SC2317 # the mount functions and clean_up are called through a name or a trap
set -euo pipefail

usage() {
    echo "usage: $0 sshfs|rclone|davfs|exfat COMMAND [ARGUMENT...]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
kind="$1"
shift
case "$kind" in
sshfs | rclone | davfs | exfat) ;;
*) usage ;;
esac

skip() {
    echo "$kind mount: skipped, $1"
    exit 0
}

# Each argument is a program and, after a colon, the package that has it.
need() {
    local tool
    for tool in "$@"; do
        command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is not installed (${tool#*:})"
    done
}

[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"

work=$(mktemp -d "${TMPDIR:-/tmp}/tesk-$kind-XXXXXX")
chmod 700 "$work"
mkdir "$work/served" "$work/mount"
mount_point="$work/mount"
mounted=""
unmount=""      # the command that unmounts this kind
servers=()      # the pids of the servers and mount daemons to stop
loop_device=""  # the loop device of the image that exfat mounts
command_pid=""

clean_up() {
    local pid
    trap '' INT TERM
    if [ -n "$command_pid" ] && kill -0 "$command_pid" 2>/dev/null; then
        kill "$command_pid" 2>/dev/null || true
        wait "$command_pid" 2>/dev/null || true
    fi
    if [ -n "$mounted" ]; then
        $unmount >>"$work/unmount.log" 2>&1 || true
    fi
    for pid in "${servers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    # Only once nothing is mounted from it: a loop device still in use stays attached.
    if [ -n "$loop_device" ] && ! mountpoint -q "$mount_point"; then
        losetup -d "$loop_device" >>"$work/unmount.log" 2>&1 || true
    fi
    if mountpoint -q "$mount_point"; then
        echo "$kind mount: $mount_point is still mounted; $work left in place" >&2
    else
        rm -rf "$work"
    fi
}
trap clean_up EXIT
trap 'exit 130' INT TERM

# Stops a server that did not come up, and forgets it.
stop_server() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    local kept=() pid
    for pid in "${servers[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    servers=("${kept[@]}")
}

# A random high port on 127.0.0.1 that nothing answers on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done
    echo "$port"
}

# True once 127.0.0.1:$1 answers, false if the process $2 ends first or 5 s pass.
answers_on() {
    for _ in $(seq 1 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Unmounts a FUSE mount of the calling user; lazily where it is still busy.
unmount_fuse() {
    fusermount3 -u "$mount_point" || fusermount3 -uz "$mount_point"
}

mount_sshfs() {
    local sshd=/usr/sbin/sshd sftp_server=/usr/lib/openssh/sftp-server tool user port
    for tool in "$sshd" "$sftp_server"; do
        [ -x "$tool" ] || skip "$tool is not installed (openssh-server)"
    done
    need sshfs:sshfs ssh:openssh-client ssh-keygen:openssh-client fusermount3:fuse3
    ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
    ssh-keygen -q -t ed25519 -N "" -f "$work/user_key"
    cp "$work/user_key.pub" "$work/authorized_keys"
    # sshd insists on its privilege separation folder.
    [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
    user=$(id -un)
    local ssh_options=(-o "IdentityFile=$work/user_key" -o IdentitiesOnly=yes -o BatchMode=yes
        -o StrictHostKeyChecking=no -o "UserKnownHostsFile=/dev/null" -o LogLevel=ERROR)

    local started="" sshd_pid
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        printf '%s\n' "ListenAddress 127.0.0.1" "Port $port" "HostKey $work/host_key" \
            "AuthorizedKeysFile $work/authorized_keys" "PidFile $work/sshd.pid" "AllowUsers $user" \
            "PermitRootLogin prohibit-password" "PasswordAuthentication no" "KbdInteractiveAuthentication no" \
            "UsePAM no" "StrictModes no" "Subsystem sftp $sftp_server" >"$work/sshd_config"
        "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
        sshd_pid=$!
        servers+=("$sshd_pid")
        for _ in $(seq 1 50); do
            if ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" true </dev/null 2>/dev/null; then
                started=yes
                break 2
            fi
            kill -0 "$sshd_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_server "$sshd_pid"
    done
    [ -n "$started" ] || skip "sshd on 127.0.0.1 does not answer: $(tail -n 1 "$work/sshd.log" 2>/dev/null)"

    local options="IdentityFile=$work/user_key,IdentitiesOnly=yes,BatchMode=yes,StrictHostKeyChecking=no"
    options+=",UserKnownHostsFile=/dev/null,LogLevel=ERROR"
    if ! sshfs -p "$port" -o "$options" "$user@127.0.0.1:$work/served" "$mount_point" \
        </dev/null 2>"$work/sshfs.log"; then
        skip "sshfs cannot mount here: $(tail -n 1 "$work/sshfs.log")"
    fi
    unmount=unmount_fuse
    mounted=yes
    echo "sshfs mount: $mount_point, served by sshd on 127.0.0.1:$port"
}

mount_rclone() {
    local_index=1
    need rclone:rclone fusermount:fuse3 fusermount3:fuse3
    # An empty configuration of its own: a local path needs no remote, and the user's stays unread.
    : >"$work/rclone.conf"
    rclone --config "$work/rclone.conf" mount "$work/served" "$mount_point" 2>"$work/rclone.log" &
    local rclone_pid=$!
    servers+=("$rclone_pid")
    for _ in $(seq 1 100); do
        mountpoint -q "$mount_point" && break
        kill -0 "$rclone_pid" 2>/dev/null || break
        sleep 0.1
    done
    mountpoint -q "$mount_point" || skip "rclone cannot mount here: $(tail -n 1 "$work/rclone.log")"
    unmount=unmount_fuse
    mounted=yes
    echo "rclone mount: $mount_point, rclone $(rclone version 2>/dev/null | head -n 1 | cut -d' ' -f2) mounting the local folder $work/served"
}

# davfs2's daemon (mount.davfs) stops when its folder is unmounted; umount waits for it to upload
# what it still holds.
unmount_davfs() {
    local_index=1
    umount "$mount_point" || umount -l "$mount_point"
}

mount_davfs() {
    local_index=1
    [ "$(id -u)" -eq 0 ] || skip "davfs2 mounts only as root here (without an /etc/fstab entry)"
    [ -x /usr/sbin/mount.davfs ] || skip "/usr/sbin/mount.davfs is not installed (davfs2)"
    need rclone:rclone
    getent group davfs2 >/dev/null || skip "the group davfs2 does not exist (davfs2)"
    : >"$work/rclone.conf"

    # A throwaway user and password, given to rclone in its environment rather than on its command
    # line, which every user of the machine could read.
    local user=tesk password port started="" server_pid
    password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        RCLONE_USER="$user" RCLONE_PASS="$password" rclone --config "$work/rclone.conf" \
            serve webdav "$work/served" --addr "127.0.0.1:$port" 2>"$work/rclone.log" &
        server_pid=$!
        servers+=("$server_pid")
        if answers_on "$port" "$server_pid"; then
            started=yes
            break
        fi
        stop_server "$server_pid"
    done
    [ -n "$started" ] || skip "rclone serve webdav on 127.0.0.1 does not answer: $(tail -n 1 "$work/rclone.log")"

    # davfs2 reads a configuration file given with conf= besides the system's, and only there takes
    # a secrets file of its own. Its daemon drops root for the user davfs2 and keeps its cache in a
    # folder that the group davfs2 may write. buf_size 132 (KiB, default 16): since Linux 6.16 FUSE
    # asks for up to 128 KiB of folder entries at once, as much as the reader's buffer (32 KiB for
    # glibc's readdir), and davfs2 1.6.1 answers a request larger than its buffer with EINVAL, so
    # that with the default no folder could be listed.
    local conf="$work/davfs2"
    mkdir -m 700 "$conf"
    mkdir -m 775 "$conf/cache"
    chgrp davfs2 "$conf/cache"
    chmod 711 "$work" "$conf"
    (umask 077 && printf '%s\n' "http://127.0.0.1:$port/ $user $password" >"$conf/secrets")
    printf '%s\n' "secrets $conf/secrets" "cache_dir $conf/cache" "ask_auth 0" "buf_size 132" >"$conf/davfs2.conf"
    if ! mount -t davfs -o "conf=$conf/davfs2.conf" "http://127.0.0.1:$port/" "$mount_point" \
        </dev/null >"$work/davfs.log" 2>&1; then
        skip "davfs2 cannot mount here: $(tail -n 1 "$work/davfs.log")"
    fi
    unmount=unmount_davfs
    mounted=yes
    # Its daemon, in case a lazy unmount leaves it running.
    local daemon_pid
    daemon_pid=$(cat "/run/mount.davfs/$(printf '%s' "${mount_point#/}" | tr / -).pid" 2>/dev/null || true)
    [ -z "$daemon_pid" ] || servers=("$daemon_pid" "${servers[@]}")
    echo "davfs mount: $mount_point, davfs2 $(dpkg-query -W -f='${Version}' davfs2 2>/dev/null) on rclone serve webdav at 127.0.0.1:$port"
}

# exfat-fuse goes into the background once mounted, and ends when its folder is unmounted; as
# root, umount unmounts a FUSE mount of any user.
unmount_block_fuse() {
    umount "$mount_point" || umount -l "$mount_point"
}

# An image of TESK_DB_IMAGE_SIZE (256 MiB unless set) made by `mkfs` ($1, then its options) on a loop
# device of its own: never one named in advance, which another program may hold.
attach_image() {
    local maker="$1"
    shift
    [ "$(id -u)" -eq 0 ] || skip "a loop device is attached only as root here"
    need losetup:mount "$maker:$image_package"
    [ -e /dev/loop-control ] || skip "no /dev/loop-control on this machine"
    truncate -s "${TESK_DB_IMAGE_SIZE:-256M}" "$work/disk.img" || skip "no image of ${TESK_DB_IMAGE_SIZE:-256M}"
    "$maker" "$@" "$work/disk.img" >"$work/mkfs.log" 2>&1 || skip "$maker failed: $(tail -n 1 "$work/mkfs.log")"
    loop_device=$(losetup -f --show "$work/disk.img" 2>"$work/losetup.log") ||
        skip "no loop device: $(tail -n 1 "$work/losetup.log")"
}

mount_exfat() {
    image_package=exfatprogs
    need mount.exfat-fuse:exfat-fuse
    attach_image mkfs.exfat
    if ! mount.exfat-fuse "$loop_device" "$mount_point" </dev/null >"$work/exfat.log" 2>&1; then
        skip "exfat-fuse cannot mount here: $(tail -n 1 "$work/exfat.log")"
    fi
    unmount=unmount_block_fuse
    mounted=yes
    echo "exfat mount: $mount_point, exfat-fuse $(dpkg-query -W -f='${Version}' exfat-fuse 2>/dev/null) on $loop_device"
}

local_index=0
image_package=""
"mount_$kind"

# In the background, so that a signal stops the command and unmounts at once rather than when the
# command ends; with the script's own standard input.
status=0
TESK_DB_NETWORK_FOLDER="$mount_point" TESK_DB_LOCAL_INDEX="$local_index" "$@" <&0 &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
