#pragma once
// What the player page needs of the widget that shows its current item: build
// the content inside a container of the page, open a file, fit after a resize,
// take the messages the main window hands on, and tell which widget shows the
// content and which part of it is visible. A host is never shown itself; its
// content lives in the container.

#include "nativemessage/nativemessage.h"

#include <QRect>
#include <QString>
#include <QWidget>

class PlayerHost : public QWidget
{
    Q_OBJECT
public:
    PlayerHost();
    ~PlayerHost() override;

    // Builds the content inside container and shows it; true when it exists.
    virtual bool create(QWidget *container) = 0;
    // Hides or tears down the content.
    virtual void release() = 0;
    // Shows the file; false when it cannot be shown.
    virtual bool open(const QString &path) = 0;
    virtual void close() = 0;
    // Fits the content to the container's current size.
    virtual void fitToHost() = 0;
    virtual void nativeMessage(const nativemsg::NativeMessage *message, qintptr *result) = 0;
    // The widget that shows the content, or null when there is none.
    virtual QWidget *contentWidget() = 0;
    // Visible part in contentWidget()'s coordinates; (0, 0, -1, -1) means the
    // whole widget.
    virtual QRect visibleRect() = 0;
};
