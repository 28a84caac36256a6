// SPDX-License-Identifier: GPL-2.0-or-later
// Three tables on the clock-ended waits, each as Markdown:
//
// - uploads and verifies of 0000-1FFF through lpterm-sim on a terminal,
//   quiet and with half and all the CPUs busy: the time taken against the
//   wire time, the CPU, and the time announced against the time taken;
// - the overshoot of 2 ms holds (p50, p99, max) under SCHED_OTHER and
//   SCHED_FIFO, quiet and with every CPU busy, beside a plain
//   clock_nanosleep pacer and cyclictest's wake-up latency in the same
//   run (cyclictest from rt-tests; its rows are skipped with a note where
//   it is missing, and the SCHED_FIFO rows where the class is not allowed);
// - the start-up of `lpterm-sim -q --wait 0`, calibrating and with --dly.
//
// Every spinner runs under SCHED_OTHER and is ended by its own pid
// (bench/cpu_load.h); the real-time class is held only for the holds.
#pragma once
#include <string>

std::string timing_tables(const std::string& sim_binary, int cpus, int nice, bool quick);
