/*
 * Sets the application's style, palette and tool tip style sheet for the light or dark theme.
 * install hands one static Theme to ClientConfig, which then calls apply and styleName on it.
 */
#include "theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

void Theme::install()
{
    // A function-local static is built once and lives until exit, so the pointer ClientConfig
    // keeps stays valid. Repeated calls pass the same address.
    static const Theme theme;
    ClientConfig::setThemeApplier(&theme);
}

QString Theme::styleName() const
{
    return QApplication::style()->objectName();
}

void Theme::apply(bool dark, const QString& lightStyleName) const
{
    if (dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

        const QColor grey(53, 53, 53);
        const QColor blue(42, 130, 218);
        QPalette palette;
        palette.setColor(QPalette::Window, grey);
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(25, 25, 25));
        palette.setColor(QPalette::AlternateBase, grey);
        palette.setColor(QPalette::ToolTipBase, Qt::white);
        palette.setColor(QPalette::ToolTipText, Qt::white);
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, grey);
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::BrightText, Qt::red);
        palette.setColor(QPalette::Link, blue);
        palette.setColor(QPalette::Highlight, blue);
        palette.setColor(QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(palette);

        // The sheet overrides the palette for tool tips, giving white text on blue.
        qApp->setStyleSheet(QStringLiteral(
            "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }"));
        return;
    }

    // The factory gives null for an unknown name; the current style then stays.
    if (QStyle* style = QStyleFactory::create(lightStyleName))
        QApplication::setStyle(style);
    // This uses the palette of whatever style is now current, so a name the factory rejected keeps
    // the previous style with its own standard palette.
    QApplication::setPalette(QApplication::style()->standardPalette());
    // An empty sheet removes the dark theme's tool tip rule.
    qApp->setStyleSheet(QString());
}
