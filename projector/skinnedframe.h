#pragma once
// What the projector's small dialogs share: a frameless, translucent window
// that paints its skin stretched over itself, fonts shrunk for high-DPI
// screens, and one-button information boxes with texts from the string table.

#include <QPixmap>

#include <initializer_list>

class QDialog;
class QPainter;
class QWidget;

namespace skinned {

// Frameless tool window with a translucent background.
void makeFrameless(QDialog *dialog);
// Draws the skin over the whole dialog.
void paintBackground(QDialog *dialog, const QPixmap &background);
// Above the base DPI each widget's point size shrinks by base / screen DPI
// (integer division), so text keeps its pixel size.
void scaleFonts(std::initializer_list<QWidget *> widgets);
// Information box, title string 3001 and one OK button (string 2016).
void information(QWidget *parent, int textId);

} // namespace skinned
