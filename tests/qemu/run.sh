#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Integration test against the kernel's own parallel port drivers: boots a
# throw-away QEMU guest (TCG, no KVM needed) twice and runs lpterm there with
# keys from a file.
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
#   6. two lpterms on the port through direct I/O: the lock refuses the second.
#
# A PCI card's port, QEMU's ISA port moved to 0xDC00 (parport_pc io=0xdc00):
#   7. without ppdev: the given port and probing say it is reachable only
#      through ppdev;
#   8. with ppdev: the argument (dc00, 0xDC00; dc04 still refused), probing
#      after the three classic addresses, port_check, --device with the node
#      and a link to it, --device=/dev/null, --list.
#
#   tests/qemu/run.sh BUILD_DIR      (BUILD_DIR holds lpterm, lpterm_port_check
#                                     and lpterm_set_file_cap)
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
mkdir -p /run/lock
chmod 1777 /run/lock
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

# Set-user-ID root over ppdev (/dev/parport0 is root's alone), standard
# error closed.
cp /bin/lpterm /bin/lpterm-suid
chmod 4755 /bin/lpterm-suid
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

# Set-user-ID root, started by nobody: ioperm as root, then the drop; the
# keys are typed after it, and the process is looked at while it waits.
observe suid /bin/lpterm-suid
# ioperm with CAP_SYS_RAWIO, then every capability dropped.
observe fcap /cap/lpterm-cap

# Two lpterms on one port through direct I/O: the second is refused.
rm -f /tmp/first
(sleep 60 | /bin/lpterm 378 >/tmp/first 2>&1) &
i=0
while ! grep -q 'dly' /tmp/first 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
run second /bin/lpterm 378
echo "lock:file:$(ls /run/lock)"
kill $(pidof lpterm)
echo "guest:done"
poweroff -f
INIT
chmod 755 "$root/init"

# boot NAME MODE QEMU_ARGS...: the guest once, its console in $work/console-NAME.
boot() {
    local name=$1 mode=$2 start=$SECONDS
    shift 2
    echo "$mode" >"$root/test/mode"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initrd"
    say "booting $kver under QEMU ($name)"
    timeout 180 qemu-system-x86_64 -machine pc -accel tcg -cpu max -m 256 -nodefaults -no-reboot \
        -display none -serial stdio -monitor none "$@" \
        -kernel "$vmlinux" -initrd "$work/initrd" \
        -append "console=ttyS0 loglevel=1 panic=-1 rdinit=/init" </dev/null | tr -d '\r' >"$work/console-$name" ||
        { tail -20 "$work/console-$name"; fail "the guest did not finish (QEMU status $?)"; }
    say "guest ran for $((SECONDS - start)) s"
    grep -q '^guest:done' "$work/console-$name" ||
        { tail -30 "$work/console-$name"; fail "the guest did not get to the end"; }
}

boot onboard onboard -parallel null
# A card's port: QEMU's ISA port moved to 0xDC00, where PCI cards' ports lie.
boot card card -chardev null,id=p -device isa-parallel,chardev=p,iobase=0xdc00,irq=7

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
check "file capability: the ids stay the user's" "$(lines fcap ids)" "$nobody_ids"
check "file capability: every capability dropped once the port is reached" "$(lines fcap caps)" "$no_caps"
check_match "file capability: direct port I/O goes on after the drop" "$(lines fcap out)" "$running"
check "file capability: nothing on standard error" "$(lines fcap err)" ""
for name in suid_ppdev suid fcap; do
    printf 'qemu test: /proc status of %s: %s| %s\n' "$name" "$(lines $name ids)" "$(lines $name caps)"
done
check "two lpterms by direct I/O: the second ends with status 1" "$(lines second status)" 1
check "two lpterms by direct I/O: the second is refused by the lock" "$(lines second out)" \
"*** Cannot reach the printer port at 0x0378: ppdev: no /dev/parport*: load the parport_pc and ppdev modules (modprobe parport_pc; modprobe ppdev); direct I/O: the port at 0x0378 is in use by another lpterm (it holds /run/lock/lpterm-0x0378.lock): end that one first
Program terminated."
check_match "two lpterms by direct I/O: the lock file" "$(lines lock file)" 'lpterm-0x0378\.lock'
onboard_errors=$errors

say "-- a card's port at 0xDC00"
guest=card
say "the kernel lists: $(lines proc base-addr | tr '\t' ' ') modes $(lines proc modes)"
check "the kernel lists the port at 0xDC00" "$(lines proc base-addr | cut -f1)" 56320
ppdev_only="direct I/O: 0xDC00 lies above 0x3FF, where direct I/O does not reach: this port is reachable only through ppdev (modprobe parport_pc ppdev; adduser \$USER lp, then log in again)"
no_node="ppdev: /dev/parport0 does not exist: load the ppdev module (modprobe ppdev)"
check "without ppdev, given: status 1" "$(lines noppdev_given status)" 1
check "without ppdev, given: names ppdev as the only way" "$(lines noppdev_given out)" \
"*** Cannot reach the printer port at 0xDC00: $no_node; $ppdev_only
Program terminated."
check "without ppdev, probing: status 1" "$(lines noppdev_probe status)" 1
check "without ppdev, probing: what was tried, the card last" "$(lines noppdev_probe err)" \
"Tried the printer ports at 0x0378, 0x0278 and 0x03BC:
  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 at 0xDC00)
  direct I/O: reached, but the data register does not read back what is written
Tried the printer port at 0xDC00:
  $no_node
  $ppdev_only"
started given 0xDC00
started given_0x 0xDC00
check "an address the kernel does not list: refused as ever" "$(lines bogus out)" \
    $'*** Stubbornly refusing bogus argument \'dc04\' as a lpt address.\nProgram terminated.'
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

if ((errors > 0)); then
    for guest in onboard card; do
        say "console of the $guest guest:"
        sed 's/^/  | /' "$work/console-$guest"
    done
    fail "$errors check(s) failed"
fi
say "passed"
