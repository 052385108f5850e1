#include "plaintooltip.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace {

// A label set up as Qt sets up the label of a tip, to measure a tip before
// it is shown: its height is that of the text wrapped at the width Qt picks.
class TipProbe
{
public:
    TipProbe()
    {
        label.setFont(QToolTip::font());
        label.setMargin(
            1 + label.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, &label));
        label.setFrameStyle(QFrame::NoFrame);
        label.setAlignment(Qt::AlignLeft);
        label.setIndent(1);
        label.setWordWrap(true);
    }

    int height(const QString& text)
    {
        label.setText(text);
        return label.sizeHint().height();
    }

private:
    QLabel label;
};

// The tip is made once, and may be shown on any screen.
int roomOnEveryScreen()
{
    int room = INT_MAX;
    for (const QScreen* screen : QGuiApplication::screens())
        room = std::min(room, screen->availableGeometry().height());
    return room;
}

} // namespace

QString PlainToolTip::oneLine(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return escaped(text, QLatin1String("pre"));
}

QString PlainToolTip::wrapped(const QString& text)
{
    // Qt wraps a rich tip at a width that fits the screen; "pre" would forbid it.
    return escaped(text, QLatin1String("pre-wrap"));
}

QString PlainToolTip::wrappedList(const QString& head, const QStringList& items,
                                  const std::function<QString(int)>& leftOut)
{
    const int count = int(items.size());
    const auto tipOf = [&](int shown) {
        QString text = QStringLiteral("<p style='white-space:pre-wrap'>") + head.toHtmlEscaped();
        for (int i = 0; i < shown; ++i)
            text += items[i].toHtmlEscaped();
        if (shown < count)
            text += QStringLiteral("<br>") + leftOut(count - shown).toHtmlEscaped();
        return text + QStringLiteral("</p>");
    };
    const int room = roomOnEveryScreen();
    TipProbe probe;
    QString tip = tipOf(count);
    if (room == INT_MAX || probe.height(tip) <= room)
        return tip;
    // The most items that fit, found by halving: the height grows with them.
    int fits = 0;
    int tooMany = count;
    while (tooMany - fits > 1) {
        const int middle = fits + (tooMany - fits) / 2;
        if (probe.height(tipOf(middle)) <= room)
            fits = middle;
        else
            tooMany = middle;
    }
    return tipOf(fits);
}

QString PlainToolTip::escaped(const QString& text, QLatin1String whiteSpace)
{
    return QStringLiteral("<p style='white-space:%1'>%2</p>").arg(whiteSpace, text.toHtmlEscaped());
}
