// SPDX-License-Identifier: GPL-2.0-or-later
// Why something failed, as a value the caller gets back: the errno the
// system gave (or the one closest to the cause), and where errno has no
// word for it a short reason. No failure travels in errno or in any other
// global; a function that can fail returns one of these, or a Result.
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

// What a refusal of a name is about when another user may have planted
// it: a link of theirs, a file of theirs, or a file with a second hard link.
enum class Planted : std::uint8_t { No, Link, File, HardLink };

class [[nodiscard]] Error {
public:
    Error() = default;  // no failure
    explicit Error(int code, std::string reason = {}) : code_(code), reason_(std::move(reason)) {}
    // A refusal of what another user may have planted: `owner` is the
    // owner of the link or file.
    Error(int code, std::string reason, Planted planted, uid_t owner)
        : code_(code), reason_(std::move(reason)), planted_(planted), owner_(owner)
    {}

    // A seam's answer: a negative errno is that failure, 0 or more is none.
    static Error from_rc(long rc) { return rc < 0 ? Error(static_cast<int>(-rc)) : Error(); }
    // What the C library just left in errno, taken out of it.
    static Error from_errno() { return Error(errno != 0 ? errno : EIO); }

    bool ok() const { return code_ == 0 && reason_.empty(); }
    bool failed() const { return !ok(); }
    int code() const { return code_; }
    // The short reason where errno has none; empty otherwise.
    const std::string& reason() const { return reason_; }
    // Which planted name a refusal is about; Planted::No for any other failure.
    Planted planted() const { return planted_; }
    // Whose file or link a refusal is about; 0 otherwise.
    uid_t owner() const { return owner_; }
    // For a message: the reason, or the system's text of the errno.
    std::string text() const { return reason_.empty() ? std::string(std::strerror(code_)) : reason_; }

private:
    int code_ = 0;
    std::string reason_;
    Planted planted_ = Planted::No;
    uid_t owner_ = 0;
};

// A value, or why there is none.
template <typename T>
struct [[nodiscard]] Result {
    T value{};
    Error error;

    Result() = default;
    Result(T v) : value(std::move(v)) {}      // NOLINT(google-explicit-constructor): a success reads as its value
    Result(Error e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
    bool ok() const { return error.ok(); }
};
