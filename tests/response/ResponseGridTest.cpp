/*
 * Checks the response frequency grid at its fixed anchors, in the equal ratios between them and in
 * its rising order, then checks the prewarped copy against the tangent formula at 48 kHz; both
 * tests build the grid before they read it.
 */
#include <tesmar/response/detail/ResponseGrid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tesmar::response;

TEST(ResponseGrid, AnchorsAndGeometricSteps) {
    BuildResponseGrid();
    ASSERT_TRUE(ResponseGridBuilt());
    EXPECT_EQ(GridFrequency(0), 15.0);
    EXPECT_EQ(GridFrequency(4), 20.0);
    EXPECT_EQ(GridFrequency(408), 24000.0);
    EXPECT_NEAR(GridFrequency(1), 16.12, 0.005);
    EXPECT_NEAR(GridFrequency(2), 17.32, 0.005);
    EXPECT_NEAR(GridFrequency(3), 18.61, 0.005);
    // Between anchors the points are geometric: equal ratios.
    EXPECT_NEAR(GridFrequency(1) / GridFrequency(0), GridFrequency(2) / GridFrequency(1), 1e-12);
    EXPECT_NEAR(GridFrequency(4) / GridFrequency(3), GridFrequency(1) / GridFrequency(0), 1e-12);
    EXPECT_EQ(GridFrequency(4 * 57), 1000.0);
    for (int i = 1; i < kResponseGridPoints; ++i)
        EXPECT_GT(GridFrequency(i), GridFrequency(i - 1)) << i;
}

TEST(ResponseGrid, PrewarpedCopy) {
    BuildResponseGrid();
    // Index 408 stays out of this list: its 24000 Hz puts the tangent's argument at pi / 2, where
    // the formula has no finite value to compare.
    for (int i : {0, 100, 228, 400}) {
        const double f = GridFrequency(i);
        EXPECT_DOUBLE_EQ(PrewarpedGridFrequency(i),
                         std::tan(std::numbers::pi * f / 48000.0) * 48000.0 / std::numbers::pi);
    }
    EXPECT_NEAR(PrewarpedGridFrequency(0), 15.0, 1e-3); // nearly unwarped at low frequencies
    EXPECT_GT(PrewarpedGridFrequency(404), 20000.0 * 1.3);
    EXPECT_DOUBLE_EQ(PowerToDb(100.0), 20.0);
}
