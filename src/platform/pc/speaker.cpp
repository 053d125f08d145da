// The PC speaker: follows tone and off on the console's tone generator or as terminal bells,
// and writes each event to the tone log.
#include "platform/pc/speaker.h"

#include "platform/host/messages.h"
#include "platform/pc/pc.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/kd.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::pc {

PcSpeaker::PcSpeaker(Clock& clock) : clock_(clock) {}

PcSpeaker::~PcSpeaker()
{
    finish();
    if (console_fd_ >= 0) close(console_fd_);
}

bool PcSpeaker::use_console(const char* path)
{
    const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // Silence is a harmless probe: it fails on anything but a virtual console we may sound.
    if (ioctl(fd, KIOCSOUND, 0) != 0) {
        close(fd);
        return false;
    }
    if (console_fd_ >= 0) close(console_fd_);
    console_fd_ = fd;
    return true;
}

bool PcSpeaker::open_tone_log(const std::string& path, std::string* err)
{
    const int fd = host::LogFile::open_for_writing(path, err);
    if (fd < 0) return false;
    log_ = std::make_unique<host::LogFile>(fd, true, "speaker log '" + host::escaped_controls(path) + "'", 0);
    return true;
}

void PcSpeaker::tone(unsigned hz)
{
    if (hz == 0) {
        off();
        return;
    }
    const bool starts = hz_ == 0;
    hz_ = hz;
    log(hz);
    if (console_fd_ >= 0) {
        console_sound(hz);
    } else if (starts && bell_) {
        bell_();
    }
}

void PcSpeaker::off()
{
    hz_ = 0;
    log(0);
    if (console_fd_ >= 0) console_sound(0);
}

void PcSpeaker::bell()
{
    if (bell_) bell_();
}

void PcSpeaker::finish()
{
    if (hz_ != 0 && console_fd_ >= 0) console_sound(0);
    hz_ = 0;
    if (log_) log_->flush();
}

void PcSpeaker::log(unsigned hz)
{
    if (!log_) return;
    const std::int64_t us = clock_.now_ns() / 1000;
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%" PRId64 " %u\n", us, hz);
    log_->add(std::string_view(line, static_cast<std::size_t>(n)));
}

// The console's generator takes the timer clocks per period, as channel 2 of the PC did.
void PcSpeaker::console_sound(unsigned hz)
{
    unsigned long clocks = 0;
    if (hz != 0) clocks = hz >= timer_input_hz ? 1 : timer_input_hz / hz;
    ioctl(console_fd_, KIOCSOUND, clocks);
}

} // namespace platform::pc
