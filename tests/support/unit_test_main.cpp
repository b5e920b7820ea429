// GoogleTest's main for the plain unit tests, in place of gtest_main: SIGPIPE is ignored first, as
// in every program of the project.
#include "platform/brokenpipe.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kalibr::platform::ignoreBrokenPipe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
