#pragma once
// The light and dark themes of the running application: its style, palette
// and tool tip style sheet, set through QApplication. ClientConfig holds the
// choice and says when it is applied; install() gives it the one Theme.
//
// GUI thread only.

#include "clientconfig.h"

#include <QString>

class Theme : public ClientConfig::ThemeApplier
{
public:
    // Before the first ClientConfig is built; again does nothing new.
    static void install();

    QString styleName() const override;
    // Dark: Fusion with a dark palette and blue tool tips. Light: the style
    // named lightStyleName, when there is one of that name, with its standard
    // palette and no style sheet.
    void apply(bool dark, const QString& lightStyleName) const override;
};
