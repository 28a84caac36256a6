// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/cpu_cost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/register_lines.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "terminal/main_loop.h"
#include "terminal/session.h"

namespace {

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleep_s(double s)
{
    const auto ns = static_cast<long long>(s * 1e9);
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&ts, nullptr);
}

struct ProcCpu {
    char state = '?';
    long ticks = 0;         // utime + stime
    double runtime_ms = 0;  // se.sum_exec_runtime
    long switches = 0;      // voluntary + involuntary
};

bool read_proc(pid_t pid, ProcCpu& cpu)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream whole;
    whole << stat.rdbuf();
    const std::string text = whole.str();
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;)
        f.push_back(w);
    if (f.size() < 13)
        return false;
    cpu.state = f[0][0];
    cpu.ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());

    std::ifstream sched("/proc/" + std::to_string(pid) + "/sched");
    for (std::string line; std::getline(sched, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, line.find_first_of(" \t"));
        const double value = std::atof(line.c_str() + colon + 1);
        if (key == "se.sum_exec_runtime")
            cpu.runtime_ms = value;
        else if (key == "nr_switches")
            cpu.switches = static_cast<long>(value);
    }
    return true;
}

// The child's side of the key wait: its standard input and output.
struct ChildInput {
    int parent_fd = -1;  // kept open and silent by the benchmark
    int child_fd = -1;
    const char* child_path = nullptr;  // the pty's slave side, opened by the child
};

bool open_input(bool pseudo_terminal, ChildInput& in, std::string& problem)
{
    if (!pseudo_terminal) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            problem = "pipe: " + std::string(std::strerror(errno));
            return false;
        }
        in.child_fd = fds[0];
        in.parent_fd = fds[1];
        return true;
    }
    in.parent_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in.parent_fd < 0 || grantpt(in.parent_fd) != 0 || unlockpt(in.parent_fd) != 0) {
        problem = "pseudo-terminal: " + std::string(std::strerror(errno));
        return false;
    }
    in.child_path = ptsname(in.parent_fd);
    return in.child_path != nullptr;
}

[[noreturn]] void exec_child(const std::string& binary, const ChildInput& in)
{
    int fd = in.child_fd;
    if (in.child_path != nullptr) {
        setsid();
        fd = open(in.child_path, O_RDWR);  // becomes the controlling terminal
    }
    const int null = open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0)
        _exit(126);
    dup2(fd, 0);
    // Output to the pty too, so that the program sees a console; the
    // benchmark drains it.
    dup2(in.child_path != nullptr ? fd : null, 1);
    dup2(in.child_path != nullptr ? fd : null, 2);
    execl(binary.c_str(), "lpterm-sim", static_cast<char*>(nullptr));
    _exit(127);
}

void drain(int fd)
{
    char buffer[4096];
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}

// Waits until the child sleeps in its key read several checks in a row.
bool wait_for_key_wait(pid_t pid, int parent_fd, bool pseudo_terminal, double limit_s)
{
    const double until = now_s() + limit_s;
    int asleep = 0;
    while (now_s() < until) {
        if (pseudo_terminal)
            drain(parent_fd);
        ProcCpu cpu;
        if (!read_proc(pid, cpu))
            return false;
        asleep = cpu.state == 'S' ? asleep + 1 : 0;
        if (asleep == 5)
            return true;
        sleep_s(0.02);
    }
    return false;
}

// Ends the child: the pipe's end of input, or the pty's hang-up. Kills it by
// pid only if it does not end by itself.
bool end_child(pid_t pid, int parent_fd, bool pseudo_terminal)
{
    close(parent_fd);
    const double until = now_s() + 5;
    int status = 0;
    while (now_s() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (pseudo_terminal)
                return WIFSIGNALED(status) ? WTERMSIG(status) == SIGHUP : WIFEXITED(status);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        sleep_s(0.02);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

std::unique_ptr<Session> download_session(PortLines& lines, MonotonicClock& clock, ScriptedConsole& keys,
                                          std::FILE* sink)
{
    return std::make_unique<Session>(Session{
        .port = {&lines, clock, "0x0378"},
        .con = {sink, sink, keys, keys},
    });
}

}  // namespace

KeyWaitCost measure_key_wait(const std::string& sim_binary, bool pseudo_terminal, double window_s)
{
    KeyWaitCost r;
    r.input = pseudo_terminal ? "pseudo-terminal" : "pipe";
    ChildInput in;
    if (!open_input(pseudo_terminal, in, r.problem))
        return r;
    const double t0 = now_s();
    const pid_t pid = fork();
    if (pid == 0)
        exec_child(sim_binary, in);
    if (in.child_fd >= 0)
        close(in.child_fd);
    if (pid < 0) {
        r.problem = "fork failed";
        close(in.parent_fd);
        return r;
    }
    if (!wait_for_key_wait(pid, in.parent_fd, pseudo_terminal, 30)) {
        r.problem = "lpterm-sim never settled into its key wait";
        end_child(pid, in.parent_fd, pseudo_terminal);
        return r;
    }
    r.start_up_s = now_s() - t0;

    ProcCpu before;
    ProcCpu after;
    read_proc(pid, before);
    const double w0 = now_s();
    sleep_s(window_s);
    read_proc(pid, after);
    r.window_s = now_s() - w0;
    r.ticks = after.ticks - before.ticks;
    r.runtime_ms = after.runtime_ms - before.runtime_ms;
    r.wakeups = after.switches - before.switches;
    r.ran = true;
    r.ended_cleanly = end_child(pid, in.parent_fd, pseudo_terminal);
    return r;
}

DownloadCost measure_download(std::int32_t dly)
{
    std::string text = "10 PRINT \"LPTERM\"\r20 GOTO 10\r";
    SimPort port;
    port.device().recording = false;
    MonotonicClock clock;
    RegisterLines lines(port, clock);
    ScriptedConsole keys;
    std::FILE* sink = std::fopen("/dev/null", "w");
    auto s = download_session(lines, clock, keys, sink);
    s->port.dly = dly;
    lines.set_pace(dly);
    lines.allow_sleep(nullptr);  // as start-up does: the holds sleep
    s->file_kind = KIND_OTHER;
    s->loop.in_file = fmemopen(text.data(), text.size(), "rb");

    DownloadCost r;
    r.characters = static_cast<int>(text.size());
    timespec c0{};
    timespec c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const double t0 = now_s();
    while (s->loop.in_file != nullptr)
        main_loop_turn(*s);
    r.wall_s = now_s() - t0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    r.cpu_s = static_cast<double>(c1.tv_sec - c0.tv_sec) + static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e9;
    std::fclose(sink);
    return r;
}
