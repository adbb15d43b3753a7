#pragma once
// A slider whose click jumps the handle to the click position instead of
// paging towards it (the player's seek and volume bars).

#include <QCommonStyle>
#include <QSlider>

class QNoPageSliderStyle : public QCommonStyle
{
    Q_OBJECT
public:
    ~QNoPageSliderStyle() override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

class QNoPageSlider : public QSlider
{
    Q_OBJECT
public:
    explicit QNoPageSlider(QWidget *parent = nullptr);
    ~QNoPageSlider() override;

    // The one style shared by every slider of this kind.
    static QNoPageSliderStyle *sharedStyle();

    // While off, mouse presses do not reach the slider (a seek is under way).
    void setPressEnabled(bool enabled) { m_enabled = enabled; }
    bool pressEnabled() const { return m_enabled; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_enabled = true;
};
