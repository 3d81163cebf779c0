#ifndef TAVRIN_GUI_TRADINGREQUEST_H
#define TAVRIN_GUI_TRADINGREQUEST_H

// One GET of the trading page to the exchange, bounded in time and in size
// whatever the server sends.

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;

// The longest a request takes, from its start to its last byte.
static const int DEFAULT_EXCHANGE_TIMEOUT_MS = 30000;
// The largest reply body taken: the order book at depth 50 or a history of
// 100 trades is a few tens of KiB.
static const int MAX_EXCHANGE_REPLY_BYTES = 4 * 1024 * 1024;

struct ExchangeReply {
    // The server answered with a 2xx status within the limits; body then holds
    // all of it.
    bool fAnswered = false;
    QByteArray body;
    // Otherwise what happened, in the user's words: the exchange's own
    // "message" when an HTTP error reply carried one, else whether it could
    // not be reached, answered too slowly or too much, or with which status.
    QString failure;
};

// Sends the request through manager and waits for its end in a nested event
// loop on the calling (GUI) thread, which other slots may use meanwhile. The
// request ends at nTimeoutMs however slowly bytes arrive, and as soon as a
// Content-Length or the bytes read pass nMaxBytes. A failure is logged (under
// -debug=qt) with the path only, never the query that holds the key.
ExchangeReply FetchFromExchange(QNetworkAccessManager& manager, const QNetworkRequest& request, int nTimeoutMs,
                                int nMaxBytes = MAX_EXCHANGE_REPLY_BYTES);

#endif // TAVRIN_GUI_TRADINGREQUEST_H
