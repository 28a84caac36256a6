// SPDX-License-Identifier: GPL-2.0-or-later
// An output stream whose text a test can read back.
#pragma once
#include <cstdio>
#include <string>

class CapturedStream {
public:
    CapturedStream() : file_(std::tmpfile()) {}
    ~CapturedStream() { std::fclose(file_); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* file() { return file_; }

    // Everything written so far.
    std::string text()
    {
        std::fflush(file_);
        const long end = std::ftell(file_);
        std::string s(static_cast<std::size_t>(end), '\0');
        std::rewind(file_);
        const std::size_t got = std::fread(s.data(), 1, s.size(), file_);
        s.resize(got);
        std::fseek(file_, 0, SEEK_END);
        return s;
    }

private:
    std::FILE* file_;
};
