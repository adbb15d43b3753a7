#pragma once
// What the player page needs of a list it plays from: an ordered list of items
// with one current item. The media views are the play lists and their items the
// play-list items; neither contract carries data of its own.

#include "baseinterface.h"

class MediaInfo;

class PlayListItem : public BaseInterface
{
public:
    // The record the item stands for; the item keeps ownership.
    virtual MediaInfo *mediaInfo() = 0;
    // True for exactly the item that its play list's current() returns.
    virtual bool isCurrent() = 0;
};

class PlayList : public BaseInterface
{
public:
    virtual int count() = 0;
    virtual PlayListItem *first() = 0;
    virtual PlayListItem *last() = 0;
    // next() and previous() look at the neighbours of the current item and
    // never move it; only setCurrent() does. Without a current item both are
    // null and hasNext()/hasPrevious() are false.
    virtual PlayListItem *next() = 0;
    virtual PlayListItem *previous() = 0;
    virtual bool hasNext() = 0;
    virtual bool hasPrevious() = 0;
    virtual PlayListItem *current() = 0;
    // Null clears the current item.
    virtual void setCurrent(PlayListItem *item) = 0;
};
