// The main of every test program: runs GoogleTest, or, when started as a helper process by a
// test (HelperProcess.h), only that helper.
#include "support/HelperProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (const int helper = testsupport::RunHelperIfAsked(argc, argv); helper != testsupport::kNotAHelper)
        return helper;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
