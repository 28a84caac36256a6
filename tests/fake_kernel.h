// SPDX-License-Identifier: GPL-2.0-or-later
// A fake Linux kernel behind the system call seams (SysCalls), behaving as the parport
// drivers do: parallel port hardware at fixed bases, the ports parport_pc
// lists under /proc/sys/dev/parport, their /dev/parportN nodes (ppdev) and
// ioperm. What it models:
// - open: ENOENT without a node, EACCES without permission;
// - PPEXCL, then PPCLAIM: ENXIO on an exclusive claim of a port another
//   driver (lp) holds; every other ioctl before a claim is EINVAL;
// - the claim leaves an ECP port in byte mode (ECR 0x34) and the lines
//   forward;
// - PPWCONTROL keeps only the low four bits, and its bit 5 can set the
//   reverse direction but never clears it; PPDATADIR sets the direction;
// - in reverse the data lines read what the device drives (0xFF: nothing);
// - inb/outb on a port without ioperm's grant fail the test (a real process
//   would die); giving a grant back needs no privilege;
// - stat of /dev/parportN: ppdev's character device (major 99, minor N),
//   mode 0660 and group lp (7); a few other files (`files`: /etc/passwd,
//   /dev/watchdog, root's /root/secret); `links` are symbolic links,
//   followed by open and stat, and a link in `relinked` points to its new
//   target once it has been followed (a name swapped between two looks);
//   access() follows `accessible`, and `hidden` paths lie in a folder the
//   real user cannot search, which only a file-system identity of root
//   (the effective one unless set_fs_ids changed it) may look into;
// - open_path: an O_PATH descriptor of what the name resolves to; open of
//   /proc/self/fd/N opens that file again (none without `proc_fds`);
// - the drivers and programs registered on a port (`holders`, and ppdevN
//   while a descriptor has claimed it) as folders of
//   /proc/sys/dev/parport/parportN/devices;
// - lock_file: an exclusive lock per path, EWOULDBLOCK while another
//   process (`locked_elsewhere`) or another descriptor holds it;
// - the kernel's release and modules, where a test gives them
//   (`proc_override`, `folders`): none by default, so that whether this
//   kernel has parport drivers cannot be told;
// - descriptors are numbered lowest free first, opened close-on-exec; 0 to
//   2 are open unless listed in std_closed; /dev/null opens when dev_null
//   is set;
// - capabilities as the kernel keeps them: capset cannot raise the permitted
//   set nor put in the effective set what is not permitted, and the ambient
//   set stays within permitted and inheritable; leaving uid 0 for good
//   clears permitted, effective and ambient, as without keep-caps.
// Every call is logged as text so tests can check the order of calls.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/sys_calls.h"
#include "platform/sim/virtual_clock.h"

struct FakeParport {
    std::uint16_t base = 0x378;
    std::uint16_t base_hi = 0x778;  // 0: no upper range
    int number = 0;                 // N of parportN; -1: no driver knows the port
    bool node = true;               // /dev/parportN exists (ppdev loaded)
    bool accessible = true;         // else EACCES on open
    bool held = false;              // another driver (lp) is registered on it
    bool hardware = true;           // registers answer at base
    std::string modes = "PCSPP,TRISTATE,COMPAT,ECP";

    // The hardware.
    std::uint8_t data = 0;
    std::uint8_t ctrl = 0x0C;  // low four bits
    bool reverse = false;
    std::uint8_t ecr = 0x15;
    std::uint8_t device_lines = 0xFF;  // what the device drives in reverse
    bool claimed = false;
    std::vector<std::string> holders = {};  // registered on it, by name (none: the kernel names none)
};

class FakeKernel : public SysCalls {
public:
    explicit FakeKernel(VirtualClock* c = nullptr) : clock(c) {}

    VirtualClock* clock;  // advanced 1 us per port access, when given
    std::vector<FakeParport> ports;
    bool proc_dir = true;  // /proc/sys/dev/parport exists
    int ioperm_result = -ENOSYS;
    std::vector<std::string> log;
    std::set<std::uint16_t> granted;  // ports ioperm granted

    // The next ioctl with this request fails with this errno.
    unsigned long fail_request = 0;
    int fail_errno = EIO;

    uid_t ruid = 1000, euid = 1000, suid = 1000;
    gid_t rgid = 1000, egid = 1000, sgid = 1000;
    int setresuid_result = 0;
    bool setresuid_keeps_saved = false;  // a kernel that ignores the saved id
    bool setresgid_keeps_saved = false;  // the same for the group id

    // Capability sets, one bit per capability.
    struct Caps {
        std::uint64_t permitted = 0, effective = 0, inheritable = 0, ambient = 0;
        bool operator==(const Caps&) const = default;
    };
    Caps caps;
    bool ambient_supported = true;  // else PR_CAP_AMBIENT is EINVAL
    int prctl_result = 0;
    int capset_result = 0;
    bool capset_ignored = false;  // claims success, changes nothing

    bool secure = false;       // AT_SECURE
    std::set<int> std_closed;  // of 0, 1 and 2
    bool dev_null = true;
    std::optional<unsigned long> refuse_ioperm_at;  // EPERM for a grant from here

    std::map<std::string, std::string> links;     // symbolic links: path -> target
    std::map<std::string, std::string> relinked;  // a link's target once it was followed
    std::map<std::string, NodeInfo> files = {
        {"/etc/passwd", NodeInfo{.regular = true, .mode = 0644}},
        {"/dev/watchdog", NodeInfo{.char_device = true, .major = 10, .minor = 130, .mode = 0600}},
        {"/root/secret", NodeInfo{.regular = true, .mode = 0600}},
    };
    std::vector<std::string> opened_files;  // files of `files` opened read or write
    bool proc_fds = true;                   // /proc/self/fd is there
    std::optional<uid_t> fsuid_set;         // set_fs_ids's, until the effective id changes
    std::optional<gid_t> fsgid_set;
    int set_fs_ids_result = 0;
    std::set<std::string> hidden;            // in a folder the real user cannot search
    std::vector<gid_t> supplementary;        // the process's groups
    std::set<std::string> locked_elsewhere;  // lock files another process holds
    int lock_result = 0;                     // else lock_file fails so
    std::set<std::string> locked;            // lock files held through a descriptor

    FakeParport& add(FakeParport p)
    {
        ports.push_back(p);
        return ports.back();
    }
    FakeParport* at(std::uint16_t base)
    {
        for (auto& p : ports)
            if (p.base == base)
                return &p;
        return nullptr;
    }
    std::size_t open_fds() const { return fds_.size(); }

    // What descriptor `fd` holds: "closed", "std", "/dev/null" or the port's device.
    std::string fd_holds(int fd) const
    {
        auto it = fds_.find(fd);
        if (it == fds_.end())
            return fd <= 2 && !std_closed.count(fd) ? "std" : "closed";
        if (it->second.port == kNull)
            return "/dev/null";
        if (it->second.port == kLock)
            return "lock " + it->second.lock;
        if (it->second.path_only)
            return "path";
        if (it->second.port == kFile)
            return it->second.file;
        return "/dev/parport" + std::to_string(ports[it->second.port].number);
    }
    bool close_on_exec(int fd) const { return fds_.at(fd).cloexec; }

    int open(const char* given, int flags) override
    {
        log.push_back(std::string("open ") + given);
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        const std::string given_path = given;
        if (given_path.rfind("/proc/self/fd/", 0) == 0)
            return open_again(std::stoi(given_path.substr(14)));
        const std::string path = resolved(given);
        if (path == "/dev/null")
            return dev_null ? new_fd(kNull) : -ENOENT;
        if (hidden.count(path) && fs_uid() != 0)
            return -EACCES;
        if (files.count(path)) {
            opened_files.push_back(path);
            return new_fd(kFile, path);
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const FakeParport& p = ports[i];
            if (p.number < 0 || path != "/dev/parport" + std::to_string(p.number) || !p.node)
                continue;
            if (!p.accessible)
                return -EACCES;
            return new_fd(i);
        }
        return -ENOENT;
    }

    int open_path(const char* given) override
    {
        log.push_back(std::string("open_path ") + given + " as " + std::to_string(fs_uid()));
        const std::string path = resolved(given);
        if (hidden.count(path) && fs_uid() != 0)
            return -EACCES;
        if (path == "/dev/null")
            return dev_null ? new_fd(kNull, "", true) : -ENOENT;
        if (files.count(path))
            return new_fd(kFile, path, true);
        for (std::size_t i = 0; i < ports.size(); ++i)
            if (ports[i].number >= 0 && ports[i].node && path == "/dev/parport" + std::to_string(ports[i].number))
                return new_fd(i, "", true);
        return -ENOENT;
    }

    int set_fs_ids(uid_t uid, gid_t gid) override
    {
        log.push_back("set_fs_ids " + std::to_string(uid));
        if (set_fs_ids_result != 0)
            return set_fs_ids_result;
        // Only root, or an id the process has, may be taken.
        if (euid != 0 && uid != ruid && uid != euid && uid != suid)
            return -EPERM;
        fsuid_set = uid;
        fsgid_set = gid;
        return 0;
    }
    uid_t fs_uid() const { return fsuid_set ? *fsuid_set : euid; }

    int stat_node(const char* given, NodeInfo& node) override
    {
        log.push_back(std::string("stat ") + given);
        const std::string path = resolved(given);
        if (path == "/dev/null" && dev_null) {
            node = NodeInfo{.char_device = true, .major = 1, .minor = 3, .mode = 0666};
            return 0;
        }
        if (files.count(path)) {
            node = files.at(path);
            return 0;
        }
        for (const FakeParport& p : ports) {
            if (p.number >= 0 && p.node && path == "/dev/parport" + std::to_string(p.number)) {
                node = port_node(p);
                return 0;
            }
        }
        return -ENOENT;
    }

    int fstat_node(int fd, NodeInfo& node) override
    {
        auto it = fds_.find(fd);
        if (it == fds_.end())
            return -EBADF;
        if (it->second.port == kFile)
            node = files.at(it->second.file);
        else if (it->second.port == kNull || it->second.port == kLock)
            node = NodeInfo{.char_device = it->second.port == kNull, .major = 1, .minor = 3};
        else
            node = port_node(ports[it->second.port]);
        return 0;
    }

    int access(const char* given, int mode) override
    {
        const std::string path = resolved(given);
        if (hidden.count(path))
            return -EACCES;
        if (mode == F_OK) {
            NodeInfo ignored;
            return stat_node(given, ignored);
        }
        for (const FakeParport& p : ports)
            if (p.number >= 0 && p.node && path == "/dev/parport" + std::to_string(p.number))
                return p.accessible ? 0 : -EACCES;
        return -ENOENT;
    }

    std::vector<gid_t> groups() override { return supplementary; }
    std::string group_name(gid_t gid) override { return gid == 7 ? "lp" : ""; }

    int lock_file(const char* path) override
    {
        log.push_back(std::string("lock ") + path);
        if (lock_result != 0)
            return lock_result;
        if (locked_elsewhere.count(path) || locked.count(path))
            return -EWOULDBLOCK;
        const int fd = new_fd(kLock);
        fds_[fd].lock = path;
        locked.insert(path);
        return fd;
    }

    int fcntl(int fd, int cmd, int arg) override
    {
        log.push_back("fcntl " + std::to_string(fd) + (cmd == F_GETFD ? " F_GETFD" : " F_SETFD"));
        EXPECT_TRUE(cmd == F_GETFD || cmd == F_SETFD);
        if (fd_holds(fd) == "closed")
            return -EBADF;
        auto it = fds_.find(fd);
        if (cmd == F_GETFD)
            return it != fds_.end() && it->second.cloexec ? FD_CLOEXEC : 0;
        if (it != fds_.end())
            it->second.cloexec = (arg & FD_CLOEXEC) != 0;
        return 0;
    }

    int close(int fd) override
    {
        log.push_back("close");
        auto it = fds_.find(fd);
        if (it == fds_.end())
            return -EBADF;
        if (it->second.claimed)
            ports[it->second.port].claimed = false;
        locked.erase(it->second.lock);
        fds_.erase(it);
        return 0;
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        tick();
        log.push_back(ioctl_text(request, arg));
        auto it = fds_.find(fd);
        if (it == fds_.end())
            return -EBADF;
        if (request == fail_request) {
            fail_request = 0;
            return -fail_errno;
        }
        Fd& f = it->second;
        if (f.path_only)
            return -EBADF;
        if (f.port == kNull || f.port == kLock || f.port == kFile)
            return -ENOTTY;
        FakeParport& p = ports[f.port];
        if (request == PPEXCL) {
            if (f.claimed)
                return -EINVAL;
            f.excl = true;
            return 0;
        }
        if (request == PPCLAIM) {
            if (f.claimed)
                return -EINVAL;
            if (p.held || p.claimed)
                return f.excl ? -ENXIO : -EBUSY;  // a shared claim would block; never used
            f.claimed = p.claimed = true;
            p.ctrl = 0x0C;
            p.reverse = false;
            if (p.base_hi != 0)
                p.ecr = 0x34;
            return 0;
        }
        if (!f.claimed)
            return -EINVAL;
        auto byte = static_cast<std::uint8_t*>(arg);
        switch (request) {
        case PPWDATA: p.data = *byte; return 0;
        case PPRDATA: *byte = !p.hardware ? 0xFF : p.reverse ? p.device_lines : p.data; return 0;
        case PPWCONTROL:
            if (*byte & 0x20)
                p.reverse = true;
            p.ctrl = *byte & 0x0F;
            return 0;
        case PPRCONTROL: *byte = p.ctrl; return 0;
        case PPRSTATUS: *byte = 0x78; return 0;
        case PPDATADIR: p.reverse = *static_cast<int*>(arg) != 0; return 0;
        case PPRELEASE: f.claimed = p.claimed = false; return 0;
        default: return -ENOTTY;
        }
    }

    int ioperm(unsigned long from, unsigned long count, int on) override
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "ioperm 0x%lX %lu %d", from, count, on);
        log.push_back(buf);
        if (!on) {
            for (unsigned long a = from; a < from + count; ++a)
                granted.erase(static_cast<std::uint16_t>(a));
            return 0;
        }
        if (ioperm_result != 0)
            return ioperm_result;
        if (refuse_ioperm_at == from)
            return -EPERM;
        for (unsigned long a = from; a < from + count; ++a)
            granted.insert(static_cast<std::uint16_t>(a));
        return 0;
    }

    std::uint8_t inb(std::uint16_t port) override
    {
        tick();
        EXPECT_TRUE(granted.count(port)) << "inb without ioperm at " << port;
        FakeParport* p = owner(port);
        if (p == nullptr || !p->hardware)
            return 0xFF;
        if (port == p->base)
            return p->reverse ? p->device_lines : p->data;
        if (port == p->base + 2)
            return static_cast<std::uint8_t>(p->ctrl | (p->reverse ? 0x20 : 0));
        if (port == ecr_address(*p))
            return p->ecr;
        return 0x78;
    }

    void outb(std::uint8_t value, std::uint16_t port) override
    {
        tick();
        char buf[64];
        std::snprintf(buf, sizeof buf, "outb 0x%X 0x%02X", port, value);
        log.push_back(buf);
        EXPECT_TRUE(granted.count(port)) << "outb without ioperm at " << port;
        FakeParport* p = owner(port);
        if (p == nullptr || !p->hardware)
            return;
        if (port == p->base)
            p->data = value;
        else if (port == p->base + 2) {
            p->ctrl = value & 0x0F;
            p->reverse = (value & 0x20) != 0;  // the hardware's own bit
        } else if (port == ecr_address(*p))
            p->ecr = value;
    }

    int read_text(const std::string& path, std::string& text) override
    {
        log.push_back("read " + path);
        text.clear();
        const auto files = proc_files();
        auto it = files.find(path);
        if (it == files.end())
            return -ENOENT;
        text = it->second;
        return 0;
    }

    int list_dir(const std::string& path, std::vector<std::string>& names) override
    {
        names.clear();
        if (path == "/proc/sys/dev/parport" && proc_dir) {
            names.push_back("default");
            for (const auto& p : ports)
                if (p.number >= 0)
                    names.push_back("parport" + std::to_string(p.number));
        } else if (const FakeParport* p = devices_dir_of(path)) {
            names.push_back("active");
            for (const std::string& h : p->holders)
                names.push_back(h);
            if (p->claimed)
                names.push_back("ppdev" + std::to_string(p->number));
        } else if (path == "/dev") {
            names.push_back("null");
            for (const auto& p : ports)
                if (p.number >= 0 && p.node)
                    names.push_back("parport" + std::to_string(p.number));
        } else if (folders.count(path) != 0) {
            names = folders.at(path);
        } else {
            return -ENOENT;
        }
        return 0;
    }

    uid_t getuid() override { return ruid; }
    uid_t geteuid() override { return euid; }
    gid_t getgid() override { return rgid; }
    gid_t getegid() override { return egid; }
    int setresuid(uid_t r, uid_t e, uid_t s) override
    {
        log.push_back("setresuid " + std::to_string(r));
        if (setresuid_result != 0)
            return setresuid_result;
        const bool had_root = ruid == 0 || euid == 0 || suid == 0;
        if (euid == 0 && e != 0)
            caps.effective = 0;
        if (had_root && r != 0 && e != 0 && s != 0)
            caps.permitted = caps.effective = caps.ambient = 0;
        ruid = r, euid = e;
        fsuid_set.reset();
        if (!setresuid_keeps_saved)
            suid = s;
        return 0;
    }
    int setresgid(gid_t r, gid_t e, gid_t s) override
    {
        log.push_back("setresgid " + std::to_string(r));
        rgid = r, egid = e;
        fsgid_set.reset();
        if (!setresgid_keeps_saved)
            sgid = s;
        return 0;
    }
    int getresuid(uid_t& r, uid_t& e, uid_t& s) override
    {
        r = ruid, e = euid, s = suid;
        return 0;
    }
    int getresgid(gid_t& r, gid_t& e, gid_t& s) override
    {
        r = rgid, e = egid, s = sgid;
        return 0;
    }

    bool secure_exec() override { return secure; }

    int capget(__user_cap_header_struct& header, __user_cap_data_struct data[2]) override
    {
        log.push_back("capget");
        if (const int r = check_header(header); r != 0)
            return r;
        for (int i = 0; i < 2; ++i) {
            data[i].permitted = word(caps.permitted, i);
            data[i].effective = word(caps.effective, i);
            data[i].inheritable = word(caps.inheritable, i);
        }
        return 0;
    }

    int capset(__user_cap_header_struct& header, const __user_cap_data_struct data[2]) override
    {
        Caps n = caps;
        n.permitted = join(data[0].permitted, data[1].permitted);
        n.effective = join(data[0].effective, data[1].effective);
        n.inheritable = join(data[0].inheritable, data[1].inheritable);
        char buf[80];
        std::snprintf(buf, sizeof buf, "capset %llX %llX %llX", static_cast<unsigned long long>(n.permitted),
                      static_cast<unsigned long long>(n.effective), static_cast<unsigned long long>(n.inheritable));
        log.push_back(buf);
        if (const int r = check_header(header); r != 0)
            return r;
        if (capset_result != 0)
            return capset_result;
        if ((n.permitted & ~caps.permitted) || (n.effective & ~n.permitted) ||
            (n.inheritable & ~(caps.inheritable | caps.permitted)))
            return -EPERM;
        if (!capset_ignored) {
            caps = n;
            caps.ambient &= caps.permitted & caps.inheritable;
        }
        return 0;
    }

    int prctl(int option, unsigned long arg2, unsigned long arg3) override
    {
        log.push_back("prctl " + std::to_string(option) + " " + std::to_string(arg2));
        EXPECT_EQ(option, PR_CAP_AMBIENT);
        EXPECT_EQ(arg2, static_cast<unsigned long>(PR_CAP_AMBIENT_CLEAR_ALL));
        EXPECT_EQ(arg3, 0u);
        if (!ambient_supported)
            return -EINVAL;
        if (prctl_result != 0)
            return prctl_result;
        caps.ambient = 0;
        return 0;
    }

    // Extra /proc text to replace or add, by path (malformed files), and
    // other small text files (/lib/modules/RELEASE/modules.builtin).
    std::map<std::string, std::string> proc_override;
    // Other folders list_dir lists, by path (/lib/modules/RELEASE/...).
    std::map<std::string, std::vector<std::string>> folders;

private:
    static constexpr std::size_t kNull = static_cast<std::size_t>(-1);  // an Fd's port: /dev/null
    static constexpr std::size_t kLock = static_cast<std::size_t>(-2);  // an Fd's port: a lock file
    static constexpr std::size_t kFile = static_cast<std::size_t>(-3);  // an Fd's port: one of `files`
    struct Fd {
        std::size_t port;
        bool excl = false;
        bool claimed = false;
        bool cloexec = false;
        std::string lock = {};
        std::string file = {};   // of kFile
        bool path_only = false;  // O_PATH
    };

    std::string resolved(const std::string& path)
    {
        auto it = links.find(path);
        if (it == links.end())
            return path;
        const std::string target = it->second;
        if (auto swap = relinked.find(path); swap != relinked.end())
            it->second = swap->second;
        return target;
    }

    // open of /proc/self/fd/N: the file that descriptor holds, again.
    int open_again(int fd)
    {
        auto it = fds_.find(fd);
        if (!proc_fds)
            return -ENOENT;
        if (it == fds_.end())
            return -ENOENT;
        const Fd f = it->second;
        if (f.port == kNull)
            return new_fd(kNull);
        if (f.port == kFile) {
            opened_files.push_back(f.file);
            return new_fd(kFile, f.file);
        }
        if (f.port == kLock)
            return -EACCES;
        if (!ports[f.port].accessible)
            return -EACCES;
        return new_fd(f.port);
    }

    static NodeInfo port_node(const FakeParport& p)
    {
        return NodeInfo{.char_device = true,
                        .major = 99,
                        .minor = static_cast<unsigned>(p.number),
                        .mode = 0660,
                        .gid = 7};
    }

    const FakeParport* devices_dir_of(const std::string& path) const
    {
        for (const FakeParport& p : ports)
            if (proc_dir && p.number >= 0 &&
                path == "/proc/sys/dev/parport/parport" + std::to_string(p.number) + "/devices")
                return &p;
        return nullptr;
    }

    int new_fd(std::size_t port, const std::string& file = {}, bool path_only = false)
    {
        int fd = 0;
        while (fd_holds(fd) != "closed")
            ++fd;
        // Close-on-exec, as the seam opens every file.
        fds_[fd] = Fd{.port = port, .cloexec = true, .file = file, .path_only = path_only};
        return fd;
    }

    // The program must ask for version 3, about itself.
    static int check_header(__user_cap_header_struct& header)
    {
        EXPECT_EQ(header.pid, 0);
        if (header.version != _LINUX_CAPABILITY_VERSION_3) {
            header.version = _LINUX_CAPABILITY_VERSION_3;
            return -EINVAL;
        }
        return 0;
    }
    static std::uint32_t word(std::uint64_t set, int i) { return static_cast<std::uint32_t>(set >> (32 * i)); }
    static std::uint64_t join(std::uint32_t low, std::uint32_t high) { return low | std::uint64_t{high} << 32; }

    static std::uint16_t ecr_address(const FakeParport& p)
    {
        return p.base_hi != 0 ? static_cast<std::uint16_t>(p.base_hi + 2) : 0;
    }

    FakeParport* owner(std::uint16_t port)
    {
        for (auto& p : ports)
            if (port == p.base || port == p.base + 1 || port == p.base + 2 ||
                (ecr_address(p) && port == ecr_address(p)))
                return &p;
        return nullptr;
    }

    std::map<std::string, std::string> proc_files() const
    {
        std::map<std::string, std::string> files;
        if (!proc_dir)
            return files;
        for (const auto& p : ports) {
            if (p.number < 0)
                continue;
            const std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(p.number);
            files[dir + "/base-addr"] = std::to_string(p.base) + "\t" + std::to_string(p.base_hi) + "\n";
            files[dir + "/modes"] = p.modes + "\n";
        }
        for (const auto& [path, text] : proc_override)
            files[path] = text;
        return files;
    }

    void tick()
    {
        if (clock != nullptr)
            clock->advance_us(1);
    }

    // The request's name, with the value of a write.
    static std::string ioctl_text(unsigned long request, void* arg)
    {
        char buf[16];
        if (request == PPWDATA || request == PPWCONTROL) {
            std::snprintf(buf, sizeof buf, " 0x%02X", *static_cast<std::uint8_t*>(arg));
            return ioctl_name(request) + buf;
        }
        if (request == PPDATADIR)
            return ioctl_name(request) + " " + std::to_string(*static_cast<int*>(arg));
        return ioctl_name(request);
    }

    static std::string ioctl_name(unsigned long request)
    {
        switch (request) {
        case PPEXCL: return "PPEXCL";
        case PPCLAIM: return "PPCLAIM";
        case PPRELEASE: return "PPRELEASE";
        case PPWDATA: return "PPWDATA";
        case PPRDATA: return "PPRDATA";
        case PPWCONTROL: return "PPWCONTROL";
        case PPRCONTROL: return "PPRCONTROL";
        case PPRSTATUS: return "PPRSTATUS";
        case PPDATADIR: return "PPDATADIR";
        case PPSETMODE: return "PPSETMODE";
        default: return "ioctl?";
        }
    }

    std::map<int, Fd> fds_;
};
