// digit_font.h - the font and the place of the frame number that the simulated
// camera writes at the top left of every frame, so that a test can read back
// which frame it holds. The renderer (sim_render.cpp) and the C++ tests' reader
// (tests/acquire/camera_fixture.h) both take it from here.
//
// The Java tests keep a copy of their own (java/test/LiveSessionTest.java): ten
// rows of five numbers are cheaper to repeat than a build step that would hand
// a C++ header to Java. A change here must be made there too.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sim {

// 3 x 5 cell digits, one row per entry, 3 bits a row (most significant bit =
// left column).
inline constexpr int DIGIT_COLUMNS = 3;
inline constexpr int DIGIT_ROWS = 5;
inline constexpr uint8_t DIGIT_FONT[10][DIGIT_ROWS] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Each digit takes 4 cells across: its 3 columns and a gap.
inline constexpr int DIGIT_PITCH = 4;
// The number starts this many cells from the sensor's top left corner.
inline constexpr int COUNTER_ORIGIN_CELLS = 2;

// Sensor pixels per cell side: larger on larger sensors, so that binning
// leaves the digits readable.
constexpr int CounterCellPixels(int sensorWidth) { return std::max(2, sensorWidth / 256); }

}  // namespace sim
