#pragma once
// Pieces of the skinned dialogs' forms that every one of them builds the same
// way: fonts, the title bar with its close button, the OK/Cancel row and the
// style rules that skin them.

#include <QFont>
#include <QString>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace Ui::skinnedform
{

QFont semibold(int pointSize);
QFont regular(int pointSize);

// titleFrame (height 28): spacer 18, title, expanding spacer, close button
// (24 x 18), spacer 12.
QFrame *titleBar(QWidget *parent, QHBoxLayout *&layout, QLabel *&title, QPushButton *&close);

// Expanding spacer, Cancel, spacer 4, OK (111 x 32 each), spacer 18; OK is the
// default button and neither takes keyboard focus.
QHBoxLayout *buttonRow(QWidget *parent, QPushButton *&cancel, QPushButton *&ok);

// Style rules for the close button, the title and the two buttons.
QString frameStyle();

} // namespace Ui::skinnedform
