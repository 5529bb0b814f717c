/*
 * Runs the presentation once on a fresh machine and expects a normal exit with code 0.
 */
#include <gtest/gtest.h>

#include "tests/support/harness.h"

TEST(Smoke, PresentationRunsToItsEnd) {
    machine::Machine m(k2test::pcOptions());
    auto r = k2test::runPresentation(m, 60, k2test::escapeEverywhere());
    EXPECT_EQ(r.end, machine::RunEnd::Kind::Exited) << r.message;
    EXPECT_EQ(r.exitCode, 0);
}
