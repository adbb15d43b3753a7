#pragma once
// What the projector's small dialogs share: a frameless, translucent window
// that paints its skin stretched over itself, fonts shrunk for high-DPI
// screens, and one-button information boxes with texts from the string table.

#include <QPixmap>

#include <initializer_list>

class QDialog;
class QLineEdit;
class QMessageBox;
class QMoveObject;
class QPainter;
class QPushButton;
class QString;
class QWidget;

namespace skinned
{

// Frameless tool window with a translucent background.
void makeFrameless(QDialog *dialog);
// What every small dialog does after building its form: frameless, its skin
// loaded into background, dragged by its title area, OK and Cancel texts
// from the string table. Returns the mover (a child of the dialog).
QMoveObject *dress(QDialog *dialog, QPixmap &background, const QString &image, QWidget *titleArea,
                   QPushButton *ok, QPushButton *cancel);
// Bullets and at most 32 characters: set once the field shows.
void makePasswordField(QLineEdit *edit);
// Draws the skin over the whole dialog.
void paintBackground(QDialog *dialog, const QPixmap &background);
// Above the base DPI each widget's point size shrinks by base / screen DPI
// (integer division), so text keeps its pixel size.
void scaleFonts(std::initializer_list<QWidget *> widgets);
// Information box, title string 3001 and one OK button (string 2016).
void information(QWidget *parent, int textId);
// The same box without a loop of its own, for what the projector's answers
// or their bounds say whenever they come: shown over the dialog the user
// runs meanwhile, deleted when closed, closed when Exit begins; none during
// Exit (null). name: its object name.
QMessageBox *notice(QWidget *parent, int textId, const char *name);

} // namespace skinned
