#include "WindForecast.h"

#include "Clock.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace WindForecast {
namespace {

// One access manager for the process, owned by the application object.
QNetworkAccessManager *sharedManager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// The body is read as it arrives and never kept beyond one byte more than the limit.
struct Transfer {
    QByteArray body;
    bool oversized = false;
    bool finished = false;
};

} // namespace

Cancel fetch(double latitude, double longitude, Done done) {
    VORMELIC_MAIN_THREAD_ONLY();
    QNetworkRequest request(url(latitude, longitude));
    request.setTransferTimeout(int(requestTimeout * 1000));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QPointer<QNetworkReply> reply = sharedManager()->get(request);
    reply->setReadBufferSize(maximumBodyBytes + 1);
    auto transfer = std::make_shared<Transfer>();

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer] {
        if (transfer->oversized)
            return;
        transfer->body += reply->read(maximumBodyBytes + 1 - transfer->body.size());
        if (transfer->body.size() > maximumBodyBytes) {
            transfer->oversized = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, done = std::move(done)] {
        if (transfer->finished)
            return;
        transfer->finished = true;
        reply->deleteLater();
        if (!transfer->oversized)
            transfer->body += reply->read(maximumBodyBytes + 1 - transfer->body.size());
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        std::optional<int> httpStatus;
        if (status.isValid())
            httpStatus = status.toInt();
        if (transfer->oversized)
            done(Failure{badServerResponseStep,
                         0,
                         QStringLiteral("body larger than %1 bytes").arg(maximumBodyBytes),
                         {}});
        else if (reply->error() != QNetworkReply::NoError && (!httpStatus || *httpStatus == 200))
            done(Failure{transportStep, 0, reply->errorString(), {}});
        else
            done(accept(httpStatus, transfer->body, systemClock().now()));
    });

    return [reply, transfer] {
        if (!reply || transfer->finished)
            return;
        transfer->finished = true;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    };
}

} // namespace WindForecast
