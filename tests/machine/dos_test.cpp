// DOS's memory arena, files and console as INT 21h presents them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "tests/support/bare.h"
#include "tests/support/harness.h"

namespace {

// Takes the registers by value: the interrupt changes this copy, the caller's request stays as it
// was, and the result comes back with its carry flag and AX.
pc::Regs dos(pc::Pc& pc, pc::Regs r) {
    pc.interrupt(0x21, r);
    return r;
}

// Enough for the memory calls: AH=48h takes a size in paragraphs in BX, 49h a segment in ES, and
// 4Ah both. The other registers keep their defaults.
pc::Regs call(uint16_t ax, uint16_t bx = 0, uint16_t es = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.es = es;
    return r;
}

TEST(DosLoader, AProgramSaysItsNameAndItsStack) {
    // The machine knows no program of its own: an EXE without them does not load.
    machine::Machine m(k2test::pcOptions());
    machine::Executable exe;
    exe.image.assign(64, 0xCF);
    // An entry that does nothing, so that the missing name and stack are what stops the load.
    exe.entry = [](pc::Pc&) {};
    machine::RunResult r = m.run(exe);
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Fault);
    // The end kind alone would also fit another fault; the message ties it to this one.
    EXPECT_NE(r.message.find("no name or no stack"), std::string::npos) << r.message;
}

TEST(DosLoader, LaysOutPrefixImageAndStackAsAnExeLoaderDoes) {
    machine::Machine m(k2test::pcOptions());
    pc::EntryState e;
    machine::RunResult r = k2test::runBare(m, [&](pc::Pc& pc) { e = pc.entryState(); }, 180602);
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited);
    // The prefix is 256 bytes, which is 10h paragraphs, and the image follows it directly.
    EXPECT_EQ(e.cs, e.ds + 0x10);
    // The image is rounded up to whole paragraphs: 180602 bytes make 11288, or 2C18h.
    EXPECT_EQ(e.ss, e.cs + (180602 + 15) / 16);
    EXPECT_EQ(e.sp, 2304);
    // From the prefix to the stack segment is 10h + 2C18h = 2C28h; the stack's 2304 bytes add 90h
    // and the last term one more, giving 2CB9h.
    uint16_t blockParagraphs = uint16_t(e.ss + e.sp / 16 - e.ds + 1);
    EXPECT_EQ(blockParagraphs, 0x2CB9);
    EXPECT_EQ(m.memoryByte(uint32_t(e.ds) * 16), 0xCD);  // INT 20h at the prefix
}

TEST(DosLoader, TheProgramOwnsAllTheMemoryUntilItShrinks) {
    machine::Machine m(k2test::pcOptions());
    pc::Regs before, afterShrink;
    k2test::runBare(m, [&](pc::Pc& pc) {
        // At entry DS holds the prefix's segment, which is also the address of the program's own
        // block, as resizing wants it in ES.
        uint16_t psp = pc.entryState().ds;
        before = dos(pc, call(0x4800, 0x1000));
        dos(pc, call(0x4A00, 0x100, psp));
        afterShrink = dos(pc, call(0x4800, 0x1000));
    });
    EXPECT_TRUE(before.carry);
    EXPECT_EQ(before.ax, 8);
    // When an allocation fails, BX returns the largest free block in paragraphs, necessarily less
    // than was asked.
    EXPECT_TRUE(before.bx < 0x1000);
    EXPECT_FALSE(afterShrink.carry);
}

TEST(DosMemory, BlocksComeAndGoInAnyOrder) {
    for (bool freeFirstFirst : {true, false}) {
        machine::Machine m(k2test::pcOptions());
        pc::Regs a, b, fa, fb, again;
        k2test::runBare(m, [&](pc::Pc& pc) {
            dos(pc, call(0x4A00, 0x200, pc.entryState().ds));
            a = dos(pc, call(0x4800, 0x1000));
            b = dos(pc, call(0x4800, 0x1000));
            // `fa` and `fb` are the first and second free, not the frees of `a` and `b`; the flag
            // decides which block goes first.
            fa = dos(pc, call(0x4900, 0, freeFirstFirst ? a.ax : b.ax));
            fb = dos(pc, call(0x4900, 0, freeFirstFirst ? b.ax : a.ax));
            // Two blocks of 1000h and the header paragraph between them make 2001h, so this fits
            // at `a` only if the join took back the header too.
            again = dos(pc, call(0x4800, 0x2001));
        });
        EXPECT_FALSE(a.carry);
        EXPECT_FALSE(b.carry);
        EXPECT_NE(a.ax, b.ax);
        // Each block has a header paragraph before it, so the second starts at least 1001h above
        // the first.
        EXPECT_GE(b.ax, a.ax + 0x1001);
        EXPECT_FALSE(fa.carry);
        EXPECT_FALSE(fb.carry);
        // Freed neighbours join again: a block larger than either fits.
        EXPECT_FALSE(again.carry);
        EXPECT_EQ(again.ax, a.ax);
    }
}

TEST(DosMemory, FailuresReportLikeDos) {
    machine::MachineOptions o = k2test::pcOptions();
    // 256 KB is 4000h paragraphs in all, so growing the program to 8000h below cannot succeed.
    o.conventionalBytes = 256 * 1024;
    machine::Machine m(o);
    pc::Regs tooBig, badFree, badResize, grow;
    uint16_t largest = 0;
    k2test::runBare(m, [&](pc::Pc& pc) {
        uint16_t psp = pc.entryState().ds;
        dos(pc, call(0x4A00, 0x200, psp));
        // Read after the shrink and just before the request that is too big, so BX can be compared
        // with it exactly.
        largest = m.dos().largestFree();
        tooBig = dos(pc, call(0x4800, 0xFFFF));
        // No block starts at this segment, nor at the one in the next call, so both must give
        // error 9, invalid block, and not error 8, out of memory.
        badFree = dos(pc, call(0x4900, 0, 0x1234));
        badResize = dos(pc, call(0x4A00, 0x10, 0x1235));
        grow = dos(pc, call(0x4A00, 0x8000, psp));
    });
    EXPECT_TRUE(tooBig.carry);
    EXPECT_EQ(tooBig.ax, 8);
    EXPECT_EQ(tooBig.bx, largest);
    EXPECT_TRUE(badFree.carry);
    EXPECT_EQ(badFree.ax, 9);
    EXPECT_TRUE(badResize.carry);
    EXPECT_EQ(badResize.ax, 9);
    EXPECT_TRUE(grow.carry);
    EXPECT_EQ(grow.ax, 8);
    // A failed resize also reports in BX how far the block could have grown.
    EXPECT_LT(grow.bx, 0x8000);
}

TEST(DosMemory, ExitGivesEveryBlockBack) {
    machine::Machine m(k2test::pcOptions());
    // Taken before any program is loaded. The program then exits with both its own block and an
    // allocated one unfreed, so getting this value back is the work of exit alone.
    uint16_t freeAtStart = m.dos().largestFree();
    k2test::runBare(m, [&](pc::Pc& pc) {
        dos(pc, call(0x4A00, 0x200, pc.entryState().ds));
        dos(pc, call(0x4800, 0x1000));
    });
    EXPECT_EQ(m.dos().largestFree(), freeAtStart);
}

// Gives each test a ten-byte host file that programs know as DATA.BIN. Tests build their machine
// from `options_`, or from a changed copy.
class DosFiles : public testing::Test {
protected:
    void SetUp() override {
        // ctest runs tests side by side: each needs a file of its own.
        path_ = testing::TempDir() + "k2-dos-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                "-" + std::to_string(getpid()) + ".bin";
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a machine opens it.
        std::ofstream(path_, std::ios::binary) << "0123456789";
        options_ = k2test::pcOptions();
        options_.drive["DATA.BIN"] = path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Puts the name at 3000:0000 and opens it for reading. AX returns the handle, or an error code
    // when carry is set, so look at carry first.
    pc::Regs open(pc::Pc& pc, const char* name) {
        // Runs up to and including the terminating zero, which DOS needs to find the end of the
        // name.
        for (size_t i = 0; i <= std::strlen(name); ++i) pc.writeb(0x3000, uint16_t(i), uint8_t(name[i]));
        pc::Regs r;
        r.ax = 0x3D00;
        r.ds = 0x3000;
        r.dx = 0;
        pc.interrupt(0x21, r);
        return r;
    }

    std::string path_;
    machine::MachineOptions options_;
};

TEST_F(DosFiles, OnlyNamesOnTheDriveOpen) {
    machine::Machine m(options_);
    std::vector<pc::Regs> results;
    k2test::runBare(m, [&](pc::Pc& pc) {
        // The first three name the file itself, in either case or from the root of C:. The fourth
        // is a plain name not on the drive, and the rest point to another directory or drive.
        for (const char* name : {"DATA.BIN", "data.bin", "C:\\DATA.BIN", "OTHER.BIN", "..\\DATA.BIN",
                                 "/etc/passwd", "D:DATA.BIN"})
            results.push_back(open(pc, name));
    });
    ASSERT_EQ(results.size(), 7u);
    EXPECT_FALSE(results[0].carry);
    EXPECT_FALSE(results[1].carry);
    EXPECT_FALSE(results[2].carry);
    EXPECT_EQ(results[3].ax, 2);  // file not found
    EXPECT_EQ(results[4].ax, 3);  // path not found
    EXPECT_EQ(results[5].ax, 3);
    EXPECT_EQ(results[6].ax, 3);
    for (size_t i = 3; i < 7; ++i) EXPECT_TRUE(results[i].carry);
}

TEST_F(DosFiles, ReadsSeeksAndTheEndOfTheFile) {
    // A host file, and the same bytes held (as a file read once before the
    // run, from a FIFO say, is): the program sees no difference.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "bytes held" : "a host file");
        machine::MachineOptions options = options_;
        if (held) {
            // Without the host file, DATA.BIN can come from the held bytes alone.
            options.drive.clear();
            options.driveBytes["DATA.BIN"] = std::make_shared<const std::vector<uint8_t>>(
                std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        }
        machine::Machine m(options);
        pc::Regs seek, read1, read2, readEnd, seekEnd;
        std::string got;
        k2test::runBare(m, [&](pc::Pc& pc) {
            uint16_t h = open(pc, "DATA.BIN").ax;
            pc::Regs r;
            r.ax = 0x4200;
            r.bx = h;
            r.cx = 0;
            r.dx = 4;
            // The request is copied before the call, here and for the reads, so `r` can be altered
            // and used again while each result stays for the checks.
            seek = r;
            pc.interrupt(0x21, seek);
            r = pc::Regs{};
            r.ax = 0x3F00;
            r.bx = h;
            r.cx = 4;
            r.ds = 0x3000;
            r.dx = 0x100;
            read1 = r;
            pc.interrupt(0x21, read1);
            // The position is now 8 of 10, so asking for 100 leaves a short read of 2. The buffer
            // moves on by 4 to keep the first read's bytes.
            r.cx = 100;
            r.dx = 0x104;
            read2 = r;
            pc.interrupt(0x21, read2);
            readEnd = r;
            pc.interrupt(0x21, readEnd);
            // Four bytes from the first read and two from the second lie end to end from offset
            // 100h.
            for (int i = 0; i < 6; ++i) got.push_back(char(pc.readb(0x3000, uint16_t(0x100 + i))));
            seekEnd = pc::Regs{};
            // Seeks zero bytes from the end, and the position it returns is the file's length.
            seekEnd.ax = 0x4202;
            seekEnd.bx = h;
            pc.interrupt(0x21, seekEnd);
        });
        EXPECT_EQ(seek.ax, 4);
        EXPECT_EQ(read1.ax, 4);
        EXPECT_EQ(read2.ax, 2);   // fewer than asked at the end
        EXPECT_EQ(readEnd.ax, 0);  // nothing past it
        EXPECT_FALSE(readEnd.carry);
        EXPECT_EQ(got, "456789");
        EXPECT_EQ(seekEnd.ax, 10);  // the size
        EXPECT_EQ(m.dos().openFiles(), 0u);  // exit closed it
    }
}

// A count of zero is a success that returns zero, not an error, even with the whole file still
// ahead.
TEST_F(DosFiles, AReadOfNothingReadsNothing) {
    machine::Machine m(options_);
    pc::Regs read;
    k2test::runBare(m, [&](pc::Pc& pc) {
        read.ax = 0x3F00;
        read.bx = open(pc, "DATA.BIN").ax;
        read.cx = 0;
        read.ds = 0x3000;
        pc.interrupt(0x21, read);
    });
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(read.ax, 0);
}

TEST(DosConsole, PrintStringStopsAtTheDollarAndReachesTheScreen) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        const char text[] = "\xFE Hi\r\n$not this";
        // The text beyond the dollar is copied too, so printing past it would show up in the
        // console text.
        for (size_t i = 0; i < sizeof text; ++i) pc.writeb(0x3000, uint16_t(i), uint8_t(text[i]));
        pc::Regs r;
        r.ax = 0x0900;
        r.ds = 0x3000;
        pc.interrupt(0x21, r);
    });
    EXPECT_EQ(m.consoleText(), "\xFE Hi\r\n");
    EXPECT_EQ(m.vga().planes()[0][0], 0xFE);
    // Each cell is a character and its attribute; 'i' is in column 3, so it sits at address 6.
    EXPECT_EQ(m.vga().planes()[0][6], 'i');  // characters at even addresses
    // The BIOS keeps the cursor here with the column in the low byte and the row in the high one:
    // row 1, column 0.
    EXPECT_EQ(m.memoryWord(0x450), 0x0100);  // the cursor on the next line
}

TEST(DosConsole, TheScreenScrollsAtTheBottom) {
    machine::Machine m(k2test::pcOptions());
    k2test::runBare(m, [&](pc::Pc& pc) {
        for (int line = 0; line < 26; ++line) {
            std::string text = "L" + std::to_string(line) + "\r\n$";
            for (size_t i = 0; i < text.size(); ++i) pc.writeb(0x3000, uint16_t(i), uint8_t(text[i]));
            pc::Regs r;
            r.ax = 0x0900;
            r.ds = 0x3000;
            pc.interrupt(0x21, r);
        }
    });
    // 26 lines and the cursor line: the first two have scrolled away.
    EXPECT_EQ(m.vga().planes()[0][0], 'L');
    // Of the 25 rows the cursor takes the last, leaving L2 to L25 in the 24 above it, so the top
    // row starts with "L2".
    EXPECT_EQ(m.vga().planes()[0][2], '2');
}

}  // namespace
