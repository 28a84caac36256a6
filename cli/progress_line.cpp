// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cwchar>

namespace {
constexpr std::size_t kDefaultWidth = 80;

// "m:ss".
std::string clock_text(std::int64_t ms)
{
    const std::int64_t s = std::max<std::int64_t>(ms, 0) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

std::size_t width_of(std::FILE* terminal)
{
    winsize ws{};
    if (ioctl(fileno(terminal), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1)
        return ws.ws_col;
    return kDefaultWidth;
}

// The columns a line may use: all but the last, so that the terminal never
// wraps it and a carriage return still reaches its start.
std::size_t usable_columns(std::FILE* terminal) { return width_of(terminal) - 1; }

ssize_t pass_on(void* cookie, const char* bytes, std::size_t size);
}  // namespace

// The reading is taken before the line is drawn: a wait that was not over
// then still takes its last look at the lines after the drawing.
std::int64_t ProgressClock::fine_ns()
{
    const std::int64_t now = inner_.fine_ns();
    if (line_ != nullptr)
        line_->at(now);
    return now;
}

ProgressLine::ProgressLine(std::FILE* terminal, std::FILE* out, std::FILE* err, ProgressClock& clock, bool out_shares)
    : terminal_(terminal), clock_(clock), out_{this, out, out}, err_{this, err, nullptr}
{
    const cookie_io_functions_t io{nullptr, pass_on, nullptr, nullptr};
    for (Passing* p : {&out_, &err_}) {
        if (p == &out_ && !out_shares)
            continue;
        p->wrapped = fopencookie(p, "w", io);
        if (p->wrapped == nullptr)
            p->wrapped = p->target;  // unwrapped: a message may then follow the line
        else
            std::setvbuf(p->wrapped, nullptr, _IONBF, 0);
    }
}

ProgressLine::~ProgressLine()
{
    end("");
    for (Passing* p : {&out_, &err_})
        if (p->wrapped != p->target)
            std::fclose(p->wrapped);
}

namespace {
ssize_t pass_on(void* cookie, const char* bytes, std::size_t size)
{
    auto* p = static_cast<ProgressLine::Passing*>(cookie);
    p->line->erase();
    const std::size_t n = std::fwrite(bytes, 1, size, p->target);
    std::fflush(p->target);
    return n > 0 || size == 0 ? static_cast<ssize_t>(n) : -1;
}
}  // namespace

void ProgressLine::begin(std::string what, std::uint64_t total, std::int64_t estimate_ms,
                         std::function<std::uint64_t()> done)
{
    end("");
    what_ = std::move(what);
    total_ = total;
    estimate_ms_ = estimate_ms;
    done_ = std::move(done);
    start_ns_ = clock_.inner().fine_ns();
    drawn_ns_ = start_ns_;
    first_ns_ = -1;
    active_ = true;
    clock_.watch(this);
}

void ProgressLine::at(std::int64_t now_ns)
{
    if (active_ && now_ns - drawn_ns_ >= kRedrawNs)
        draw(now_ns);
}

double ProgressLine::seconds() { return static_cast<double>(clock_.inner().fine_ns() - start_ns_) / 1e9; }

void ProgressLine::end(const std::string& summary)
{
    if (!active_)
        return;
    active_ = false;
    clock_.watch(nullptr);
    erase();
    if (!summary.empty()) {
        std::fprintf(terminal_, "%s\n", summary.c_str());
        std::fflush(terminal_);
    }
}

ProgressLine::Fit ProgressLine::fit(const std::string& text, std::size_t columns)
{
    std::mbstate_t state{};
    Fit f;
    while (f.bytes < text.size()) {
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, text.data() + f.bytes, text.size() - f.bytes, &state);
        int width = 1;  // a byte that begins no character shows as one
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            n = 1;
            state = std::mbstate_t{};
        } else {
            n = std::max<std::size_t>(n, 1);
            width = std::max(wcwidth(wc), 0);
        }
        if (f.columns + static_cast<std::size_t>(width) > columns)
            break;
        f.columns += static_cast<std::size_t>(width);
        f.bytes += n;
    }
    return f;
}

void ProgressLine::erase()
{
    if (drawn_length_ == 0)
        return;
    // A window made narrower since the drawing must not wrap the blanks.
    const std::size_t blanks = std::min(drawn_length_, usable_columns(terminal_));
    std::fprintf(terminal_, "\r%*s\r", static_cast<int>(blanks), "");
    std::fflush(terminal_);
    drawn_length_ = 0;
}

std::string ProgressLine::text(const std::string& what, std::uint64_t done, std::uint64_t total, std::int64_t gone_ms,
                               std::int64_t left_ms)
{
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
    char figures[160];
    std::snprintf(figures, sizeof figures, ": %llu of %llu bytes, %u%%, %s gone, %s left",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent,
                  clock_text(gone_ms).c_str(), left_ms == kUnknown ? "?:??" : clock_text(left_ms).c_str());
    return what + figures;
}

std::int64_t ProgressLine::left_ms(std::int64_t now_ns, std::uint64_t done)
{
    if (first_ns_ < 0 && done > 0) {
        first_ns_ = now_ns;
        first_done_ = done;
    }
    // From the pace since bytes began to move, once bytes have moved over
    // some time; before that, the estimate counting down. With no estimate,
    // or one that has run out while no pace is known, nobody can say.
    if (first_ns_ >= 0 && done > first_done_ && now_ns > first_ns_) {
        const double per_byte_ns = static_cast<double>(now_ns - first_ns_) / static_cast<double>(done - first_done_);
        return static_cast<std::int64_t>(per_byte_ns * static_cast<double>(total_ - done) / 1e6);
    }
    const std::int64_t left = estimate_ms_ - (now_ns - start_ns_) / 1'000'000;
    return estimate_ms_ > 0 && left > 0 ? left : kUnknown;
}

void ProgressLine::draw(std::int64_t now_ns)
{
    drawn_ns_ = now_ns;
    const std::uint64_t done = std::min(done_ ? done_() : 0, total_);
    std::string line = text(what_, done, total_, (now_ns - start_ns_) / 1'000'000, left_ms(now_ns, done));
    const std::size_t columns = usable_columns(terminal_);
    const Fit shown = fit(line, columns);  // cut between characters, by the columns they take
    line.resize(shown.bytes);
    // Blanks over what is left of a longer drawing.
    const std::size_t blanks = drawn_length_ > shown.columns ? std::min(drawn_length_, columns) - shown.columns : 0;
    std::fprintf(terminal_, "\r%s%*s", line.c_str(), static_cast<int>(blanks), "");
    std::fflush(terminal_);
    drawn_length_ = shown.columns + blanks;
}

ShownTransfer::ShownTransfer(ProgressLine* line, Session& s, std::string what, std::uint64_t total,
                             std::int64_t estimate_ms, std::function<std::uint64_t()> done)
    : line_(line), s_(s), out_(s.con.out), err_(s.con.err)
{
    if (line_ == nullptr)
        return;
    line_->begin(std::move(what), total, estimate_ms, std::move(done));
    s_.con.out = line_->wrapped_out();
    s_.con.err = line_->wrapped_err();
}

void ShownTransfer::finish(const std::string& summary)
{
    if (line_ == nullptr)
        return;
    s_.con.out = out_;
    s_.con.err = err_;
    line_->end(summary);
    line_ = nullptr;
}
