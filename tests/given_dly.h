// SPDX-License-Identifier: GPL-2.0-or-later
// The dly the end-to-end tests give lpterm-sim where its calibration is not
// what they test: a start that calibrates spends a second or two counting
// port writes. Below what any machine counts, so that every wait still ends
// on the clock, at its nominal time, as after a calibration on a busy host.
#pragma once

inline constexpr char kGivenDly[] = "--dly=1001";
