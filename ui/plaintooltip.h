#pragma once
// Tool tips that show text exactly as it stands. Qt takes a tool tip for rich
// text whenever it looks like markup, and names from the log can be markup:
// an image in one makes the tip read the file it names, and its size can make
// the tip larger than any screen. Every tip that shows log text is built here.

#include <QString>
#include <QStringList>

#include <functional>

class PlainToolTip
{
public:
    // Kept on one line, as a cell shows it; text that cannot be taken for
    // markup is left as it is.
    static QString oneLine(const QString& text);
    // Always escaped, keeping every space, and broken at spaces where it is
    // wider than the tip's room, so that a long summary stays on the screen.
    static QString wrapped(const QString& text);
    // As wrapped, for head followed by items: as many of the items as leave
    // the tip no higher than the least available height of any screen, and,
    // when some are left out, a last line of leftOut with their number.
    static QString wrappedList(const QString& head, const QStringList& items,
                               const std::function<QString(int)>& leftOut);

private:
    static QString escaped(const QString& text, QLatin1String whiteSpace);
};
