// The media items painted: tile bands, placeholders and pictures, document
// badges, the two kinds of row with their texts, and the fonts by screen DPI.
#include "mediaviewtestsupport.h"

#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "medialistview.h"
#include "medialistviewitem.h"
#include "medialistviewitemex.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontMetrics>

namespace
{

using namespace mediatest;

// Paints single grid tiles and list rows off screen and checks the result in two ways. Colours and
// edges are read from pixels of a white image, while a recording device tells which built-in
// pictures and texts were drawn, where and in which font. Most tests never show the view, so they
// set an item's rectangle by hand before painting; the photo test shows its grid and takes the
// rectangle from the layout. An item is inserted into its view before it is painted, because the
// current mark and the column widths come from the view.
class MediaItemTest : public HubFixture
{
protected:
    // The image starts white, so a pixel the item did not paint reads as white. The item has to
    // cope with a null second argument.
    static QImage paintItem(BaseMediaItem *item, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        item->paint(&painter, nullptr);
        return image;
    }
    // Copies of a pixmap share its cache key, so a recorded picture can be matched to a built-in
    // one by number, without comparing pixels.
    static qint64 keyOf(int number) { return BaseMediaItem::builtIn(number)->cacheKey(); }
};

// A cell at the origin, as large as the one the grid's own layout hands out, which the photo test
// confirms.
const QRect kCell(0, 0, 131, 152);

TEST_F(MediaItemTest, MarkingOfHoveredAndCurrentItems)
{
    const QColor hover(QStringLiteral("#e1fafe"));
    const QColor current(QStringLiteral("#c6f7ff"));
    // The same white as the blank image: an unmarked item is one that leaves the background as it
    // was.
    const QColor none(Qt::white);
    enum Kind { Tile, Row, WideRow };
    // Current wins over hovered where both apply. The full-width row differs from the narrow one
    // in that it shows the pointer but not the current item.
    const struct {
        const char *name;
        Kind kind;
        bool hovered;
        bool isCurrent;
        QColor expected;
    } rows[] = {
        {"tile, hovered", Tile, true, false, hover},
        {"tile, current", Tile, false, true, current},
        {"tile, current under the pointer", Tile, true, true, current},
        {"tile, neither", Tile, false, false, none},
        {"row, hovered", Row, true, false, hover},
        {"row, current", Row, false, true, current},
        {"row, current under the pointer", Row, true, true, current},
        {"full-width row, hovered", WideRow, true, false, hover},
        {"full-width row, current: no marking", WideRow, false, true, none},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MediaGridView grid;
        MediaListView list;
        list.resize(525, 300);
        LocalMediaInfo *media = make(PhotoMedia, freshPath(QStringLiteral("a.jpg")));
        BaseMediaItem *item = nullptr;
        if (row.kind == Tile)
            item = new MediaGridViewItem(&grid, media);
        else if (row.kind == Row)
            item = new MediaListViewItem(&list, media);
        else
            item = new MediaListViewItemEx(&list, media);
        // The cast gives both branches one type; pointers to two different view classes would not
        // combine in a conditional expression.
        BaseMediaView *view = row.kind == Tile ? static_cast<BaseMediaView *>(&grid) : &list;
        view->insertItem(item, -1);
        // Neither view is shown here, so the rectangle is set directly. A row is asked through
        // sizeForLayout() first, since a full-width row gets its final width in that call.
        item->setRect(row.kind == Tile ? kCell : QRect(QPoint(0, 0), item->sizeForLayout(0)));
        item->setState(QAdvancedItem::StateHover, row.hovered);
        // The current item is set on the view, not on the item; null stands for no current item.
        view->setCurrent(row.isCurrent ? item : nullptr);
        EXPECT_EQ(item->isCurrent(), row.isCurrent);

        const QImage image = paintItem(item, QSize(600, 160));
        if (row.kind == Tile) {
            // The frame's four bands are 6 pixels wide around the 112 x 112 square.
            const QRect f = MediaGridViewItem::frameRect(kCell);
            EXPECT_EQ(f, QRect(3, 4, 124, 124));
            // 124 = 6 + 112 + 6, so the left band covers x 3 to 8 and the right one 121 to 126.
            // The points take outer corners and the innermost pixels of the bands, which catches a
            // band that is too thin.
            for (const QPoint p : {QPoint(f.left(), f.top()), QPoint(f.left() + 5, f.center().y()),
                                   QPoint(f.right(), f.bottom()), QPoint(f.center().x(), f.bottom() - 5),
                                   QPoint(f.right() - 5, f.top() + 40)})
                EXPECT_EQ(image.pixelColor(p), row.expected) << p.x() << "," << p.y();
            // x = 9 is the first column of the inner square, where the picture must cover the
            // marking.
            EXPECT_NE(image.pixelColor(f.left() + 6, f.center().y()), row.expected);
            EXPECT_NE(image.pixelColor(f.left() - 1, f.center().y()), hover);
        } else {
            // One point near the top left and one at the far right of the bottom line (y = 49 of
            // 50) show that the marking fills the whole row.
            EXPECT_EQ(image.pixelColor(3, 3), row.expected);
            EXPECT_EQ(image.pixelColor(item->rect().right(), 49), row.expected);
        }
    }
}

TEST_F(MediaItemTest, TileBackgroundsPlaceholdersAndBadges)
{
    // In a cell at the origin the inner square is (9, 10, 112, 112).
    const QRect inner(9, 10, 112, 112);
    // Pictures are listed in drawing order, so the background comes before the placeholder on top
    // of it. The photo placeholder is 112 - 2 * 3 = 106 wide and the music one 112 - 2 * 6 = 100.
    // A document has a single picture, chosen by suffix whatever its case.
    const struct {
        const char *name;
        int type;
        const char *file;
        std::vector<std::pair<int, QRect>> pictures; // built-in number and its place
    } rows[] = {
        {"photo", PhotoMedia, "p.jpg", {{12, inner}, {17, QRect(12, 12, 106, 106)}}},
        {"video", VideoMedia, "v.mp4", {{13, inner}, {16, inner}}},
        {"music", MusicMedia, "m.mp3", {{14, inner}, {15, QRect(15, 15, 100, 100)}}},
        {"PDF, suffix in capitals", DocumentMedia, "Report.PDF", {{6, inner}}},
        {"Word", DocumentMedia, "letter.docx", {{3, inner}}},
        {"old Word", DocumentMedia, "letter.doc", {{3, inner}}},
        {"spreadsheet", DocumentMedia, "sums.XLSX", {{5, inner}}},
        {"slides", DocumentMedia, "talk.ppt", {{4, inner}}},
        {"text", DocumentMedia, "notes.txt", {{7, inner}}},
        {"unknown suffix: no badge", DocumentMedia, "notes.text", {}},
        {"no suffix: no badge", DocumentMedia, "README", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MediaGridView grid;
        // Broken paths: the service answers without a picture, so the
        // placeholder is all a tile can show.
        auto *item = new MediaGridViewItem(
            &grid, make(row.type, freshPath(QStringLiteral("broken/") + QLatin1String(row.file))));
        grid.insertItem(item, -1);
        item->setRect(kCell);
        RecordingDevice device;
        {
            // The painter lives in a scope of its own, so it has finished before the device is
            // read.
            QPainter painter(&device);
            item->paint(&painter, nullptr);
        }
        // The exact count matters: a document with an unknown suffix must draw nothing, and an
        // extra picture fails just as a missing one does.
        ASSERT_EQ(device.pictures().size(), row.pictures.size());
        for (size_t i = 0; i < row.pictures.size(); ++i) {
            EXPECT_EQ(device.pictures()[i].cacheKey, keyOf(row.pictures[i].first)) << i;
            EXPECT_EQ(device.pictures()[i].rect, row.pictures[i].second) << i;
        }
        // The name under the square, whatever the kind.
        ASSERT_EQ(device.texts().size(), 1u);
        // The expected name drops the suffix: "Report.PDF" gives "Report", and "README" stays
        // whole.
        EXPECT_EQ(device.texts()[0].text, QFileInfo(QLatin1String(row.file)).completeBaseName());
        // The square ends at y = 10 + 112 - 1 = 121, so a text origin at 124 or lower down lies
        // beneath it.
        EXPECT_GE(device.texts()[0].origin.y(), 124);
    }
}

TEST_F(MediaItemTest, PhotoTileShowsThePictureInThePlaceholdersPlaceOnceTheServiceAnswers)
{
    MediaGridView grid;
    const QString path = freshPath(QStringLiteral("beach.jpg"));
    auto *item = new MediaGridViewItem(&grid, make(PhotoMedia, path));
    grid.insertItem(item, -1);
    grid.resize(300, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_EQ(item->rect().size(), QSize(131, 152));
    const QRect cell = item->rect();
    const QRect target = MediaGridViewItem::pictureRect(cell, PhotoMedia);
    EXPECT_EQ(target, QRect(cell.left() + 12, cell.top() + 12, 106, 106));

    // Before the answer: image 17 fills exactly the target.
    const QSize canvas(cell.right() + 10, cell.bottom() + 30);
    QImage expected(canvas, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        // Picture 12 goes underneath first, as in the tile, so that places picture 17 does not
        // fully cover come out alike. The comparison is limited to the target, because the name
        // and the rest of the tile are not redrawn here.
        painter.drawPixmap(MediaGridViewItem::innerRect(cell), *BaseMediaItem::builtIn(12));
        painter.drawPixmap(target, *BaseMediaItem::builtIn(17));
    }
    const QImage before = paintItem(item, canvas);
    EXPECT_EQ(before.copy(target), expected.copy(target));

    // After it: the picture, in the same place and no further.
    const QColor colour = ColourFetcher::colourFor(path);
    QImage after;
    // Each try paints the item again, and the event loop runs between tries, so the answer can
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            after = paintItem(item, canvas);
            return after.pixelColor(target.center()) == colour;
        },
        kWaitMs));
    // All four corners carry the colour, and the pixels diagonally outside two of them do not, so
    // the picture fills exactly the target.
    for (const QPoint p : {target.topLeft(), target.bottomRight(), target.topRight(), target.bottomLeft()})
        EXPECT_EQ(after.pixelColor(p), colour);
    for (const QPoint p : {target.topLeft() - QPoint(1, 1), target.bottomRight() + QPoint(1, 1)})
        EXPECT_NE(after.pixelColor(p), colour);
    EXPECT_FALSE(item->thumbnailFailed());
}

TEST_F(MediaItemTest, RowsPlaceTheirTextsInColumns)
{
    // A 525-pixel view: w = 500, columns 200 (name text 160), 110, 100, 100.
    MediaListView list;
    list.resize(525, 300);
    LocalMediaInfo *clip = make(VideoMedia, freshPath(QStringLiteral("Holiday video.mp4")));
    clip->m_lastModified = QDateTime(QDate(2014, 3, 5), QTime(14, 7, 9));
    clip->m_typeName = QStringLiteral("MP4 File");
    clip->m_size = 1234567;
    LocalMediaInfo *note = make(DocumentMedia, freshPath(QStringLiteral("note.txt")));
    note->m_typeName = QStringLiteral("Text Document");
    note->m_size = 999;
    // Sixty wide letters overflow both the 160 of the full-width row and the 146 of the narrow
    // one, so this record serves both ellipsis checks.
    LocalMediaInfo *longName =
        make(PhotoMedia, freshPath(QString(60, QLatin1Char('w')) + QStringLiteral(".jpg")));
    auto *wide = new MediaListViewItemEx(&list, clip);
    auto *small = new MediaListViewItemEx(&list, note);
    auto *elided = new MediaListViewItemEx(&list, longName);
    auto *narrow = new MediaListViewItem(&list, longName);
    for (BaseMediaItem *item : {static_cast<BaseMediaItem *>(wide), static_cast<BaseMediaItem *>(small),
                                static_cast<BaseMediaItem *>(elided), static_cast<BaseMediaItem *>(narrow)})
        list.insertItem(item, -1);

    EXPECT_EQ(wide->size(), QSize(10320, 50)); // until the layout asks
    // The call does more than answer: it also stores the new width, which is why size() changes
    // from 10320 to 485 in the next line.
    EXPECT_EQ(wide->sizeForLayout(17), QSize(485, 50));
    EXPECT_EQ(wide->size(), QSize(485, 50));
    EXPECT_EQ(narrow->size(), QSize(220, 50));

    // Each call paints onto a new device, so the texts of one item never mix with those of
    // another. The painter is ended explicitly because it would otherwise still be active while
    // the device is being returned.
    const auto paint = [](BaseMediaItem *item, const QRect &rect) {
        item->setRect(rect);
        auto device = std::make_unique<RecordingDevice>();
        QPainter painter(device.get());
        item->paint(&painter, nullptr);
        painter.end();
        return device;
    };

    // Columns of a 525-pixel view; texts that do not fit are cut short.
    const auto shown = paint(wide, QRect(1, 0, 485, 50));
    ASSERT_EQ(shown->pictures().size(), 1u);
    EXPECT_EQ(shown->pictures()[0].rect, QRect(26, 12, 25, 29));
    EXPECT_EQ(shown->pictures()[0].cacheKey, keyOf(9));
    // Each text starts 14 after the end of what precedes it: icon 26 + 25 = 51 gives 65, name 65 +
    // 160 = 225 gives 239, date 239 + 110 = 349 gives 363, type 363 + 100 = 463 gives 477.
    const int starts[] = {65, 239, 363, 477};
    ASSERT_EQ(shown->texts().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(qRound(shown->texts()[i].origin.x()), starts[i]) << i;
    const MediaListViewItemEx::Columns c = MediaListViewItemEx::columns(QRect(1, 0, 485, 50), 525);
    EXPECT_EQ(c.name.width(), 160);
    EXPECT_EQ(c.date.width(), 110);
    EXPECT_EQ(c.type.width(), 100);
    EXPECT_EQ(c.size.width(), 100);

    // The texts themselves, in a view wide enough for them.
    const auto texts = [&](BaseMediaItem *item) {
        // The columns follow the view's width, not just the row's, so the view itself is widened.
        // It stays wide until it is set back to 525 for the ellipsis checks.
        list.resize(1225, 300);
        const auto device = paint(item, QRect(1, 0, 1185, 50));
        QStringList shownTexts;
        for (const auto &t : device->texts())
            shownTexts << t.text;
        return shownTexts;
    };
    // The date is written day first, on a 12-hour clock without leading zeros in the time:
    // 14:07:09 becomes 2:7:9 pm. The size is divided by 1000 and cut, not rounded: 1234567 gives
    // 1234KB, where 1024 would give 1205KB.
    EXPECT_EQ(texts(wide),
              (QStringList{QStringLiteral("Holiday video"), QStringLiteral("05/03/2014 2:7:9 pm"),
                           QStringLiteral("MP4 File"), QStringLiteral("1234KB")}));
    // Below 1000 bytes the size is 0KB; without a time the date is empty.
    EXPECT_EQ(texts(small),
              (QStringList{QStringLiteral("note"), QStringLiteral("Text Document"), QStringLiteral("0KB")}));
    EXPECT_EQ(paint(small, QRect(1, 50, 485, 50))->pictures()[0].cacheKey, keyOf(11));
    list.resize(525, 300);

    // Long names end in an ellipsis within their rectangle.
    const auto cut = paint(elided, QRect(1, 100, 485, 50));
    // The width is measured in the row's own font, so that it can be compared with the column's
    // pixels.
    const QFontMetrics rowMetrics(BaseMediaItem::textFont(12));
    EXPECT_TRUE(cut->texts()[0].text.endsWith(QChar(0x2026)));
    EXPECT_LE(rowMetrics.horizontalAdvance(cut->texts()[0].text), 160);

    // The narrow row: icon at 15 from its left, the name 16 after the icon,
    // 146 wide in a 220 row at the list's left margin of 1.
    const auto slim = paint(narrow, QRect(1, 150, 220, 50));
    // x is 1 + 15 = 16 and y is 150 + 12 = 162. The icon's QRect::right() is 16 + 25 - 1 = 40, and
    // 16 more gives the 56 at which the name starts.
    EXPECT_EQ(slim->pictures()[0].rect, QRect(16, 162, 25, 29));
    EXPECT_EQ(slim->pictures()[0].cacheKey, keyOf(8));
    ASSERT_EQ(slim->texts().size(), 1u);
    EXPECT_EQ(qRound(slim->texts()[0].origin.x()), 56);
    EXPECT_TRUE(slim->texts()[0].text.endsWith(QChar(0x2026)));
    EXPECT_LE(rowMetrics.horizontalAdvance(slim->texts()[0].text), 146);
}

TEST_F(MediaItemTest, FontsFollowTheScreenDpi)
{
    // Sizes shrink as the DPI grows, by 96 / dpi with the fraction dropped: at 120, 14 becomes
    // 11.2 and so 11, and 12 becomes 9.6 and so 9; at 144 they become 9 and 8.
    const struct {
        int dpi;
        int tile;
        int row;
    } rows[] = {{96, 14, 12}, {120, 11, 9}, {144, 9, 8}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dpi);
        // Set before the views and items are made, so it holds wherever they pick up their fonts.
        ScreenDpi = row.dpi;
        MediaGridView grid;
        MediaListView list;
        list.resize(600, 300);
        LocalMediaInfo *media = make(DocumentMedia, freshPath(QStringLiteral("plan.pdf")));
        media->m_typeName = QStringLiteral("PDF");
        auto *tile = new MediaGridViewItem(&grid, media);
        auto *narrow = new MediaListViewItem(&list, media);
        auto *wide = new MediaListViewItemEx(&list, media);
        grid.insertItem(tile, -1);
        list.insertItem(narrow, -1);
        list.insertItem(wide, -1);
        tile->setRect(kCell);
        narrow->setRect(QRect(0, 0, 220, 50));
        wide->setRect(QRect(0, 50, 560, 50));
        RecordingDevice device;
        {
            // One device records all three items, so the position of a text tells its item: index
            // 0 is the tile, the others belong to rows.
            QPainter painter(&device);
            for (BaseMediaItem *item :
                 {static_cast<BaseMediaItem *>(tile), static_cast<BaseMediaItem *>(narrow),
                  static_cast<BaseMediaItem *>(wide)})
                item->paint(&painter, nullptr);
        }
        // The record has no modification time, so the full-width row draws no date: 1 + 1 + 3 = 5.
        ASSERT_EQ(device.texts().size(), 5u); // tile name; row name; name, type, size
        for (size_t i = 0; i < device.texts().size(); ++i) {
            const QFont &font = device.texts()[i].font;
            EXPECT_EQ(font.pointSize(), i == 0 ? row.tile : row.row) << i;
            EXPECT_EQ(font.family(), QLatin1String("Segoe UI"));
            EXPECT_FALSE(font.italic());
            EXPECT_EQ(font.weight(), QFont::Normal);
        }
    }
}

} // namespace
