/*
 * Lays a label over a page and shows it while the binding is Reconnecting. Each state change runs
 * follow(), which shows or hides the label and, on showing, places it, raises it and announces it.
 * An event filter on the page places it anew when the page is resized.
 */
#include "reconnectnotice.h"

#include "dmrplayercontroller.h"
#include "uistringtable.h"

#include <QAccessible>
#include <QEvent>

namespace
{
constexpr int kTopMargin = 12;
constexpr int kSideMargin = 24;
} // namespace

ReconnectNotice::ReconnectNotice(QWidget *area) : QLabel(area)
{
    setObjectName(QStringLiteral("reconnectNotice"));
    setText(uiString(3031));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(text());
    // The label covers part of the page; clicks on it go to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#reconnectNotice{color:white;background:rgba(32,32,32,215);"
                                 "border-radius:6px;padding:8px 18px;font-size:15px;}"));
    // An explicit hide keeps the label hidden when the page itself is shown.
    hide();
    area->installEventFilter(this);
    connect(DMRPlayerController::instance()->binding(), &ProjectorBinding::stateChanged, this,
            &ReconnectNotice::follow);
    // Catches a wait that began before this label was connected.
    follow();
}

void ReconnectNotice::follow()
{
    const bool waiting =
        DMRPlayerController::instance()->binding()->state() == ProjectorBinding::State::Reconnecting;
    // Shown or hidden on its own account: on a page that is hidden it is
    // never visible, and a wait that ended there left it shown for the
    // page's return.
    if (waiting == !isHidden())
        return;
    setVisible(waiting);
    if (!waiting)
        return;
    place();
    raise();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void ReconnectNotice::place()
{
    QWidget *area = parentWidget();
    if (!area)
        return;
    // In an area 800 wide, a 400 wide hint is centred at x = 200. In one 300 wide it is cut to 252
    // (300 - 2 * 24) and starts at x = 24, so the side margins hold.
    const QSize wanted = sizeHint().boundedTo(QSize(area->width() - 2 * kSideMargin, area->height()));
    setGeometry((area->width() - wanted.width()) / 2, kTopMargin, wanted.width(), wanted.height());
}

bool ReconnectNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}
