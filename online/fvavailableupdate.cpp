/*
 * Holds one offered release as separate fields that the updater and its windows pass around. Each
 * setter stores its argument unchanged, and each getter returns the stored value. The QString
 * overloads of the two address setters only wrap the text in a QUrl, which parses it leniently.
 */
#include "fvavailableupdate.h"

FvAvailableUpdate::FvAvailableUpdate(QObject* parent) : QObject(parent) {}

QString FvAvailableUpdate::GetTitle() const
{
    return m_title;
}
void FvAvailableUpdate::SetTitle(const QString& title)
{
    m_title = title;
}

QUrl FvAvailableUpdate::GetReleaseNotesLink() const
{
    return m_releaseNotesLink;
}
void FvAvailableUpdate::SetReleaseNotesLink(const QString& link)
{
    // A text that cannot be parsed gives an invalid QUrl, not an error; the update windows and the
    // updater test the address with ReplyGuard::isWebAddress before using it.
    m_releaseNotesLink = QUrl(link);
}
void FvAvailableUpdate::SetReleaseNotesLink(const QUrl& link)
{
    m_releaseNotesLink = link;
}

QString FvAvailableUpdate::GetPubDate() const
{
    return m_pubDate;
}
void FvAvailableUpdate::SetPubDate(const QString& pubDate)
{
    m_pubDate = pubDate;
}

QUrl FvAvailableUpdate::GetEnclosureUrl() const
{
    return m_enclosureUrl;
}
void FvAvailableUpdate::SetEnclosureUrl(const QString& url)
{
    m_enclosureUrl = QUrl(url);
}
void FvAvailableUpdate::SetEnclosureUrl(const QUrl& url)
{
    m_enclosureUrl = url;
}

QString FvAvailableUpdate::GetEnclosureVersion() const
{
    return m_enclosureVersion;
}
void FvAvailableUpdate::SetEnclosureVersion(const QString& version)
{
    m_enclosureVersion = version;
}

QString FvAvailableUpdate::GetEnclosurePlatform() const
{
    return m_enclosurePlatform;
}
void FvAvailableUpdate::SetEnclosurePlatform(const QString& platform)
{
    m_enclosurePlatform = platform;
}

// 0 until set; the feed parser also stores 0 for a missing or non-numeric length.
qint32 FvAvailableUpdate::GetEnclosureLength() const
{
    return m_enclosureLength;
}
void FvAvailableUpdate::SetEnclosureLength(qint32 length)
{
    m_enclosureLength = length;
}

QString FvAvailableUpdate::GetEnclosureType() const
{
    return m_enclosureType;
}
void FvAvailableUpdate::SetEnclosureType(const QString& type)
{
    m_enclosureType = type;
}
