/*
 * Ties the shared page list to the history table: the base class decides when pages are stored,
 * removed or read back, and the three overrides pass each request to the database, whose pointer
 * the base class has tested before it calls them.
 */
#include "historydialog.h"

#include "appglobals.h"
#include "uistringtable.h"
#include "utilities.h"
#include "zepdb.h"

HistoryDialog::HistoryDialog(QWidget *parent) : HtmlPageListDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Needs the widgets that setupUi has just made, and reads the stored pages at once.
    finishSetup(historyListWidget, titleFrame, QStringLiteral(":/PC_Web/images/PC_Web/history_icon.png"));
    showWindowTitle(titleLabel, uiString(9003));
    closeBtn->setAccessibleName(uiString(2017));
    closeBtn->setToolTip(uiString(2017));
    QFont f = titleLabel->font();
    f.setPointSize(scaledPointSize(f.pointSize()));
    titleLabel->setFont(f);
    connect(closeBtn, &QPushButton::clicked, this, &HistoryDialog::onClose);
}

bool HistoryDialog::storePages(const QList<HtmlItemInfo *> &pages, qint64 now)
{
    return m_database->addHistory(pages, kPageLimit, now);
}

bool HistoryDialog::removePages(const QList<HtmlItemInfo *> &pages)
{
    return m_database->removeHistories(pages);
}

bool HistoryDialog::listPages(QList<HtmlItemInfo *> &pages)
{
    return m_database->histories(pages);
}
