#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// The release entry of the feed that the update checker offers: plain fields
// with getters and setters, filled by the checker and read by the update
// windows. It checks none of its values.
class FvAvailableUpdate : public QObject
{
    Q_OBJECT
public:
    explicit FvAvailableUpdate(QObject* parent = nullptr);

    QString GetTitle() const;
    void SetTitle(const QString& title);

    QUrl GetReleaseNotesLink() const;
    void SetReleaseNotesLink(const QString& link);
    void SetReleaseNotesLink(const QUrl& link);

    QString GetPubDate() const;
    void SetPubDate(const QString& pubDate);

    QUrl GetEnclosureUrl() const;
    void SetEnclosureUrl(const QString& url);
    void SetEnclosureUrl(const QUrl& url);

    QString GetEnclosureVersion() const;
    void SetEnclosureVersion(const QString& version);

    QString GetEnclosurePlatform() const;
    void SetEnclosurePlatform(const QString& platform);

    qint32 GetEnclosureLength() const;
    void SetEnclosureLength(qint32 length);

    QString GetEnclosureType() const;
    void SetEnclosureType(const QString& type);

private:
    QString m_title;
    QUrl m_releaseNotesLink;
    QString m_pubDate;
    QUrl m_enclosureUrl;
    QString m_enclosureVersion;
    QString m_enclosurePlatform;
    qint32 m_enclosureLength = 0;
    QString m_enclosureType;
};
