// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm's table of backends, in probing order: ppdev, then direct port
// I/O, both for the PC's own ports (the on-board port, a PCI or PCIe card),
// then the USB bridge (an FT232H or FT2232H through libftdi1), where the
// program has its calls: plain lpterm on a PC without a port of its own
// finds a bridge. A new backend is one row here and files of its own
// (docs/backends.md).
#pragma once
#include <cstdio>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/linux/direct_backend.h"
#include "platform/linux/ftdi_backend.h"
#include "platform/linux/ftdi_calls.h"
#include "platform/linux/kernel_ports.h"
#include "platform/linux/ppdev_backend.h"
#include "platform/linux/sys_calls.h"
#include "platform/port_table.h"

class LinuxPortTable {
public:
    // Notes about the chosen port go to `notes`; direct port I/O locks its
    // port in `lock_dir`; `ftdi`: the bridge's calls, none for no bridge row.
    LinuxPortTable(SysCalls& sys, Clock& clock, std::FILE* notes, std::string lock_dir = kLockDir,
                   FtdiCalls* ftdi = nullptr);

    PortTable& table() { return table_; }

private:
    KernelPorts kernel_;
    PpdevBackend ppdev_;
    DirectBackend direct_;
    std::optional<FtdiBackend> bridge_;
    PortTable table_;
};
