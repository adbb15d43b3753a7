/*
 * Shows the stored bookmarks in a popup and lets the user add the current page or delete entries.
 * HtmlPageListDialog supplies the list handling, while the overrides here connect it to the
 * bookmark calls of the database. The add button follows the number of entries and is disabled
 * once kPageLimit is reached.
 */
#include "favoritedialog.h"

#include "appglobals.h"
#include "messagedialog.h"
#include "uistringtable.h"
#include "utilities.h"
#include "zepdb.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>

FavoriteDialog::FavoriteDialog(QWidget *parent) : HtmlPageListDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    finishSetup(favoriteListWidget, titleFrame, QStringLiteral(":/PC_Web/images/PC_Web/bookmark_icon.png"));
    showWindowTitle(titleLabel, uiString(9002));
    addToFavoriteBtn->setIcon(QIcon(QStringLiteral(":/PC_Web/images/PC_Web/add_icon.png")));
    addToFavoriteBtn->setText(uiString(9005));
    closeBtn->setAccessibleName(uiString(2017));
    closeBtn->setToolTip(uiString(2017));
    scaleFonts();
    connect(closeBtn, &QPushButton::clicked, this, &FavoriteDialog::onClose);
    connect(addToFavoriteBtn, &QPushButton::clicked, this, &FavoriteDialog::onAddToFavorite);
}

void FavoriteDialog::scaleFonts()
{
    for (QWidget *w : {static_cast<QWidget *>(titleLabel), static_cast<QWidget *>(addToFavoriteBtn)}) {
        QFont f = w->font();
        f.setPointSize(scaledPointSize(f.pointSize()));
        w->setFont(f);
    }
}

void FavoriteDialog::onShow()
{
    // Only disables the button; enabling it again is left to listChanged.
    if (m_list->count() >= kPageLimit)
        addToFavoriteBtn->setEnabled(false);
    HtmlPageListDialog::onShow();
}

void FavoriteDialog::onDeleteBtnClicked()
{
    // Any answer other than Accepted leaves the bookmarks untouched.
    MessageDialog ask(uiString(9007), uiString(9008), nullptr);
    if (ask.exec() != QDialog::Accepted)
        return;
    HtmlPageListDialog::onDeleteBtnClicked();
}

void FavoriteDialog::listChanged()
{
    // Room again after a delete; none at the limit.
    addToFavoriteBtn->setEnabled(m_list->count() < kPageLimit);
}

void FavoriteDialog::onMouseHover(const QModelIndex &index)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << " onMouseHover nRow = " << index.row();
}

// Passes the limit along, so the database call knows it as well as the button does. Like the two
// methods below, it returns the database's result unchanged.
bool FavoriteDialog::storePages(const QList<HtmlItemInfo *> &pages, qint64 now)
{
    return m_database->addFavorite(pages, kPageLimit, now);
}

bool FavoriteDialog::removePages(const QList<HtmlItemInfo *> &pages)
{
    return m_database->removeFavorites(pages);
}

bool FavoriteDialog::listPages(QList<HtmlItemInfo *> &pages)
{
    return m_database->favorites(pages);
}
