#pragma once

#include <QTextBrowser>

// The view of the release notes, which come from the update server and are
// shown as HTML: it loads nothing the notes name (no local file, no network
// address, no style sheet) except images written inline as data: addresses,
// and opens no link by itself.
class ReleaseNotesBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ReleaseNotesBrowser(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
};
