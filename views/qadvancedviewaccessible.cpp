#include "qadvancedviewaccessible.h"

#include "qadvanceditem.h"
#include "qadvancedview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace
{

// Batches of inserted items larger than this (a page filled at once) are not
// announced one by one: the platform bridge makes a node and sends a message
// for every announced item, and readers read the children when they look.
constexpr int kAnnouncedInsertions = 16;

// An item of a view. Inserts and removals shift the items, so it keeps the
// index where it last found its item and looks again only when the item is
// no longer there: a walk over an unchanged list is one step per question.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ItemAccessible(QAdvancedView *view, QAdvancedItem *item, int index)
        : m_view(view), m_item(item), m_index(index)
    {
    }

    QAdvancedItem *item() const { return m_item; }
    QAdvancedView *view() const { return m_view; }
    // The node lives no longer than its item: the view drops it first.
    int index() const
    {
        if (!m_view)
            return -1;
        if (m_view->item(m_index) != m_item)
            m_index = m_view->indexOf(m_item);
        return m_index;
    }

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

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    // The actions of a list item, each the same operation as its key.
    QStringList actionNames() const override { return {pressAction(), setFocusAction(), toggleAction()}; }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return {QKeySequence(Qt::Key_Return).toString()};
        if (name == toggleAction())
            return {QKeySequence(Qt::Key_Space).toString()};
        return {};
    }
    void doAction(const QString &name) override
    {
        const int i = index();
        if (i < 0)
            return;
        if (name == pressAction())
            m_view->activateItem(i);
        else if (name == setFocusAction())
            m_view->focusItem(i);
        else if (name == toggleAction())
            m_view->toggleItemSelection(i);
    }

private:
    QPointer<QAdvancedView> m_view;
    QAdvancedItem *m_item;
    mutable int m_index;
};

// Nodes handed out for items, so that each item keeps one identity for as
// long as it is in its view. GUI thread only, like the views.
QHash<const QAdvancedItem *, QAccessible::Id> &itemIds()
{
    static QHash<const QAdvancedItem *, QAccessible::Id> ids;
    return ids;
}

QAccessibleInterface *knownInterface(const QAdvancedItem *item)
{
    const auto &ids = itemIds();
    const auto found = ids.constFind(item);
    return found != ids.cend() ? QAccessible::accessibleInterface(*found) : nullptr;
}

QAccessibleInterface *itemInterface(QAdvancedView *view, int index)
{
    QAdvancedItem *item = view->item(index);
    if (!item)
        return nullptr;
    if (QAccessibleInterface *known = knownInterface(item))
        return known;
    auto *iface = new ItemAccessible(view, item, index);
    itemIds().insert(item, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

void forgetItem(const QAdvancedItem *item)
{
    const QAccessible::Id id = itemIds().take(item);
    if (id)
        QAccessible::deleteAccessibleInterface(id);
}

// The view: a list whose first children are its items, followed by its own
// child widgets (the scroll bar). Counts and indexes come from the view's
// item list; no child node is made to answer them.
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
            return itemInterface(view(), index);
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
            return itemInterface(view(), index);
        return QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface *focusChild() const override
    {
        if (view()->hasFocus() && view()->item(view()->focusIndex()))
            return itemInterface(view(), view()->focusIndex());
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
    if (!QAccessible::isActive() || count > kAnnouncedInsertions)
        return;
    // Only items that can be seen are announced: an item added out of sight
    // (the thousandth photo of an import) is found when a reader looks, and
    // announcing it would make its node at once.
    for (int i = first; i < first + count; ++i)
        if (QAdvancedItem *item = view->item(i); item && item->isInView())
            sendChildEvent(view, QAccessible::ObjectCreated, i);
}

void itemRemoving(QAdvancedView *view, QAdvancedItem *item, int index)
{
    // A reader can only hold an item it was given a node for.
    if (QAccessible::isActive() && knownInterface(item))
        sendChildEvent(view, QAccessible::ObjectDestroyed, index);
    forgetItem(item);
}

void allItemsRemoving(QAdvancedView *view, bool announce)
{
    if (itemIds().isEmpty())
        return;
    // Told item by item, for the items that have nodes: a reorder of the
    // whole list would make the bridge build a node for every item that is
    // about to go.
    for (int i = 0; i < view->count(); ++i) {
        QAdvancedItem *item = view->item(i);
        if (announce && QAccessible::isActive() && knownInterface(item))
            sendChildEvent(view, QAccessible::ObjectDestroyed, i);
        forgetItem(item);
    }
}

void itemStateChanged(QAdvancedView *view, QAdvancedItem *item, int before)
{
    if (!QAccessible::isActive())
        return;
    const int changed = before ^ item->state();
    if (!(changed & (QAdvancedItem::StateSelected | QAdvancedItem::StateFocus)))
        return;
    const QAccessibleInterface *known = knownInterface(item);
    const int index = known ? static_cast<const ItemAccessible *>(known)->index() : view->indexOf(item);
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

int itemNodeCount()
{
    return int(itemIds().size());
}

} // namespace AdvancedViewAccessibility
