// SPDX-License-Identifier: GPL-2.0-or-later
// A port through direct port I/O (x86): ioperm grants the three standard
// registers and the ECR, then every access is one inb or outb. This needs
// root or CAP_SYS_RAWIO and a kernel built with ioperm; once granted, the
// permission survives giving up root, and no access can fail. A port that is
// let go gives its grant back (which needs no privilege), so only the chosen
// port's registers stay reachable.
//
// Nothing else keeps two programs from driving one port this way, so the
// port is also locked for as long as it is held: an exclusive flock on a
// file named after its address (mode 0600) in a folder only root can write,
// /run/lpterm (the package's tmpfiles.d entry makes it at boot; a start as
// root makes it when it is missing). No other user can plant a file there
// to keep the port from the others. A second lpterm at that address is
// refused while the first runs.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/linux/port_calls.h"
#include "platform/port_registers.h"
#include "platform/unique_fd.h"

inline constexpr char kLockDir[] = "/run/lpterm";

// Whether ioperm reaches the three registers at `base`: it reaches the
// ports 0 to 0x3FF.
bool in_ioperm_range(std::uint16_t base);

// The lock file of the port at `base`: DIR/lpterm-0x0378.lock.
std::string port_lock_path(const std::string& dir, std::uint16_t base);

class DirectPort : public RecordedFailure {
public:
    // `ecr`: the ECR's address, or none when the port has none (its writes
    // are then dropped). The error carries the reason and its fix when
    // ioperm refuses or the port's lock in `lock_dir` cannot be had.
    static Result<std::unique_ptr<DirectPort>> open(PortCalls& port, std::uint16_t base,
                                                    std::optional<std::uint16_t> ecr, const std::string& lock_dir);

    ~DirectPort() override;
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    void out(Reg reg, std::uint8_t value) override;
    std::uint8_t in(Reg reg) override;

private:
    DirectPort(PortCalls& port, std::uint16_t base, std::optional<std::uint16_t> ecr, UniqueFd lock_fd)
        : port_(port), base_(base), ecr_(ecr), lock_fd_(std::move(lock_fd))
    {}
    std::optional<std::uint16_t> address(Reg reg) const;
    static void give_back(PortCalls& port, std::uint16_t base, std::optional<std::uint16_t> ecr);

    PortCalls& port_;
    std::uint16_t base_;
    std::optional<std::uint16_t> ecr_;
    UniqueFd lock_fd_;  // closed after the ports are given back
};
