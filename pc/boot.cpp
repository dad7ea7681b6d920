#include "pc/boot.h"

#include "diagnose/memory/test_rate.h"
#include "pc/code_page_437.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

// The colour text screen: 80 x 25 cells of a character and an attribute byte at B8000h.
constexpr uint32_t TextScreenAddress = 0xB8000;
constexpr size_t ScreenColumns = 80;
constexpr size_t ScreenBytes = ScreenColumns * 25 * 2;
// Of what QEMU itself writes, this much is kept for a failure's message.
constexpr size_t KeptMessageBytes = size_t{16} * 1024;
// After the end line, the program may still write its last lines to the screen: the screen is
// taken once two readings this far apart agree.
constexpr auto SettlePause = std::chrono::milliseconds(250);
constexpr int SettleReadings = 12;
// Headless, the screen is looked at this often while the report is awaited.
constexpr auto ScreenPeriod = std::chrono::milliseconds(250);
// What the BIOS shows when it has found nothing to boot (SeaBIOS, QEMU's own), and the line
// that began its last try.
constexpr char NothingToBoot[] = "No bootable device";
constexpr char BootTry[] = "Booting from ";

// Keeps the first KeptMessageBytes of what QEMU writes; reading on keeps QEMU from blocking.
// False once QEMU has closed its end.
bool takeMessages(int descriptor, std::string& kept) {
    char piece[4096];
    const host::Result<size_t> got = host::readSome(descriptor, piece, sizeof piece);
    if (!got || got.value() == 0) return false;
    kept.append(piece, std::min(got.value(), KeptMessageBytes - std::min(kept.size(), KeptMessageBytes)));
    return true;
}

// What is left of QEMU's messages once it has ended, without waiting for more: a pipe that
// cannot be made non-blocking (a child of QEMU may still hold its end) is not read again.
void takeLastMessages(int descriptor, std::string& kept) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return;
    while (takeMessages(descriptor, kept)) {}
}

// The rows of the screen's cells `memory`, without the empty ones at the bottom.
std::vector<std::string> rowsOf(const std::string& memory) {
    std::vector<std::string> rows =
        screenRows(reinterpret_cast<const uint8_t*>(memory.data()), memory.size(), ScreenColumns);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

host::Result<std::vector<std::string>> readScreen(Qemu& qemu) {
    return rowsOf(TRY(qemu.memory(TextScreenAddress, ScreenBytes)));
}

bool beginsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// What the BIOS said of its last try, when the screen says that it found nothing to boot: the
// rows after its last "Booting from ...", the empty ones left out. Empty when it says nothing of
// the kind.
std::vector<std::string> biosRefusal(const std::vector<std::string>& rows) {
    if (std::none_of(rows.begin(), rows.end(), [](const std::string& row) { return beginsWith(row, NothingToBoot); }))
        return {};
    size_t first = 0;
    for (size_t index = 0; index < rows.size(); ++index)
        if (beginsWith(rows[index], BootTry)) first = index + 1;
    std::vector<std::string> words;
    for (size_t index = first; index < rows.size(); ++index)
        if (!rows[index].empty()) words.push_back(rows[index]);
    return words;
}

// Headless: the screen, looked at every ScreenPeriod, for the BIOS's refusal and for a PC that
// stands still.
class ScreenWatch {
public:
    explicit ScreenWatch(Clock::time_point now) : nextLook_(now + ScreenPeriod), lastChange_(now) {}

    Clock::time_point nextLook() const { return nextLook_; }
    // COM1 has sent something: the report has begun. From then on a still screen is a long
    // check at work (the memory test of a large PC shows the same percentage for many seconds
    // on a busy host), and only the time bound ends the boot.
    void serialMoved(Clock::time_point now) {
        lastChange_ = now;
        reportBegun_ = true;
    }

    // Looks at the screen when it is time; true when the boot ends here, with `ending`.
    bool look(Qemu& qemu, Clock::time_point now, BootOutcome& outcome) {
        if (now < nextLook_) return false;
        nextLook_ = now + ScreenPeriod;
        const host::Result<std::string> memory = qemu.memory(TextScreenAddress, ScreenBytes);
        // A screen that cannot be read (QEMU ending) decides nothing: COM1's end will tell.
        if (!memory) return false;
        if (memory.value() != previous_) {
            previous_ = memory.value();
            lastChange_ = now;
            std::vector<std::string> words = biosRefusal(rowsOf(previous_));
            if (!words.empty()) {
                outcome.biosWords = std::move(words);
                outcome.ending = Ending::NotBooted;
                return true;
            }
        }
        if (!reportBegun_ && now - lastChange_ >= std::chrono::seconds(StillSeconds)) {
            outcome.ending = Ending::StoodStill;
            return true;
        }
        return false;
    }

private:
    Clock::time_point nextLook_;
    Clock::time_point lastChange_;
    bool reportBegun_ = false;
    std::string previous_;
};

// The screen once the program has stopped writing to it, or after the last reading.
void settleScreen(Qemu& qemu) {
    std::string previous;
    for (int reading = 0; reading < SettleReadings; ++reading) {
        const host::Result<std::string> now = qemu.memory(TextScreenAddress, ScreenBytes);
        if (!now || now.value() == previous) return;
        previous = now.value();
        std::this_thread::sleep_for(SettlePause);
    }
}

// The serial port's bytes on their way to the report: decoded, counted against the bound, and
// watched for the end line.
class SerialFollower {
public:
    SerialFollower(const BootRequest& request, const BootSinks& sinks) : watch_(request.endLine), sinks_(sinks) {}

    // Shows what of `count` bytes belongs to the report; true once the report has ended
    // (completed or cut), in `ending`.
    bool take(const uint8_t* bytes, size_t count, Ending& ending) {
        size_t used = 0;
        bool ended = false;
        while (used < count && !ended) {
            if (shownBytes_ == LargestReportBytes) {
                ending = Ending::Cut;
                ended = true;
                break;
            }
            ++shownBytes_;
            if (watch_.feed(bytes[used++])) {
                ending = Ending::Complete;
                ended = true;
            }
        }
        show(decoder_.decode(bytes, used));
        return ended;
    }

    // A line not yet ended is ended, so that the next remark begins a line of its own.
    void close() {
        show(decoder_.finish());
        if (!atLineStart_) show("\n");
    }

private:
    void show(const std::string& text) {
        if (text.empty()) return;
        atLineStart_ = text.back() == '\n';
        sinks_.report(text);
    }

    EndLineWatch watch_;
    SerialText decoder_;
    const BootSinks& sinks_;
    size_t shownBytes_ = 0;
    bool atLineStart_ = true;
};

// Reads COM1 and QEMU's messages until the report has ended, or QEMU has; headless also until
// the bound has passed, the BIOS has said that it cannot boot the diskette, or the PC stands
// still. Sets the outcome's ending (and the BIOS's words).
void follow(Qemu& qemu, const BootRequest& request, SerialFollower& follower, BootOutcome& outcome) {
    const bool headless = request.display == Display::Headless;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(outcome.seconds);
    ScreenWatch screen(Clock::now());
    struct pollfd watched[2] = {{qemu.serial(), POLLIN, 0}, {qemu.messages(), POLLIN, 0}};
    for (;;) {
        int timeout = -1;
        if (headless) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                outcome.ending = Ending::TimedOut;
                return;
            }
            if (screen.look(qemu, now, outcome)) return;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, screen.nextLook()) - now);
            timeout = static_cast<int>(std::max<int64_t>(left.count(), 0)) + 1;
        }
        const host::Result<int> ready = host::waitUntilReady(watched, 2, timeout);
        if (!ready) {
            outcome.ending = Ending::QemuEnded;
            return;
        }
        if (ready.value() == 0) continue;
        if (watched[1].revents != 0 && !takeMessages(watched[1].fd, outcome.qemuMessages)) watched[1].fd = -1;
        if (watched[0].revents == 0) continue;
        uint8_t piece[4096];
        const host::Result<size_t> got = host::readSome(watched[0].fd, piece, sizeof piece);
        // COM1's pipe ends when QEMU does.
        if (!got || got.value() == 0) {
            outcome.ending = Ending::QemuEnded;
            return;
        }
        screen.serialMoved(Clock::now());
        if (follower.take(piece, got.value(), outcome.ending)) return;
    }
}

// Waits until the user has closed QEMU's window, keeping the pipes drained.
void waitForWindow(Qemu& qemu, std::string& messages) {
    struct pollfd watched[2] = {{qemu.serial(), POLLIN, 0}, {qemu.messages(), POLLIN, 0}};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const host::Result<int> ready = host::waitUntilReady(watched, 2, -1);
        if (!ready) break;
        if (ready.value() == 0) continue;
        if (watched[1].revents != 0 && !takeMessages(watched[1].fd, messages)) watched[1].fd = -1;
        if (watched[0].revents != 0) {
            uint8_t piece[4096];
            const host::Result<size_t> got = host::readSome(watched[0].fd, piece, sizeof piece);
            if (!got || got.value() == 0) watched[0].fd = -1;
        }
    }
}

}  // namespace

uint32_t defaultSeconds(uint64_t testedBytes) {
    const uint64_t testSeconds = (testedBytes + memory::TestBytesPerSecond - 1) / memory::TestBytesPerSecond;
    return BaseSeconds + static_cast<uint32_t>(testSeconds);
}

bool EndLineWatch::feed(uint8_t byte) {
    if (byte != '\n') {
        if (line_.size() > endLine_.size()) tooLong_ = true;
        else line_ += char(byte);
        return false;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    const bool found = !tooLong_ && line_ == endLine_;
    line_.clear();
    tooLong_ = false;
    return found;
}

host::Result<BootOutcome> boot(const Diskette& diskette, const BootRequest& request, const BootSinks& sinks) {
    Qemu qemu;
    TRY(qemu.start(request.qemu, diskette, request.display, request.machineOptions));
    BootOutcome outcome;
    if (request.seconds) {
        outcome.seconds = *request.seconds;
    } else if (request.display == Display::Headless) {
        // A QEMU that cannot say (one that fails at its start) gets the bound of a small PC.
        const host::Result<uint64_t> memory = qemu.memoryBelowFourGigabytes();
        outcome.seconds = defaultSeconds(memory ? memory.value() : 0);
    }
    SerialFollower follower(request, sinks);
    follow(qemu, request, follower, outcome);
    follower.close();

    if (outcome.ending != Ending::QemuEnded) {
        const bool complete = outcome.ending == Ending::Complete;
        if (complete && (request.picture || request.screenAlways)) settleScreen(qemu);
        if (!complete || request.screenAlways) {
            host::Result<std::vector<std::string>> screen = readScreen(qemu);
            if (screen) outcome.screen = std::move(screen.value());
        }
        if (request.picture) {
            host::Result<std::string> picture = qemu.picture();
            if (picture) outcome.picture = std::move(picture.value());
            else outcome.pictureError = picture.error().message;
        }
        if (request.display == Display::Window) {
            if (complete) sinks.remark("the report is complete; close QEMU's window to end");
            waitForWindow(qemu, outcome.qemuMessages);
        } else {
            qemu.end();
        }
    } else if (request.picture) {
        outcome.pictureError = "QEMU had ended";
    }
    outcome.qemuStatus = qemu.waitForEnd();
    takeLastMessages(qemu.messages(), outcome.qemuMessages);
    return outcome;
}

}  // namespace pc
