/*
 * Defines the root class's virtual destructor once, out of line.
 */
#include "baseutility/upnpbase.h"

CUPnpBase::~CUPnpBase() = default;
