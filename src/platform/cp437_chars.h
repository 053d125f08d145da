// The code page 437 characters the screens draw with, by name: the single lines of frames and
// grids, their corners and junctions, and the connector's pins.
#pragma once

namespace cp437 {

inline constexpr int horizontal = 196;   // ─
inline constexpr int vertical = 179;     // │
inline constexpr int top_left = 218;     // ┌
inline constexpr int top_right = 191;    // ┐
inline constexpr int bottom_left = 192;  // └
inline constexpr int bottom_right = 217; // ┘
inline constexpr int tee_right = 195;    // ├ a vertical line with a branch to the right
inline constexpr int tee_left = 180;     // ┤
inline constexpr int tee_down = 194;     // ┬
inline constexpr int tee_up = 193;       // ┴
inline constexpr int cross = 197;        // ┼
inline constexpr int pin = 249;          // ∙ a pin of the connector

} // namespace cp437
