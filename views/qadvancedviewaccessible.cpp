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

#include <algorithm>

namespace
{

// The items a reader is given as the view's children: the items laid out in
// sight, in their order, and the focus item wherever it is, so that a focus
// event and a reader following the keys always have a node. A reader walks
// every child of a list, one bus round trip per question, so a list that
// gave it all of a 10,000-item library took the reader many seconds; the
// items in sight are the ones it can tell the user about anyway.
class ExposedItems
{
public:
    explicit ExposedItems(const QAdvancedView *view)
        : m_visible(view->visibleIndexes()), m_focus(view->focusIndex())
    {
        const auto at = std::lower_bound(m_visible.cbegin(), m_visible.cend(), m_focus);
        m_focusPlace = int(at - m_visible.cbegin());
        m_focusAdded = view->item(m_focus) && (at == m_visible.cend() || *at != m_focus);
    }

    int count() const { return int(m_visible.size()) + (m_focusAdded ? 1 : 0); }

    int itemIndex(int child) const
    {
        if (child < 0 || child >= count())
            return -1;
        if (!m_focusAdded || child < m_focusPlace)
            return m_visible.at(child);
        return child == m_focusPlace ? m_focus : m_visible.at(child - 1);
    }

    int childIndex(int itemIndex) const
    {
        if (itemIndex < 0)
            return -1;
        if (m_focusAdded && itemIndex == m_focus)
            return m_focusPlace;
        const auto at = std::lower_bound(m_visible.cbegin(), m_visible.cend(), itemIndex);
        if (at == m_visible.cend() || *at != itemIndex)
            return -1;
        const int place = int(at - m_visible.cbegin());
        return m_focusAdded && place >= m_focusPlace ? place + 1 : place;
    }

private:
    const QList<int> &m_visible; // sorted, as the layouts make it
    int m_focus;
    int m_focusPlace = 0;
    bool m_focusAdded = false;
};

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

    // The actions of a list item, each what a keyboard user does to reach
    // the item and act on it, so that the view shows what the reader did:
    // the focus item, framed, is the one that Space and Enter act on.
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
        if (name != pressAction() && name != setFocusAction() && name != toggleAction())
            return;
        m_view->focusItem(i);
        if (name == pressAction())
            m_view->activateItem(i);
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

// The view: a list whose first children are its exposed items, followed by
// its own child widgets (the scroll bar). Counts and indexes come from the
// view's lists; no child node is made to answer them.
class ViewAccessible : public QAccessibleWidget
{
public:
    explicit ViewAccessible(QAdvancedView *view) : QAccessibleWidget(view, QAccessible::List) {}

    QAdvancedView *view() const { return static_cast<QAdvancedView *>(object()); }

    int childCount() const override { return ExposedItems(view()).count() + QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        const ExposedItems exposed(view());
        if (index < 0)
            return nullptr;
        if (index < exposed.count())
            return itemInterface(view(), exposed.itemIndex(index));
        return QAccessibleWidget::child(index - exposed.count());
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->role() == QAccessible::ListItem && !child->object()) {
            const auto *item = static_cast<const ItemAccessible *>(child);
            return item->view() == view() ? ExposedItems(view()).childIndex(item->index()) : -1;
        }
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : ExposedItems(view()).count() + widgetIndex;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        // Only items in sight are hit, and every one of them is exposed.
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

void sendChildEvent(QAdvancedView *view, QAccessible::Event type, int child)
{
    QAccessibleEvent event(view, type);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

// The view's child index of an item, or -1 when the item is not exposed.
// Asks the item first, so that no search runs over the whole list for an
// item out of sight (a selection of thousands cleared at once).
int exposedChild(QAdvancedView *view, const QAdvancedItem *item)
{
    const ExposedItems exposed(view);
    if (view->item(view->focusIndex()) == item)
        return exposed.childIndex(view->focusIndex());
    if (!item->isInView())
        return -1;
    if (const QAccessibleInterface *known = knownInterface(item))
        return exposed.childIndex(static_cast<const ItemAccessible *>(known)->index());
    for (int index : view->visibleIndexes())
        if (view->item(index) == item)
            return exposed.childIndex(index);
    return -1;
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
    // Only exposed items are announced: an item added out of sight (the
    // thousandth photo of an import) is not a child, and announcing it would
    // make its node at once.
    const ExposedItems exposed(view);
    for (int i = first; i < first + count; ++i)
        if (const int child = exposed.childIndex(i); child >= 0)
            sendChildEvent(view, QAccessible::ObjectCreated, child);
}

void itemRemoving(QAdvancedView *view, QAdvancedItem *item, int index)
{
    // A reader can only hold an item it was given a node for.
    if (QAccessible::isActive() && knownInterface(item))
        if (const int child = ExposedItems(view).childIndex(index); child >= 0)
            sendChildEvent(view, QAccessible::ObjectDestroyed, child);
    forgetItem(item);
}

void allItemsRemoving(QAdvancedView *view, bool announce)
{
    if (itemIds().isEmpty())
        return;
    // Told item by item, for the exposed items that have nodes, from the
    // last so that each named child is still there.
    if (announce && QAccessible::isActive()) {
        const ExposedItems exposed(view);
        for (int child = exposed.count() - 1; child >= 0; --child)
            if (knownInterface(view->item(exposed.itemIndex(child))))
                sendChildEvent(view, QAccessible::ObjectDestroyed, child);
    }
    for (int i = 0; i < view->count(); ++i)
        forgetItem(view->item(i));
}

void exposedItemsChanged(QAdvancedView *view)
{
    if (!QAccessible::isActive())
        return;
    // The bridge answers a reorder with one children-changed notice per
    // child, and the children are only the exposed items: a bounded cost
    // however long the list, and one event however far the view moved.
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
    // An item out of sight is a child while it is the focus item: taking or
    // giving the focus to one changes the children.
    if ((changed & QAdvancedItem::StateFocus) && !item->isInView())
        exposedItemsChanged(view);
    const int child = exposedChild(view, item);
    if (child < 0)
        return;
    QAccessible::State states;
    states.selected = (changed & QAdvancedItem::StateSelected) != 0;
    states.focused = (changed & QAdvancedItem::StateFocus) != 0;
    QAccessibleStateChangeEvent stateEvent(view, states);
    stateEvent.setChild(child);
    QAccessible::updateAccessibility(&stateEvent);
    if (states.selected)
        sendChildEvent(view,
                       (item->state() & QAdvancedItem::StateSelected) ? QAccessible::SelectionAdd
                                                                      : QAccessible::SelectionRemove,
                       child);
    if (states.focused && (item->state() & QAdvancedItem::StateFocus) && view->hasFocus())
        sendChildEvent(view, QAccessible::Focus, child);
}

int itemNodeCount()
{
    return int(itemIds().size());
}

} // namespace AdvancedViewAccessibility
