#include "qadvancedviewaccessible.h"

#include "qadvanceditem.h"
#include "qadvancedview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace
{

// An item of a view. It holds no index, since inserts shift them: it finds
// its place in the view each time it is asked.
class ItemAccessible : public QAccessibleInterface
{
public:
    ItemAccessible(QAdvancedView *view, QAdvancedItem *item) : m_view(view), m_item(item) {}

    QAdvancedItem *item() const { return m_item; }
    QAdvancedView *view() const { return m_view; }
    int index() const { return m_view ? m_view->indexOf(m_item) : -1; }

    bool isValid() const override { return index() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description))
            return {};
        return m_item->text();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const int bits = m_item->state();
        s.focusable = true;
        s.selectable = m_view->selectionMode() != QAdvancedView::NoSelection;
        s.multiSelectable = m_view->selectionMode() == QAdvancedView::MultiSelection;
        s.extSelectable = m_view->selectionMode() == QAdvancedView::ExtendedSelection;
        s.selected = (bits & QAdvancedItem::StateSelected) != 0;
        s.focused = (bits & QAdvancedItem::StateFocus) != 0 && m_view->hasFocus();
        s.hotTracked = (bits & QAdvancedItem::StateHover) != 0;
        s.offscreen = !m_item->isInView() || !m_view->isVisible();
        s.invisible = !m_view->isVisible();
        return s;
    }

    QRect rect() const override
    {
        if (!isValid() || !m_item->isInView())
            return {};
        const QRect r = m_item->geometry();
        return QRect(m_view->mapToGlobal(r.topLeft()), r.size());
    }

private:
    QPointer<QAdvancedView> m_view;
    QAdvancedItem *m_item;
};

// Interfaces handed out for items, so that each item keeps one identity for
// as long as it is in its view. GUI thread only, like the views.
QHash<const QAdvancedItem *, QAccessible::Id> &itemIds()
{
    static QHash<const QAdvancedItem *, QAccessible::Id> ids;
    return ids;
}

QAccessibleInterface *itemInterface(QAdvancedView *view, QAdvancedItem *item)
{
    if (!item)
        return nullptr;
    auto &ids = itemIds();
    const auto found = ids.constFind(item);
    if (found != ids.cend())
        return QAccessible::accessibleInterface(*found);
    auto *iface = new ItemAccessible(view, item);
    ids.insert(item, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

void forgetItem(const QAdvancedItem *item)
{
    const QAccessible::Id id = itemIds().take(item);
    if (id)
        QAccessible::deleteAccessibleInterface(id);
}

// The view: a list whose first children are its items, followed by its own
// child widgets (the scroll bar).
class ViewAccessible : public QAccessibleWidget
{
public:
    explicit ViewAccessible(QAdvancedView *view) : QAccessibleWidget(view, QAccessible::List) {}

    QAdvancedView *view() const { return static_cast<QAdvancedView *>(object()); }

    int childCount() const override { return view()->count() + QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        const int items = view()->count();
        if (index < 0)
            return nullptr;
        if (index < items)
            return itemInterface(view(), view()->item(index));
        return QAccessibleWidget::child(index - items);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->role() == QAccessible::ListItem && !child->object()) {
            const auto *item = static_cast<const ItemAccessible *>(child);
            return item->view() == view() ? item->index() : -1;
        }
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : view()->count() + widgetIndex;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const int index = view()->indexAt(local.x(), local.y(), nullptr);
        if (index >= 0)
            return itemInterface(view(), view()->item(index));
        return QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface *focusChild() const override
    {
        if (view()->hasFocus())
            if (QAdvancedItem *focused = view()->item(view()->focusIndex()))
                return itemInterface(view(), focused);
        return QAccessibleWidget::focusChild();
    }
};

QAccessibleInterface *viewFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QAdvancedView") && object && object->isWidgetType())
        return new ViewAccessible(static_cast<QAdvancedView *>(object));
    return nullptr;
}

void sendChildEvent(QAdvancedView *view, QAccessible::Event type, int index)
{
    QAccessibleEvent event(view, type);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

} // namespace

namespace AdvancedViewAccessibility
{

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(viewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void itemsInserted(QAdvancedView *view, int first, int count)
{
    if (!QAccessible::isActive())
        return;
    for (int i = first; i < first + count; ++i)
        sendChildEvent(view, QAccessible::ObjectCreated, i);
}

void itemRemoving(QAdvancedView *view, QAdvancedItem *item, int index)
{
    if (QAccessible::isActive())
        sendChildEvent(view, QAccessible::ObjectDestroyed, index);
    forgetItem(item);
}

void allItemsRemoving(QAdvancedView *view)
{
    if (!itemIds().isEmpty())
        for (int i = 0; i < view->count(); ++i)
            forgetItem(view->item(i));
    if (QAccessible::isActive()) {
        QAccessibleEvent event(view, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void itemsReordered(QAdvancedView *view)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void itemStateChanged(QAdvancedView *view, QAdvancedItem *item, int before)
{
    if (!QAccessible::isActive())
        return;
    const int changed = before ^ item->state();
    if (!(changed & (QAdvancedItem::StateSelected | QAdvancedItem::StateFocus)))
        return;
    const int index = view->indexOf(item);
    if (index < 0)
        return;
    QAccessible::State states;
    states.selected = (changed & QAdvancedItem::StateSelected) != 0;
    states.focused = (changed & QAdvancedItem::StateFocus) != 0;
    QAccessibleStateChangeEvent stateEvent(view, states);
    stateEvent.setChild(index);
    QAccessible::updateAccessibility(&stateEvent);
    if (states.selected)
        sendChildEvent(view,
                       (item->state() & QAdvancedItem::StateSelected) ? QAccessible::SelectionAdd
                                                                      : QAccessible::SelectionRemove,
                       index);
    if (states.focused && (item->state() & QAdvancedItem::StateFocus) && view->hasFocus())
        sendChildEvent(view, QAccessible::Focus, index);
}

} // namespace AdvancedViewAccessibility
