// SPDX-License-Identifier: GPL-2.0-or-later
// The program's only loop: each turn takes one character, from the open input
// file or else from the keyboard, and acts on it (function keys, TUR markers,
// the end of a file) or plays it to the device.
#pragma once
#include <functional>

#include "link/wire.h"
#include "terminal/session.h"

enum class Turn { Again, EndOfInput };

Turn main_loop_turn(Session& s);

// Plays ch to the device as a turn does, from a file or as a key.
void play(Session& s, int ch, bool from_file);

// Types a carriage return unless the last character played was one, so
// that the device holds no unfinished line.
void end_line(Session& s, bool from_file);

// Runs turns while more() holds and the keyboard has input: status 0, or 1
// once the port was lost.
int run_turns_while(Session& s, const std::function<bool()>& more);

// Runs turns until the keyboard has no more input (status 0) or the port is
// lost (status 1). On a console the keyboard never ends.
int run_main_loop(Session& s);
