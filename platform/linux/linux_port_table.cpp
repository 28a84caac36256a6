// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/linux_port_table.h"

#include "platform/linux/privileges.h"

namespace {
std::vector<PortBackend*> rows(PpdevBackend& ppdev, DirectBackend& direct, std::optional<FtdiBackend>& bridge)
{
    std::vector<PortBackend*> r{&ppdev, &direct};
    if (bridge)
        r.push_back(&*bridge);
    return r;
}
}  // namespace

LinuxPortTable::LinuxPortTable(SysCalls& sys, Clock& clock, std::FILE* notes, std::string lock_dir, FtdiCalls* ftdi)
    : kernel_(sys), ppdev_(kernel_, clock), direct_(kernel_, clock, std::move(lock_dir)),
      bridge_(ftdi != nullptr ? std::optional<FtdiBackend>(std::in_place, *ftdi, clock,
                                                           [&sys] { return drop_privileges(sys, sys); })
                              : std::nullopt),
      table_(
          rows(ppdev_, direct_, bridge_),
          [this, &sys] {
              kernel_.giving_up_privileges();
              return drop_privileges(sys, sys);
          },
          notes)
{}
