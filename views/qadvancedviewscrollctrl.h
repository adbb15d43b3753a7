#pragma once
// The small frame that holds an item view's scroll bar; the view may paint its
// background (scrollControlBackground).

#include <QFrame>

class QAdvancedView;
class QScrollBar;

class QAdvancedViewScrollCtrl : public QFrame
{
    Q_OBJECT
public:
    QAdvancedViewScrollCtrl(Qt::Orientation orientation, QAdvancedView *view);

    QScrollBar *scrollBar;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAdvancedView *m_view;
};
