// SPDX-License-Identifier: GPL-2.0-or-later
// A descriptor with one owner, closed when the owner lets it go. It is
// closed by ::close, or through the seam that opened it, so that a fake
// kernel sees its own descriptors come back.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <utility>

// Whatever closes descriptors it handed out: 0, or -errno.
class FdCloser {
public:
    virtual ~FdCloser() = default;
    virtual int close(int fd) = 0;
};

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd, FdCloser* closer = nullptr) : fd_(fd), closer_(closer) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), closer_(std::exchange(other.closer_, nullptr))
    {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
            closer_ = std::exchange(other.closer_, nullptr);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The descriptor, which the caller now closes.
    int release() { return std::exchange(fd_, -1); }
    // Closes the one held, if any, errno as it was, and holds `fd`.
    void reset(int fd = -1)
    {
        const int e = errno;
        close();
        fd_ = fd;
        errno = e;
    }
    // Closes the one held now, for a caller that wants to know how it went:
    // 0 (also when none was held), or -errno.
    int close()
    {
        const int fd = std::exchange(fd_, -1);
        if (fd < 0)
            return 0;
        if (closer_ != nullptr)
            return closer_->close(fd);
        return ::close(fd) == 0 ? 0 : -errno;
    }

    // The same through `closer`, whichever closes this descriptor by default.
    int close_by(FdCloser& closer)
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 ? 0 : closer.close(fd);
    }

private:
    int fd_ = -1;
    FdCloser* closer_ = nullptr;
};
