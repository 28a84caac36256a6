// SPDX-License-Identifier: GPL-2.0-or-later
// A port through direct port I/O (x86): ioperm grants the three standard
// registers and the ECR, then every access is one inb or outb. This needs
// root or CAP_SYS_RAWIO and a kernel built with ioperm; once granted, the
// permission survives giving up root, and no access can fail. A port that is
// let go gives its grant back (which needs no privilege), so only the chosen
// port's registers stay reachable.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/port_backend.h"
#include "platform/linux/sys_calls.h"

class DirectPort : public PortBackend {
public:
    // `ecr`: the ECR's address, or none when the port has none (its writes
    // are then dropped). Null, with the reason and its fix, when ioperm refuses.
    static std::unique_ptr<DirectPort> open(SysCalls& sys, std::uint16_t base, std::optional<std::uint16_t> ecr,
                                            std::string& reason);

    ~DirectPort() override;
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    void out(Reg reg, std::uint8_t value) override;
    std::uint8_t in(Reg reg) override;

private:
    DirectPort(SysCalls& sys, std::uint16_t base, std::optional<std::uint16_t> ecr)
        : sys_(sys), base_(base), ecr_(ecr) {}
    std::optional<std::uint16_t> address(Reg reg) const;

    SysCalls& sys_;
    std::uint16_t base_;
    std::optional<std::uint16_t> ecr_;
};

// Why ioperm refused, with the fix.
std::string ioperm_reason(int negative_errno);
