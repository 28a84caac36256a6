#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Integration test against the kernel's own parallel port drivers: boots a
# throw-away QEMU guest (TCG, no KVM needed) whose kernel loads parport,
# parport_pc (io=0x378 irq=none, QEMU's emulated ISA port) and ppdev, and runs
# lpterm there with keys from a file:
#   1. probing: the start-up lines, the calibration, the echoed keys, status 0;
#   2. port_check: the register translation through data reads;
#   3. the port given on the command line;
#   4. with the printer driver lp loaded as well: as root lpterm falls back to
#      direct port I/O and says so; as an ordinary user it explains that lp
#      holds the port and ioperm is refused; installed set-user-ID root and
#      started by an ordinary user, it reaches the port by direct I/O, gives
#      up root and goes on;
#   5. privileges given back, read from /proc/PID/status of the running
#      lpterm (ids, groups, capability sets) and /proc/PID/fd: set-user-ID
#      root over ppdev (started with standard error closed: it gets
#      /dev/null, the port's descriptor lies above 2), set-user-ID root over
#      direct I/O, and the file capability cap_sys_rawio+ep over direct I/O
#      (set inside the guest on a tmpfs, which keeps the attribute).
#
#   tests/qemu/run.sh BUILD_DIR      (BUILD_DIR holds lpterm, lpterm_port_check
#                                     and lpterm_set_file_cap)
#
# Needs root (packages are installed with apt-get: qemu-system-x86,
# linux-image-amd64, busybox-static). When they cannot be had the test is
# skipped with a message and exit status 0. Every step is bounded in time.
#
# Boots fast (a few seconds): the uncompressed ELF kernel is extracted once
# and cached, and booted through its PVH entry, so the guest does not spend
# its time unpacking itself; irq=none, since with an IRQ QEMU raises an
# interrupt on every data write; -cpu max, which makes each ioctl cheaper.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cache=${LPTERM_QEMU_CACHE:-/var/tmp/lpterm-qemu}

say() { printf 'qemu test: %s\n' "$*"; }
skip() { say "SKIPPED: $*"; exit 0; }
fail() { say "FAILED: $*"; exit 1; }

[[ $(uname -m) == x86_64 ]] || skip "the guest is x86-64; this machine is $(uname -m)"
[[ $(id -u) -eq 0 ]] || skip "needs root to install QEMU, a kernel and busybox (run it as root)"
for bin in lpterm lpterm_port_check lpterm_set_file_cap; do
    [[ -x $build/$bin ]] || fail "no $bin in $build"
done

newest_kernel() {
    local v best=
    for v in $(ls /lib/modules 2>/dev/null | sort -V); do
        [[ -f /boot/vmlinuz-$v && -f /lib/modules/$v/kernel/drivers/char/ppdev.ko ]] && best=$v
    done
    echo "$best"
}

have_tools() {
    command -v qemu-system-x86_64 >/dev/null && command -v xz >/dev/null && [[ -x /bin/busybox ]] &&
        file_is_static /bin/busybox && [[ -n $(newest_kernel) ]]
}

file_is_static() { ! ldd "$1" >/dev/null 2>&1; }

if ! have_tools; then
    say "installing qemu-system-x86, linux-image-amd64 and busybox-static"
    export DEBIAN_FRONTEND=noninteractive INITRD=No
    if ! { timeout 180 apt-get update -qq &&
           timeout 300 apt-get install -y -qq --no-install-recommends \
               qemu-system-x86 linux-image-amd64 busybox-static xz-utils; } >/tmp/lpterm-qemu-apt.log 2>&1; then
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

work=$(mktemp -d /tmp/lpterm-qemu.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,mod,test}
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
mknod -m 600 "$root/dev/console" c 5 1
cp "$modules/parport/parport.ko" "$modules/parport/parport_pc.ko" "$modules/char/ppdev.ko" \
   "$modules/char/lp.ko" "$root/mod/"
for bin in lpterm lpterm_port_check lpterm_set_file_cap; do
    cp "$build/$bin" "$root/bin/"
    for lib in $(ldd "$build/$bin" | grep -o '/[^ ]*'); do
        cp -L --parents "$lib" "$root/"
    done
done
printf 'root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nlp:x:7:\nnogroup:x:65534:\n' >"$root/etc/group"
printf 'hi 1\r' >"$root/test/keys"

cat >"$root/init" <<'INIT'
#!/bin/sh
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
chmod 1777 /tmp
insmod /mod/parport.ko
insmod /mod/parport_pc.ko io=0x378 irq=none
insmod /mod/ppdev.ko
echo "proc:base-addr:$(cat /proc/sys/dev/parport/parport0/base-addr)"
echo "proc:modes:$(cat /proc/sys/dev/parport/parport0/modes)"

# run NAME COMMAND...: its output, errors and status, each line tagged.
run() {
    name=$1; shift
    "$@" </test/keys >/tmp/out 2>/tmp/err
    echo "$name:status:$?"
    sed "s/^/$name:out:/" /tmp/out
    sed "s/^/$name:err:/" /tmp/err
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

run probe /bin/lpterm
run check /bin/lpterm_port_check
run given /bin/lpterm 378

# Set-user-ID root over ppdev (/dev/parport0 is root's alone), standard
# error closed.
cp /bin/lpterm /bin/lpterm-suid
chmod 4755 /bin/lpterm-suid
observe suid_ppdev /bin/lpterm-suid '2>&-'
insmod /mod/lp.ko
run lp_root /bin/lpterm
chmod 666 /dev/parport0
run lp_user su -s /bin/sh nobody -c /bin/lpterm

# Set-user-ID root, started by nobody: ioperm as root, then the drop; the
# keys are typed after it, and the process is looked at while it waits.
observe suid /bin/lpterm-suid

# The file capability instead: ioperm with CAP_SYS_RAWIO, then every
# capability dropped. The initramfs keeps no attributes; a tmpfs does.
mkdir -p /cap
mount -t tmpfs cap /cap
cp /bin/lpterm /cap/lpterm-cap
chmod 755 /cap/lpterm-cap
/bin/lpterm_set_file_cap /cap/lpterm-cap && echo "fcap:set:ok"
# What a program with the same attribute holds when it gives nothing back.
cp /bin/busybox /cap/cat
/bin/lpterm_set_file_cap /cap/cat
echo "fcap:kept:$(su -s /bin/sh nobody -c '/cap/cat /proc/self/status' | status_lines '^Cap(Prm|Eff):' -)"
observe fcap /cap/lpterm-cap
echo "guest:done"
poweroff -f
INIT
chmod 755 "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initrd"

say "booting $kver under QEMU"
start=$SECONDS
timeout 180 qemu-system-x86_64 -machine pc -accel tcg -cpu max -m 256 -nodefaults -no-reboot \
    -display none -serial stdio -parallel null -monitor none \
    -kernel "$vmlinux" -initrd "$work/initrd" \
    -append "console=ttyS0 loglevel=1 panic=-1 rdinit=/init" </dev/null | tr -d '\r' >"$work/console" ||
    { tail -20 "$work/console"; fail "the guest did not finish (QEMU status $?)"; }
say "guest ran for $((SECONDS - start)) s"
grep -q '^guest:done' "$work/console" || { tail -30 "$work/console"; fail "the guest did not get to the end"; }

# ---- checks ----
errors=0
lines() { grep "^$1:$2:" "$work/console" | cut -d: -f3- || true; }
check() {  # check WHAT GOT WANT
    if [[ $2 == "$3" ]]; then say "ok: $1"; else say "WRONG: $1"; printf '  got:  %q\n  want: %q\n' "$2" "$3"; errors=$((errors + 1)); fi
}
check_match() {  # check_match WHAT GOT REGEX
    if [[ $2 =~ $3 ]]; then say "ok: $1"; else say "WRONG: $1"; printf '  got:  %q\n  want: /%s/\n' "$2" "$3"; errors=$((errors + 1)); fi
}

check "the kernel lists the port at 0x378" "$(lines proc base-addr)" $'888\t1912'
probe_out=$(lines probe out)
check "probing: status 0 at the end of the keys" "$(lines probe status)" 0
check_match "probing: start-up, calibration, echoed keys" "$probe_out" \
    $'^Using printer port at 0x0378\ndly = [1-9][0-9]* for 1ms\nHI 1$'
check "probing: nothing on standard error" "$(lines probe err)" ""
check "port check: the register translation holds" "$(lines check status)" 0
lines check out | sed 's/^/  /'
check "given port: status 0" "$(lines given status)" 0
check_match "given port: start-up lines" "$(lines given out)" \
    $'^Using printer port at 0x0378\ndly = [1-9][0-9]* for 1ms\nHI 1$'
check "lp loaded, root: status 0" "$(lines lp_root status)" 0
check_match "lp loaded, root: falls back to direct port I/O" "$(lines lp_root out)" \
    $'^Using printer port at 0x0378\ndly = [1-9][0-9]* for 1ms\nHI 1$'
check "lp loaded, root: says why" "$(lines lp_root err)" \
    "Note: using direct port I/O at 0x0378 beside the kernel's driver, since /dev/parport0 is held by another driver, usually the printer driver: unload it (modprobe -r lp)."
check "lp loaded, user: status 1" "$(lines lp_user status)" 1
check "lp loaded, user: the closing lines" "$(lines lp_user out)" $'Printer port not found.\nProgram terminated.'
check "lp loaded, user: what was tried and the fixes" "$(lines lp_user err)" \
"Tried the printer port at 0x0378:
  ppdev: /dev/parport0 is held by another driver, usually the printer driver: unload it (modprobe -r lp)
  direct I/O: ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO
Tried the printer ports at 0x0278 and 0x03BC:
  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 at 0x0378)
  direct I/O: ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO"

nobody_ids="Uid: 65534 65534 65534 65534 Gid: 65534 65534 65534 65534 Groups: 65534 "
no_caps="CapInh: 0000000000000000 CapPrm: 0000000000000000 CapEff: 0000000000000000 CapAmb: 0000000000000000 "
running=$'^Using printer port at 0x0378\ndly = [1-9][0-9]* for 1ms\nHI 1$'
held_note="Note: using direct port I/O at 0x0378 beside the kernel's driver, since /dev/parport0 is held by another driver, usually the printer driver: unload it (modprobe -r lp)."
check "set-user-ID root, ppdev: all ids are the user's" "$(lines suid_ppdev ids)" "$nobody_ids"
check "set-user-ID root, ppdev: no capability left" "$(lines suid_ppdev caps)" "$no_caps"
check_match "set-user-ID root, ppdev: closed standard error is /dev/null" "$(lines suid_ppdev fd2)" '^/dev/null '
say "descriptor 2 of suid_ppdev: $(lines suid_ppdev fd2)"
check_match "set-user-ID root, ppdev: the port's descriptor is above 2" "$(lines suid_ppdev portfd)" '^([3-9]|[1-9][0-9]+)$'
check_match "set-user-ID root, ppdev: the port works after the drop" "$(lines suid_ppdev out)" "$running"
check "set-user-ID root: all ids are the user's once the port is reached" "$(lines suid ids)" "$nobody_ids"
check "set-user-ID root: no capability left" "$(lines suid caps)" "$no_caps"
check_match "set-user-ID root: direct port I/O goes on after the drop" "$(lines suid out)" "$running"
check "set-user-ID root: says why direct port I/O" "$(lines suid err)" "$held_note"
check "file capability: set in the guest" "$(lines fcap set)" ok
check "file capability: without a drop, CAP_SYS_RAWIO is held" "$(lines fcap kept)" \
    "CapPrm: 0000000000020000 CapEff: 0000000000020000 "
check "file capability: the ids stay the user's" "$(lines fcap ids)" "$nobody_ids"
check "file capability: every capability dropped once the port is reached" "$(lines fcap caps)" "$no_caps"
check_match "file capability: direct port I/O goes on after the drop" "$(lines fcap out)" "$running"
check "file capability: reached by direct I/O, which needs the capability" "$(lines fcap err)" "$held_note"
for name in suid_ppdev suid fcap; do
    printf 'qemu test: /proc status of %s: %s| %s\n' "$name" "$(lines $name ids)" "$(lines $name caps)"
done

if ((errors > 0)); then
    say "console of the guest:"
    sed 's/^/  | /' "$work/console"
    fail "$errors check(s) failed"
fi
say "passed"
