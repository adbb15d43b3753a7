#pragma once
// The renderer volume and mute last reported or set, shared by every
// controller of the agent. Written by the GUI thread, read by any thread.

#include <atomic>

struct VolumeState {
    std::atomic<int> volume{0};
    std::atomic<int> mute{0};
};
