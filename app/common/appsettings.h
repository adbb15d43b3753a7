#pragma once
// The values the projection settings can take. A projector on the LAN
// reports display modes and screen positions, and a settings file may hold
// what an earlier version stored unchecked: a value outside these sets is
// never stored, sent or read back as such.

namespace projection
{

// 0 one-way (the whole screen), 1 four-way (four quadrants).
constexpr bool isDisplayMode(int mode)
{
    return mode == 0 || mode == 1;
}
// A quadrant of the four-way display: 0 top-left to 3 bottom-right.
constexpr bool isScreenIndex(int index)
{
    return index >= 0 && index <= 3;
}
// 0 off, 1 on.
constexpr bool isPresenterMode(int mode)
{
    return mode == 0 || mode == 1;
}

} // namespace projection
