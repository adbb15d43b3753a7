#pragma once
// Root of the program's abstract interfaces (device filter, caches, thumbnail
// items and listeners, play lists): a virtual destructor and nothing else.

class BaseInterface
{
public:
    virtual ~BaseInterface() = default;
};
