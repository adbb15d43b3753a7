/*
 * Keeps a popup's list in step with its database table without editing rows in place: after an add
 * or a delete the list is emptied and read back. A derived constructor builds its form and then
 * calls finishSetup, which hands over the list widget that the other methods work on. Choosing a
 * row or hiding the popup is reported by signals, so that the owner can navigate and resume its
 * own work.
 */
#include "htmlpagelistdialog.h"

#include "appglobals.h"
#include "appmodule.h"
#include "chtmlpageitem.h"
#include "htmliteminfo.h"
#include "qmoveobject.h"
#include "uistringtable.h"
#include "utilities.h"
#include "zepdb.h"

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>

HtmlPageListDialog::HtmlPageListDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), m_background(QStringLiteral(":/PC_Web/images/PC_Web/dialog_bg.png"))
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    if (AppModule *hub = AppModule::instance())
        m_database = hub->database();
    if (m_database)
        m_database->open();
}

HtmlPageListDialog::~HtmlPageListDialog() = default;

// Runs from the derived constructor and not from the base one, because onInitList calls the pure
// virtual listPages, which has an implementation only once the derived object is being
// constructed.
void HtmlPageListDialog::finishSetup(QListWidget *list, QWidget *titleFrame, QString iconPath)
{
    m_list = list;
    m_iconPath = std::move(iconPath);
    connect(m_list, &QListWidget::clicked, this, &HtmlPageListDialog::onClickListWidget);
    onInitList();
    m_list->setMouseTracking(true);
    m_mover = new QMoveObject(this);
    titleFrame->installEventFilter(m_mover);
}

// Blocks until the popup is hidden: exec runs its own event loop, which hide and reject both end.
void HtmlPageListDialog::onShow()
{
    exec();
}

void HtmlPageListDialog::onHide()
{
    emit sigDialogHide();
    hide();
}

void HtmlPageListDialog::reject()
{
    // A popup that is already hidden has reported it, so the signal is not sent a second time.
    if (isVisible())
        emit sigDialogHide();
    QDialog::reject();
}

void HtmlPageListDialog::onClickListWidget(const QModelIndex &index)
{
    auto *item = static_cast<CHtmlPageItem *>(m_list->item(index.row()));
    if (!item)
        return;
    // Copied, so that the address stays valid even if a rebuild of the list deletes the item.
    const QString url = item->url;
    emit sigDialogHide();
    hide();
    emit sigNavigate(url);
}

// Takes ownership of page and deletes it with or without a database. Without one the list simply
// ends up empty.
void HtmlPageListDialog::onHtmlPageAdded(HtmlItemInfo *page)
{
    clearList();
    if (m_database) {
        storePages({page}, QDateTime::currentSecsSinceEpoch());
        onInitList();
    }
    delete page;
    listChanged();
}

// Appends to what the list already holds, so a rebuild calls clearList first. The objects that
// listPages hands out belong to this method, which deletes each one after its row is made.
void HtmlPageListDialog::onInitList()
{
    if (!m_database)
        return;
    QList<HtmlItemInfo *> pages;
    listPages(pages);
    for (HtmlItemInfo *page : pages) {
        addPageItem(page->url(), page->title());
        delete page;
    }
}

void HtmlPageListDialog::onDeleteBtnClicked()
{
    // The button's name carries the row, "3" meaning row 3. Called other than through a button's
    // signal, this does nothing.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    bool ok = false;
    const uint row = button->objectName().toUInt(&ok);
    if (ok)
        deleteRow(int(row));
}

bool HtmlPageListDialog::deleteRow(int row)
{
    auto *item = static_cast<CHtmlPageItem *>(m_list->item(row));
    if (!item)
        return false;
    // Built from the item's own address and title before clearList deletes that item.
    HtmlItemInfo page(item->url, item->title);
    if (m_database)
        removePages({&page});
    clearList();
    onInitList();
    listChanged();
    return true;
}

void HtmlPageListDialog::clearList()
{
    while (m_list->count() > 0)
        delete m_list->takeItem(0);
}

void HtmlPageListDialog::addPageItem(const QString &url, const QString &title)
{
    auto *row = new QWidget(m_list);
    row->resize(398, 48);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 10, 0);
    auto *icon = new QLabel(row);
    icon->setFixedSize(16, 16);
    icon->setPixmap(QPixmap(m_iconPath));
    auto *titleLabel = new QLabel(row);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(scaledPointSize(14));
    font.setWeight(QFont::Normal);
    titleLabel->setFont(font);
    // A title is whatever the page chose: shown as its characters, never read
    // as markup (which could load files named in it).
    titleLabel->setTextFormat(Qt::PlainText);
    bool elided = false;
    titleLabel->setText(elideText(QFontMetrics(font), kTitleWidth, title, &elided));
    // Tool tips take markup whenever their text looks like it: the title goes
    // in escaped.
    if (!title.isEmpty())
        titleLabel->setToolTip(Qt::convertFromPlainText(title, Qt::WhiteSpaceNormal));
    titleLabel->setStyleSheet(QStringLiteral("color:grey;"));
    titleLabel->setFixedSize(346, 48);
    auto *remove = new QPushButton(row);
    remove->setFixedSize(24, 24);
    remove->setStyleSheet(
        QStringLiteral("QPushButton { border-image: url(:/PC_Web/images/PC_Web/delete_n.png); }\n"
                       "QPushButton:hover { border-image: url(:/PC_Web/images/PC_Web/delete_h.png); }\n"
                       "QPushButton:pressed { border-image: url(:/PC_Web/images/PC_Web/delete_p.png); }"));
    // The item for this row is made further down, so count() is still the index it will get: the
    // first button is named "0".
    remove->setObjectName(QString::number(m_list->count()));
    remove->setAccessibleName(uiString(9007));
    remove->setToolTip(uiString(9007));
    connect(remove, &QPushButton::clicked, this, &HtmlPageListDialog::onDeleteBtnClicked);
    layout->addWidget(icon);
    layout->addWidget(titleLabel);
    layout->addWidget(remove);
    layout->addStretch(1);
    auto *item = new CHtmlPageItem(url, title, icon, titleLabel, m_list);
    item->setSizeHint(QSize(398, 48));
    item->setData(Qt::AccessibleTextRole, title);
    m_list->setItemWidget(item, row);
}

void HtmlPageListDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_background);
}
