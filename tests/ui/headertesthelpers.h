#pragma once

// What the tests of the result views' columns share: the header's dividers
// worked with the mouse as a player does, and the width of all sections.

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QtTest>

namespace headertest {

// Where the divider at the right edge of a section lies on the header.
inline QPoint dividerOf(const QHeaderView* header, int section)
{
    return {header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
            header->height() / 2};
}

// Drags the divider by dx with the mouse.
inline void dragDivider(QHeaderView* header, int section, int dx)
{
    QWidget* area = header->viewport();
    const QPoint from = dividerOf(header, section);
    const QPoint to = from + QPoint(dx, 0);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, from);
    // QTest's own move carries no button for a widget.
    QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, to);
}

inline int sectionsWidth(const QHeaderView* header)
{
    int width = 0;
    for (int section = 0; section < header->count(); ++section)
        width += header->sectionSize(section);
    return width;
}

} // namespace headertest
