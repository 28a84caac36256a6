// SPDX-License-Identifier: GPL-2.0-or-later
// The run of the program in a child process, so that what must follow it
// happens however it ends: the parent waits for the child, does that (it
// is lpterm-sim's save of its device's memory), and then ends as the child
// ended: with its exit status, or killed by the same signal.
//
// While the child runs, the parent passes on to it every signal that
// would end a program (a kill aimed at the parent's pid, the one a shell
// knows, reaches the child; the terminal's Ctrl-C reaches both, and the
// second copy changes nothing), and keeps the default action of the job
// control signals, so that Ctrl-Z stops both and the shell sees its job
// stopped (a SIGCONT is passed on too). A signal that was ignored stays so (nohup). The parent stays
// deaf to those signals until it ends, so that what follows the child is
// never cut short. The child dies with its parent (by SIGHUP): a parent
// killed by SIGKILL leaves no child behind.
//
// Memory the child writes that the parent must see after it lives in
// SharedBytes, an anonymous shared mapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/error.h"

class SharedBytes {
public:
    explicit SharedBytes(std::size_t size);
    ~SharedBytes();
    SharedBytes(const SharedBytes&) = delete;
    SharedBytes& operator=(const SharedBytes&) = delete;

    // Empty when the mapping could not be made, and then why.
    std::span<std::uint8_t> bytes() const { return {data_, data_ != nullptr ? size_ : 0}; }
    const Error& error() const { return error_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    Error error_;
};

// Runs `body` in a child process that ends with its result as exit status,
// and waits for the child to end: its wait status, or why no child could
// be made.
Result<int> run_in_child(const std::function<int()>& body);

// Ends this process as the child ended, its signal dispositions given
// back: the exit status to return, or, for a child killed by a signal,
// that signal raised here (without a second core dump), which does not
// come back unless it is ignored.
int end_as_child_ended(int wait_status);
