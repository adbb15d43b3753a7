#pragma once
// What a screen reader sees of an item view: the view is a list, and each of
// its painted items is a list item named by its text, with its selected and
// focused states. Items are not widgets, so the view tells this module when
// items come and go and when their states change; it reports to the
// accessibility tree only while an assistive technology listens.

class QAdvancedItem;
class QAdvancedView;

namespace AdvancedViewAccessibility
{

// Registers the interface factory of item views; called by every view, acts once.
void install();

// Items [first, first + count) were inserted.
void itemsInserted(QAdvancedView *view, int first, int count);
// The item at index is about to leave the view (taken or deleted).
void itemRemoving(QAdvancedView *view, QAdvancedItem *item, int index);
// Every item is about to go (cleared, or the view destroyed).
void allItemsRemoving(QAdvancedView *view);
// The order of the items changed.
void itemsReordered(QAdvancedView *view);
// The state bits of an item changed from `before` to its current ones.
void itemStateChanged(QAdvancedView *view, QAdvancedItem *item, int before);

} // namespace AdvancedViewAccessibility
