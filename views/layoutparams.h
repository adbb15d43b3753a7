#pragma once
// How an item view lays its items out; copied whole into the view.

struct LayoutParams {
    enum Mode { NoLayout = 0, GridLayout = 1, ListLayout = 2, CustomLayout = 0x80 };

    int mode = NoLayout;
    bool wheelZoom = false;         // Control + wheel zooms
    bool rubberBandEnabled = false; // a drag on empty space draws a band
    bool toolTipsEnabled = false;   // items show their text as tool tip
    double zoomMin = 0.0;
    double zoomMax = 0.0;
    int spacing = 0;     // grid: gap between rows; list: gap between items
    int orientation = 0; // list: 1 vertical, 0 horizontal
    int singleStep = 0;  // list: the scroll bar's single step
    int minHSpacing = 0; // grid: smallest gap between cells of a row
    int maxHSpacing = 0; // grid: largest gap between cells of a row
    int hSpacing = 0;    // grid: gap in use, computed by the view
    bool flag = false;
    int cellWidth = 0; // grid: cell size at zoom 1.0
    int cellHeight = 0;
    int groupValue = 0;
    int reserved[2] = {0, 0};
};
