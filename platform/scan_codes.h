// SPDX-License-Identifier: GPL-2.0-or-later
// PC scan codes: what follows the extended-key prefix 0 from the keyboard.
// The key decoder makes them from a terminal's sequences, and the main loop
// acts on F1-F4, Delete and cursor left (link/wire.h names them for it).
#pragma once

namespace scan {
constexpr int CtrlAt = 0x03;
constexpr int BackTab = 0x0F;
constexpr int F1 = 0x3B;  // F2..F10 follow: 0x3C..0x44
constexpr int F2 = 0x3C;
constexpr int F3 = 0x3D;
constexpr int F4 = 0x3E;
constexpr int F5 = 0x3F;
constexpr int F10 = 0x44;
constexpr int F11 = 0x85;
constexpr int F12 = 0x86;
constexpr int Home = 0x47;
constexpr int Up = 0x48;
constexpr int PgUp = 0x49;
constexpr int Left = 0x4B;
constexpr int Right = 0x4D;
constexpr int End = 0x4F;
constexpr int Down = 0x50;
constexpr int PgDn = 0x51;
constexpr int Insert = 0x52;
constexpr int Delete = 0x53;
}  // namespace scan
