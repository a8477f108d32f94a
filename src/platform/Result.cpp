#include "Result.h"

#include <cstring>

Failure Failure::fromErrno(QString step, int errorNumber, QString message)
{
    Failure failure;
    failure.step = std::move(step);
    failure.errorNumber = errorNumber;
    failure.message = message.isEmpty() ? QString::fromLocal8Bit(std::strerror(errorNumber)) : std::move(message);
    return failure;
}

Failure fail(QString step, QString message) {
    Failure failure;
    failure.step = std::move(step);
    failure.message = std::move(message);
    return failure;
}

Failure Failure::wrapping(Failure inner) const
{
    Failure outer = *this;
    outer.underlying = std::make_shared<const Failure>(std::move(inner));
    return outer;
}

QString Failure::describe() const
{
    QString text = message.isEmpty() ? step : message;
    if (underlying && underlying->message != message)
        text += QStringLiteral(": ") + underlying->describe();
    return text;
}
