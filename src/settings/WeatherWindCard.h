#pragma once

#include <QGroupBox>

// The card about the decorative breeze on the clothesline in the settings window: a heading and a sentence,
// the same Chinese texts in every language. It shows nothing of a wind source and has no control: the
// breeze is always the fixed default one.
class WeatherWindCard final : public QGroupBox {
    Q_OBJECT
public:
    inline static const QString heading = QStringLiteral("晾衣绳上的风");
    inline static const QString description =
        QStringLiteral("使用轻柔装饰风，不获取定位或天气。夹子固定，截图下缘轻轻摆动；操作时暂停，并遵循系统“"
                       "减少动态效果”。");

    explicit WeatherWindCard(QWidget *parent = nullptr);
};
