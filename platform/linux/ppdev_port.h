// SPDX-License-Identifier: GPL-2.0-or-later
// A port through the Linux ppdev driver (/dev/parportN).
//
// Opening claims the port exclusively (PPEXCL, then PPCLAIM), so no other
// driver can use it while lpterm runs. Data goes through PPWDATA/PPRDATA;
// no other register is read.
// The control register is split: its low four bits go through PPWCONTROL,
// and the direction bit 0x20 through PPDATADIR, sent only when it changes
// (the kernel would set the direction from a control write but never clear
// it). The claim itself leaves an ECP port in byte mode, so a write of byte
// mode to the ECR needs no call. Every ioctl is checked: the first failure
// stops the backend.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/linux/node_calls.h"
#include "platform/linux/parport_map.h"
#include "platform/linux/port_calls.h"
#include "platform/port_registers.h"
#include "platform/unique_fd.h"

// The major number of ppdev's nodes; the minor is the port's N.
inline constexpr unsigned kPpdevMajor = 99;

class PpdevPort : public RecordedFailure {
public:
    // The kernel's node of the port, /dev/parportN, opened through `nodes`
    // and driven through `port`. The error carries the reason and its fix
    // when the port cannot be opened or claimed.
    static Result<std::unique_ptr<PpdevPort>> open(NodeCalls& nodes, PortCalls& port, const ParportInfo& info);
    // The node the user named, already looked up as the user and held by
    // the O_PATH descriptor `path_fd` (which stays the caller's): opened
    // through that descriptor, never by its name, and checked to be the
    // port's once open. Messages call it `name`.
    static Result<std::unique_ptr<PpdevPort>> open_found(NodeCalls& nodes, PortCalls& port, const ParportInfo& info,
                                                         int path_fd, const std::string& name);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void out(Reg reg, std::uint8_t value) override;
    std::uint8_t in(Reg reg) override;

private:
    PpdevPort(PortCalls& port, UniqueFd fd, std::string device)
        : port_(port), fd_(std::move(fd)), device_(std::move(device))
    {}
    static Result<std::unique_ptr<PpdevPort>> claimed(NodeCalls& nodes, PortCalls& port, UniqueFd fd,
                                                      const ParportInfo& info, const std::string& device);
    bool call(unsigned long request, const char* name, void* arg);
    void fail(const std::string& what);

    PortCalls& port_;
    UniqueFd fd_;  // closing it releases the claim
    std::string device_;
    int direction_ = -1;  // 0 forward, 1 reverse, -1 not yet set
};
