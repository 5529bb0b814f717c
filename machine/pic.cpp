#include "machine/pic.h"

namespace machine {

void Pic::powerOn() {
    irr_ = isr_ = 0;
    vectorBase_ = 0x08;
    initStep_ = 0;
    readIsr_ = false;
    // What a typical BIOS leaves: timer, keyboard, cascade and diskette enabled.
    imr_ = 0xB8;
    slaveImr_ = 0xFF;
}

int Pic::pending() const {
    uint8_t ready = uint8_t(irr_ & ~imr_);
    if (ready == 0) return -1;
    for (int line = 0; line < 8; ++line) {
        uint8_t bit = uint8_t(1u << line);
        if (isr_ & bit) return -1;  // this and every lower-priority line is held off
        if (ready & bit) return line;
    }
    return -1;
}

uint8_t Pic::acknowledge(int line) {
    uint8_t bit = uint8_t(1u << line);
    isr_ = uint8_t(isr_ | bit);
    irr_ = uint8_t(irr_ & ~bit);
    return uint8_t(vectorBase_ + line);
}

uint8_t Pic::in8(uint16_t port) {
    switch (port) {
    case 0x20: return readIsr_ ? isr_ : irr_;
    case 0x21: return imr_;
    case 0xA0: return 0;
    case 0xA1: return slaveImr_;
    default: return 0xFF;
    }
}

void Pic::out8(uint16_t port, uint8_t value) {
    if (port == 0xA1) {
        slaveImr_ = value;
        return;
    }
    if (port == 0xA0) return;
    if (port == 0x20) {
        if (value & 0x10) {  // ICW1 starts an initialisation
            initStep_ = 2;
            needIcw4_ = value & 1;
            single_ = value & 2;
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            return;
        }
        if ((value & 0x18) == 0x08) {  // OCW3
            // Bit 1 says whether bit 0 counts: 0Bh selects the in-service register, 0Ah the
            // requests.
            if (value & 0x02) readIsr_ = value & 0x01;
            return;
        }
        // OCW2
        unsigned command = value >> 5;
        if (command == 1) {  // non-specific EOI: the highest-priority line in service
            for (int line = 0; line < 8; ++line) {
                if (isr_ & (1u << line)) {
                    isr_ = uint8_t(isr_ & ~(1u << line));
                    break;
                }
            }
        } else if (command == 3) {  // specific EOI
            isr_ = uint8_t(isr_ & ~(1u << (value & 7)));
        }
        return;
    }
    // port 0x21
    switch (initStep_) {
    case 2:
        // The low three bits make room for the line number.
        vectorBase_ = uint8_t(value & 0xF8);
        // A single controller has no cascade, so ICW3 is skipped.
        initStep_ = single_ ? (needIcw4_ ? 4 : 0) : 3;
        return;
    case 3:
        initStep_ = needIcw4_ ? 4 : 0;
        return;
    case 4:
        initStep_ = 0;
        return;
    default:
        imr_ = value;
        return;
    }
}

}  // namespace machine
