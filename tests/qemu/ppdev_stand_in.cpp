// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into qemu-system-x86_64 (LD_PRELOAD): puts the timed device
// model behind QEMU's parallel port. Started with
//   -chardev parallel,path=MARKER,id=p0 -device isa-parallel,chardev=p0
// QEMU opens MARKER (any plain file) and turns the guest's register
// accesses into ppdev ioctls on it; this library answers those ioctls for
// the descriptor of MARKER and passes every other call on. QEMU issues an
// ioctl only for a write that changes a register, so the model sees levels
// in time, as a real device does.
//
// Environment:
//   LPTERM_QEMU_PORT     the marker file's path
//   LPTERM_QEMU_RECORD   where the model writes what it saw
//   LPTERM_QEMU_FAULTS   block faults (tests/qemu/timed_device.h)
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "tests/qemu/timed_device.h"

namespace {
std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct StandIn {
    std::mutex lock;
    int fd = -1;  // QEMU's descriptor of the marker
    std::FILE* record = nullptr;
    std::unique_ptr<TimedDevice> device;
};

// Never destroyed: QEMU's last close may come after static destructors.
StandIn& stand_in()
{
    static auto* s = new StandIn;
    return *s;
}

// The mode argument of open, there only when flags create a file.
#define TAKE_MODE(flags, mode)                    \
    mode_t mode = 0;                              \
    if (((flags) & (O_CREAT | O_TMPFILE)) != 0) { \
        va_list ap;                               \
        va_start(ap, flags);                      \
        mode = va_arg(ap, mode_t);                \
        va_end(ap);                               \
    }

template <typename Fn>
Fn real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool is_marker(const char* path)
{
    const char* marker = std::getenv("LPTERM_QEMU_PORT");
    return path != nullptr && marker != nullptr && std::strcmp(path, marker) == 0;
}

// The device comes to life when QEMU opens the marker.
int opened(const char* path, int fd)
{
    if (fd < 0 || !is_marker(path))
        return fd;
    StandIn& s = stand_in();
    std::lock_guard<std::mutex> hold(s.lock);
    std::vector<BlockFault> faults;
    const char* fault_text = std::getenv("LPTERM_QEMU_FAULTS");
    if (fault_text != nullptr && !parse_block_faults(fault_text, faults))
        std::fprintf(stderr, "ppdev stand-in: bad LPTERM_QEMU_FAULTS: %s\n", fault_text);
    const char* record = std::getenv("LPTERM_QEMU_RECORD");
    if (s.record == nullptr && record != nullptr)
        s.record = std::fopen(record, "w");
    if (!s.device)
        s.device = std::make_unique<TimedDevice>(s.record, std::move(faults));
    s.fd = fd;
    return fd;
}

void finish(StandIn& s)
{
    if (s.device)
        s.device->finish(now_ns());
    if (s.record != nullptr)
        std::fflush(s.record);
}

int answer(StandIn& s, unsigned long request, void* arg)
{
    TimedDevice& d = *s.device;
    const std::int64_t t = now_ns();
    auto* byte = static_cast<unsigned char*>(arg);
    switch (request) {
    case PPCLAIM:
    case PPEXCL:
    case PPYIELD:
    case PPSETMODE:
    case PPSETPHASE:
    case PPNEGOT: return 0;
    case PPRELEASE: finish(s); return 0;
    case PPWDATA: d.write_data(*byte, t); return 0;
    case PPRDATA: *byte = d.read_data(t); return 0;
    case PPWCONTROL: d.write_control(*byte, t); return 0;
    case PPRCONTROL: *byte = d.read_control(); return 0;
    case PPRSTATUS:
        *byte = 0xD8;  // not busy, acknowledge and error high, selected
        return 0;
    case PPDATADIR: d.set_direction(*static_cast<int*>(arg) != 0, t); return 0;
    default: errno = ENOTTY; return -1;
    }
}

__attribute__((destructor)) void at_exit()
{
    StandIn& s = stand_in();
    std::lock_guard<std::mutex> hold(s.lock);
    finish(s);
}
}  // namespace

extern "C" {
int open(const char* path, int flags, ...)
{
    TAKE_MODE(flags, mode)
    static auto next = real<int (*)(const char*, int, ...)>("open");
    return opened(path, next(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    TAKE_MODE(flags, mode)
    static auto next = real<int (*)(const char*, int, ...)>("open64");
    return opened(path, next(path, flags, mode));
}

int __open_2(const char* path, int flags)
{
    static auto next = real<int (*)(const char*, int)>("__open_2");
    return opened(path, next(path, flags));
}

int __open64_2(const char* path, int flags)
{
    static auto next = real<int (*)(const char*, int)>("__open64_2");
    return opened(path, next(path, flags));
}

int openat(int dir, const char* path, int flags, ...)
{
    TAKE_MODE(flags, mode)
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    return opened(path, next(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...)
{
    TAKE_MODE(flags, mode)
    static auto next = real<int (*)(int, const char*, int, ...)>("openat64");
    return opened(path, next(dir, path, flags, mode));
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    StandIn& s = stand_in();
    if (fd >= 0 && fd == s.fd) {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.device)
            return answer(s, request, arg);
    }
    static auto next = real<int (*)(int, unsigned long, ...)>("ioctl");
    return next(fd, request, arg);
}

int close(int fd)
{
    StandIn& s = stand_in();
    if (fd >= 0 && fd == s.fd) {
        std::lock_guard<std::mutex> hold(s.lock);
        finish(s);
        s.fd = -1;
    }
    static auto next = real<int (*)(int)>("close");
    return next(fd);
}
}
