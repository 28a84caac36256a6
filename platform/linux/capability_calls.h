// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls that read and clear the process's capabilities, with the
// version-3 header (two data words, low 32 capabilities first), and prctl
// for the ambient set. The program uses RealSysCalls, tests a fake kernel.
// Each returns 0, or a negative errno instead of setting errno.
#pragma once
#include <linux/capability.h>

class CapabilityCalls {
public:
    virtual ~CapabilityCalls() = default;

    virtual int capget(__user_cap_header_struct& header, __user_cap_data_struct data[2]) = 0;
    virtual int capset(__user_cap_header_struct& header, const __user_cap_data_struct data[2]) = 0;
    virtual int prctl(int option, unsigned long arg2, unsigned long arg3) = 0;
};
