// The progress line of a batch: files done, the file at work, the time since
// the start, rewritten in place on standard error with a carriage return and
// only when standard error is a terminal. No other terminal codes are sent:
// a shorter line is cleared with spaces, and the line is kept narrower than
// the terminal, since a wrapped line cannot be rewritten by a carriage return.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "board.h"

namespace {

// Redrawn at least this often while files are at work, so the time moves on.
constexpr std::chrono::milliseconds kTick(500);

bool stderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

// Columns of the terminal behind standard error; 80 when it does not say.
size_t terminalColumns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) {
            return static_cast<size_t>(columns);
        }
    }
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 80;
}

// 7s, 1:05, 1:02:03.
std::string elapsedText(std::chrono::steady_clock::duration elapsed) {
    long seconds =
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%lds", seconds);
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    }
    return text;
}

// The file name without its directories, for a line that must stay short.
std::string shortName(const std::string& path) {
    std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool progressWanted(bool quiet) {
    return !quiet && stderrIsTerminal();
}

Progress::Progress(const std::string& verb, int32_t total, bool enabled)
    : verb_(verb),
      total_(total),
      done_(0),
      enabled_(enabled),
      stopping_(false),
      shown_(0),
      start_(std::chrono::steady_clock::now()) {
    if (!enabled_) {
        return;
    }
    try {
        ticker_ = std::thread([this] { tick(); });
    } catch (const std::exception&) {
        // Without the ticker the line is still redrawn as files start and end.
    }
}

Progress::~Progress() {
    finish();
}

void Progress::started(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) {
        return;
    }
    current_.push_back(shortName(file));
    drawLocked();
}

void Progress::finished(const std::string& file, bool counts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) {
        return;
    }
    auto found = std::find(current_.begin(), current_.end(), shortName(file));
    if (found != current_.end()) {
        current_.erase(found);
    }
    if (counts) {
        ++done_;
    }
    drawLocked();
}

void Progress::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!enabled_) {
            return;
        }
        enabled_ = false;
        stopping_ = true;
        if (shown_ > 0) {
            std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
            std::fflush(stderr);
            shown_ = 0;
        }
    }
    wake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
}

void Progress::tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kTick);
        if (!stopping_ && enabled_) {
            drawLocked();
        }
    }
}

// "render 3/8 clockblock-F_Cu.gbr +1 12s": done and total, the file started
// last (and how many others are at work beside it), the time so far.
void Progress::drawLocked() {
    std::string counts = verb_ + " " + std::to_string(done_) + "/" + std::to_string(total_);
    std::string time = elapsedText(std::chrono::steady_clock::now() - start_);
    std::string file;
    std::string others;
    if (!current_.empty()) {
        file = current_.back();
        if (current_.size() > 1) {
            others = " +" + std::to_string(current_.size() - 1);
        }
    }
    // One column is kept free: a line that fills the terminal may wrap.
    const size_t room = terminalColumns() - 1;
    const size_t fixed = counts.size() + others.size() + time.size() + 3;
    if (fixed >= room) {
        file.clear();
        others.clear();
    } else if (file.size() > room - fixed) {
        const size_t keep = room - fixed;
        file = keep > 3 ? "..." + file.substr(file.size() - (keep - 3)) : std::string();
    }
    std::string line = counts + (file.empty() ? "" : " " + file) + others + " " + time;
    if (line.size() > room) {
        line.resize(room);
    }
    std::string padding(shown_ > line.size() ? shown_ - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s", line.c_str(), padding.c_str());
    if (!padding.empty()) {
        // Back over the spaces that cleared the end of the longer line.
        std::fprintf(stderr, "\r%s", line.c_str());
    }
    std::fflush(stderr);
    shown_ = line.size();
}
