// SPDX-License-Identifier: GPL-2.0-or-later
// The system call seams of the running kernel, all in one object.
#pragma once
#include "platform/linux/sys_calls.h"

// Carries out port, node, identity and capability requests on the running kernel, so one object
// can be passed wherever a single seam is wanted. Calls that can fail mostly return a negative
// errno value; the group lookups give an empty result instead. No state is kept between calls, so
// descriptors returned here are the caller's to close, through close() or a UniqueFd.
class RealSysCalls : public SysCalls {
public:
    int close(int fd) override;

    // PortCalls
    int ioctl(int fd, unsigned long request, void* arg) override;
    int ioperm(unsigned long from, unsigned long count, int on) override;
    std::uint8_t inb(std::uint16_t port) override;
    void outb(std::uint8_t value, std::uint16_t port) override;
    // The lock lasts as long as the returned descriptor stays open, so the caller keeps it while
    // using the port.
    int lock_file(const char* path) override;

    // NodeCalls
    int open(const char* path, int flags) override;
    int open_path(const char* path) override;
    int fcntl(int fd, int cmd, int arg) override;
    int stat_node(const char* path, NodeInfo& node) override;
    int fstat_node(int fd, NodeInfo& node) override;
    int access(const char* path, int mode) override;
    // `text` is replaced, not appended to.
    int read_text(const std::string& path, std::string& text) override;
    int list_dir(const std::string& path, std::vector<std::string>& names) override;

    // IdentityCalls
    uid_t getuid() override;
    uid_t geteuid() override;
    gid_t getgid() override;
    gid_t getegid() override;
    int setresuid(uid_t r, uid_t e, uid_t s) override;
    int setresgid(gid_t r, gid_t e, gid_t s) override;
    int getresuid(uid_t& r, uid_t& e, uid_t& s) override;
    int getresgid(gid_t& r, gid_t& e, gid_t& s) override;
    int set_fs_ids(uid_t uid, gid_t gid) override;
    std::vector<gid_t> groups() override;
    std::string group_name(gid_t gid) override;
    bool secure_exec() override;

    // CapabilityCalls
    int capget(__user_cap_header_struct& header, __user_cap_data_struct data[2]) override;
    int capset(__user_cap_header_struct& header, const __user_cap_data_struct data[2]) override;
    int prctl(int option, unsigned long arg2, unsigned long arg3) override;
};
