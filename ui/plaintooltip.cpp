#include "plaintooltip.h"

#include <QTextDocument>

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

QString PlainToolTip::escaped(const QString& text, QLatin1String whiteSpace)
{
    return QStringLiteral("<p style='white-space:%1'>%2</p>").arg(whiteSpace, text.toHtmlEscaped());
}
