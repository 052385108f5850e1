#include "replyguard.h"

#include "onlineendpoints.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

ReplyGuard::ReplyGuard(qint64 maxBytes, QObject* parent) : QObject(parent), m_maxBytes(maxBytes)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &ReplyGuard::deadlinePassed);
}

bool ReplyGuard::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void ReplyGuard::begin()
{
    m_redirects = 0;
    m_failure.clear();
    m_redirectTarget.clear();
    m_deadline.start(OnlineEndpoints::transferDeadline());
}

void ReplyGuard::watch(QNetworkReply* reply)
{
    if (m_reply)
        m_reply->disconnect(this);
    m_reply = reply;
    m_received = 0;
    m_body.clear();
    m_failure.clear();
    m_redirectTarget.clear();
    if (!reply)
        return;
    // The guard takes every piece as it arrives (a reply whose buffer is
    // limited and left unread can stall short of the limit), so this only
    // bounds what Qt holds between two pieces.
    reply->setReadBufferSize(m_maxBytes + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::checkDeclaredLength);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyGuard::checkArrived);
}

QByteArray ReplyGuard::readAll()
{
    take();
    return std::exchange(m_body, QByteArray());
}

void ReplyGuard::take()
{
    if (!m_reply || !m_reply->isOpen())
        return;
    const QByteArray piece = m_reply->readAll();
    m_received += piece.size();
    m_body += piece;
}

ReplyGuard::Outcome ReplyGuard::finish(const QUrl& base)
{
    m_redirectTarget.clear();
    QNetworkReply* reply = m_reply;
    if (!reply) {
        m_deadline.stop();
        if (m_failure.isEmpty())
            m_failure = tr("no reply");
        return Refused;
    }

    // Owners hand in only replies they did not abort themselves, so a cancel
    // that is not ours is Qt's idle time-out.
    if (m_failure.isEmpty() && reply->error() == QNetworkReply::OperationCanceledError)
        m_failure = tr("timed out");
    if (m_failure.isEmpty()) {
        take();
        if (m_received > m_maxBytes)
            m_failure = tooLarge();
    }
    if (!m_failure.isEmpty()) {
        m_deadline.stop();
        m_body.clear();
        return Refused;
    }

    if (reply->error() != QNetworkReply::NoError) {
        m_deadline.stop();
        m_failure = reply->errorString();
        return Failed;
    }

    const QVariant redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirect.isNull()) {
        m_deadline.stop();
        return Finished;
    }
    const QUrl target = base.resolved(redirect.toUrl());
    if (m_redirects >= OnlineEndpoints::maxRedirects) {
        m_failure = tr("too many redirects");
    } else if (!isWebAddress(target)) {
        // Qt would follow file:, data: or ftp: as readily as http: and hand a
        // local file, or text the redirect wrote itself, in as the reply.
        m_failure = tr("redirect to an address that is not http or https");
    } else if (reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
               target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        // As Qt's NoLessSafeRedirectPolicy: whoever can see or change plain
        // http could then hand in what was asked for over https.
        m_failure = tr("redirect from https to http");
    } else {
        ++m_redirects;
        m_redirectTarget = target;
        return Redirected;
    }
    m_deadline.stop();
    return Refused;
}

QString ReplyGuard::tooLarge() const
{
    return tr("reply larger than %1 KiB").arg(m_maxBytes / 1024);
}

void ReplyGuard::checkDeclaredLength()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes)
        refuse(tooLarge());
}

void ReplyGuard::checkArrived()
{
    take();
    if (m_received > m_maxBytes)
        refuse(tooLarge());
}

void ReplyGuard::deadlinePassed()
{
    if (m_reply && m_reply->isRunning())
        refuse(tr("timed out"));
}

void ReplyGuard::refuse(const QString& reason)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    m_body.clear();
    // The reply's finished() runs the owner's handler from inside abort(),
    // which may already start the next request: nothing may follow it here.
    m_reply->abort();
}
