// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/linux_port_table.h"

#include "platform/linux/privileges.h"

LinuxPortTable::LinuxPortTable(SysCalls& sys, Clock& clock, std::FILE* notes, std::string lock_dir)
    : kernel_(sys), ppdev_(kernel_, clock), direct_(kernel_, clock, std::move(lock_dir)),
      table_(
          {&ppdev_, &direct_}, [&sys] { return drop_privileges(sys, sys); }, notes)
{}
