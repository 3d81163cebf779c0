/*
 * Performs one GET and waits for it in a nested event loop, under a time limit and a size limit.
 * Signal handlers collect the body and abort the reply when a limit is passed; the abort finishes
 * the reply, which ends the loop. The flags they set then decide whether the caller gets the body
 * or a failure text for the user. Other slots of the thread can run during the wait.
 */
#include "gui/tradingrequest.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace {
QString Tr(const char* text)
{
    return QCoreApplication::translate("tradingDialog", text);
}

// Why the network layer gave up, without the URL its own texts quote (the
// query holds the key).
QString NetworkReason(const QNetworkReply& reply)
{
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return Tr("the connection was refused");
    case QNetworkReply::HostNotFoundError:
        return Tr("its host was not found");
    case QNetworkReply::RemoteHostClosedError:
        return Tr("the connection was closed before the answer was complete");
    case QNetworkReply::TimeoutError:
        return Tr("the connection timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return Tr("no secure connection could be made (is its certificate trusted?)");
    default: {
        // Matches the whole word around "://" up to the next white space, so the query goes with
        // it.
        static const QRegularExpression url("\\S+://\\S*");
        return QString(reply.errorString()).replace(url, Tr("the exchange"));
    }
    }
}
} // namespace

ExchangeReply FetchFromExchange(QNetworkAccessManager& manager, const QNetworkRequest& request, int nTimeoutMs,
                                int nMaxBytes)
{
    ExchangeReply result;
    QEventLoop loop;
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Qt's own buffer stays small: what arrives is taken at once below.
    reply->setReadBufferSize(64 * 1024);
    bool fTimedOut = false, fTooLarge = false;
    // Reads at most one byte past the limit, enough to detect an excess without storing it. With a
    // limit of 100 and 60 bytes held it asks for 41; getting them all makes 101 and aborts.
    const auto take = [&] {
        result.body += reply->read(qint64(nMaxBytes) + 1 - result.body.size());
        if (result.body.size() > nMaxBytes && !fTooLarge) {
            fTooLarge = true;
            reply->abort();
        }
    };
    // A declared length above the limit ends the request before its body is read. Without a
    // declared length, take does the limiting.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, [&] {
        bool fKnown = false;
        const qint64 nLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&fKnown);
        // The flag is set before abort(), which can emit finished and re-enter these handlers.
        if (fKnown && nLength > nMaxBytes && !fTooLarge) {
            fTooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        fTimedOut = true;
        reply->abort();
    });
    // Started before the loop, so a silent server cannot hold the wait open.
    deadline.start(nTimeoutMs);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    // The application quitting ends every event loop: what came so far is no
    // answer.
    const bool fCutShort = !reply->isFinished();
    // The last take collects bytes still buffered at the end. It can still set fTooLarge, so the
    // flags are judged only after it.
    if (fCutShort)
        reply->abort();
    else if (!fTooLarge && !fTimedOut && reply->isReadable())
        take();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int nStatus = status.isValid() ? status.toInt() : 0;
    // The flags come before reply->error(), because abort() leaves a cancellation error there that
    // would hide the real cause.
    if (fTooLarge) {
        result.failure = Tr("The exchange's answer was refused: it was larger than %1 MiB.").arg(nMaxBytes >> 20);
    } else if (fCutShort) {
        result.failure = Tr("The exchange's answer was not complete: the program is closing.");
    } else if (fTimedOut) {
        result.failure =
            Tr("The exchange could not be reached: no complete answer came within %1 s.").arg(nTimeoutMs / 1000.0);
    } else if (reply->error() == QNetworkReply::NoError && (!status.isValid() || (nStatus >= 200 && nStatus < 300))) {
        // Only a 2xx status, or a reply without any status, gets here with no network error; a
        // final 302 is reported as a failure below.
        result.fAnswered = true;
        return result;
    } else if (nStatus != 0) {
        // A body that is not a JSON object yields an empty message, and the status text is used
        // instead.
        const QString message = QJsonDocument::fromJson(result.body).object().value("message").toString();
        result.failure = !message.isEmpty() ? message
                                            : Tr("The exchange answered with HTTP status %1 %2.")
                                                  .arg(nStatus)
                                                  .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                                           .toString());
    } else {
        result.failure = Tr("The exchange could not be reached: %1.").arg(NetworkReason(*reply));
    }
    // Only the path is logged, since the query holds the key.
    qDebug().noquote() << "Failure" << (fTimedOut ? "deadline" : fTooLarge ? "too large" : fCutShort ? "closing" : "") << reply->error()
                       << nStatus << request.url().path();
    // Cleared after the message was taken from it, so a failed result carries no partial body.
    result.body.clear();
    return result;
}
