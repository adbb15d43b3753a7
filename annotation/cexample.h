#pragma once
// The stroke sample of the popups: an S-shaped curve in the chosen colour,
// width and opacity. A white sample is shown on grey so that it stays visible.

#include <QLabel>

#include <cstdint>

class CExample : public QLabel
{
    Q_OBJECT
public:
    explicit CExample(QWidget *parent);

    void setColor(uint32_t rgb);
    void setOpacity(float opacity);
    void setPenWidth(int width);

    uint32_t color() const { return m_color; }
    float opacity() const { return m_opacity; }
    int penWidth() const { return m_penWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint32_t m_color = 0x00FF8017;
    float m_opacity = 1.0f;
    int m_penWidth = 12;
};
