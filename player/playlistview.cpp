#include "playlistview.h"

namespace {
PlayListViewFactory &factory()
{
    static PlayListViewFactory f;
    return f;
}
} // namespace

void setPlayListViewFactory(PlayListViewFactory f) { factory() = std::move(f); }

PlayListView *createPlayListView(int kind, bool grid, QWidget *parent)
{
    return factory() ? factory()(kind, grid, parent) : nullptr;
}
