#pragma once
// The busy cursor while the GUI thread is busy with a stack restart. Guards
// nest: the first shows the cursor, the last one gone restores the cursor
// that was there before.

class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

    // Guards alive now.
    static int depth();
};
