// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/real_sys_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define LPTERM_HAVE_PORT_IO 1
#endif

namespace {
int result(int r) { return r < 0 ? -errno : r; }

// The numbers come from st_rdev, the device a node stands for, not st_dev, the disk it lies on.
// The mask drops the file type: 020660 becomes 0660.
void fill(const struct stat& st, NodeInfo& node)
{
    node.char_device = S_ISCHR(st.st_mode);
    node.regular = S_ISREG(st.st_mode);
    node.major = major(st.st_rdev);
    node.minor = minor(st.st_rdev);
    node.mode = st.st_mode & 07777;
    node.uid = st.st_uid;
    node.gid = st.st_gid;
}

// What lpterm makes for its locks is root's, group root included, when it
// runs as root (set-user-ID, a start by another user takes that user's
// group otherwise), with exactly `mode`, whatever the umask took away.
int made_as_root(int fd, mode_t mode)
{
    if (::geteuid() == 0 && ::fchown(fd, 0, 0) != 0)
        return -errno;
    return ::fchmod(fd, mode) == 0 ? 0 : -errno;
}

// The lock folder, made when missing; mkdir does not follow a link in
// its place, nor does the open after it. Only a folder its owner alone may
// write will do, and its owner must be root or the effective user.
int open_lock_dir(const std::string& dir)
{
    const bool made = ::mkdir(dir.c_str(), 0755) == 0;
    if (!made && errno != EEXIST)
        return -errno;
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return errno == ELOOP ? -ENOTDIR : -errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) ||
        (st.st_mode & 022) != 0)
        return -ENOTDIR;
    if (made)
        if (const int r = made_as_root(fd.get(), 0755); r != 0)
            return r;
    return fd.release();
}

// The lock file in that folder, opened without following a link and
// without blocking on a FIFO.
int open_lock_file(const char* path)
{
    const std::string full = path;
    const std::size_t slash = full.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    const int dir_fd = open_lock_dir(dir);
    if (dir_fd < 0)
        return dir_fd;
    const UniqueFd folder(dir_fd);
    UniqueFd fd(
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.valid())
        return -errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        if (const int r = made_as_root(fd.get(), 0600); r != 0)  // an older lock of this program's too
            return r;
    return fd.release();
}
}  // namespace

int RealSysCalls::close(int fd) { return result(::close(fd)); }

// ---- PortCalls ----

int RealSysCalls::ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg) < 0 ? -errno : 0; }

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

int RealSysCalls::lock_file(const char* path)
{
    const int opened = open_lock_file(path);
    if (opened < 0)
        return opened;
    UniqueFd fd(opened);
    struct stat st {};
    // O_NONBLOCK lets a FIFO open without waiting; it is turned away here with -EINVAL.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return -EINVAL;
    // Does not wait: when another open of the file holds the lock, the result is -EWOULDBLOCK and
    // the descriptor is closed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return -errno;
    return fd.release();
}

// ---- NodeCalls ----

int RealSysCalls::open(const char* path, int flags) { return result(::open(path, flags | O_CLOEXEC)); }

// O_PATH needs no permission on the file itself and does not run a device driver's open. Links are
// followed.
int RealSysCalls::open_path(const char* path) { return result(::open(path, O_PATH | O_CLOEXEC)); }

int RealSysCalls::fcntl(int fd, int cmd, int arg) { return result(::fcntl(fd, cmd, arg)); }

int RealSysCalls::stat_node(const char* path, NodeInfo& node)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return -errno;
    fill(st, node);
    return 0;
}

int RealSysCalls::fstat_node(int fd, NodeInfo& node)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -errno;
    fill(st, node);
    return 0;
}

// Judges by the real user and group, so a set-user-ID program learns what the person who started
// it may do.
int RealSysCalls::access(const char* path, int mode) { return result(::access(path, mode)); }

int RealSysCalls::read_text(const std::string& path, std::string& text)
{
    text.clear();
    // The "e" closes the descriptor on exec.
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr)
        return -errno;
    char buf[256];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    // fread returns 0 both at the end and on an error, so ferror decides. The code is saved before
    // fclose can change errno, and EIO stands in for an errno of 0, which would otherwise read as
    // success.
    const int rc = std::ferror(f) ? -(errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    // Part of a file is not handed out: on failure the text is empty.
    if (rc < 0)
        text.clear();
    return rc;
}

int RealSysCalls::list_dir(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    DIR* d = opendir(path.c_str());
    if (d == nullptr)
        return -errno;
    int rc = 0;
    for (;;) {
        errno = 0;  // readdir tells the end from a failure only by errno
        const dirent* e = readdir(d);
        if (e == nullptr) {
            // Saved before closedir, which may change errno. The names stay in the order the
            // folder yields them, unsorted.
            rc = errno != 0 ? -errno : 0;
            break;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    if (rc < 0)
        names.clear();
    return rc;
}

// ---- IdentityCalls ----

uid_t RealSysCalls::getuid() { return ::getuid(); }
uid_t RealSysCalls::geteuid() { return ::geteuid(); }
gid_t RealSysCalls::getgid() { return ::getgid(); }
gid_t RealSysCalls::getegid() { return ::getegid(); }
int RealSysCalls::setresuid(uid_t r, uid_t e, uid_t s) { return result(::setresuid(r, e, s)); }
int RealSysCalls::setresgid(gid_t r, gid_t e, gid_t s) { return result(::setresgid(r, e, s)); }
int RealSysCalls::getresuid(uid_t& r, uid_t& e, uid_t& s) { return result(::getresuid(&r, &e, &s)); }
int RealSysCalls::getresgid(gid_t& r, gid_t& e, gid_t& s) { return result(::getresgid(&r, &e, &s)); }

// setfsuid and setfsgid say nothing of a failure: each returns the identity
// before the call, so a second call tells what the first left.
int RealSysCalls::set_fs_ids(uid_t uid, gid_t gid)
{
    ::setfsgid(gid);
    ::setfsuid(uid);
    // Setting the same ids again changes nothing and returns those now in force. If the first
    // setfsuid was refused, the old uid comes back and the result is -EPERM. Nothing is rolled
    // back then, so one of the two ids may have changed.
    const bool took = static_cast<uid_t>(::setfsuid(uid)) == uid && static_cast<gid_t>(::setfsgid(gid)) == gid;
    return took ? 0 : -EPERM;
}

std::vector<gid_t> RealSysCalls::groups()
{
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> list(n > 0 ? static_cast<std::size_t>(n) : 0);
    // A count of 0 would make getgroups report the number again and fill nothing, so an empty list
    // skips the call. If groups were added between the calls, the second fails and the list comes
    // back empty.
    const int got = list.empty() ? 0 : ::getgroups(n, list.data());
    list.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return list;
}

std::string RealSysCalls::group_name(gid_t gid)
{
    // The strings in `g` point into this buffer, so the name is copied out on return. An entry too
    // large for it gives an empty name, just as an unknown group does.
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &g, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return {};
    return found->gr_name;
}

// The kernel sets this value at exec, so the answer stays the same after the privileges are
// dropped.
bool RealSysCalls::secure_exec() { return getauxval(AT_SECURE) != 0; }

// ---- CapabilityCalls ----

// The C library has no wrappers for these two.
int RealSysCalls::capget(__user_cap_header_struct& header, __user_cap_data_struct data[2])
{
    // Version 3 of the header splits 64 capability bits over two 32-bit elements, so `data` must
    // have both.
    return result(static_cast<int>(::syscall(SYS_capget, &header, data)));
}

int RealSysCalls::capset(__user_cap_header_struct& header, const __user_cap_data_struct data[2])
{
    return result(static_cast<int>(::syscall(SYS_capset, &header, data)));
}

int RealSysCalls::prctl(int option, unsigned long arg2, unsigned long arg3)
{
    // The unused arguments are passed as zero because PR_CAP_AMBIENT answers EINVAL otherwise,
    // which drop_capabilities() would take for a kernel without ambient capabilities. The UL gives
    // them the full width a variadic call needs.
    return result(::prctl(option, arg2, arg3, 0UL, 0UL));
}
