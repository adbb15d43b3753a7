#include "playlistview.h"

#include "mediaviewplaylist.h"

namespace
{
PlayListViewFactory &factory()
{
    static PlayListViewFactory f;
    return f;
}
} // namespace

void setPlayListViewFactory(PlayListViewFactory f)
{
    factory() = std::move(f);
}

PlayListView *createPlayListView(int kind, bool grid, QWidget *parent)
{
    // The library's media views unless another kind of view was registered.
    if (!factory())
        return new MediaViewPlayList(kind, grid, parent);
    return factory()(kind, grid, parent);
}
