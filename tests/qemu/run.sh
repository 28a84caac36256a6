#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Integration test against the kernel's own parallel port drivers: boots a
# throw-away QEMU guest (TCG, no KVM needed) twice, both at once, and runs
# lpterm there with keys from a file.
#
# The on-board port (parport_pc io=0x378 irq=none, QEMU's emulated ISA port):
#   1. probing: the start-up lines, the calibration, the echoed keys, status 0;
#   2. port_check: the register translation through data reads;
#   3. the port given on the command line, and --list;
#   4. with the printer driver lp loaded as well: as root lpterm falls back to
#      direct port I/O and says so, naming lp0 as the kernel does; as an
#      ordinary user it explains that lp holds the port and ioperm is
#      refused; installed set-user-ID root or with the file capability, it
#      refuses the port beside its holder;
#   5. privileges given back, read from /proc/PID/status of the running
#      lpterm (ids, groups, capability sets) and /proc/PID/fd: set-user-ID
#      root over ppdev (started with standard error closed: it gets
#      /dev/null, the port's descriptor lies above 2), and, once no driver
#      lists the port, set-user-ID root and the file capability
#      cap_sys_rawio+ep over direct I/O (set inside the guest on a tmpfs,
#      which keeps the attribute);
#   6. two lpterms on the port through direct I/O: the lock refuses the second;
#   the ports section: a set-user-ID root lpterm started by a second user
#      (alice) under strace: --device looks her names up once, as her, and
#      opens the port through that lookup, never by the name (her link to
#      the port, links to root's file and FIFO, names in a folder she cannot
#      search, a link swapped all the while); --list gives up root before it
#      reads /proc and /dev; without /run/lock a set-user-ID start makes the
#      lock folder /run/lpterm (root's, 0755; locks 0600), and a lock folder
#      that is a link or that others may write is refused. With the file
#      capability alone, direct I/O is refused: the lock folder is root's.
#
# Behind QEMU's port (-chardev parallel on a plain file) the device model of
# tests/qemu/timed_device.h answers QEMU's ppdev ioctls from
# lpterm_qemu_device.so, preloaded into QEMU; it sees the lines as levels in
# time and writes down what it saw. Against it, on each backend (ppdev and
# direct I/O at 0x378, found by probing; the card at 0xDC00; --device), one
# lpterm sends an APL file, uploads its range, verifies it, loads an Intel
# HEX file and verifies that; then the device stops within a block, sends a
# wrong check value, and F3 and F4 run with keys from a file. The test
# checks the statuses, the files that came back, the device's memory, and
# that no strobe or hold at the device was shorter than its nominal time.
# The guest has no /run/lock.
#
# A PCI card's port, QEMU's ISA port moved to 0xDC00 (parport_pc io=0xdc00):
#   7. without ppdev: the given port and probing say it is reachable only
#      through ppdev;
#   8. with ppdev: the argument (dc00, 0xDC00; dc04 still refused), probing
#      after the three classic addresses, port_check, --device with the node
#      and a link to it, --device=/dev/null, --list.
#
#   tests/qemu/run.sh BUILD_DIR      (BUILD_DIR holds lpterm, lpterm_port_check,
#                                     lpterm_set_file_cap and lpterm_qemu_device.so)
#
# Needs root (packages are installed with apt-get: qemu-system-x86,
# linux-image-amd64, busybox-static). When they cannot be had the test is
# skipped with a message and exit status 0 (status 1 with CI=true). Every
# step is bounded in time.
#
# Boots fast (a few seconds): the uncompressed ELF kernel is extracted once
# and cached, and booted through its PVH entry, so the guest does not spend
# its time unpacking itself; irq=none, since with an IRQ QEMU raises an
# interrupt on every data write; -cpu max, which makes each ioctl cheaper.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cache=${LPTERM_QEMU_CACHE:-/var/tmp/lpterm-qemu}

say() { printf 'qemu test: %s\n' "$*"; }
skip() {
    say "SKIPPED: $*"
    [[ ${CI:-} == true ]] && { say "FAILED: CI=true, and a CI run must run every step"; exit 1; }
    exit 0
}
fail() { say "FAILED: $*"; exit 1; }

[[ $(uname -m) == x86_64 ]] || skip "the guest is x86-64; this machine is $(uname -m)"
[[ $(id -u) -eq 0 ]] || skip "needs root to install QEMU, a kernel and busybox (run it as root)"
for bin in lpterm lpterm_port_check lpterm_set_file_cap; do
    [[ -x $build/$bin ]] || fail "no $bin in $build"
done
[[ -f $build/lpterm_qemu_device.so ]] || fail "no lpterm_qemu_device.so in $build"

newest_kernel() {
    local v best=
    for v in $(ls /lib/modules 2>/dev/null | sort -V); do
        [[ -f /boot/vmlinuz-$v && -f /lib/modules/$v/kernel/drivers/char/ppdev.ko ]] && best=$v
    done
    echo "$best"
}

have_tools() {
    command -v qemu-system-x86_64 >/dev/null && command -v xz >/dev/null && [[ -x /bin/busybox ]] &&
        file_is_static /bin/busybox && [[ -n $(newest_kernel) ]] && command -v strace >/dev/null
}

file_is_static() { ! ldd "$1" >/dev/null 2>&1; }

if ! have_tools; then
    say "installing qemu-system-x86, linux-image-amd64 and busybox-static"
    export DEBIAN_FRONTEND=noninteractive INITRD=No
    if ! { timeout 180 apt-get update -qq &&
           timeout 300 apt-get install -y -qq --no-install-recommends \
               qemu-system-x86 linux-image-amd64 busybox-static xz-utils strace; } >/tmp/lpterm-qemu-apt.log 2>&1; then
        tail -5 /tmp/lpterm-qemu-apt.log || true
        skip "the packages could not be installed (see /tmp/lpterm-qemu-apt.log)"
    fi
    have_tools || skip "the packages are installed but QEMU, a static busybox or a kernel with ppdev is missing"
fi

kver=$(newest_kernel)
modules=/lib/modules/$kver/kernel/drivers

# The uncompressed kernel, extracted from the xz stream inside vmlinuz.
vmlinux=$cache/vmlinux-$kver
if [[ ! -s $vmlinux ]]; then
    mkdir -p "$cache"
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "/boot/vmlinuz-$kver" | head -1 | cut -d: -f1)
    [[ -n $offset ]] || skip "cannot find the compressed kernel inside /boot/vmlinuz-$kver"
    tail -c +$((offset + 1)) "/boot/vmlinuz-$kver" | xz -dc --single-stream >"$vmlinux.tmp" 2>/dev/null || true
    [[ $(head -c 4 "$vmlinux.tmp" | od -An -c | tr -d ' ') == 177ELF ]] || skip "cannot extract an ELF kernel"
    mv "$vmlinux.tmp" "$vmlinux"
fi

# ---- the device behind the port ----
# QEMU's ISA port passes the guest's register accesses on as ppdev ioctls;
# lpterm_qemu_device.so, preloaded into QEMU, answers them with a device
# model that sees levels in time (tests/qemu/timed_device.h) and writes down
# what it saw. Each round trip has its own bytes at its own addresses, so
# that the device's memory at the end shows every one: an APL file of 24
# bytes at 0x3000 + 0x100 x N and an Intel HEX file of 16 bytes at
# 0x5000 + 0x100 x N; the interactive one has 24 bytes at 0x3400.
round_trip_names=(ppdev device direct card)
device_faults="stop:7000:100 flip:7100:5"

trip_bytes() {  # trip_bytes N KIND COUNT: the bytes, in hex
    local k
    for ((k = 0; k < $3; k++)); do printf '%02X ' $((($1 * 0x35 + $2 * 0x5B + k * 0x1D + 0x81) & 0xFF)); done
}

write_apl() {  # write_apl FILE FIRST BYTES...: as F4 saves a range
    local file=$1 first=$2 a=$2 text
    shift 2
    text=$(printf '%04X' "$first")
    for b in "$@"; do
        ((a == first || a % 8 == 0)) && text+=$'\n:'
        text+=" $b"
        a=$((a + 1))
    done
    printf '%s\n' "$text" >"$file"
}

write_hex() {  # write_hex FILE FIRST BYTES...: one data record, then the end record
    local file=$1 first=$2 record sum
    shift 2
    sum=$(($# + (first >> 8) + (first & 0xFF)))
    record=$(printf ':%02X%04X00' $# "$first")
    for b in "$@"; do
        record+=$b
        sum=$((sum + 0x$b))
    done
    printf '%s%02X\n:00000001FF\n' "$record" $((-sum & 0xFF)) >"$file"
}

apl_first() { echo $((0x3000 + 0x100 * $1)); }
hex_first() { echo $((0x5000 + 0x100 * $1)); }

round_trip_files() {
    local n name first
    cp "$(dirname "${BASH_SOURCE[0]}")/../../examples/UPLOAD.APL" "$root/test/UPLOAD.APL"
    for n in "${!round_trip_names[@]}"; do
        name=${round_trip_names[n]}
        first=$(apl_first "$n")
        # shellcheck disable=SC2046
        write_apl "$root/test/$name.APL" "$first" $(trip_bytes "$n" 0 24)
        printf '%04X:%04X\n' "$first" $((first + 23)) >"$root/test/$name.range"
        # shellcheck disable=SC2046
        write_hex "$root/test/$name.hex" "$(hex_first "$n")" $(trip_bytes "$n" 1 16)
    done
    # shellcheck disable=SC2046
    write_apl "$root/test/I.APL" $((0x3400)) $(trip_bytes 9 0 24)
}

# device_at NAME [PROPERTIES]: QEMU's port with the device behind it, its
# record in $work/device-NAME.
device_at() {
    : >"$work/port-$1"
    qemu_env=(LD_PRELOAD="$build/lpterm_qemu_device.so" LPTERM_QEMU_PORT="$work/port-$1"
              LPTERM_QEMU_RECORD="$work/device-$1" LPTERM_QEMU_FAULTS="$device_faults")
    qemu_args=(-chardev "parallel,path=$work/port-$1,id=p0" -device "isa-parallel,chardev=p0${2:+,$2}")
}

record() { grep "^$1 " "$work/device-$guest" | cut -d' ' -f2- || true; }

device_bytes() {  # device_bytes FIRST COUNT: the device's memory at the end, in hex
    local a row=-1 hex=
    for ((a = $1; a < $1 + $2; a++)); do
        if (((a & ~31) != row)); then
            row=$((a & ~31))
            hex=$(record mem | awk -v r="$(printf '%04X' $row)" '$1 == r { print $2 }')
        fi
        printf '%s ' "${hex:$(((a & 31) * 2)):2}"
    done
}

check_round_trip() {  # check_round_trip NAME
    local name=$1 n
    for n in "${!round_trip_names[@]}"; do [[ ${round_trip_names[n]} == "$name" ]] && break; done
    check "$name: status 0" "$(lines "$name" status)" 0
    check "$name: the upload passed its check value" "$(lines "$name" out | grep -c '^Checksum OK!$')" 3
    check_match "$name: both images verified" "$(lines "$name" out | grep 'verified, all equal' | tr '\n' ' ')" \
        '^24 bytes verified, all equal\. 16 bytes verified, all equal\. $'
    check "$name: the range came back as the APL file" "$(lines "$name" back)" same
    check "$name: the device holds the APL file's bytes" "$(device_bytes "$(apl_first "$n")" 24)" "$(trip_bytes "$n" 0 24)"
    check "$name: the device holds the HEX file's bytes" "$(device_bytes "$(hex_first "$n")" 16)" "$(trip_bytes "$n" 1 16)"
    if [[ $(lines "$name" status) != 0 ]]; then lines "$name" err | sed 's/^/  /'; fi
}

check_device_onboard() {
    local name
    say "-- the device behind the on-board port"
    for name in ppdev device direct; do check_round_trip $name; done
    check_match "no /run/lock in the guest" "$(lines lockdir before)" 'ls: /run/lock: No such file or directory'
    check_match "direct I/O: lpterm made its lock folder /run/lpterm" "$(lines lockdir after)" '(^| )/run/lpterm( |$)'
    check "the device stops within a block: status 3" "$(lines stop status)" 3
    check "the device stops within a block: 50 of 258 bytes" "$(lines stop out | grep 'bytes received')" \
        "258 bytes expected, 50 bytes received."
    check "the device stops within a block: the short block refused" "$(lines stop err)" \
        $'*** Checksum error ***\nNo file generated.'
    check "the device stops within a block: no file" "$(lines stop file)" "ls: /tmp/stop.APL: No such file or directory"
    check "the device stopped after 100 of 516 nibbles" "$(record block | grep '^7000 ')" "7000 7010 100 516 stop:100"
    check "a wrong check value: status 3" "$(lines flip status)" 3
    check "a wrong check value: the whole block" "$(lines flip out | grep 'bytes received')" \
        "258 bytes expected, 258 bytes received."
    check "a wrong check value: reported" "$(lines flip err)" $'*** Checksum error ***\nNo file generated.'
    check "a wrong check value: no file" "$(lines flip file)" "ls: /tmp/flip.APL: No such file or directory"
    check "a wrong check value: the device sent it all" "$(record block | grep '^7100 ')" "7100 7110 516 516 flip:5"
    check "interactive F3 and F4: status 0" "$(lines interactive status)" 0
    check_match "interactive F3 and F4: download, upload, save" "$(lines interactive out | tr -d '\n')" \
        'Download done\..*Checksum OK!.*Creating file \.\.\..*Done\.'
    check "interactive F3 and F4: the range came back as the file" "$(lines interactive back)" same
    check "interactive F3 and F4: the device holds the file's bytes" "$(device_bytes $((0x3400)) 24)" "$(trip_bytes 9 0 24)"
    check_timing
}

# check_timing: every character the device took had a strobe of at least
# 1 ms; in the lines its monitor took (the files' lines, not typed keys) every
# hold lasted at least 17 ms and every carriage return's 195 ms.
check_timing() {
    local short
    # From the first start-up pulse on (the kernel's own probe comes before),
    # leaving out the probe's 0xAA.
    short=$(awk '/^ctrl 05 / { on = 1 } on && $1 == "high" && $2 != "AA" && $4 == "taken" && $3 < 1000' \
        "$work/device-$guest")
    check "device: no strobe shorter than 1 ms" "$short" ""
    short=$(record line | awk '$1 ~ /^(address|data|upload)$/ && ($2 < 1000 || ($3 >= 0 && $3 < 17000) || $4 < 195000)')
    check "device: no hold shorter than 17 ms, no carriage return's shorter than 195 ms" "$short" ""
    say "device: $(record line | awk '$1 ~ /^(address|data|upload)$/ { n++; if (s == "" || $2 < s) s = $2;
        if ($3 >= 0 && (h == "" || $3 < h)) h = $3; if (c == "" || $4 < c) c = $4 }
        END { printf "%d lines taken; shortest strobe %d us, hold %d us, carriage return %d us", n, s, h, c }')"
    say "device: lines begun by a probe's 0xAA taken as \"*\": $(record line | awk '$5 ~ /^\*/' | wc -l)"
    # A probe's last pattern, ended by a 0: the kernel's own at boot, then
    # lpterm's, ended by the start-up's output mode.
    say "device: 0xAA on the lines until a 0 follows (the kernel's probe first), in us: $(record high |
        awk '$1 == "AA" && $4 == "00" { printf "%s%d%s", sep, $2, $3 == "taken" ? " (a key)" : ""; sep = ", " }')"
}

work=$(mktemp -d /tmp/lpterm-qemu.XXXXXX)
# A guest still running when the test fails is ended with it.
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,mod,test}
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
mknod -m 600 "$root/dev/console" c 5 1
cp "$modules/parport/parport.ko" "$modules/parport/parport_pc.ko" "$modules/char/ppdev.ko" \
   "$modules/char/lp.ko" "$root/mod/"
# Where modprobe would find them too: lpterm tells a kernel without
# parport drivers from drivers not loaded by the kernel's modules folder.
mkdir -p "$root/lib/modules/$kver/kernel/drivers/"{parport,char}
ln "$root/mod/parport_pc.ko" "$root/lib/modules/$kver/kernel/drivers/parport/"
ln "$root/mod/ppdev.ko" "$root/lib/modules/$kver/kernel/drivers/char/"
for bin in lpterm lpterm_port_check lpterm_set_file_cap; do
    cp "$build/$bin" "$root/bin/"
    for lib in $(ldd "$build/$bin" | grep -o '/[^ ]*'); do
        cp -L --parents "$lib" "$root/"
    done
done
printf 'root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nlp:x:7:\nnogroup:x:65534:\n' >"$root/etc/group"

# ---- ports section (host): strace and a second user for the guest's ----
# checks of --device, the lock folder and --list under set-user-ID root.
strace_bin=$(command -v strace)
cp "$strace_bin" "$root/bin/strace"
for lib in $(ldd "$strace_bin" | grep -o '/[^ ]*'); do
    cp -L --parents "$lib" "$root/"
done
echo 'alice:x:1000:1000::/tmp:/bin/sh' >>"$root/etc/passwd"
echo 'alice:x:1000:' >>"$root/etc/group"
# ---- end of the ports section (host) ----
printf 'hi 1\r' >"$root/test/keys"
round_trip_files

cat >"$root/init" <<'INIT'
#!/bin/sh
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
chmod 1777 /tmp
# No /run/lock, as on a small system: direct I/O locks its port elsewhere.
mkdir -p /run
mode=$(cat /test/mode)

# run NAME COMMAND...: its output, errors and status, each line tagged.
run() {
    name=$1; shift
    "$@" </test/keys >/tmp/out 2>/tmp/err
    echo "$name:status:$?"
    sed "s/^/$name:out:/" /tmp/out
    sed "s/^/$name:err:/" /tmp/err
}

# proc NAME: what the kernel lists of parport0, and who is registered on it.
proc() {
    echo "$1:base-addr:$(cat /proc/sys/dev/parport/parport0/base-addr)"
    echo "$1:modes:$(cat /proc/sys/dev/parport/parport0/modes)"
    echo "$1:devices:$(ls /proc/sys/dev/parport/parport0/devices | tr '\n' ' ')"
}

# status_lines REGEX FILE: those lines of a /proc status file on one line.
status_lines() { grep -E "$1" "$2" | tr '\t\n' '  ' | tr -s ' '; }

# observe NAME PROGRAM [REDIRECTIONS]: PROGRAM started by nobody with the keys
# and then a pipe that stays open; once the keys are echoed (after the drop),
# its /proc status and descriptors are read, then it is ended.
observe() {
    name=$1 prog=$2 redir=${3:-2>/tmp/err}
    rm -f /tmp/out /tmp/err
    (cat /test/keys; sleep 60) | su -s /bin/sh nobody -c "$prog >/tmp/out $redir" &
    i=0
    while ! grep -q 'HI 1' /tmp/out 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    pid=$(pidof "${prog##*/}")
    echo "$name:ids:$(status_lines '^(Uid|Gid|Groups):' /proc/$pid/status)"
    echo "$name:caps:$(status_lines '^Cap(Inh|Prm|Eff|Amb):' /proc/$pid/status)"
    echo "$name:fd2:$(readlink /proc/$pid/fd/2) $(grep '^flags' /proc/$pid/fdinfo/2 | tr '\t' ' ')"
    for f in /proc/$pid/fd/*; do
        [ "$(readlink $f)" = /dev/parport0 ] && echo "$name:portfd:${f##*/}"
    done
    kill $pid
    sed "s/^/$name:out:/" /tmp/out
    [ -f /tmp/err ] && sed "s/^/$name:err:/" /tmp/err
}

# ---- ports section (guest) ----
# traced NAME USER COMMAND...: COMMAND started by USER under strace (which
# honours set-user-ID), with the keys; its status, output and the calls
# that matter, each line tagged.
traced() {
    name=$1 user=$2
    shift 2
    /bin/strace -f -u "$user" -o /tmp/trace -e trace=open,openat,setfsuid,setfsgid,setresuid,setresgid \
        "$@" </test/keys >/tmp/out 2>/tmp/err
    echo "$name:status:$?"
    sed "s/^/$name:out:/" /tmp/out
    sed "s/^/$name:err:/" /tmp/err
    sed "s/^[0-9]* */$name:trace:/" /tmp/trace
}

# --device by alice through a set-user-ID root lpterm (/dev/parport0 is
# root's alone): her link to the port, links to root's files, names in a
# folder she cannot search, a link swapped all the while; then --list.
ports_ppdev_checks() {
    mkdir -p /tmp/alice
    chown alice /tmp/alice
    su alice -c 'ln -s /dev/parport0 /tmp/alice/lpt'
    traced dev_link alice /bin/lpterm-suid --device=/tmp/alice/lpt
    mkdir -m 700 /secret
    echo x >/secret/file
    chmod 600 /secret/file
    mkfifo -m 600 /tmp/rootfifo
    su alice -c 'ln -s /secret/file /tmp/alice/hidden; ln -s /tmp/rootfifo /tmp/alice/fifo'
    traced dev_hidden alice /bin/lpterm-suid --device=/tmp/alice/hidden
    traced dev_there alice /bin/lpterm-suid --device=/secret/file
    traced dev_nothing alice /bin/lpterm-suid --device=/secret/nothing
    traced dev_fifo alice /bin/lpterm-suid --device=/tmp/alice/fifo
    su alice -c 'echo $$ >/tmp/alice/swapper; while :; do ln -sfn /dev/parport0 /tmp/alice/swap; ln -sfn /tmp/rootfifo /tmp/alice/swap; done' &
    i=0
    while [ $i -lt 5 ]; do
        traced swap$i alice /bin/lpterm-suid --device=/tmp/alice/swap
        i=$((i + 1))
    done
    kill "$(cat /tmp/alice/swapper)"
    traced list_suid alice /bin/lpterm-suid --list
}

# Direct I/O without /run/lock: a set-user-ID start makes the lock folder;
# a folder that is a link, or that others may write, is refused.
ports_direct_checks() {
    rm -rf /run/lock /run/lpterm
    traced lock_suid alice /bin/lpterm-suid 378
    echo "lock_suid:dir:$(ls -ld /run/lpterm | awk '{print $1, $3}')"
    echo "lock_suid:file:$(ls -l /run/lpterm | grep lpterm- | awk '{print $1, $3, $NF}')"
    mv /run/lpterm /run/lpterm.good
    mkdir -p /tmp/alice/locks
    chown alice /tmp/alice/locks
    ln -s /tmp/alice/locks /run/lpterm
    run lock_link /bin/lpterm 378
    echo "lock_link:planted:$(ls /tmp/alice/locks | wc -l)"
    rm /run/lpterm
    mkdir -m 1777 /run/lpterm
    run lock_open /bin/lpterm 378
    rmdir /run/lpterm
    mv /run/lpterm.good /run/lpterm
}
# ---- end of the ports section (guest) ----

# round_trip NAME [PORT ARGUMENTS]: one lpterm in /test that sends NAME.APL,
# uploads its range back, verifies it, loads NAME.hex and verifies that.
# A carriage return first: a probe's 0xAA that lasts as long as a strobe
# types a "*" into the device, and it must not join the first line.
round_trip() {
    name=$1; shift
    cd /test
    run $name /bin/lpterm "$@" --quiet --keys '\r' --send $name.APL --upload $(cat $name.range):/tmp/$name-back.APL \
        --verify $name.APL --load $name.hex --verify $name.hex
    cd /
    if cmp -s /test/$name.APL /tmp/$name-back.APL; then
        echo "$name:back:same"
    else
        echo "$name:back:differs"
        sed "s/^/$name:backfile:/" /tmp/$name-back.APL 2>&1
    fi
}

# device_faults: the device stops within the block of 7000, and sends the
# block of 7100 with a byte changed (LPTERM_QEMU_FAULTS on the host).
device_faults() {
    cd /test
    run stop /bin/lpterm --quiet --keys '\r' --upload 7000:7010:/tmp/stop.APL
    echo "stop:file:$(ls /tmp/stop.APL 2>&1)"
    run flip /bin/lpterm --quiet --keys '\r' --upload 7100:7110:/tmp/flip.APL
    echo "flip:file:$(ls /tmp/flip.APL 2>&1)"
    cd /
}

# interactive: F3 types I.APL, F4 brings its range back into IBACK.APL,
# with the keys and answers from a file.
interactive() {
    cd /test
    printf '\r\033OR%s\n\033OS%s\n%s\n%s\n' I.APL 3400 3417 IBACK.APL >/tmp/ikeys
    /bin/lpterm </tmp/ikeys >/tmp/out 2>/tmp/err
    echo "interactive:status:$?"
    sed "s/^/interactive:out:/" /tmp/out
    sed "s/^/interactive:err:/" /tmp/err
    if cmp -s I.APL IBACK.APL; then echo "interactive:back:same"; else echo "interactive:back:differs"; fi
    cd /
}

insmod /mod/parport.ko
if [ "$mode" = card ]; then
    # A PCI card's port: the kernel's driver at 0xDC00, first without ppdev.
    insmod /mod/parport_pc.ko io=0xdc00 irq=none
    proc proc
    run noppdev_given /bin/lpterm dc00
    run noppdev_probe /bin/lpterm
    insmod /mod/ppdev.ko
    run given /bin/lpterm dc00
    run given_0x /bin/lpterm 0xDC00
    run bogus /bin/lpterm dc04
    run probe /bin/lpterm
    run check /bin/lpterm_port_check dc00
    run device /bin/lpterm --device=/dev/parport0
    ln -s parport0 /dev/lpt-card
    run link /bin/lpterm --device /dev/lpt-card
    run device_port /bin/lpterm --device=/dev/parport0 dc00
    run device_null /bin/lpterm --device=/dev/null
    run list /bin/lpterm --list
    chmod 666 /dev/parport0
    run list_user su -s /bin/sh nobody -c '/bin/lpterm -l'
    round_trip card dc00
    # Held by another lpterm through ppdev: a second one is refused, and
    # --list names the holder.
    rm -f /tmp/first
    (sleep 60 | /bin/lpterm dc00 >/tmp/first 2>&1) &
    i=0
    while ! grep -q 'dly' /tmp/first 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    proc held
    run second /bin/lpterm dc00
    run second_device su -s /bin/sh nobody -c '/bin/lpterm --device=/dev/lpt-card'
    run held_list /bin/lpterm --list
    kill $(pidof lpterm)
    echo "guest:done"
    poweroff -f
fi

insmod /mod/parport_pc.ko io=0x378 irq=none
insmod /mod/ppdev.ko
proc proc
run probe /bin/lpterm
run check /bin/lpterm_port_check
run given /bin/lpterm 378
run list /bin/lpterm --list
round_trip ppdev
round_trip device --device=/dev/parport0
device_faults
interactive

# Set-user-ID root over ppdev (/dev/parport0 is root's alone), standard
# error closed.
cp /bin/lpterm /bin/lpterm-suid
chmod 4755 /bin/lpterm-suid
ports_ppdev_checks
observe suid_ppdev /bin/lpterm-suid '2>&-'

# The file capability instead: set inside the guest on a tmpfs, since the
# initramfs keeps no attributes.
mkdir -p /cap
mount -t tmpfs cap /cap
cp /bin/lpterm /cap/lpterm-cap
chmod 755 /cap/lpterm-cap
/bin/lpterm_set_file_cap /cap/lpterm-cap && echo "fcap:set:ok"
# What a program with the same attribute holds when it gives nothing back.
cp /bin/busybox /cap/cat
/bin/lpterm_set_file_cap /cap/cat
echo "fcap:kept:$(su -s /bin/sh nobody -c '/cap/cat /proc/self/status' | status_lines '^Cap(Prm|Eff):' -)"

# The printer driver holds the port: root falls back to direct I/O beside
# it; an ordinary user, a set-user-ID lpterm and one with the file
# capability are refused.
insmod /mod/lp.ko
proc lp
run lp_root /bin/lpterm
run lp_list /bin/lpterm --list
chmod 666 /dev/parport0
run lp_user su -s /bin/sh nobody -c /bin/lpterm
run lp_suid su -s /bin/sh nobody -c '/bin/lpterm-suid 378'
run lp_fcap su -s /bin/sh nobody -c '/cap/lpterm-cap 378'

# No driver lists the port any more: direct I/O alone, locked.
rmmod lp ppdev parport_pc parport
echo "unlisted:proc:$(ls /proc/sys/dev/parport 2>&1 | head -1)"
echo "lockdir:before:$(ls -d /run/lock /run/lpterm 2>&1 | tr '\n' ' ')"
round_trip direct
echo "lockdir:after:$(ls -d /run/lock /run/lpterm 2>&1 | tr '\n' ' ')"
ports_direct_checks

# Set-user-ID root, started by nobody: ioperm as root, then the drop; the
# keys are typed after it, and the process is looked at while it waits.
observe suid /bin/lpterm-suid
# ioperm with CAP_SYS_RAWIO, but the lock folder is root's alone: refused.
run fcap su -s /bin/sh nobody -c '/cap/lpterm-cap 378'

# Two lpterms on one port through direct I/O: the second is refused.
rm -f /tmp/first
(sleep 60 | /bin/lpterm 378 >/tmp/first 2>&1) &
i=0
while ! grep -q 'dly' /tmp/first 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
run second /bin/lpterm 378
echo "lock:file:$(ls /run/lpterm)"
kill $(pidof lpterm)
echo "guest:done"
poweroff -f
INIT
chmod 755 "$root/init"

# boot NAME MODE QEMU_ARGS...: the guest once, in the background, its
# console in $work/console-NAME; its own initrd, so that guests run at once.
boot() {
    local name=$1 mode=$2
    shift 2
    echo "$mode" >"$root/test/mode"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initrd-$name"
    say "booting $kver under QEMU ($name)"
    (
        start=$SECONDS status=0
        timeout 180 env "${qemu_env[@]}" qemu-system-x86_64 -machine pc -accel tcg -cpu max -m 256 -nodefaults \
            -no-reboot -display none -serial stdio -monitor none "$@" \
            -kernel "$vmlinux" -initrd "$work/initrd-$name" \
            -append "console=ttyS0 loglevel=1 panic=-1 rdinit=/init" </dev/null | tr -d '\r' >"$work/console-$name" ||
            status=$?
        echo "$status $((SECONDS - start))" >"$work/status-$name"
    ) &
}

# finished NAME: waits for that guest; fails unless it got to its end.
finished() {
    local status secs
    wait
    read -r status secs <"$work/status-$1"
    [[ $status -eq 0 ]] || { tail -20 "$work/console-$1"; fail "the $1 guest did not finish (QEMU status $status)"; }
    say "the $1 guest ran for $secs s"
    grep -q '^guest:done' "$work/console-$1" ||
        { tail -30 "$work/console-$1"; fail "the $1 guest did not get to the end"; }
}

device_at onboard
boot onboard onboard "${qemu_args[@]}"
# A card's port: QEMU's ISA port moved to 0xDC00, where PCI cards' ports lie.
device_at card iobase=0xdc00
boot card card "${qemu_args[@]}"
finished onboard
finished card

# ---- checks ----
errors=0
guest=onboard
lines() { grep "^$1:$2:" "$work/console-$guest" | cut -d: -f3- || true; }
check() {  # check WHAT GOT WANT
    if [[ $2 == "$3" ]]; then say "ok: $1"; else say "WRONG: $1"; printf '  got:  %q\n  want: %q\n' "$2" "$3"; errors=$((errors + 1)); fi
}
check_match() {  # check_match WHAT GOT REGEX
    if [[ $2 =~ $3 ]]; then say "ok: $1"; else say "WRONG: $1"; printf '  got:  %q\n  want: /%s/\n' "$2" "$3"; errors=$((errors + 1)); fi
}
# started NAME ADDRESS: status 0, the start-up lines and the echoed keys.
started() {
    check "$1: status 0" "$(lines "$1" status)" 0
    check_match "$1: start-up, calibration, echoed keys" "$(lines "$1" out)" \
        "^Using printer port at $2"$'\ndly = [1-9][0-9]* for 1ms\nHI 1$'
}

say "-- the on-board port at 0x378"
check "the kernel lists the port at 0x378" "$(lines proc base-addr)" $'888\t1912'
started probe 0x0378
check "probing: nothing on standard error" "$(lines probe err)" ""
check "port check: the register translation holds" "$(lines check status)" 0
lines check out | sed 's/^/  /'
started given 0x0378
check "--list: status 0" "$(lines list status)" 0
check_match "--list: the port, free, the default" "$(lines list out)" \
    '^/dev/parport0 base=0x0378 ecp=0x0778 modes=[A-Z,]*TRISTATE[A-Z,]* held=no access=yes default=yes$'
started lp_root 0x0378
check "lp loaded: the kernel names the printer driver" "$(lines lp devices)" "active lp "
held="/dev/parport0 is held by the printer driver (lp): unload it (modprobe -r lp)"
check "lp loaded, root: says why direct I/O" "$(lines lp_root err)" \
    "Note: using direct port I/O at 0x0378 beside the kernel's driver, since $held."
check_match "lp loaded, --list: held by lp, root would use it" "$(lines lp_list out)" \
    '^/dev/parport0 base=0x0378 ecp=0x0778 modes=[A-Z,]* held=lp access=yes default=yes$'
check "lp loaded, user: status 1" "$(lines lp_user status)" 1
check "lp loaded, user: the closing lines" "$(lines lp_user out)" $'Printer port not found.\nProgram terminated.'
check "lp loaded, user: what was tried and the fixes" "$(lines lp_user err)" \
"Tried the printer port at 0x0378:
  ppdev: $held
  direct I/O: ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO
Tried the printer ports at 0x0278 and 0x03BC:
  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 at 0x0378)
  direct I/O: ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO"
refused="*** Cannot reach the printer port at 0x0378: ppdev: $held; direct I/O: not used beside the kernel's driver when lpterm is started set-user-ID or with a file capability: free the port for ppdev
Program terminated."
for name in lp_suid lp_fcap; do
    check "lp loaded, $name: status 1" "$(lines $name status)" 1
    check "lp loaded, $name: refused beside the printer driver, which it names" "$(lines $name out)" "$refused"
done

nobody_ids="Uid: 65534 65534 65534 65534 Gid: 65534 65534 65534 65534 Groups: 65534 "
no_caps="CapInh: 0000000000000000 CapPrm: 0000000000000000 CapEff: 0000000000000000 CapAmb: 0000000000000000 "
running=$'^Using printer port at 0x0378\ndly = [1-9][0-9]* for 1ms\nHI 1$'
check "set-user-ID root, ppdev: all ids are the user's" "$(lines suid_ppdev ids)" "$nobody_ids"
check "set-user-ID root, ppdev: no capability left" "$(lines suid_ppdev caps)" "$no_caps"
check_match "set-user-ID root, ppdev: closed standard error is /dev/null" "$(lines suid_ppdev fd2)" '^/dev/null '
say "descriptor 2 of suid_ppdev: $(lines suid_ppdev fd2)"
check_match "set-user-ID root, ppdev: the port's descriptor is above 2" "$(lines suid_ppdev portfd)" '^([3-9]|[1-9][0-9]+)$'
check_match "set-user-ID root, ppdev: the port works after the drop" "$(lines suid_ppdev out)" "$running"
check "no driver loaded: the kernel lists no port" "$(lines unlisted proc)" \
    "ls: /proc/sys/dev/parport: No such file or directory"
check "set-user-ID root: all ids are the user's once the port is reached" "$(lines suid ids)" "$nobody_ids"
check "set-user-ID root: no capability left" "$(lines suid caps)" "$no_caps"
check_match "set-user-ID root: direct port I/O goes on after the drop" "$(lines suid out)" "$running"
check "set-user-ID root: nothing on standard error" "$(lines suid err)" ""
check "file capability: set in the guest" "$(lines fcap set)" ok
check "file capability: without a drop, CAP_SYS_RAWIO is held" "$(lines fcap kept)" \
    "CapPrm: 0000000000020000 CapEff: 0000000000020000 "
check "file capability: direct I/O refused, the lock folder being root's alone" "$(lines fcap out)" \
"*** Cannot reach the printer port at 0x0378: ppdev: no /dev/parport*: load the parport_pc and ppdev modules (modprobe -a parport_pc ppdev); direct I/O: cannot take the port's lock /run/lpterm/lpterm-0x0378.lock: Permission denied (only root may write /run/lpterm: start lpterm as root, or installed set-user-ID root)
Program terminated."
for name in suid_ppdev suid; do
    printf 'qemu test: /proc status of %s: %s| %s\n' "$name" "$(lines $name ids)" "$(lines $name caps)"
done
check "two lpterms by direct I/O: the second ends with status 1" "$(lines second status)" 1
check "two lpterms by direct I/O: the second is refused by the lock" "$(lines second out)" \
"*** Cannot reach the printer port at 0x0378: ppdev: no /dev/parport*: load the parport_pc and ppdev modules (modprobe -a parport_pc ppdev); direct I/O: the port at 0x0378 is in use by another lpterm (it holds /run/lpterm/lpterm-0x0378.lock): end that one first
Program terminated."
check_match "two lpterms by direct I/O: the lock file" "$(lines lock file)" 'lpterm-0x0378\.lock'

# ---- ports section (checks) ----
say "-- ports: --device looked up as the user, the lock folder, --list as the user"
# opened_by_name NAME PATH: the calls in NAME's trace that open PATH other
# than by the O_PATH lookup.
opened_by_name() { lines "$1" trace | grep -F "\"$2\"" | grep -v 'O_PATH' || true; }
# looked_up_as NAME PATH: under which identity each O_PATH lookup of PATH ran.
looked_up_as() {
    lines "$1" trace | awk -v p="\"$2\"" '/^setfsuid\(1000\)/ { u = 1 } /^setfsuid\(0\)/ { u = 0 }
        index($0, p) && /O_PATH/ { printf "%s ", u ? "user" : "root" }'
}
check "--device, alice's link to the port: status 0" "$(lines dev_link status)" 0
check_match "--device, alice's link to the port: it runs" "$(lines dev_link out)" "$running"
check "--device, alice's link: looked up once, as alice" "$(looked_up_as dev_link /tmp/alice/lpt)" "user "
check "--device, alice's link: never opened by name" "$(opened_by_name dev_link /tmp/alice/lpt)" ""
check_match "--device, alice's link: the port opened through the lookup" "$(lines dev_link trace)" \
    'openat\(AT_FDCWD, "/proc/self/fd/[0-9]+", O_RDWR'
refused_as() { printf '*** Cannot use the printer port: %s\nProgram terminated.' "$1"; }
check "--device, a link to root's file: refused as alice would be" "$(lines dev_hidden out)" \
    "$(refused_as '/tmp/alice/hidden: Permission denied')"
check "--device, a name alice cannot see that exists" "$(lines dev_there out)" \
    "$(refused_as '/secret/file: Permission denied')"
check "--device, a name alice cannot see that does not exist: the same text" "$(lines dev_nothing out)" \
    "$(refused_as '/secret/nothing: Permission denied')"
check "--device, a link to root's FIFO: not a ppdev device" "$(lines dev_fifo out)" \
    "$(refused_as '/tmp/alice/fifo is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are')"
for name in dev_hidden dev_there dev_nothing dev_fifo; do
    check "$name: status 1" "$(lines $name status)" 1
    check "$name: nothing opened by name, nothing of root's opened" \
        "$(lines $name trace | grep -E '"/(secret|tmp/alice|tmp/rootfifo)' | grep -v O_PATH || true)" ""
done
for i in 0 1 2 3 4; do
    check_match "a link swapped all the while, run $i: the port or a refusal" "$(lines swap$i status)" '^[01]$'
    check "a link swapped all the while, run $i: looked up once, as alice" "$(looked_up_as swap$i /tmp/alice/swap)" "user "
    check "a link swapped all the while, run $i: neither the name nor root's FIFO opened" \
        "$(opened_by_name swap$i /tmp/alice/swap)$(lines swap$i trace | grep -F '"/tmp/rootfifo"' || true)" ""
done
check "--list, set-user-ID root: status 0" "$(lines list_suid status)" 0
check_match "--list, set-user-ID root: alice may not open root's node" "$(lines list_suid out)" \
    ' held=no access=no:permissions default=no$'
check "--list, set-user-ID root: root given up before /proc and /dev are read" \
    "$(lines list_suid trace | grep -E '^setresuid\(1000|"/(proc/sys/dev/parport|dev)' | head -1 | cut -c1-10)" \
    "setresuid("
check "no /run/lock: a set-user-ID start by alice drives the port directly" "$(lines lock_suid status)" 0
check_match "no /run/lock: it runs" "$(lines lock_suid out)" "$running"
check "the lock folder it made: root's, mode 0755" "$(lines lock_suid dir)" "drwxr-xr-x root"
check "the lock file: root's, mode 0600" "$(lines lock_suid file)" "-rw------- root lpterm-0x0378.lock"
bad_folder="*** Cannot reach the printer port at 0x0378: ppdev: no /dev/parport*: load the parport_pc and ppdev modules (modprobe -a parport_pc ppdev); direct I/O: cannot take the port's lock /run/lpterm/lpterm-0x0378.lock: /run/lpterm must be a folder of root's that no one else may write (remove it; a start as root makes it again)
Program terminated."
check "the lock folder a link to alice's folder: refused" "$(lines lock_link out)" "$bad_folder"
check "the lock folder a link to alice's folder: nothing made there" "$(lines lock_link planted)" 0
check "the lock folder writable by all: refused" "$(lines lock_open out)" "$bad_folder"
# ---- end of the ports section (checks) ----
check_device_onboard
onboard_errors=$errors

say "-- a card's port at 0xDC00"
guest=card
say "the kernel lists: $(lines proc base-addr | tr '\t' ' ') modes $(lines proc modes)"
check "the kernel lists the port at 0xDC00" "$(lines proc base-addr | cut -f1)" 56320
ppdev_only="direct I/O: 0xDC00 lies above 0x3FF, where direct I/O does not reach: this port is reachable only through ppdev (modprobe -a parport_pc ppdev; adduser \$USER lp, then log in again)"
no_node="ppdev: /dev/parport0 does not exist: load the ppdev module (modprobe -a parport_pc ppdev)"
check "without ppdev, given: status 1" "$(lines noppdev_given status)" 1
check "without ppdev, given: names ppdev as the only way" "$(lines noppdev_given out)" \
"*** Cannot reach the printer port at 0xDC00: $no_node; $ppdev_only
Program terminated."
check "without ppdev, probing: status 1" "$(lines noppdev_probe status)" 1
check "without ppdev, probing: what was tried, the card last" "$(lines noppdev_probe err)" \
"Tried the printer ports at 0x0378, 0x0278 and 0x03BC:
  ppdev: no /dev/parport* at this address (the kernel has parport0 at 0xDC00; /dev/parport0 is missing: load ppdev (modprobe -a parport_pc ppdev))
  direct I/O: reached, but the data register does not read back what is written
Tried the printer port at 0xDC00:
  $no_node
  $ppdev_only"
started given 0xDC00
started given_0x 0xDC00
check "an address the kernel does not list: refused as ever" "$(lines bogus out)" \
    $'*** Stubbornly refusing bogus argument \'dc04\' as a lpt address.\nThe kernel lists no parallel port at 0xDC04: lpterm --list shows the ports there are.\nProgram terminated.'
check "an address the kernel does not list: status 1" "$(lines bogus status)" 1
started probe 0xDC00
check "probing: nothing on standard error" "$(lines probe err)" ""
check "port check at 0xDC00: the register translation holds" "$(lines check status)" 0
lines check out | sed 's/^/  /'
started device 0xDC00
started link 0xDC00
check "--device with a port: usage error" "$(lines device_port status)" 2
check "--device=/dev/null: status 1" "$(lines device_null status)" 1
check "--device=/dev/null: not a ppdev device" "$(lines device_null out)" \
    $'*** Cannot use the printer port: /dev/null is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are\nProgram terminated.'
check "--list: status 0" "$(lines list status)" 0
check_match "--list: the card's port, the default" "$(lines list out)" \
    '^/dev/parport0 base=0xDC00 ecp=(0x[0-9A-F]{4}|none) modes=[A-Z,]+ held=no access=yes default=yes$'
check_match "--list as a user outside group lp, node open to all" "$(lines list_user out)" \
    ' held=no access=yes default=yes$'
check "held by an lpterm: the kernel names ppdev0" "$(lines held devices)" "active ppdev0 "
check "held by an lpterm: a second one ends with status 1" "$(lines second status)" 1
check "held by an lpterm: a second one is refused, the holder named" "$(lines second out)" \
"*** Cannot reach the printer port at 0xDC00: ppdev: /dev/parport0 is held by another program through /dev/parport0 (ppdev0): end that program first; $ppdev_only
Program terminated."
check "held by an lpterm: --device from another user is refused" "$(lines second_device out)" \
"*** Cannot use the printer port: /dev/lpt-card is held by another program through /dev/parport0 (ppdev0): end that program first
Program terminated."
check_match "held by an lpterm: --list names the holder" "$(lines held_list out)" \
    ' held=ppdev0 access=yes default=no$'
check_round_trip card
check_timing

if ((errors > 0)); then
    for guest in onboard card; do
        say "console of the $guest guest:"
        sed 's/^/  | /' "$work/console-$guest"
    done
    fail "$errors check(s) failed"
fi
say "passed"
