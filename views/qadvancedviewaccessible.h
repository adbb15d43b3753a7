#pragma once
// What a screen reader sees of an item view: the view is a list whose
// children are the items laid out in sight and the focus item, each a list
// item named by its text, with its selected and focused states and the
// actions of a list item (press opens it, focus makes it the focus item,
// toggle selects or deselects it; press and toggle make it the focus item
// first, as the keys that reach it do). Items are not widgets: a node is
// made for an item only when a reader asks for it or must be told of it, and
// is dropped when the item goes, so a long list costs readers and the
// program only what is in sight. The view tells this module when items come
// and go, when the items in sight change and when their states change; it
// reports to the accessibility tree only while an assistive technology
// listens.

class QAdvancedItem;
class QAdvancedView;

namespace AdvancedViewAccessibility
{

// Registers the interface factory of item views; called by every view, acts once.
void install();

// Items [first, first + count) were inserted and laid out.
void itemsInserted(QAdvancedView *view, int first, int count);
// The item at index is about to leave its place (taken, deleted or moved).
void itemRemoving(QAdvancedView *view, QAdvancedItem *item, int index);
// Every item is about to go (cleared, or the view destroyed); announce tells
// readers of the items they know, which a view being destroyed need not.
void allItemsRemoving(QAdvancedView *view, bool announce);
// The items laid out in sight, or the focus item, changed: the view's
// children are no longer those a reader was given.
void exposedItemsChanged(QAdvancedView *view);
// The state bits of an item changed from `before` to its current ones.
void itemStateChanged(QAdvancedView *view, QAdvancedItem *item, int before);

// Item nodes alive in all views, for the tests and benchmarks that check
// that nodes are made only when asked for.
int itemNodeCount();

} // namespace AdvancedViewAccessibility
