/*
 * Holds the selection rectangle and asks the view for a repaint when it moves or is switched on or
 * off.
 */
#include "qadvancedrubberband.h"

#include "qadvancedview.h"

QAdvancedRubberBand::QAdvancedRubberBand(QAdvancedView *view) : QObject(view), m_view(view) {}

void QAdvancedRubberBand::setBandRect(const QRect &rect)
{
    m_previousRect = m_bandRect;
    m_bandRect = rect;
    // The old place is included so that the band is wiped from there.
    m_view->updateRegion(m_bandRect.united(m_previousRect));
}

void QAdvancedRubberBand::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_view->updateRegion(m_bandRect.united(m_previousRect));
}
