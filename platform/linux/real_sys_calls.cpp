// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/real_sys_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define LPTERM_HAVE_PORT_IO 1
#endif

namespace {
int result(int r) { return r < 0 ? -errno : r; }
}  // namespace

int RealSysCalls::open(const char* path, int flags) { return result(::open(path, flags | O_CLOEXEC)); }

int RealSysCalls::close(int fd) { return result(::close(fd)); }

int RealSysCalls::ioctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg) < 0 ? -errno : 0;
}

int RealSysCalls::fcntl(int fd, int cmd, int arg) { return result(::fcntl(fd, cmd, arg)); }

#ifdef LPTERM_HAVE_PORT_IO
int RealSysCalls::ioperm(unsigned long from, unsigned long count, int on) { return result(::ioperm(from, count, on)); }
std::uint8_t RealSysCalls::inb(std::uint16_t port) { return ::inb(port); }
void RealSysCalls::outb(std::uint8_t value, std::uint16_t port) { ::outb(value, port); }
#else
// No port instructions on this processor: direct I/O is never granted.
int RealSysCalls::ioperm(unsigned long, unsigned long, int) { return -ENOSYS; }
std::uint8_t RealSysCalls::inb(std::uint16_t) { return 0xFF; }
void RealSysCalls::outb(std::uint8_t, std::uint16_t) {}
#endif

bool RealSysCalls::read_text(const std::string& path, std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    text.clear();
    char buf[256];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::vector<std::string> RealSysCalls::list_dir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    return names;
}

uid_t RealSysCalls::getuid() { return ::getuid(); }
uid_t RealSysCalls::geteuid() { return ::geteuid(); }
gid_t RealSysCalls::getgid() { return ::getgid(); }
gid_t RealSysCalls::getegid() { return ::getegid(); }
int RealSysCalls::setresuid(uid_t r, uid_t e, uid_t s) { return result(::setresuid(r, e, s)); }
int RealSysCalls::setresgid(gid_t r, gid_t e, gid_t s) { return result(::setresgid(r, e, s)); }
int RealSysCalls::getresuid(uid_t& r, uid_t& e, uid_t& s) { return result(::getresuid(&r, &e, &s)); }
int RealSysCalls::getresgid(gid_t& r, gid_t& e, gid_t& s) { return result(::getresgid(&r, &e, &s)); }

bool RealSysCalls::secure_exec() { return getauxval(AT_SECURE) != 0; }

// The C library has no wrappers for these two.
int RealSysCalls::capget(__user_cap_header_struct& header, __user_cap_data_struct data[2])
{
    return result(static_cast<int>(::syscall(SYS_capget, &header, data)));
}

int RealSysCalls::capset(__user_cap_header_struct& header, const __user_cap_data_struct data[2])
{
    return result(static_cast<int>(::syscall(SYS_capset, &header, data)));
}

int RealSysCalls::prctl(int option, unsigned long arg2, unsigned long arg3)
{
    return result(::prctl(option, arg2, arg3, 0UL, 0UL));
}
