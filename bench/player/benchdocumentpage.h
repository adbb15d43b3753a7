#pragma once
// A 1920 x 1080 page as the document host shows one: a white sheet with lines
// of text, a coloured heading band and a photo-like gradient, on a dark
// surround. The capture benchmarks grab it as the player page's content.

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

class BenchDocumentPage : public QWidget
{
public:
    BenchDocumentPage() { resize(1920, 1080); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(74, 78, 88));
        const QRect sheet(420, 0, 1080, 1080);
        p.fillRect(sheet, Qt::white);
        p.fillRect(sheet.left() + 80, 60, 920, 70, QColor(190, 60, 50));
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 36));
        p.drawText(sheet.left() + 90, 115, QStringLiteral("Quarterly review"));
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("Serif"), 13));
        for (int y = 170; y < 600; y += 22)
            p.drawText(sheet.left() + 80, y,
                       QStringLiteral(
                           "Line %1: the figures of the quarter, set against the plan and the year before.")
                           .arg(y));
        QLinearGradient photo(0, 620, 920, 1020);
        photo.setColorAt(0, QColor(70, 120, 190));
        photo.setColorAt(1, QColor(240, 200, 120));
        p.fillRect(sheet.left() + 80, 620, 920, 400, photo);
    }
};
