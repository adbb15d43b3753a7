/*
 * Builds three dialog forms by hand: each setupUi takes a dialog, creates its child widgets and
 * layouts, keeps pointers to the main ones and ends by setting one style sheet. Helpers in webform
 * make fonts, spacers, the list and the close button; the bookmark and history forms share
 * pageListForm and listSheet, while the home-page form lays itself out alone. Object names tie the
 * parts together, since the sheets select widgets by #name. The dialog owns the widgets through
 * Qt's parent tree, so the form classes delete nothing.
 */
#pragma once
// The forms of the bookmark, history and home-page popups, built in code.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Ui
{

namespace webform
{

inline QFont font(const char *family, int points, bool bold = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// A gap of exactly this width. The 20 is a least height, so a row holding one is at least 20
// pixels high. The layout it is added to becomes its owner.
inline QSpacerItem *fixed(int width)
{
    return new QSpacerItem(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

// Takes up the free width of its row and so pushes what follows to the right; 40 is only the
// preferred width, and it may shrink to 0.
inline QSpacerItem *expanding()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Builds the rules that the bookmark and history popups share. Both arguments must equal the
// object names set on the dialog and the list, or the # selectors match nothing. For HistoryClass
// the first rule becomes #HistoryClass { border-image: url(:/PC_Web/images/PC_Web/dialog_bg.png);
// }.
inline QString listSheet(const char *form, const char *list)
{
    // Each base.arg call fills this %1 with a file name and leaves base as it was. The outer arg
    // then gets all eight texts in one call, which puts the list's name at every %6 and does not
    // look for markers inside the inserted texts.
    const QString base = QStringLiteral("url(:/PC_Web/images/PC_Web/%1)");
    return QStringLiteral("#%1 { border-image: %2; }\n"
                          "#titleLabel { color: white; }\n"
                          "#closeBtn { border-image: %3; }\n#closeBtn:hover { border-image: %4; }\n"
                          "#closeBtn:pressed { border-image: %5; }\n"
                          "#%6 { background-color: #E7EAED; color: #4D6281; border-style: none; }\n"
                          "#%6::item { color: #4D6281; border-image: %7; padding-left: 10px; }\n"
                          "#%6::item:hover { color: #8FC9F3; border-image: %8; padding-left: 10px; }\n")
        .arg(QLatin1String(form), base.arg(QLatin1String("dialog_bg.png")),
             base.arg(QLatin1String("close_n.png")), base.arg(QLatin1String("close_h.png")),
             base.arg(QLatin1String("close_p.png")), QLatin1String(list),
             base.arg(QLatin1String("list_item_n.png")), base.arg(QLatin1String("list_item_h.png")));
}

inline QListWidget *pageList(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setFont(font("Segoe UI", 18));
    list->setFocusPolicy(Qt::NoFocus);
    list->setMouseTracking(true);
    return list;
}

// The object name is fixed because the #closeBtn rules of the style sheets select by it.
inline QPushButton *closeButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("closeBtn"));
    button->setFixedSize(24, 16);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// What the bookmark and history forms have alike: the dialog's settings, the
// title bar (a gap, the title, a stretch, the close button, a gap) and the
// page list. A negative left margin keeps the style's own.
struct PageListParts {
    QFrame *titleFrame;
    QLabel *titleLabel;
    QPushButton *closeBtn;
    // A child of the dialog, not of titleFrame, and in no layout until the form's setupUi adds it.
    QListWidget *list;
};

// Makes the shared parts but no outer layout: the caller builds that and must add titleFrame and
// list to it, or they stay unplaced. titleLabel is left without text.
inline PageListParts pageListForm(QDialog *dialog, const char *formName, const char *windowTitle,
                                  const char *listName, QMargins titleMargins, int leftGap, int rightGap)
{
    dialog->setObjectName(QLatin1String(formName));
    dialog->setFixedSize(424, 627);
    dialog->setFont(font("Segoe UI", 9));
    dialog->setSizeGripEnabled(false);
    dialog->setWindowTitle(QLatin1String(windowTitle));
    PageListParts parts;
    parts.titleFrame = new QFrame(dialog);
    parts.titleFrame->setObjectName(QStringLiteral("titleFrame"));
    auto *titleRow = new QHBoxLayout(parts.titleFrame);
    titleRow->setSpacing(0);
    // titleRow still has the style's margins here, so the left one must be read before the call
    // below overwrites it. With (-1, 9, 0, 0) and a style margin of 11, the row gets (11, 9, 0,
    // 0).
    if (titleMargins.left() < 0)
        titleMargins.setLeft(titleRow->contentsMargins().left());
    titleRow->setContentsMargins(titleMargins);
    parts.titleLabel = new QLabel(parts.titleFrame);
    parts.titleLabel->setObjectName(QStringLiteral("titleLabel"));
    parts.titleLabel->setFont(font("Segoe UI Semibold", 14, true));
    parts.closeBtn = closeButton(parts.titleFrame);
    titleRow->addItem(fixed(leftGap));
    titleRow->addWidget(parts.titleLabel);
    titleRow->addItem(expanding());
    titleRow->addWidget(parts.closeBtn);
    titleRow->addItem(fixed(rightGap));
    parts.list = pageList(dialog, listName);
    return parts;
}

} // namespace webform

class FavoriteClass
{
public:
    QFrame *titleFrame;
    QLabel *titleLabel;
    QPushButton *closeBtn;
    QFrame *addToFavoriteFrame;
    QPushButton *addToFavoriteBtn;
    QListWidget *favoriteListWidget;

    // Nests its layouts: outer holds titleBlock, which keeps 10 pixels between the title bar and
    // listBlock, which keeps 2 between the add button's frame and the list.
    void setupUi(QDialog *dialog)
    {
        using namespace webform;
        const PageListParts parts = pageListForm(dialog, "FavoriteClass", "favorite", "favoriteListWidget",
                                                 QMargins(-1, 9, 0, 0), 6, 9);
        titleFrame = parts.titleFrame;
        titleLabel = parts.titleLabel;
        closeBtn = parts.closeBtn;
        favoriteListWidget = parts.list;
        auto *outer = new QVBoxLayout(dialog);
        outer->setSpacing(6);
        // The bottom margin is read back from the new layout and so stays the style's own. The
        // sides leave 424 - 6 - 10 = 408 pixels, enough for the add button's row of 10 + 376 + 10
        // = 396.
        outer->setContentsMargins(6, 0, 10, outer->contentsMargins().bottom());
        auto *titleBlock = new QVBoxLayout;
        titleBlock->setSpacing(10);
        titleBlock->addWidget(titleFrame);
        auto *listBlock = new QVBoxLayout;
        listBlock->setSpacing(2);
        addToFavoriteFrame = new QFrame(dialog);
        addToFavoriteFrame->setObjectName(QStringLiteral("addToFavoriteFrame"));
        auto *addRow = new QHBoxLayout(addToFavoriteFrame);
        addRow->setSpacing(0);
        addRow->setContentsMargins(0, 0, 0, 0);
        addToFavoriteBtn = new QPushButton(addToFavoriteFrame);
        addToFavoriteBtn->setObjectName(QStringLiteral("addToFavoriteBtn"));
        addToFavoriteBtn->setFixedSize(376, 36);
        addToFavoriteBtn->setFont(font("Segoe UI Semibold", 15, true));
        addRow->addItem(fixed(10));
        addRow->addWidget(addToFavoriteBtn);
        addRow->addItem(fixed(10));
        listBlock->addWidget(addToFavoriteFrame);
        listBlock->addWidget(favoriteListWidget);
        titleBlock->addLayout(listBlock);
        outer->addLayout(titleBlock);
        const QString base = QStringLiteral("url(:/PC_Web/images/PC_Web/%1)");
        // setStyleSheet replaces any earlier sheet, so the shared and the own rules are joined
        // first. arg applies to the second literal alone, so its markers start again at %1.
        dialog->setStyleSheet(
            listSheet("FavoriteClass", "favoriteListWidget") +
            QStringLiteral("#addToFavoriteBtn { color: white; border-image: %1; }\n"
                           "#addToFavoriteBtn:hover { border-image: %2; }\n"
                           "#addToFavoriteBtn:pressed { border-image: %3; }\n"
                           "#addToFavoriteBtn:disabled { border-image: %4; }\n")
                .arg(base.arg(QLatin1String("add_btn_n.png")), base.arg(QLatin1String("add_btn_h.png")),
                     base.arg(QLatin1String("add_btn_p.png")), base.arg(QLatin1String("add_btn_dis.png"))));
    }
};

class HistoryClass
{
public:
    QFrame *titleFrame;
    QLabel *titleLabel;
    QPushButton *closeBtn;
    QListWidget *historyListWidget;

    // Needs one layout only: title bar and list sit 2 pixels apart, and the list takes the height
    // that is left. listSheet covers all the styling.
    void setupUi(QDialog *dialog)
    {
        using namespace webform;
        const PageListParts parts = pageListForm(dialog, "HistoryClass", "history", "historyListWidget",
                                                 QMargins(0, 0, 0, 0), 12, 10);
        titleFrame = parts.titleFrame;
        titleLabel = parts.titleLabel;
        closeBtn = parts.closeBtn;
        historyListWidget = parts.list;
        auto *outer = new QVBoxLayout(dialog);
        outer->setSpacing(2);
        outer->setContentsMargins(6, 8, 7, 8);
        outer->addWidget(titleFrame);
        outer->addWidget(historyListWidget);
        dialog->setStyleSheet(listSheet("HistoryClass", "historyListWidget"));
    }
};

class WebSettingClass
{
public:
    QFrame *titleFrame;
    QLabel *titleLabel;
    QPushButton *closeBtn;
    QLineEdit *homePageLineEdit;
    QPushButton *useCurPageBtn;
    QPushButton *cancelBtn;
    QPushButton *okBtn;

    void setupUi(QDialog *dialog)
    {
        using namespace webform;
        dialog->setObjectName(QStringLiteral("WebSettingClass"));
        dialog->setFixedSize(424, 199);
        dialog->setWindowTitle(QStringLiteral("Dialog"));
        auto *outer = new QVBoxLayout(dialog);
        outer->setSpacing(0);
        outer->setContentsMargins(8, 8, 8, 0);
        titleFrame = new QFrame(dialog);
        titleFrame->setObjectName(QStringLiteral("titleFrame"));
        // The title bar can take focus by click or Tab. The buttons of this form cannot, so
        // without this nothing else in the form could take focus from the address line.
        titleFrame->setFocusPolicy(Qt::StrongFocus);
        auto *titleRow = new QHBoxLayout(titleFrame);
        titleRow->setSpacing(0);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleLabel = new QLabel(QStringLiteral("Homepage Setting"), titleFrame);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setFont(font("Segoe UI Semibold", 14, true));
        closeBtn = closeButton(titleFrame);
        titleRow->addItem(fixed(12));
        titleRow->addWidget(titleLabel);
        titleRow->addItem(expanding());
        titleRow->addWidget(closeBtn);
        titleRow->addItem(fixed(10));
        outer->addWidget(titleFrame);
        outer->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed));
        // Sets no spacing, so it inherits outer's 0 once added there. Gap and line take 12 + 377 =
        // 389 of the 408 pixels between the margins; the stretch takes the other 19.
        auto *editRow = new QHBoxLayout;
        homePageLineEdit = new QLineEdit(dialog);
        homePageLineEdit->setObjectName(QStringLiteral("homePageLineEdit"));
        homePageLineEdit->setFixedSize(377, 32);
        homePageLineEdit->setFont(font("Segoe UI", 12));
        // Text typed, pasted or set from code is cut after 2047 characters.
        homePageLineEdit->setMaxLength(2047);
        editRow->addItem(fixed(12));
        editRow->addWidget(homePageLineEdit);
        editRow->addStretch();
        outer->addLayout(editRow);
        outer->addItem(new QSpacerItem(20, 25, QSizePolicy::Minimum, QSizePolicy::Fixed));
        auto button = [dialog](const char *name, const QString &text, int width) {
            auto *b = new QPushButton(text, dialog);
            b->setObjectName(QLatin1String(name));
            b->setFixedSize(width, 32);
            b->setFont(font("Segoe UI Semibold", 12, true));
            b->setFocusPolicy(Qt::NoFocus);
            return b;
        };
        useCurPageBtn = button("useCurPageBtn", QStringLiteral("Use Current Page"), 158);
        cancelBtn = button("cancelBtn", QStringLiteral("Cancel"), 90);
        okBtn = button("okBtn", QStringLiteral("OK"), 90);
        auto *buttons = new QHBoxLayout;
        buttons->addItem(fixed(12));
        buttons->addWidget(useCurPageBtn);
        // The fixed parts take 12 + 158 + 90 + 8 + 90 + 20 = 378 of 408 pixels, so this spacer
        // gets 30 and keeps Cancel and OK on the right.
        buttons->addItem(expanding());
        buttons->addWidget(cancelBtn);
        buttons->addItem(fixed(8));
        buttons->addWidget(okBtn);
        buttons->addItem(fixed(20));
        outer->addLayout(buttons);
        // Absorbs the spare height so that the rows above keep their distances: 8 + 30 + 32 + 25 +
        // 32 = 127 of 199 pixels are fixed, which leaves 72 for the title bar and this spacer.
        outer->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
        // The sheet below joins two literals, each with its own arg call and markers counted from
        // %1, so an image must stand at the matching place in its own list. OK and Cancel share
        // their three images.
        const QString web = QStringLiteral("url(:/PC_Web/images/PC_Web/%1)");
        // The main window's close images are drawn for its light title bar and
        // vanish on this popup's dark one: it takes the popups' own.
        dialog->setStyleSheet(
            QStringLiteral("#WebSettingClass { border-image: %1; }\n#titleLabel { color: white; }\n"
                           "#closeBtn { border-image: %2; }\n#closeBtn:hover { border-image: %3; }\n"
                           "#closeBtn:pressed { border-image: %4; }\n")
                .arg(web.arg(QLatin1String("setting_bg.png")), web.arg(QLatin1String("close_n.png")),
                     web.arg(QLatin1String("close_h.png")), web.arg(QLatin1String("close_p.png"))) +
            QStringLiteral("#useCurPageBtn { color: white; border-image: %1; }\n"
                           "#useCurPageBtn:hover { border-image: %2; }\n"
                           "#useCurPageBtn:pressed { border-image: %3; }\n"
                           "#okBtn, #cancelBtn { color: white; border-image: %4; }\n"
                           "#okBtn:hover, #cancelBtn:hover { border-image: %5; }\n"
                           "#okBtn:pressed, #cancelBtn:pressed { border-image: %6; }\n"
                           "#homePageLineEdit { border-radius: 2px; padding: 0px 0px 0px 2px; "
                           "border-image: %7; color: #4d6382; }\n")
                .arg(web.arg(QLatin1String("use_btn_n.png")), web.arg(QLatin1String("use_btn_h.png")),
                     web.arg(QLatin1String("use_btn_p.png")), web.arg(QLatin1String("btn_bg_n.png")),
                     web.arg(QLatin1String("btn_bg_h.png")), web.arg(QLatin1String("btn_bg_p.png")),
                     web.arg(QLatin1String("textbox_n.png"))));
    }
};

} // namespace Ui
