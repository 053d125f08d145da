// The PC speaker of the simulated PC: a real tone on a Linux virtual console where the console
// lets us, one terminal bell per beep elsewhere, and a tone log that tests can read.
#pragma once

#include "platform/host/log_file.h"
#include "platform/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform::pc {

class PcSpeaker final : public Speaker {
public:
    // The clock is the machine's; it must outlive the speaker.
    explicit PcSpeaker(Clock& clock);
    ~PcSpeaker() override; // finish(), then the console and the log are closed
    PcSpeaker(const PcSpeaker&) = delete;
    PcSpeaker& operator=(const PcSpeaker&) = delete;

    // Opens the terminal at path and keeps it when the console's tone ioctl (KIOCSOUND) works
    // there: true on a Linux virtual console we may sound, false anywhere else.
    bool use_console(const char* path = "/dev/tty");
    bool console_tone() const { return console_fd_ >= 0; }

    // Without a console tone, called once per beep: whenever a tone starts after silence.
    // bell() (the console's BEL) always calls it.
    void set_bell(std::function<void()> bell) { bell_ = std::move(bell); }

    // One line per tone() or off(): "t_us hz", microseconds of the machine's clock (the zero
    // the register trace shares) and the pitch, 0 for off. Written a line at a time; false
    // with the reason in *err when the file cannot be created.
    bool open_tone_log(const std::string& path, std::string* err);
    // After a failed write: "speaker log 'PATH' is incomplete: <reason> (N of M lines reached
    // it)"; empty otherwise.
    std::string log_problem() const { return log_ ? log_->problem() : std::string(); }

    void tone(unsigned hz) override; // tone(0) is off()
    void off() override;
    void bell() override;
    bool sounding() const { return hz_ != 0; }

    // For every way out of the program: silences a console tone and writes out the log.
    void finish();

private:
    void log(unsigned hz);
    void console_sound(unsigned hz);

    std::function<void()> bell_;
    std::unique_ptr<host::LogFile> log_;
    int console_fd_ = -1;
    unsigned hz_ = 0;
    Clock& clock_;
};

} // namespace platform::pc
