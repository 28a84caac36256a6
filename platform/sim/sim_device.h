// The simulated device on the far side of the port: the same model serves
// the tests, lpterm-sim and the benchmarks.
//
// Lines: while control bit 5 is clear the PC drives D0-D7 with its data
// register; while it is set the device drives them, and lines nobody drives
// read 0xFF. Device time is counted in accesses to the port's registers.
//
// Keystrokes: when D7 rises while the PC drives, D0-D6 is one character,
// provided D7 stays high for at least kMinStrobe accesses; a shorter pulse is
// a glitch (the probe's 0xAA), counted and ignored. Each character is
// recorded with its strobe length and its hold: the accesses after D7 fell
// during which the lines stayed at the character.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KeyRecord {
    std::uint8_t code = 0;
    std::int64_t strobe = 0;  // accesses with D7 high
    std::int64_t hold = 0;    // accesses at the character with D7 low, after the strobe
};

struct CtrlRun {
    std::uint8_t value = 0;
    std::int64_t length = 0;  // accesses while the control register held value
};

class SimDevice {
public:
    static constexpr int kMinStrobe = 5;

    // The PC's side: one call is one register access.
    void write_data(std::uint8_t value);
    void write_ctrl(std::uint8_t value);
    void write_ecr(std::uint8_t value);
    void other_access();  // status register: no effect but time
    std::uint8_t read_data();

    std::uint8_t lines() const;
    bool pc_drives() const { return (ctrl_ & 0x20) == 0; }
    std::uint8_t ctrl() const { return ctrl_; }
    std::uint8_t ecr() const { return ecr_; }
    std::int64_t now() const { return time_; }

    // What the device saw. Recording can be switched off for long runs.
    bool recording = true;
    const std::vector<KeyRecord>& keys() const { return keys_; }
    std::string typed() const;  // the codes of keys() as text
    int glitches() const { return glitches_; }
    const std::vector<CtrlRun>& ctrl_runs() const { return ctrl_runs_; }
    void clear_record();

private:
    void tick();
    void on_character(std::uint8_t code);

    std::uint8_t data_ = 0;     // the PC's data register
    std::uint8_t ctrl_ = 0x0C;  // the PC's control register
    std::uint8_t ecr_ = 0;
    std::int64_t time_ = 0;

    bool strobing_ = false;
    std::int64_t strobe_len_ = 0;
    std::uint8_t strobe_code_ = 0;
    bool holding_ = false;
    std::uint8_t hold_value_ = 0;
    std::int64_t hold_len_ = 0;

    std::vector<KeyRecord> keys_;
    std::vector<CtrlRun> ctrl_runs_;
    std::string received_;
    int glitches_ = 0;
};
